// Character services of the terminal: half-width to full-width conversion in code page 932, and the
// user-defined characters (gaiji) that the display draws from the patterns the program registers.
#include "display/Display.h"
#include "session/EmulatorState.h"
#include "text/TextConvert.h"

#include <cstring>

namespace {

using zivov::detail::IsCp932LeadByte;
using zivov::detail::IsCp932TrailByte;

// Full-width forms of the printable ASCII bytes 0x20 to 0x7E, in order. The quotation mark, the
// apostrophe, the backslash and the tilde have no full-width twin in the terminal's basic character
// set (JIS X 0208); they take the closest characters it has, which every terminal font draws.
constexpr uint16_t kAsciiFullWidth[95] = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166, // space ! " # $ % & '
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E, // ( ) * + , - . /
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256, // 0 to 7
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, // 8 9 : ; < = > ?
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266, // @ A to G
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E, // H to O
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276, // P to W
    0x8277, 0x8278, 0x8279, 0x816D, 0x815F, 0x816E, 0x814F, 0x8151, // X Y Z [ \ ] ^ _
    0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287, // ` a to g
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F, // h to o
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297, // p to w
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8160,         // x y z { | } ~
};

// Half-width katakana and signs 0xA1 to 0xDF: the full-width character, and the forms with the voiced
// mark (0xDE) and the semi-voiced mark (0xDF) joined to it (0: the kana takes no such mark, and the
// mark stays a character of its own).
struct Kana {
    uint16_t plain;
    uint16_t voiced;
    uint16_t semiVoiced;
};
// clang-format off
constexpr Kana kKanaFullWidth[63] = {
    {0x8142, 0, 0}, {0x8175, 0, 0}, {0x8176, 0, 0}, {0x8141, 0, 0},                         // 。「」、
    {0x8145, 0, 0}, {0x8392, 0, 0}, {0x8340, 0, 0}, {0x8342, 0, 0},                         // ・ヲァィ
    {0x8344, 0, 0}, {0x8346, 0, 0}, {0x8348, 0, 0}, {0x8383, 0, 0},                         // ゥェォャ
    {0x8385, 0, 0}, {0x8387, 0, 0}, {0x8362, 0, 0}, {0x815B, 0, 0},                         // ュョッー
    {0x8341, 0, 0}, {0x8343, 0, 0}, {0x8345, 0x8394, 0}, {0x8347, 0, 0},                    // アイウエ
    {0x8349, 0, 0}, {0x834A, 0x834B, 0}, {0x834C, 0x834D, 0}, {0x834E, 0x834F, 0},          // オカキク
    {0x8350, 0x8351, 0}, {0x8352, 0x8353, 0}, {0x8354, 0x8355, 0}, {0x8356, 0x8357, 0},     // ケコサシ
    {0x8358, 0x8359, 0}, {0x835A, 0x835B, 0}, {0x835C, 0x835D, 0}, {0x835E, 0x835F, 0},     // スセソタ
    {0x8360, 0x8361, 0}, {0x8363, 0x8364, 0}, {0x8365, 0x8366, 0}, {0x8367, 0x8368, 0},     // チツテト
    {0x8369, 0, 0}, {0x836A, 0, 0}, {0x836B, 0, 0}, {0x836C, 0, 0},                         // ナニヌネ
    {0x836D, 0, 0}, {0x836E, 0x836F, 0x8370}, {0x8371, 0x8372, 0x8373},                     // ノハヒ
    {0x8374, 0x8375, 0x8376}, {0x8377, 0x8378, 0x8379}, {0x837A, 0x837B, 0x837C},           // フヘホ
    {0x837D, 0, 0}, {0x837E, 0, 0}, {0x8380, 0, 0}, {0x8381, 0, 0},                         // マミムメ
    {0x8382, 0, 0}, {0x8384, 0, 0}, {0x8386, 0, 0}, {0x8388, 0, 0},                         // モヤユヨ
    {0x8389, 0, 0}, {0x838A, 0, 0}, {0x838B, 0, 0}, {0x838C, 0, 0},                         // ラリルレ
    {0x838D, 0, 0}, {0x838F, 0, 0}, {0x8393, 0, 0}, {0x814A, 0, 0}, {0x814B, 0, 0},         // ロワン゛゜
};
// clang-format on
constexpr unsigned char kVoicedMark = 0xDE;
constexpr unsigned char kSemiVoicedMark = 0xDF;

