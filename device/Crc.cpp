#include "device/Crc.h"

#include <array>

namespace {

using Table = std::array<uint32_t, 256>;

// Low bit first: the byte enters at the bottom of the register and the register shifts right.
constexpr Table Reflected(uint32_t polynomial) {
    Table table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ polynomial : crc >> 1;
        table[i] = crc;
    }
    return table;
}

// High bit first, 16 bits: the byte enters at the top of the register and the register shifts left.
constexpr Table Normal16(uint32_t polynomial) {
    Table table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = ((crc & 0x8000) ? (crc << 1) ^ polynomial : crc << 1) & 0xFFFF;
        table[i] = crc;
    }
    return table;
}

enum class Order { Reflected, Normal };

struct Kind {
    int number;
    Order order;
    uint32_t mask; // the register's width
    Table table;
};

// Kind 0's per-byte formula is the reflected CCITT CRC (polynomial 0x8408) written out by hand, and
// kind 1's "(crc XOR 0x14002) >> 1" is the reflected step with 0xA001: both are table lookups here.
constexpr Kind kKinds[] = {
    {0, Order::Reflected, 0xFFFF, Reflected(0x8408)},
    {1, Order::Reflected, 0xFFFF, Reflected(0xA001)},
    {2, Order::Reflected, 0xFFFFFFFF, Reflected(0xEDB88320)},
    {11, Order::Normal, 0xFFFF, Normal16(0x8005)},
    {21, Order::Normal, 0xFFFF, Normal16(0x8021)},
    {31, Order::Normal, 0xFFFF, Normal16(0x1021)},
    {41, Order::Normal, 0xFFFF, Normal16(0x8408)},
    {12, Order::Reflected, 0xFFFF, Reflected(0xA001)},
    {22, Order::Reflected, 0xFFFF, Reflected(0x8401)},
    {32, Order::Reflected, 0xFFFF, Reflected(0x8408)},
    {42, Order::Reflected, 0xFFFF, Reflected(0x1021)},
};

const Kind* Find(int kind) {
    for (const Kind& k : kKinds) {
        if (k.number == kind) return &k;
    }
    return nullptr;
}

} // namespace

bool CrcKindKnown(int kind) {
    return Find(kind) != nullptr;
}

int CrcWidth(int kind) {
    return kind == 2 ? 4 : 2;
}

uint32_t CrcUpdate(int kind, uint32_t crc, const uint8_t* data, size_t length) {
    const Kind* k = Find(kind);
    if (k == nullptr) return crc;
    crc &= k->mask;
    if (k->order == Order::Reflected) {
        for (size_t i = 0; i < length; ++i)
            crc = (crc >> 8) ^ k->table[(crc ^ data[i]) & 0xFF];
    } else {
        for (size_t i = 0; i < length; ++i)
            crc = ((crc << 8) ^ k->table[((crc >> 8) ^ data[i]) & 0xFF]) & 0xFFFF;
    }
    return crc;
}
