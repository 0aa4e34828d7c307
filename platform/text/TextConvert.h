// Conversions between the terminal's code page 932 and the host's UTF-8 (names on disk, console).
#ifndef ZIVOV_TEXT_CONVERT_H
#define ZIVOV_TEXT_CONVERT_H

#include <optional>
#include <string>
#include <string_view>

namespace zivov::detail {

// Exact conversions: nullopt when a byte sequence has no counterpart.
std::optional<std::string> Cp932ToUtf8(std::string_view text);
std::optional<std::string> Utf8ToCp932(std::string_view text);
// For display: bytes that do not convert are shown as \xNN.
std::string Cp932ToUtf8Lenient(std::string_view text);

bool IsCp932LeadByte(unsigned char c);
bool IsCp932TrailByte(unsigned char c);

} // namespace zivov::detail

#endif
