// What the terminal's printer drivers and the emulated printer (vozur printer) must agree on: the
// control bytes of the exchanges, the CRC the framed families carry, and the picture file the BMP
// conversion leaves between its two steps. Header only, so both sides compile the same code.
#pragma once
#include <cstddef>
#include <cstdint>

namespace printer_wire {

inline constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEtx = 0x03, kEot = 0x04, kEnq = 0x05, kAck = 0x06,
                         kLf = 0x0A, kDle = 0x10, kXon = 0x11, kXoff = 0x13, kNak = 0x15, kCan = 0x18,
                         kEsc = 0x1B;

// The block transfer's file name and block size.
inline constexpr char kBlockFileName[] = "PRTFL.DAT   ";
inline constexpr int kBlockSize = 240;

// CRC-16 with the reflected polynomial 0xA001, starting at 0 (the common "ARC" form).
inline uint16_t Crc16(uint16_t crc, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// The picture between the two steps of the BMP conversion: width and height (32-bit, low byte
// first), then the rows top down, each RowBytes(width) bytes, one bit per dot from the high bit,
// 1 black.
inline int RowBytes(int width) {
    return ((width + 7) / 8 + 3) / 4 * 4;
}

} // namespace printer_wire
