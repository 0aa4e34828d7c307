// Screen: the terminal's display outside the widgets: a text cursor with its font and reverse video,
// text or graphic coordinates, the status line, the screen colours, simple drawing, a text viewer, and
// saving and restoring the whole screen image. Every visible effect is one platform call; the runtime
// keeps the settings the calls need and converts between text and graphic coordinates.
#include "ui/Screen.h"

#include "ui/ScreenFont.h"

#include "device/Keys.h"
#include "runtime/ClassServices.h"
#include "runtime/Events.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Coordinate mode values are stored in ScreenState::coordinate. Reverse values are stored in the
// reverse field of both output records; GetReverse only tests for kReversed.
constexpr int kTextMode = 0, kGraphicMode = 1;
constexpr int16_t kNormal = 1, kReversed = 2;
constexpr int kCompatibleTypeParameter = QX_PARAM_COMPATIBLE_TYPE;

struct Rgb {
    int32_t value[3];
};

// Every screen setting lives in one global instance. ScreenInitialize resets it by assigning a
// fresh ScreenState, carrying only compatibleMode across, so a new field gets its default there
// without further code.
struct ScreenState {
    int16_t coordinate = kTextMode;
    int16_t topPos = 1;
    QxTextOut text{1, 1, kNormal, 1, 1};    // text-mode output record
    QxTextOut graphic{0, 0, kNormal, 1, 1}; // graphic-mode output record
    // The cached font size code. CurrentFontSize may rewrite it from the pixel height the platform
    // reports, and other classes read and set it through ScreenFontSizeCode and
    // SetScreenFontSizeCode.
    int16_t sizeCode = 1;
    // 0 is no status line, 1 is bottom and 2 is top, as SetStatus stores it and GetStatus reads it
    // back.
    int16_t status = 1;
    int16_t statusClock = 0;
    // 1 shows drawing at once and 2 holds it; SetUpdate stores 2 for any falsy value.
    int16_t update = 1;
    int32_t statusInfo = 0;
    // The order is foreground, background, select foreground, select background, matching property
    // indices 14 to 17 through Index() minus 14.
    Rgb colors[4] = {{{0, 0, 0}}, {{255, 255, 255}}, {{255, 255, 255}}, {{0, 0, 0}}};
    int16_t compatibleMode = 0;
};

ScreenState gScreen;

// Internal font ids 1 to 7 and the script's font numbers they stand for.
constexpr int kFontMap[] = {0, 1, 2, 3, 4, 9, 16, 25, -1};
// Script font numbers not in kFontMap are stored as number plus this offset so FontNumberOfId can
// give them back. For example, number 5 becomes id 1005 and reads back as 5.
constexpr int kNoFontId = 1000;

// Position properties read and write only the record of the current mode. Font, reverse and
// multiColumn setters write both records, so either record answers for those.
QxTextOut& CurrentRecord() {
    return gScreen.coordinate == kGraphicMode ? gScreen.graphic : gScreen.text;
}

// Font size keywords and codes, in both directions.
struct SizeName {
    const char* name;
    int16_t code;
};
constexpr SizeName kSizeNames[] = {{"small", 16}, {"middle", 24}, {"large", 32}, {"12", 1}, {"16", 2}};

// Any code not listed, including 1, reads back as "12".
const char* SizeNameOf(int code) {
    switch (code) {
    case 2: return "16";
    case 3: return "24";
    case 16: return "small";
    case 24: return "middle";
    case 32: return "large";
    default: return "12";
    }
}

// Converts a text line to a pixel y using column 1. *y receives out.y whatever r is, so callers
// must test the returned code before trusting y.
int TextToGraphicY(int line, int16_t* y) {
    QxCoordinate in{1, static_cast<int16_t>(line)};
    QxPoint out{0, 0};
    int r = qxText2Graphic(&in, &out);
    *y = out.y;
    return r;
}

// With the clock on, bottom (1) and top (2) become 3 and 4; for example, status 2 with the clock
// becomes mode 4. Mode 0 ignores the clock. The update mode is set to 1 and then back to the
// stored value, leaving the platform's mode equal to gScreen.update.
void ApplyStatusLine() {
    int mode = gScreen.status;
    if (gScreen.statusClock && (mode == 1 || mode == 2)) mode += 2;
    (void)qxSetStatusLine(mode);
    (void)qxSetUpdateMode(1);
    (void)qxSetUpdateMode(gScreen.update);
}

// All four colours go to the platform in one call, each packed by PackColor, in the same order as
// gScreen.colors.
void SetColors() {
    (void)qxSetColors(PackColor(gScreen.colors[0].value), PackColor(gScreen.colors[1].value),
                      PackColor(gScreen.colors[2].value), PackColor(gScreen.colors[3].value));
}

// A null argument counts as not text.
bool IsText(const Value* v) {
    return v && v->type == VT_STRING;
}

// Argument i as text when it is one; false for any other value.
bool TextArg(const MemberCall& call, ArgReader& args, int i, std::string_view* text) {
    // The type test runs first, so a number argument is never converted to text here.
    return IsText(call.Arg(i)) && args.Text(i, text) == 0;
}

// ---- properties ----

