// The printer's pictures: reading a monochrome BMP and writing each family's graphics command.
#include "printer/PrinterImage.h"
#include "files/FileHolders.h"
#include "printer/PrinterWire.h"
#include "zivov.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kBmpMaxSide = 400;
constexpr int kFileLimit = 1 << 20; // far above what a 400 x 400 picture needs

// Builds a little-endian 32-bit value, with p[3] widened to uint32_t before its shift so that
// moving a byte into bit 31 does not go through a signed int.
uint32_t Le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Writes the value low byte first, the same order that Le32 reads back in DecodePictureFile.
void Put32(std::string& out, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// Both numbers are always passed, and a format with one conversion ignores the second; any output
// past 63 characters is cut off.
std::string Format(const char* format, int a, int b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

// Reads the 14-byte file header and the 40-byte information header at fixed offsets; each failure
// sets *why through a comma expression and returns false, so why must not be null.
bool DecodeMonoBmp(const uint8_t* bytes, size_t size, PrinterPicture* out, std::string* why) {
    if (size < 54 || bytes[0] != 'B' || bytes[1] != 'M') return *why = "not a BMP file", false;
    if (Le32(bytes + 14) != 40) return *why = "the BMP's information header is not 40 bytes", false;
    auto width = static_cast<int32_t>(Le32(bytes + 18));
    // Height is read as signed, so a negative (top-down) height fails the range check below.
    auto height = static_cast<int32_t>(Le32(bytes + 22));
    if (Le16(bytes + 28) != 1) return *why = "the BMP has more than one bit per dot", false;
    if (Le32(bytes + 30) != 0) return *why = "the BMP is compressed", false;
    if (width < 1 || height < 1 || width > kBmpMaxSide || height > kBmpMaxSide)
        return *why = "the BMP must be 1 to 400 dots wide and high", false;
    int rowBytes = printer_wire::RowBytes(width); // a BMP row is padded to 4 bytes as well
    uint32_t offset = Le32(bytes + 10);
    size_t need = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
    // offset > size is tested before size - offset, so the subtraction cannot wrap.
    if (offset < 54 || offset > size || size - offset < need) return *why = "the BMP's dots are cut short", false;
    out->width = width;
    out->height = height;
    out->rows.assign(need, 0);
    // Example: width 10 gives used = 2 and lastMask = 0xFF << 6, cut to 0xC0, which keeps the two
    // real dots in the last byte.
    int used = (width + 7) / 8;
    auto lastMask = static_cast<uint8_t>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8));
    for (int row = 0; row < height; ++row) {
        // BMP rows are stored bottom-up, so output row 0 takes the last stored row.
        const uint8_t* from = bytes + offset + static_cast<size_t>(height - 1 - row) * rowBytes;
        uint8_t* to = out->rows.data() + static_cast<size_t>(row) * rowBytes;
        for (int i = 0; i < used; ++i)
            to[i] = static_cast<uint8_t>(~from[i]);
        to[used - 1] &= lastMask;
    }
    return true;
}

// Layout: width and height as little-endian 32-bit values, then the padded rows exactly as stored.
std::string EncodePictureFile(const PrinterPicture& picture) {
    std::string out;
    Put32(out, picture.width);
    Put32(out, picture.height);
    out.append(reinterpret_cast<const char*>(picture.rows.data()), picture.rows.size());
    return out;
}

bool DecodePictureFile(const std::string& bytes, PrinterPicture* out) {
    if (bytes.size() < 8) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    auto width = static_cast<int32_t>(Le32(p));
    auto height = static_cast<int32_t>(Le32(p + 4));
    // Accepts sides up to 8192, far more than DecodeMonoBmp's 400.
    if (width < 1 || height < 1 || width > 8192 || height > 8192) return false;
    size_t need = static_cast<size_t>(printer_wire::RowBytes(width)) * static_cast<size_t>(height);
    // size is at least 8 here, so this cannot wrap; bytes past need are ignored.
    if (bytes.size() - 8 < need) return false;
    out->width = width;
    out->height = height;
    out->rows.assign(p + 8, p + 8 + need);
    return true;
}

