// What the terminal asks of the picture and archive libraries (ZXing, libpng, libjpeg, libzip): they
// live in a module of their own, libZiVovCodecs.so, that the terminal opens the first time it scans a
// picture, saves a screenshot or packs an archive. Most sessions do none of these, and loading those
// libraries (libzip brings a whole crypto library) and binding their symbols cost more than the rest
// of a short session's start.
#pragma once

#include "emulator.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include <zip.h>

namespace zivov::detail {

struct CodecCalls {
    // sizeof(CodecCalls) of the build the module comes from: a module of another build is refused.
    size_t size;

    DecodedPicture (*decodePicture)(const std::filesystem::path& file);
    std::string (*writeBarcodePicture)(const std::filesystem::path& file, std::string_view format,
                                       std::string_view data);
    // An 8-bit RGB image, rows top down, as a PNG file; false with the problem in *error.
    bool (*writeRgbPng)(const std::filesystem::path& file, const std::vector<uint8_t>& rgb, int width,
                        int height, std::string* error);
    bool (*readRgbPng)(const std::filesystem::path& file, std::vector<uint8_t>* rgb, int* width, int* height);

    // libzip itself, the calls the archives use.
    zip_t* (*zipOpen)(const char* path, int flags, int* error);
    int (*zipClose)(zip_t* archive);
    void (*zipDiscard)(zip_t* archive);
    zip_int64_t (*zipDirAdd)(zip_t* archive, const char* name, zip_flags_t flags);
    zip_source_t* (*zipSourceFile)(zip_t* archive, const char* path, zip_uint64_t start, zip_int64_t length);
    void (*zipSourceFree)(zip_source_t* source);
    zip_int64_t (*zipFileAdd)(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags);
    int (*zipFileSetEncryption)(zip_t* archive, zip_uint64_t index, zip_uint16_t method, const char* password);
    int (*zipSetDefaultPassword)(zip_t* archive, const char* password);
    zip_int64_t (*zipGetNumEntries)(zip_t* archive, zip_flags_t flags);
    void (*zipStatInit)(zip_stat_t* stat);
    int (*zipStatIndex)(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat);
    zip_file_t* (*zipFopenIndex)(zip_t* archive, zip_uint64_t index, zip_flags_t flags);
    zip_int64_t (*zipFread)(zip_file_t* file, void* buffer, zip_uint64_t bytes);
    int (*zipFclose)(zip_file_t* file);
};

// The module's one entry.
#define ZIVOV_CODECS_ENTRY "ZiVovCodecCalls"

// The calls, loading the module beside libZiVov.so on first use; nullptr when it cannot be loaded,
// with the reason in *problem (when given).
const CodecCalls* Codecs(std::string* problem = nullptr);

} // namespace zivov::detail