int GetTopPos(MemberCall& call) {
    return ValueSetInt(call.Result(), gScreen.topPos);
}
int SetTopPos(MemberCall& call) {
    // The display area is moved first and topPos is stored only when that succeeds. A failed
    // text-to-pixel conversion reports the platform code and call name; any other failure reports
    // -1.
    auto value = call.Int(0);
    if (!value) return value.Failure();
    int code = 0;
    const char* failed = nullptr;
    if (ApplyTopPos(*value, gScreen.coordinate, &code, &failed) != 0)
        return failed ? call.Fail(code, failed) : call.Fail(-1);
    gScreen.topPos = static_cast<int16_t>(*value);
    return 0;
}

int GetPosition(MemberCall& call) {
    const QxTextOut& r = CurrentRecord();
    // Index 1 is posx and index 2 is posy, as listed in kScreenProperties.
    return ValueSetInt(call.Result(), call.Index() == 1 ? r.x : r.y);
}
int SetPosition(MemberCall& call) {
    int32_t value = 0;
    // The value is truncated to int16 when stored below.
    ArgReader args(call);
    if (int code = args.Int(0, &value); code != 0)
        return call.Fail(code, call.Index() == 1 ? "Screen:posx" : "Screen:posy");
    (call.Index() == 1 ? CurrentRecord().x : CurrentRecord().y) = static_cast<int16_t>(value);
    return 0;
}

int GetFont(MemberCall& call) {
    // Reads the text record only; SetFont writes the same id to both records.
    int number = FontNumberOfId(gScreen.text.font);
    return ValueSetInt(call.Result(), number);
}
int SetFont(MemberCall& call) {
    auto number = call.Int(0);
    if (!number) return number.Failure();
    // For example, number 9 maps to id 5, and 7, not in the map, becomes 1007.
    int id = FontIdOfNumber(*number);
    gScreen.text.font = gScreen.graphic.font = static_cast<int16_t>(id);
    return 0;
}

int GetReverse(MemberCall& call) {
    // When not reversed, the result is left as the call supplied it.
    if (gScreen.text.reverse == kReversed) ValueSetTrue(call.Result());
    return 0;
}
int SetReverse(MemberCall& call) {
    int16_t value = ValueTruthy(call.Assigned()) ? kReversed : kNormal;
    gScreen.text.reverse = gScreen.graphic.reverse = value;
    return 0;
}

int GetFontSize(MemberCall& call) {
    // CurrentFontSize may first correct sizeCode from the platform's pixel height.
    return ValueSetString(call.Result(), SizeNameOf(CurrentFontSize()));
}
int SetFontSize(MemberCall& call) {
    ArgReader args(call);
    std::string_view name;
    const SizeName* size = nullptr;
    // The match is exact and case-sensitive. Non-text, or a word not in kSizeNames, fails with -1
    // and leaves the size unchanged.
    if (args.Text(0, &name) == 0)
        for (const SizeName& s : kSizeNames)
            if (name == s.name) size = &s;
    if (!size) return call.Fail(-1);
    // Taken before qxFont so the rollback below can restore it.
    int previous = gScreen.sizeCode;
    // Settings 1 and 2 are the current x and y gaps, as GetFontGap reads them; they are kept
    // across the size change.
    int gapX = qxGetFontSetting(1), gapY = qxGetFontSetting(2);
    if (int r = qxFont(size->code, gapX, gapY); r < 0) return call.Fail(r, "qxFont");
    // A text-mode topPos maps to a different pixel row once the line height changes, so the
    // display area is redone. If that fails, the previous font is put back.
    if (ApplyTopPos(gScreen.topPos, gScreen.coordinate) != 0) {
        (void)qxFont(previous, gapX, gapY);
        return call.Fail(-1);
    }
    // Stored only after both platform steps succeeded.
    gScreen.sizeCode = size->code;
    return 0;
}

int GetMultiColumn(MemberCall& call) {
    return ValueSetInt(call.Result(), gScreen.text.multiColumn);
}
int SetMultiColumn(MemberCall& call) {
    auto value = call.Int(0);
    if (!value) return value.Failure();
    // Truncated to int16 in both records.
    gScreen.text.multiColumn = gScreen.graphic.multiColumn = static_cast<int16_t>(*value);
    return 0;
}

int GetFontGap(MemberCall& call) {
    // Index 7 (fontGapx) reads setting 1; index 8 (fontGapy) reads setting 2.
    return ValueSetInt(call.Result(), qxGetFontSetting(call.Index() == 7 ? 1 : 2));
}
int SetFontGap(MemberCall& call) {
    bool x = call.Index() == 7;
    const char* context = x ? "FONTGAPX" : "FONTGAPY";
    int32_t value = 0;
    ArgReader args(call);
    if (int code = args.Int(0, &value); code != 0) return call.Fail(code, context);
    int code = CurrentFontSize();
    // Code 16 gives a 16-pixel cell, codes 32 and 2 give 32, and every other code gives 24. For
    // example, "middle" (24) accepts gaps 0 to 23.
    int cell = code == 16 ? 16 : (code == 32 || code == 2) ? 32 : 24;
    if (value < 0 || value > cell - 1) return call.Fail(-1, context);
    // Only the gap being set changes; the other is read back from the platform and passed
    // unchanged.
    int gapX = x ? value : qxGetFontSetting(1);
    int gapY = x ? qxGetFontSetting(2) : value;
    if (int r = qxFont(code, gapX, gapY); r < 0) return call.Fail(r, "qxFont");
    // The line pitch depends on the gap, so a text-mode topPos is mapped to pixels again.
    if (ApplyTopPos(gScreen.topPos, gScreen.coordinate) != 0) return call.Fail(-1, context);
    return 0;
}

