// Zero-run coding of module images inside a program file. Shared by the loader, which decodes
// from the file in 255-byte blocks, and by the tools that read and write program files, so that
// both accept exactly the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// The program file's checksum: the XOR of its complete little-endian 16-bit words (an odd last byte
// takes no part) equals 0xFFFF. Blocks of even length can be folded in one after another.
inline uint16_t XorWords(const uint8_t* data, size_t size, uint16_t sum = 0) {
    for (size_t i = 0; i + 1 < size; i += 2)
        sum ^= static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
    return sum;
}

constexpr int kZeroRunBlock = 255;
constexpr uint8_t kZeroRunEscape = 0x00; // next byte copied unchanged
constexpr uint8_t kZeroRunFirst = 0xF1;  // 0xF1..0xF9: 1..9 zero bytes
constexpr uint8_t kZeroRunLast = 0xF9;
constexpr uint8_t kZeroRunCounted = 0xFA; // next byte n: n zero bytes

enum class ZeroRunStatus { Ok, Overflow, MissingOperand };

// Decodes one block into out[*outPos ...], never writing at or past outCap. An escape or 0xFA that
// is the block's last byte takes its operand from fetchOperand() (one more byte from the file,
// outside the block's count), which returns the byte or -1 when there is none.
template <class FetchOperand>
ZeroRunStatus ZeroRunDecodeBlock(const uint8_t* block, int length, uint8_t* out, uint32_t outCap,
                                 uint32_t* outPos, FetchOperand fetchOperand) {
    uint32_t pos = *outPos;
    for (int i = 0; i < length; ++i) {
        uint8_t b = block[i];
        if (b == kZeroRunEscape || b == kZeroRunCounted) {
            int operand;
            if (i + 1 < length) {
                operand = block[++i];
            } else {
                operand = fetchOperand();
                if (operand < 0) {
                    *outPos = pos;
                    return ZeroRunStatus::MissingOperand;
                }
            }
            if (b == kZeroRunEscape) {
                if (pos >= outCap) return *outPos = pos, ZeroRunStatus::Overflow;
                out[pos++] = static_cast<uint8_t>(operand);
            } else {
                if (static_cast<uint32_t>(operand) > outCap - pos)
                    return *outPos = pos, ZeroRunStatus::Overflow;
                for (int k = 0; k < operand; ++k)
                    out[pos++] = 0;
            }
        } else if (b >= kZeroRunFirst && b <= kZeroRunLast) {
            uint32_t run = b - kZeroRunFirst + 1;
            if (run > outCap - pos) return *outPos = pos, ZeroRunStatus::Overflow;
            for (uint32_t k = 0; k < run; ++k)
                out[pos++] = 0;
        } else {
            if (pos >= outCap) return *outPos = pos, ZeroRunStatus::Overflow;
            out[pos++] = b;
        }
    }
    *outPos = pos;
    return ZeroRunStatus::Ok;
}
