// What the network classes (Network, PPP, WLAN, Bluetooth) share: the address text form, parameter
// reads and writes by (group, number), and the flag that a wireless link is open.
#pragma once
#include "vm/ClassBinding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace network {

// "192.168.001.010": exactly 15 characters, four groups of three decimal digits.
std::optional<uint32_t> ParseAddressText(std::string_view text);
std::string AddressText(const uint8_t bytes[4]);
void AddressBytes(uint32_t address, uint8_t bytes[4]);

// Parameter records: a 32-bit number at the start of the record, or a NUL-terminated text. Each
// answers 0 or the platform's negative code.
int ReadNumber(int group, int number, int32_t* value);
int WriteNumber(int group, int number, int32_t value);
int ReadText(int group, int number, std::string* text);
int WriteText(int group, int number, std::string_view text);

// The flag Network keeps that a wireless link is open; WLAN's Open and Close set and clear it too.
void SetWlanOpenFlag(bool open);
bool WlanOpenFlag();

// Copies text into a fixed buffer (error texts), cut to fit.
void CopyName(char* out, size_t size, std::string_view text);

} // namespace network