int GetStatus(MemberCall& call) {
    // With no status line the result is left untouched.
    if (gScreen.status == 0) return 0;
    return ValueSetString(call.Result(), gScreen.status == 2 ? "top" : "bottom");
}
int SetStatus(MemberCall& call) {
    const Value* v = call.Assigned();
    ArgReader args(call);
    std::string_view text;
    // Falsy gives 0 and the text "top" gives 2. Any other truthy value, including "bottom" or a
    // number, gives 1.
    if (!ValueTruthy(v))
        gScreen.status = 0;
    else if (TextArg(call, args, 0, &text) && text == "top")
        gScreen.status = 2;
    else
        gScreen.status = 1;
    ApplyStatusLine();
    return 0;
}

int GetStatusClock(MemberCall& call) {
    if (gScreen.statusClock) ValueSetTrue(call.Result());
    return 0;
}
int SetStatusClock(MemberCall& call) {
    // Stored as 0 or 1, then applied together with the current status mode.
    gScreen.statusClock = ValueTruthy(call.Assigned()) ? 1 : 0;
    ApplyStatusLine();
    return 0;
}

int GetUpdate(MemberCall& call) {
    if (gScreen.update == 1) ValueSetTrue(call.Result());
    return 0;
}
int SetUpdate(MemberCall& call) {
    // False is stored as 2, the hold mode, and passed straight to the platform.
    gScreen.update = ValueTruthy(call.Assigned()) ? 1 : 2;
    (void)qxSetUpdateMode(gScreen.update);
    return 0;
}

int GetStatusInfo(MemberCall& call) {
    return ValueSetInt(call.Result(), gScreen.statusInfo);
}
// Bits 4 to 7, counted from 1 (0x08, 0x10, 0x20, 0x40), show one scroll arrow, the lowest set bit
// winning; the other bits go to the scroll guide. 0x31 shows the down arrow and guides with 0x01.
int SetStatusInfo(MemberCall& call) {
    auto given = call.Int(0);
    if (!given) return given.Failure();
    int32_t n = *given;
    // The unmasked value is kept, so the getter returns exactly what was set even though the arrow
    // bits are stripped below.
    gScreen.statusInfo = n;
    constexpr int32_t kArrowBits = 0x78;
    if (n & kArrowBits) {
        // The lowest arrow bit wins. For example, 0x30 has 0x10 set, so direction is 2.
        int direction = (n & 0x08) ? 1 : (n & 0x10) ? 2 : (n & 0x20) ? 3 : 4;
        (void)qxShowScrollArrow(1, direction);
        // Arrow bits are cleared so only the remaining bits reach the scroll guide.
        n &= ~kArrowBits;
    } else {
        (void)qxShowScrollArrow(0, 0);
    }
    // With no arrow bits the arrow is hidden and the whole value goes to the scroll guide.
    if (int r = qxScrollGuide(n); r != 0) return call.Fail(r, "qxScrollGuide");
    return 0;
}

int GetCoordinate(MemberCall& call) {
    return ValueSetString(call.Result(), gScreen.coordinate == kGraphicMode ? "graphic" : "text");
}
int SetCoordinate(MemberCall& call) {
    ArgReader args(call);
    std::string_view text;
    // A non-text or unknown word returns -1 without call.Fail and without changing the mode.
    if (!TextArg(call, args, 0, &text)) return -1;
    int mode = text == "text" ? kTextMode : text == "graphic" ? kGraphicMode : -1;
    if (mode < 0) return -1;
    // The mode is stored before ApplyTopPos because CurrentRecord and later calls depend on it.
    // topPos and both write positions are then reset to the mode's origin.
    gScreen.coordinate = static_cast<int16_t>(mode);
    (void)ApplyTopPos(0, mode);
    gScreen.topPos = mode == kTextMode ? 1 : 0;
    gScreen.text.x = gScreen.text.y = 1;
    gScreen.graphic.x = gScreen.graphic.y = 0;
    return 0;
}

// Indexed by property index minus 14, the same way as gScreen.colors.
constexpr const char* kColorContexts[] = {"Screen:foreColor", "Screen:backColor", "Screen:selectForeColor",
                                          "Screen:selectBackColor"};
int GetColor(MemberCall& call) {
    const int32_t* c = gScreen.colors[call.Index() - 14].value;
    char text[40];
    // Three int32 values of at most 11 characters each, plus two bars and the terminator, fit in
    // 40 characters.
    std::snprintf(text, sizeof text, "%d|%d|%d", c[0], c[1], c[2]);
    return ValueSetString(call.Result(), text);
}
int SetColor(MemberCall& call) {
    int which = call.Index() - 14;
    ArgReader args(call);
    std::string_view text;
    Rgb rgb{};
    // Non-text or malformed colour text fails with code 3 and leaves the stored colour unchanged.
    if (!TextArg(call, args, 0, &text) || !ParseColorText(text.data(), rgb.value))
        return call.Fail(3, kColorContexts[which]);
    gScreen.colors[which] = rgb;
    SetColors();
    return 0;
}

int GetCompatibleMode(MemberCall& call) {
    if (gScreen.compatibleMode == 1) ValueSetTrue(call.Result());
    return 0;
}
int SetCompatibleMode(MemberCall& call) {
    // The flag is stored before the platform call and passed to it as the axis mode.
    gScreen.compatibleMode = ValueTruthy(call.Assigned()) ? 1 : 0;
    if (int r = qxAxisMode(gScreen.compatibleMode); r != 0) return call.Fail(r, "qxAxisMode");
    return 0;
}

