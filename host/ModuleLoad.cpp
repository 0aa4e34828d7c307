/*
 * Wraps LoadModule for the host. A missing module and a bad-length module each get a message box
 * that names the module, and the result is returned unchanged.
 */
#include "host/ModuleLoad.h"

#include "host/Messages.h"
#include "vm/Loader.h"
#include "zivov.h"

#include <cstdio>

namespace {

constexpr int kMessageMax = 8193;

void ShowWithModuleName(const char* prefix, const char* name, const char* suffix) {
    char text[kMessageMax];
    // snprintf cuts the combined text at 8192 bytes.
    std::snprintf(text, sizeof text, "%s%s%s", prefix, name, suffix);
    qxMessageBox(text, QX_MB_OK);
}

} // namespace

int LoadModuleShowingFailure(const char* path, const char* moduleName) {
    int result = LoadModule(path, moduleName);
    if (result == kLoadModuleMissing) ShowWithModuleName("", moduleName, kMsgModuleMissingSuffix);
    if (result == kLoadModuleBadLength) ShowWithModuleName(kMsgBadLengthPrefix, moduleName, "");
    return result;
}
