// The printer's pictures: a monochrome BMP read into the printer's picture (rows top down, 1 black),
// and that picture turned into each printer family's graphics command.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PrinterPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rows; // height rows of printer_wire::RowBytes(width) bytes
};

// A 1-bit BMP with a 40-byte information header, at most 400 x 400 dots, into the printer's picture:
// the BMP's bottom-up rows turned top down, every byte inverted (a 0 bit of the BMP prints black),
// the unused low bits of each row's last byte cleared. False with the reason when the bytes are not
// such a BMP.
bool DecodeMonoBmp(const uint8_t* bytes, size_t size, PrinterPicture* out, std::string* why);

// The picture file between the two steps of the conversion ("2:PRNBMP.DAT"), and back.
std::string EncodePictureFile(const PrinterPicture& picture);
bool DecodePictureFile(const std::string& bytes, PrinterPicture* out);

// The graphics command of printerType 1 to 8 for the picture at (x, y) (-1, -1: no positioning).
// False when the type has no graphics or the picture is too large for it.
bool GraphicsCommand(int printerType, const PrinterPicture& picture, int x, int y, std::string* out);

// Terminal-file helpers the Utility image helpers share with the printer: Dmy1 converts a BMP file
// into a picture file (0, or -1); Dmy2 answers the dot at (x, y) of a picture file (1 black, 0 white,
// -1 outside the picture or no picture file).
int ConvertBmpFile(const char* bmpFile, const char* pictureFile);
// Whole terminal files (a file a script object holds is let go first): 0, or the platform code.
int ReadWholeFile(const char* name, std::string* out);
int WriteWholeFile(const char* name, const std::string& bytes);
int PictureFileDot(const char* pictureFile, int x, int y);
