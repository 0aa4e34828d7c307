// Numbers from text, as the terminal's text helpers read them. Pure helpers: not in the call log.
#include "zivov.h"

#include <cerrno>
#include <cstdlib>

extern "C" int qxStrToInt(const char* text, int32_t* value) {
    if (!text || !value || !*text) return -1;
    // strtol would skip leading blanks; the terminal reads the text as it is.
    if (!(text[0] == '-' || text[0] == '+' || (text[0] >= '0' && text[0] <= '9'))) return -1;
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return -1;
    *value = static_cast<int32_t>(parsed);
    return 0;
}