// The compatible type is the terminal's parameter, not a copy: Handy and the dialogs read the same.
int GetCompatibleType(MemberCall& call) {
    int32_t type = 0;
    // A failed read, or a type other than 1 or 2, leaves the result untouched.
    if (qxHandyGetParameter(kCompatibleTypeParameter, &type) != 0) return 0;
    if (type == 1) return ValueSetString(call.Result(), "QX-390");
    if (type == 2) return ValueSetString(call.Result(), "QX-4000");
    return 0;
}
int SetCompatibleType(MemberCall& call) {
    ArgReader args(call);
    std::string_view text;
    int32_t type = 0;
    // Non-text or an unknown name leaves type 0, which fails with code 3 below.
    if (TextArg(call, args, 0, &text)) type = text == "QX-390" ? 1 : text == "QX-4000" ? 2 : 0;
    if (type == 0) return call.Fail(3);
    if (int r = qxHandySetParameter(kCompatibleTypeParameter, &type); r != 0)
        return call.Fail(r, "qxHandySetParameter");
    return 0;
}

// ---- methods ----

int Initialize(MemberCall&) {
    // Mode 2 resets the screen state but keeps the compatible mode and axis setting, unlike the
    // class-start call with mode 0.
    ScreenInitialize(2);
    return 0;
}

int Clear(MemberCall&) {
    (void)qxClearScreen();
    return 0;
}

int OutputText(MemberCall& call) {
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // Graphic mode draws at the graphic record's pixel position; text mode uses the text record's
    // line and column.
    int r = gScreen.coordinate == kGraphicMode ? qxPrintAt(text->data(), &gScreen.graphic)
                                               : qxPrint(text->data(), &gScreen.text);
    return r != 0 ? call.Fail(r, "qxPrint") : 0;
}

// A line or box colour: absent or False is the foreground colour.
bool ColorArg(const MemberCall& call, ArgReader& args, int i, int* color) {
    *color = QX_COLOR_FOREGROUND;
    // An absent or falsy argument keeps the foreground colour. Truthy non-text, or a word other
    // than the three below, returns false, and callers fail with -1.
    if (!call.Given(i) || !ValueTruthy(call.Arg(i))) return true;
    std::string_view text;
    if (!TextArg(call, args, i, &text)) return false;
    if (text == "black")
        *color = QX_COLOR_BLACK;
    else if (text == "white")
        *color = QX_COLOR_WHITE;
    else if (text == "reverse")
        *color = QX_COLOR_REVERSE;
    else
        return false;
    return true;
}

// Reads n integer arguments from `first` on; the conversion's code, or 0.
int Ints(const ArgReader& args, int first, int n, int32_t* out) {
    // Stops at the first failing argument; entries of out after it stay unset.
    for (int i = 0; i < n; ++i)
        if (int code = args.Int(first + i, &out[i]); code != 0) return code;
    return 0;
}

