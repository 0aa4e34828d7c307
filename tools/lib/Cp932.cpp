/*
 * Converts whole strings between UTF-8 and code page 932 through iconv. Each call opens and closes
 * its own converter. A converter that cannot be opened, an unconvertible character or an
 * incomplete input sequence gives an empty optional, never a partial result.
 */
#include "Cp932.h"

#include <cerrno>
#include <iconv.h>

namespace vozur {

namespace {

std::optional<std::string> Convert(const char* to, const char* from, const std::string& text) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Four output bytes per input byte, plus slack, covers either direction.
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // Input left over means iconv stopped early.
    if (r == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

std::optional<std::string> Utf8ToCp932(const std::string& utf8) {
    return Convert("CP932", "UTF-8", utf8);
}
std::optional<std::string> Cp932ToUtf8(const std::string& cp932) {
    return Convert("UTF-8", "CP932", cp932);
}

} // namespace vozur
