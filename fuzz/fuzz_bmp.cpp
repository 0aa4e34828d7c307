// The BMP reader of the printer's picture conversion, and each family's graphics command built from
// what it accepts.
#include "printer/PrinterImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PrinterPicture picture;
    std::string why;
    if (!DecodeMonoBmp(data, size, &picture, &why)) return 0;
    std::string file = EncodePictureFile(picture);
    PrinterPicture again;
    if (!DecodePictureFile(file, &again) || again.rows != picture.rows) __builtin_trap();
    std::string command;
    for (int type = 1; type <= 8; ++type)
        GraphicsCommand(type, picture, type % 3 == 0 ? -1 : 12, type % 3 == 0 ? -1 : 34, &command);
    return 0;
}
