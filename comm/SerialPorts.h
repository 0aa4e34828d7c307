// What the printer needs of the script's own port objects: it borrows a port that Comm1 (infrared)
// or Comm2 (RS-232C) holds open for the length of a print, and gives it back with their settings.
#pragma once

// Whether the script's Comm1 (device 1) or Comm2 (device 3) holds the device open.
bool CommPortOpen(int device);
// Closes the device for the printer when the script's object holds it open.
void CommPortSuspend(int device);
// Opens it again with the object's settings when the object holds it open.
void CommPortResume(int device);