// Both coordinates are truncated to int16.
QxPoint Point(int32_t x, int32_t y) {
    return {static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

int DrawLine(MemberCall& call) {
    ArgReader args(call);
    int32_t c[4];
    if (int code = Ints(args, 0, 4, c); code != 0) return call.Fail(code);
    int color = 0;
    if (!ColorArg(call, args, 4, &color)) return call.Fail(-1);
    QxPoint a = Point(c[0], c[1]), b = Point(c[2], c[3]);
    int r = qxLine(&a, &b, color);
    return r != 0 ? call.Fail(r, "qxLine") : 0;
}

int DrawBox(MemberCall& call) {
    ArgReader args(call);
    int32_t c[4];
    if (int code = Ints(args, 0, 4, c); code != 0) return call.Fail(code);
    int color = 0;
    if (!ColorArg(call, args, 4, &color)) return call.Fail(-1);
    QxPoint a = Point(c[0], c[1]), b = Point(c[2], c[3]);
    // A truthy fifth argument passes 2 and anything else passes 1; Arc uses the same mapping.
    int r = qxBox(&a, &b, color, call.Bool(5) ? 2 : 1);
    return r != 0 ? call.Fail(r, "qxBox") : 0;
}

int Viewer(MemberCall& call) {
    ArgReader args(call);
    auto text = call.Text(0);
    if (!text) return text.Failure();
    int32_t n[3];
    if (int code = Ints(args, 1, 3, n); code != 0) return call.Fail(code);
    // Arguments are text, then first and last text lines, then widthMode.
    int32_t first = n[0], last = n[1], widthMode = n[2];
    int16_t top = 0, bottom = 0, unit = 0;
    if (int r = TextToGraphicY(first, &top); r != 0) return call.Fail(r, "qxText2Graphic");
    if (int r = TextToGraphicY(last + 1, &bottom); r != 0) return call.Fail(r, "qxText2Graphic");
    // bottomY is the sum of the pixel rows of line last+1 and line first.
    int bottomY = bottom + top;
    if (int r = TextToGraphicY(3, &unit); r != 0) return call.Fail(r, "qxText2Graphic");
    // The span depends only on whether the status line is at the bottom (status 1).
    int span = gScreen.status == 1 ? 67 : 79;
    int width = -1;
    // widthMode 1 uses one unit, and 2 or 3 convert half or all of span from graphic x to text.
    // Any other value passes -1. Integer halving means span 67 gives 33.
    if (widthMode == 1) {
        width = unit;
    } else if (widthMode == 2 || widthMode == 3) {
        QxCoordinate in{0, static_cast<int16_t>(widthMode == 2 ? span / 2 : span)};
        QxPoint out{0, 0};
        (void)qxGraphic2Text(&in, &out);
        // The converted column count is halved, with integer division, before scaling by unit.
        width = out.x / 2 * unit;
    }
    // The remainder of span over unit is added when unit is nonzero. For example, span 67 with
    // unit 40 adds 27.
    if (unit != 0) bottomY += span % unit;
    int32_t setting = 0;
    // The key wait setting is read and passed to qxKeyMaskOf before the viewer runs; a failed read
    // skips this.
    if (qxGetKeyWaitSetting(&setting) >= 0) (void)qxKeyMaskOf(setting);
    int32_t key = 0;
    int r = qxViewer(text->data(), top, bottomY, width, &key);
    // An event ending the viewer is handed to RaiseEvents instead of reporting a key.
    if (r == QX_ERR_EVENT) return RaiseEvents(call.Result(), "Screen:Viewer");
    if (r < 0) return call.Fail(r, "qxViewer");
    const char* name = KeyNameOfCode(key);
    // The key that ended the viewer is reported by name, with "BS" renamed to "C".
    return ValueSetString(call.Result(), std::strcmp(name, "BS") == 0 ? "C" : name);
}

int Read(MemberCall& call) {
    auto name = call.Text(0);
    if (!name) return name.Failure();
    // A failed capture returns the platform code as it stands, without call.Fail.
    std::vector<uint8_t> image(QX_SCREEN_IMAGE_BYTES, 0);
    if (int r = qxCaptureScreen(image.data()); r < 0) return r;
    // The image is written to a work file of the terminal's beside the destination and copied into
    // place in one step: a power cut never leaves half an image in place of the old one.
    char work[QX_WORK_NAME_SIZE];
    // A zero result means a work name was produced and must be opened. A negative result fails
    // below, and any other value is used as the file handle.
    int file = qxWorkFileName(name->data(), work);
    if (file == 0) file = qxFileOpen(work, "w");
    if (file < 0) return call.Fail(file, "qxFileOpen");
    int written = qxFileWrite(file, image.data(), QX_SCREEN_IMAGE_BYTES);
    (void)qxFileClose(file);
    // Only a full image is copied into place; the work file is removed on both paths.
    if (written == QX_SCREEN_IMAGE_BYTES) {
        int placed = qxCopy(work, name->data(), 1);
        (void)qxRemove(work);
        if (placed < 0) return call.Fail(placed, "qxFileOpen");
    } else {
        (void)qxRemove(work);
    }
    // Checked after the work file is removed, so no failure path leaves it behind.
    if (written < 0) return call.Note(written, "qxFileWrite");
    // A short write is a failed save too: the file would not restore the screen.
    if (written != QX_SCREEN_IMAGE_BYTES) return call.Note(-1, "qxFileWrite");
    ValueSetTrue(call.Result());
    return 0;
}

int Write(MemberCall& call) {
    auto name = call.Text(0);
    if (!name) return name.Failure();
    // The file is opened for reading; an open failure fails the call with the platform code.
    int file = qxFileOpen(name->data(), "r");
    if (file < 0) return call.Fail(file, "qxFileOpen");
    std::vector<uint8_t> image(QX_SCREEN_IMAGE_BYTES, 0);
    // At most one image's worth of bytes is read; bytes beyond that are ignored.
    int read = qxFileRead(file, image.data(), QX_SCREEN_IMAGE_BYTES);
    (void)qxFileClose(file);
    if (read < 0) return call.Fail(read, "qxFileRead");
    // A file shorter than a screen image is not one: nothing is drawn from it.
    if (read != QX_SCREEN_IMAGE_BYTES) return call.Fail(-1, "qxFileRead");
    // A failed restore returns the platform code as it stands, without call.Fail.
    if (int r = qxRestoreScreen(image.data()); r < 0) return r;
    ValueSetTrue(call.Result());
    return 0;
}

int DrawCursor(MemberCall& call) {
    ArgReader args(call);
    int32_t c[4];
    if (int code = Ints(args, 0, 4, c); code != 0) return call.Fail(code, "DrawCursor");
    std::string_view text;
    int mode = -1;
    if (TextArg(call, args, 4, &text))
        mode = text == "show" ? 6 : text == "blink" ? 7 : text == "hide" ? 0 : -1;
    if (mode < 0) return call.Fail(-1, "DrawCursor");
    QxPoint at = Point(c[0], c[1]);
    // Width and height are truncated to int16.
    QxSize size{static_cast<int16_t>(c[2]), static_cast<int16_t>(c[3])};
    if (int r = qxDrawCursor(mode, &at, &size); r < 0) return call.Fail(r, "DrawCursor");
    return 0;
}

int ConvertCoordinate(MemberCall& call) {
    ArgReader args(call);
    int32_t value = 0;
    std::string_view kind;
    // A bad argument, an unknown kind or a failed conversion returns 0 with the result left
    // untouched, never an error.
    if (args.Int(0, &value) != 0 || !TextArg(call, args, 1, &kind)) return 0;
    struct Kind {
        const char* name;
        const char* shortName;
        bool toGraphic;
        int16_t axis;
    };
    static constexpr Kind kKinds[] = {{"text2graphic(x)", "tgx", true, 0},
                                      {"text2graphic(y)", "tgy", true, 1},
                                      {"graphic2text(x)", "gtx", false, 0},
                                      {"graphic2text(y)", "gty", false, 1}};
    for (const Kind& k : kKinds) {
        if (kind != k.name && kind != k.shortName) continue;
        QxCoordinate in{k.axis, static_cast<int16_t>(value)};
        QxPoint out{0, 0};
        int r = k.toGraphic ? qxText2Graphic(&in, &out) : qxGraphic2Text(&in, &out);
        if (r < 0) return 0;
        return ValueSetInt(call.Result(), k.axis == 0 ? out.x : out.y);
    }
    return 0;
}

int Arc(MemberCall& call) {
    ArgReader args(call);
    int32_t c[5];
    if (int code = Ints(args, 0, 5, c); code != 0) return call.Fail(code, "qxArc");
    QxPoint centre = Point(c[0], c[1]);
    // qxArc receives the fifth integer before the third and fourth.
    if (int r = qxArc(&centre, c[4], c[2], c[3], QX_COLOR_FOREGROUND, call.Bool(5) ? 2 : 1); r != 0)
        return call.Fail(r, "qxArc");
    ValueSetTrue(call.Result());
    return 0;
}

int Image(MemberCall& call) {
    ArgReader args(call);
    int32_t at[2];
    if (int code = Ints(args, 0, 2, at); code != 0) return call.Fail(code, "qxBitmap");
    QxSize size{0, 0};
    const QxSize* sizeArg = nullptr;
    // When either width or height is truthy, both are read as integers; when both are falsy, no
    // size is passed.
    if (ValueTruthy(call.Arg(2)) || ValueTruthy(call.Arg(3))) {
        int32_t wh[2];
        if (int code = Ints(args, 2, 2, wh); code != 0) return call.Fail(code, "qxBitmap");
        size = {static_cast<int16_t>(wh[0]), static_cast<int16_t>(wh[1])};
        sizeArg = &size;
    }
    // A missing or non-text file name fails with the code TryText reports.
    auto file = call.TryText(4);
    if (!file) return call.Fail(file.Failure(), "qxBitmap");
    uint32_t packed = 0;
    const uint32_t* transparent = nullptr;
    // An absent, falsy or empty colour passes no transparent colour. Non-text or malformed text
    // fails with code 3. For example, "255|0|255" packs to 16711935.
    if (call.Given(5) && ValueTruthy(call.Arg(5))) {
        std::string_view text;
        Rgb rgb{};
        if (!TextArg(call, args, 5, &text)) return call.Fail(3, "qxBitmap");
        if (!text.empty()) {
            if (!ParseColorText(text.data(), rgb.value)) return call.Fail(3, "qxBitmap");
            packed = PackColor(rgb.value);
            transparent = &packed;
        }
    }
    QxPoint point = Point(at[0], at[1]);
    if (int r = qxBitmap(&point, sizeArg, file->data(), transparent); r != 0) return call.Fail(r, "qxBitmap");
    ValueSetTrue(call.Result());
    return 0;
}

// Property numbers are the indices call.Index() returns. GetPosition, GetFontGap and GetColor rely
// on 1 and 2, 7 and 8, and 14 to 17.
constexpr Member kScreenProperties[] = {
    Property(0, "topPos", GetTopPos, SetTopPos)
        .Doc("number",
             "The first row the display shows: a text line in text mode, a pixel row in graphic mode."),
    Property(1, "posx", GetPosition, SetPosition)
        .Doc("number", "Where OutputText writes next: the column in text mode (from 1), the pixel x in "
                       "graphic mode (from 0)."),
    Property(2, "posy", GetPosition, SetPosition)
        .Doc("number", "Where OutputText writes next: the line in text mode (from 1), the pixel y in graphic "
                       "mode (from 0)."),
    Property(3, "font", GetFont, SetFont)
        .Doc("number", "The font of the text written next: 1, 2, 3, 4, 9, 16 or 25."),
    Property(4, "reverse", GetReverse, SetReverse)
        .Doc("True or False", "Whether text is written reversed (light on dark)."),
    Property(5, "fontSize", GetFontSize, SetFontSize)
        .Doc("\"small\", \"middle\", \"large\", \"12\" or \"16\"",
             "The character size: \"small\" 16 pixels, \"middle\" 24, \"large\" 32; \"12\" and \"16\" are "
             "the compatible sizes. Another word raises an error and keeps the size."),
    Property(6, "multiColumn", GetMultiColumn, SetMultiColumn)
        .Doc("number", "The multi-column setting of the text written next."),
    Property(7, "fontGapx", GetFontGap, SetFontGap)
        .Doc("number of pixels", "The gap between characters: 0 up to one less than the character cell (16, "
                                 "24 or 32 pixels by fontSize)."),
    Property(8, "fontGapy", GetFontGap, SetFontGap)
        .Doc("number of pixels", "The gap between lines, with the same limits as fontGapx."),
    Property(9, "status", GetStatus, SetStatus)
        .Doc("False, \"top\" or \"bottom\"", "The 16-pixel status line: False none, \"top\", or at the "
                                             "bottom (any other value). It covers what is drawn beneath it."),
    Property(10, "statusClock", GetStatusClock, SetStatusClock)
        .Doc("True or False", "Whether the status line shows the clock."),
    Property(11, "update", GetUpdate, SetUpdate)
        .Doc("True or False", "True: drawing shows at once; False: it is held until update is True again."),
    Property(12, "statusInfo", GetStatusInfo, SetStatusInfo)
        .Doc("number (bits)", "The scroll guide of the status line; bits 0x10, 0x20, 0x40 and 0x80 show the "
                              "scroll arrows at position 1 to 4."),
    Property(13, "coordinate", GetCoordinate, SetCoordinate)
        .Doc("\"text\" or \"graphic\"", "How positions are counted: text lines and columns from 1, or pixels "
                                        "from 0. Changing it resets the position and topPos."),
    Property(14, "foreColor", GetColor, SetColor)
        .Doc("colour text \"R|G|B\"",
             "The colour of text and lines, each part 0-255 (\"0|0|0\" black after Initialize)."),
    Property(15, "backColor", GetColor, SetColor)
        .Doc("colour text \"R|G|B\"", "The background colour (\"255|255|255\" white after Initialize)."),
    Property(16, "selectForeColor", GetColor, SetColor)
        .Doc("colour text \"R|G|B\"", "The colour of selected text."),
    Property(17, "selectBackColor", GetColor, SetColor)
        .Doc("colour text \"R|G|B\"", "The background of selected text."),
    Property(18, "compatibleMode", GetCompatibleMode, SetCompatibleMode)
        .Doc("True or False", "Whether coordinates follow the older, smaller screen layout."),
    Property(19, "compatibleType", GetCompatibleType, SetCompatibleType)
        .Doc("\"QX-390\", \"QX-4000\" or False", "Which older screen the compatible mode follows."),
};
// DrawLine's and DrawBox's colour may be left out by the script; the catalogue counts it.
constexpr Member kScreenMethods[] = {
    Method(0, "Initialize", 0, Initialize)
        .Doc("", "False",
             "Clears the screen settings: position, font, size \"small\", colours, status line at the "
             "bottom, text mode."),
    Method(1, "Clear", 0, Clear).Doc("", "False", "Clears the screen."),
    Method(2, "OutputText", 1, OutputText)
        .Doc("text", "False",
             "Writes the text at posx, posy with the current font, size and reverse setting."),
    Method(3, "DrawLine", 5, DrawLine)
        .Doc("x1, y1, x2, y2, [colour]", "False",
             "Draws a line; colour \"black\", \"white\", \"reverse\" (left out or False: the foreground "
             "colour)."),
    Method(4, "DrawBox", 6, DrawBox)
        .Doc("x1, y1, x2, y2, [colour], [fill]", "False",
             "Draws a rectangle, filled when fill is True; colour as for DrawLine."),
    Method(5, "Viewer", 4, Viewer)
        .Doc("text, first, last, widthMode", "the name of the key that ended it (\"C\" for BS)",
             "Shows a long text in a scrolling viewer between text lines first and last until a key ends it; "
             "widthMode 1, 2 or 3. An event gives \"EVENT_RAISED\"."),
    Method(6, "Read", 1, Read).Doc("file", "True", "Saves the whole screen image (320 x 240) to a file."),
    Method(7, "Write", 1, Write)
        .Doc("file", "True, or False when the file cannot be read",
             "Puts back a screen image saved by Read."),
    Method(8, "DrawCursor", 5, DrawCursor)
        .Doc("x, y, width, height, mode", "False",
             "Shows a cursor block: mode \"show\", \"blink\" or \"hide\"."),
    Method(9, "ConvertCoordinate", 2, ConvertCoordinate)
        .Doc("value, kind", "the converted number, or False",
             "Converts a position: kind \"tgx\", \"tgy\" (text to graphic x or y) or \"gtx\", \"gty\" "
             "(graphic to text); the long forms \"text2graphic(x)\" and so on work too."),
    Method(10, "Arc", 6, Arc)
        .Doc("x, y, a, b, c, fill", "True, or False when it failed",
             "Draws an arc or ellipse around x, y; filled when fill is True."),
    Method(11, "Image", 6, Image)
        .Doc("x, y, width, height, file, [transparent]", "True, or False when it failed",
             "Draws a bitmap file at x, y, scaled to width and height (both False: its own size); "
             "transparent is a colour text left see-through."),
};

} // namespace

// In text mode, value is a line converted to a pixel row; in graphic mode it is the pixel row
// itself. code and failedCall are optional and filled only for a conversion failure. A
// display-area failure returns -1 with neither filled.
int ApplyTopPos(int value, int mode, int* code, const char** failedCall) {
    int16_t y = static_cast<int16_t>(value);
    if (mode == kTextMode) {
        if (int r = TextToGraphicY(value, &y); r != 0) {
            if (code) *code = r;
            if (failedCall) *failedCall = "qxText2Graphic";
            return -1;
        }
    }
    int32_t type = 0;
    (void)qxHandyGetParameter(kCompatibleTypeParameter, &type);
    // 320 is chosen only for compatible type 2 with compatible mode off; every other case gives
    // 132.
    int width = type == 2 && gScreen.compatibleMode == 0 ? 320 : 132;
    return qxSetDisplayArea(0, width, y) < 0 ? -1 : 0;
}

int CurrentFontSize() {
    // Setting 13 is the platform's current character height in pixels.
    int pixels = qxGetFontSetting(13);
    int16_t& code = gScreen.sizeCode;
    // Keeps sizeCode consistent with the real height: 16 pixels forces 16, 24 forces 1 unless
    // already 1 or 24, and 32 forces 2 unless already 2 or 32. For example, height 24 with code 16
    // gives code 1. Other heights leave the code as it was.
    if (pixels == 16 && code != 16) code = 16;
    if (pixels == 24 && code != 1 && code != 24) code = 1;
    if (pixels == 32 && code != 2 && code != 32) code = 2;
    return code;
}

// Three decimal fields of at most three characters, separated by bars, each 0 to 255, nothing after.
bool ParseColorText(const char* text, int32_t rgb[3]) {
    if (!text) return false;
    std::string_view rest = text;
    for (int i = 0; i < 3; ++i) {
        size_t bar = rest.find('|');
        std::string_view field = rest.substr(0, bar);
        // Exactly three fields are needed. "1|2" fails on the second field, which has no bar, and
        // "1|2|3|4" fails because the third field is followed by a bar.
        if (i < 2 && bar == std::string_view::npos) return false;
        if (i == 2 && bar != std::string_view::npos) return false;
        if (field.empty() || field.size() > 3) return false;
        // The field is not zero-terminated inside the larger text, so it is copied into a zeroed
        // 4-byte buffer first.
        char digits[4] = {};
        std::memcpy(digits, field.data(), field.size());
        int32_t value = 0;
        if (qxStrToInt(digits, &value) != 0 || value < 0 || value > 255) return false;
        rgb[i] = value;
        // After the third field, rest becomes empty.
        rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    }
    return true;
}

uint32_t PackColor(const int32_t rgb[3]) {
    // Packs as R times 65536, plus G times 256, plus B. For example, 255|128|0 gives 16744448.
    return static_cast<uint32_t>(rgb[0]) * 65536u + static_cast<uint32_t>(rgb[1]) * 256u +
           static_cast<uint32_t>(rgb[2]);
}

int FontIdOfNumber(int number) {
    // Searches ids 1 to 7, stopping at the -1 sentinel; entry 0 is never matched, so number 0
    // becomes 1000.
    for (int i = 1; kFontMap[i] != -1; ++i)
        if (kFontMap[i] == number) return i;
    return number + kNoFontId;
}

int FontNumberOfId(int id) {
    // Ids outside 1 to 7 have the offset removed, reversing FontIdOfNumber.
    return id >= 1 && id <= 7 ? kFontMap[id] : id - kNoFontId;
}

// The class start passes 0 and Initialize passes 2. Both reset the state, keeping compatibleMode,
// and set font code 1 with gaps 0 and 1. Only a mode other than 2 also clears compatibleMode and
// the axis mode. Every mode resets status, update and scroll display, and sets compatible type 1.
void ScreenInitialize(int mode) {
    if (mode == 0 || mode == 2) {
        int16_t compatible = gScreen.compatibleMode;
        gScreen = ScreenState{};
        gScreen.compatibleMode = compatible;
        (void)qxFont(1, 0, 1);
        (void)ApplyTopPos(gScreen.topPos, gScreen.coordinate);
    }
    SetColors();
    if (mode != 2) {
        gScreen.compatibleMode = 0;
        (void)qxAxisMode(0);
    }
    // Repeated after the reset so modes that skip the reset still end with the bottom status line,
    // no clock, no status info and immediate update.
    gScreen.status = 1;
    gScreen.statusClock = 0;
    gScreen.statusInfo = 0;
    gScreen.update = 1;
    (void)qxSetUpdateMode(1);
    ApplyStatusLine();
    (void)qxShowScrollArrow(0, 0);
    (void)qxScrollGuide(0);
    // The shared compatible type parameter is set to 1 on every call, whatever its previous value.
    int32_t type = 1;
    (void)qxHandySetParameter(kCompatibleTypeParameter, &type);
}

void ScreenRefreshLayout() {
    (void)ApplyTopPos(gScreen.topPos, gScreen.coordinate);
    ApplyStatusLine();
}

void ScreenSetStatus(int status, int statusClock) {
    // A negative argument leaves that setting unchanged; the clock is stored as 0 or 1.
    if (status >= 0) gScreen.status = static_cast<decltype(gScreen.status)>(status);
    if (statusClock >= 0) gScreen.statusClock = static_cast<decltype(gScreen.statusClock)>(statusClock != 0);
    ScreenRefreshLayout();
}

// The size code other classes consult is the screen's own, not a copy.
int ScreenFontSizeCode() {
    // Returns the cached code as stored, without the correction CurrentFontSize applies.
    return gScreen.sizeCode;
}
void SetScreenFontSizeCode(int code) {
    gScreen.sizeCode = static_cast<int16_t>(code);
}

int ScreenCoordinateMode() {
    // Returns kTextMode (0) or kGraphicMode (1).
    return gScreen.coordinate;
}

// A method number the list does not hold answers False without an error; a property number does not.
extern const ClassBinding kScreenClass =
    BindClass(ClassOf::Screen, kScreenProperties, kScreenMethods,
              {.unlistedMethods = Unlisted::Accepted, .lifecycle = {.start = [] { ScreenInitialize(0); }}});

namespace {

// Utility and LCD read the font size and set the status line without naming this folder.
[[maybe_unused]] const bool kScreenServicesInstalled =
    (InstallScreenServices({.fontSizeCode = ScreenFontSizeCode, .setStatus = ScreenSetStatus}), true);

} // namespace
