// The layout of a module image and of its instructions: one set of numbers that the interpreter,
// the loader, the assembler and the disassembler all read, so they cannot disagree on a byte.
#pragma once
#include <cstdint>

// Image header: "WL", the version word, then six 32-bit words.
inline constexpr char kImageMagic0 = 'W';
inline constexpr char kImageMagic1 = 'L';
inline constexpr int16_t kImageVersion = 768; // the only version the machine runs
inline constexpr uint32_t kImageHeaderBytes = 28;
inline constexpr int kImageVersionAt = 2;
inline constexpr int kImageCodeOffsetAt = 4;
inline constexpr int kImageCodeSizeAt = 8;
inline constexpr int kImageConstOffsetAt = 12;
inline constexpr int kImageConstSizeAt = 16;
inline constexpr int kImageVarOffsetAt = 20;
inline constexpr int kImageVarSizeAt = 24;
// The stack (globals first) takes the rest of the image buffer, but never more cells than this.
inline constexpr int32_t kImageStackCellsMax = 32767;

// Instruction operands, as byte offsets from the opcode byte (bytes 1 to 3 carry nothing).
inline constexpr int kOperandAAt = 4;      // 16-bit A
inline constexpr int kOperandBAt = 6;      // 16-bit B
inline constexpr int kOperandKAt = 8;      // 16-bit K
inline constexpr int kOperandWordAt = 4;   // 32-bit code or constant offset
inline constexpr int kOperandDoubleAt = 4; // 64-bit double
inline constexpr int kOperandCodeKAt = 8;  // K after a code offset
