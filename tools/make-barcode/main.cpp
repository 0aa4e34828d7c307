// make-barcode: writes a PNG picture of a barcode, for the examples' sessions and for tests, so that
// no picture has to be kept in the repository.
#include "platform/emulator.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: make-barcode FORMAT DATA FILE.png|FILE.jpg\n"
                    "Writes a picture of a barcode. FORMAT is a code type of the session's steps (JAN,\n"
                    "CODE39, CODE93, CODE128, ITF, NW7, QR, PDF417, DataMatrix, Maxi, RSS) or a picture\n"
                    "format name (EAN-13, EAN-8, Code128, Code39, QRCode, ...). The picture is PNG,\n"
                    "or JPEG when the name ends in .jpg or .jpeg.\n");
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "make-barcode: expected FORMAT DATA FILE.png\n"
                             "usage: make-barcode FORMAT DATA FILE.png (see --help)\n");
        return 64;
    }
    std::string problem = zivov::WriteBarcodePicture(argv[3], argv[1], argv[2]);
    if (!problem.empty()) {
        std::fprintf(stderr, "make-barcode: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}