bool IsHalfWidthKana(unsigned char c) {
    return c >= 0xA1 && c <= 0xDF;
}

// The full-width text; false when it does not fit in size bytes with its terminator.
bool HalfToFullWidth(const unsigned char* in, char* out, int size, int* length) {
    int n = 0;
    auto put = [&](uint16_t code) {
        if (code > 0xFF) {
            if (n + 2 >= size) return false;
            out[n++] = static_cast<char>(code >> 8);
        } else if (n + 1 >= size) {
            return false;
        }
        out[n++] = static_cast<char>(code & 0xFF);
        return true;
    };
    for (size_t i = 0; in[i] != 0; ++i) {
        unsigned char c = in[i];
        bool ok = true;
        if (IsCp932LeadByte(c) && IsCp932TrailByte(in[i + 1])) {
            ok = put(static_cast<uint16_t>(c << 8 | in[i + 1]));
            ++i;
        } else if (c >= 0x20 && c <= 0x7E) {
            ok = put(kAsciiFullWidth[c - 0x20]);
        } else if (IsHalfWidthKana(c)) {
            const Kana& kana = kKanaFullWidth[c - 0xA1];
            uint16_t joined = in[i + 1] == kVoicedMark       ? kana.voiced
                              : in[i + 1] == kSemiVoicedMark ? kana.semiVoiced
                                                             : 0;
            ok = put(joined != 0 ? joined : kana.plain);
            if (joined != 0) ++i;
        } else {
            ok = put(c); // control bytes and anything the code page leaves unassigned stay as they are
        }
        if (!ok) return false;
    }
    if (size < 1) return false;
    out[n] = '\0';
    *length = n;
    return true;
}

constexpr int kFirstUserCharacter = 0xF040;
constexpr int kLastUserCharacter = 0xF9FC;
// Large enough for the biggest font's pattern (24 by 24 dots, two planes).
constexpr int kMaxPatternBytes = 144;

bool IsUserCharacter(int code) {
    return code >= kFirstUserCharacter && code <= kLastUserCharacter && IsCp932TrailByte(code & 0xFF);
}

std::string HexCode(int code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

} // namespace

namespace zivov {

std::optional<std::string> UserCharacter(int code) {
    const auto& characters = detail::GetState().userCharacters;
    auto it = characters.find(code);
    if (it == characters.end()) return std::nullopt;
    return it->second;
}

} // namespace zivov

extern "C" {

int qxHan2Zen(const char* text, char* out, int size) {
    QX_ENTER(text, size);
    if (!text || !out || size < 1) return qxCall.Return(zivov::detail::kErrArgRange);
    int length = 0;
    if (!HalfToFullWidth(reinterpret_cast<const unsigned char*>(text), out, size, &length)) {
        out[0] = '\0';
        return qxCall.Return(zivov::detail::kErrArgRange);
    }
    return qxCall.Return(length);
}

int qxSetGaiji(int code, const void* pattern, int length) {
    QX_ENTER(HexCode(code), length);
    if (!pattern || length <= 0 || !IsUserCharacter(code)) return qxCall.Return(zivov::detail::kErrArgRange);
    int kept = length < kMaxPatternBytes ? length : kMaxPatternBytes;
    zivov::detail::SetUserCharacter(code, std::string(static_cast<const char*>(pattern), kept));
    return qxCall.Return(0);
}

} // extern "C"
