// The CRCs of Utility.CalcCRC: eleven kinds, each one table of 256 entries built at compile time from
// its polynomial and bit order, so every kind runs the same byte-at-a-time loop.
#pragma once
#include <cstddef>
#include <cstdint>

// Kinds 0 (reflected CCITT), 1 (reflected 0xA001), 2 (the standard 32-bit CRC), 11/21/31/41 (16-bit,
// high bit first, polynomials 0x8005, 0x8021, 0x1021, 0x8408) and 12/22/32/42 (16-bit, low bit first,
// polynomials 0xA001, 0x8401, 0x8408, 0x1021).
bool CrcKindKnown(int kind);
// Bytes of the CRC's value: 4 for kind 2, 2 for the others.
int CrcWidth(int kind);
// The CRC register after the bytes, starting from crc (kept to the kind's width). Kinds that are not
// known leave crc as it was.
uint32_t CrcUpdate(int kind, uint32_t crc, const uint8_t* data, size_t length);
