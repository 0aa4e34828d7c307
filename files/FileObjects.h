// Between the file units: each object's reset and release, and whether streams are open.
#pragma once

// File (0) and File2 (1) as holders for ReleaseFileHolder.
bool ReleaseFileObject0(const char* name);
bool ReleaseFileObject1(const char* name);
// Search (0) and Search2 (1) as holders.
bool ReleaseSearchObject0(const char* name);
bool ReleaseSearchObject1(const char* name);
// True while File (not File2) holds a file: streams are refused then.
bool FileObjectHoldsFile();
// The number of open streams; File and File2 refuse to work while there is one.
int OpenStreamCount();

void ResetFileRecords();
void ResetFileStreams();
void ResetFileSystem();
void ResetLogRecord();
void ResetSearchObjects();
void ResetMaster();
