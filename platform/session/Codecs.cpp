// Opens the codec module (libZiVovCodecs.so) the first time a picture, a screenshot or an archive is
// asked for, and forwards those calls to it. The module is taken only from the folder libZiVov.so
// itself was loaded from, never through the library search path or the working directory.
#include "codecs/Codecs.h"
#include "zivov.h"

#include <dlfcn.h>
#include <mutex>

namespace zivov::detail {

namespace {

struct Loaded {
    const CodecCalls* calls = nullptr;
    std::string problem;
};

Loaded Load() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&Load), &self) || !self.dli_fname)
        return {nullptr, "cannot find where libZiVov.so lies"};
    std::filesystem::path module = std::filesystem::path(self.dli_fname).parent_path() / "libZiVovCodecs.so";
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return {nullptr, std::string("cannot load the codec module: ") + (why ? why : module.string())};
    }
    auto entry = reinterpret_cast<const CodecCalls* (*)()>(dlsym(handle, ZIVOV_CODECS_ENTRY));
    const CodecCalls* calls = entry ? entry() : nullptr;
    if (!calls || calls->size != sizeof(CodecCalls)) {
        dlclose(handle);
        return {nullptr, module.string() + " is not the codec module of this build"};
    }
    return {calls, ""}; // kept open for the rest of the process
}

} // namespace

const CodecCalls* Codecs(std::string* problem) {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = Load(); });
    if (!loaded.calls && problem) *problem = loaded.problem;
    return loaded.calls;
}

} // namespace zivov::detail

namespace zivov {

DecodedPicture DecodePicture(const std::filesystem::path& file) {
    std::string problem;
    if (const detail::CodecCalls* codecs = detail::Codecs(&problem)) return codecs->decodePicture(file);
    return DecodedPicture{"", "", problem};
}

std::string WriteBarcodePicture(const std::filesystem::path& file, std::string_view format,
                                std::string_view data) {
    std::string problem;
    if (const detail::CodecCalls* codecs = detail::Codecs(&problem))
        return codecs->writeBarcodePicture(file, format, data);
    return problem;
}

bool SaveScreenshot(const std::filesystem::path& file, std::string* error) {
    std::vector<uint8_t> image = ScreenImage();
    std::string problem;
    if (const detail::CodecCalls* codecs = detail::Codecs(&problem))
        return codecs->writeRgbPng(file, image, QX_SCREEN_WIDTH, QX_SCREEN_HEIGHT, error);
    *error = file.string() + ": cannot write the screenshot: " + problem;
    return false;
}

bool ReadPng(const std::filesystem::path& file, std::vector<uint8_t>* rgb, int* width, int* height) {
    const detail::CodecCalls* codecs = detail::Codecs();
    return codecs && codecs->readRgbPng(file, rgb, width, height);
}

} // namespace zivov
