// Loading a module as the host does it: the loader's failures shown to the user in the terminal's
// own words.
#pragma once

// LoadModule's results; a module that is missing or damaged has been shown in a message box.
int LoadModuleShowingFailure(const char* path, const char* moduleName);