// x and y both -1 mean no position; any other negative coordinate, an unknown type or a size over
// that family's limit returns false.
bool GraphicsCommand(int printerType, const PrinterPicture& picture, int x, int y, std::string* out) {
    const std::string esc(1, static_cast<char>(printer_wire::kEsc));
    // The two-argument constructor keeps the trailing NUL byte.
    const std::string end("\n\0", 2);
    int rowBytes = printer_wire::RowBytes(picture.width);
    int w = picture.width, h = picture.height;
    std::string rows(picture.rows.begin(), picture.rows.end());
    bool positioned = !(x == -1 && y == -1);
    if (positioned && (x < 0 || y < 0)) return false;
    out->clear();
    switch (printerType) {
    case 3: case 4: case 5:
        // With w at most 3072 and h at most 160, w * h stays far inside int.
        if (w > 3072 || h > 160 || w * h > 131072) return false;
        if (positioned) {
            *out += esc + "XO;01,1" + end;
            *out += esc + Format("D%04d,0480,", h + y + 100) + Format("%04d", h + y + 70) + end;
            *out += esc + Format("N;1,%04d,", x) + Format("%04d", y) + end;
            *out += esc + "XP" + end;
        }
        *out += esc + Format("SG;1,%04d,%04d,", rowBytes * 8, h) + rows + end;
        return true;
    case 6: case 7:
        if (w > 3840 || h > 420) return false;
        *out += esc + Format("SG;01,%03d,%03d,", rowBytes * 8, h) + rows + "\n";
        return true;
    case 1: case 2:
        // " GH" and 22 digits: x and y (5 each), bytes per row and rows (4 each), 4 reserved zeros.
        if (w > 384 || h > 1280) return false;
        *out += esc + "GH" + Format("%05d%05d", positioned ? x : 0, positioned ? y : 0) +
                Format("%04d%04d", rowBytes, h) + "0000" + rows + "\r\n";
        return true;
    case 8:
        // " GH" and 6 digits: bytes per row and rows (3 each); the picture goes where the text is.
        if (rowBytes > 999 || h > 999) return false;
        *out += esc + "GH" + Format("%03d%03d", rowBytes, h) + rows + "\r\n";
        return true;
    default: return false;
    }
}

namespace {

// Tries the open once more after ReleaseFileHolder only when the first open reports the file
// already open.
int OpenReleasing(const char* name, const char* mode) {
    int handle = qxFileOpen(name, mode);
    if (handle == QX_ERR_FILE_ALREADY_OPEN) {
        ReleaseFileHolder(name);
        handle = qxFileOpen(name, mode);
    }
    return handle;
}

// Returns 0 or a negative code; on failure out may hold partial data.
int ReadWhole(const char* name, std::string* out) {
    int handle = OpenReleasing(name, "r");
    if (handle < 0) return handle;
    out->clear();
    char buffer[4096];
    for (;;) {
        int n = qxFileRead(handle, buffer, sizeof buffer);
        if (n < 0) {
            qxFileClose(handle);
            return n;
        }
        if (n == 0) break;
        out->append(buffer, static_cast<size_t>(n));
        // The check follows the append, so up to kFileLimit plus 4095 bytes may be held before -1
        // is returned.
        if (out->size() > kFileLimit) {
            qxFileClose(handle);
            return -1;
        }
    }
    qxFileClose(handle);
    return 0;
}

} // namespace

int WriteWholeFile(const char* name, const std::string& bytes) {
    int handle = OpenReleasing(name, "w");
    if (handle < 0) return handle;
    int n = qxFileWrite(handle, bytes.data(), static_cast<int>(bytes.size()));
    // The handle is closed even after a failed write; a write error wins, then a short write gives
    // -1, then a close error.
    int closed = qxFileClose(handle);
    if (n < 0) return n;
    if (n != static_cast<int>(bytes.size())) return -1;
    return closed < 0 ? closed : 0;
}

int ReadWholeFile(const char* name, std::string* out) {
    return ReadWhole(name, out);
}

int ConvertBmpFile(const char* bmpFile, const char* pictureFile) {
    std::string bytes;
    if (int code = ReadWhole(bmpFile, &bytes); code < 0) return code;
    PrinterPicture picture;
    std::string why;
    // The decode reason is dropped, so every BMP problem returns -1.
    if (!DecodeMonoBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &picture, &why)) return -1;
    return WriteWholeFile(pictureFile, EncodePictureFile(picture));
}

int PictureFileDot(const char* pictureFile, int x, int y) {
    std::string bytes;
    PrinterPicture picture;
    if (ReadWhole(pictureFile, &bytes) < 0 || !DecodePictureFile(bytes, &picture)) return -1;
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return -1;
    uint8_t byte = picture.rows[static_cast<size_t>(y) * printer_wire::RowBytes(picture.width) + x / 8];
    // Bit 7 is the leftmost dot; for example, x = 10 reads byte 1 and shifts by 5.
    return (byte >> (7 - x % 8)) & 1;
}
