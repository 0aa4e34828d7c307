// Conversion between UTF-8 (sources, the console) and code page 932 (the terminal's texts).
#pragma once
#include <optional>
#include <string>

namespace vozur {

// Empty optional when the text holds a character the other side cannot represent.
std::optional<std::string> Utf8ToCp932(const std::string& utf8);
std::optional<std::string> Cp932ToUtf8(const std::string& cp932);

} // namespace vozur
