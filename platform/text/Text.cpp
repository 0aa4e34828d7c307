// Code page 932 <-> UTF-8 through iconv, used where the terminal's bytes meet the host.
#include "text/TextConvert.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>

namespace zivov::detail {

namespace {

class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as possible; `in` is left at the first byte that does not convert.
    bool Run(std::string_view& in, std::string& out) {
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buffer[256];
        bool ok = true;
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, dst);
            if (r == static_cast<size_t>(-1) && errno != E2BIG) {
                ok = false;
                break;
            }
        }
        in = std::string_view(src, srcLeft);
        return ok;
    }

  private:
    iconv_t cd_;
};

// Bytes 0x00 to 0x7F mean the same characters in code page 932 and in UTF-8, and most names and texts
// are nothing else: they are taken as they are, without opening a converter (the first one opened
// loads the code page's module, a good part of a short session's start).
bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

std::optional<std::string> Convert(const char* to, const char* from, std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    Converter converter(to, from);
    if (!converter.valid()) return std::nullopt;
    std::string out;
    if (!converter.Run(text, out)) return std::nullopt;
    return out;
}

} // namespace

bool IsCp932LeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
bool IsCp932TrailByte(unsigned char c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

std::optional<std::string> Cp932ToUtf8(std::string_view text) {
    return Convert("UTF-8", "CP932", text);
}
std::optional<std::string> Utf8ToCp932(std::string_view text) {
    return Convert("CP932", "UTF-8", text);
}

std::string Cp932ToUtf8Lenient(std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    Converter converter("UTF-8", "CP932");
    std::string out;
    while (!text.empty()) {
        if (converter.valid() && converter.Run(text, out)) break;
        if (text.empty()) break;
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text.front()));
        out += escaped;
        text.remove_prefix(1);
    }
    return out;
}

} // namespace zivov::detail

namespace zivov {

std::optional<std::string> Cp932ToUtf8(std::string_view text) {
    return detail::Cp932ToUtf8(text);
}
std::optional<std::string> Utf8ToCp932(std::string_view text) {
    return detail::Utf8ToCp932(text);
}

} // namespace zivov
