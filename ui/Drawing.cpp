// Drawing: text, strings, lines, rectangles and arcs on a widget's area (a canvas or a window), with
// a pen state kept in its properties. The runtime keeps the pen, checks the keywords and builds the
// platform's style records; the target widget is looked up by name for every call, so a widget
// deleted meanwhile is never drawn on.
#include "ui/Drawing.h"

#include "ui/Screen.h"
#include "ui/WidgetTable.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The longest target name accepted; the buffer holds one more byte for the terminator.
constexpr int kTargetNameMax = 255;

// A single pen is shared by every Drawing call; the target is kept by name, not by handle, so each
// draw looks the widget up again.
struct DrawingState {
    int32_t line[3];
    int32_t fill[3];
    int16_t fontSize;
    int16_t underLine, strikeThrough, bold, transparent, reverse;
    int16_t magnificate; // font id of the font map
    int16_t multiColumn, fontGapx, fontGapy;
    bool targetSet;
    char target[kTargetNameMax + 1];
    int targetLength;
};

// The defaults are a black line, a white fill, font code 1 (read back as 12), transparent on,
// magnificate id 1, multiColumn 1, fontGapx 0, fontGapy 1 and no target.
constexpr DrawingState kPen = {{0, 0, 0}, {255, 255, 255}, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, false, {}, 0};

// Restored by Initialize and by ResetDrawing when the class starts.
DrawingState gPen = kPen;

// The handle of the widget named `name` (a built-in window or a widget the script made); 0 when no
// widget has it.
int HandleOfName(std::string_view name) {
    return WidgetHandleByName(name);
}

// The target's handle; 0 when unset or gone (a target that is gone is forgotten).
int TargetHandle() {
    if (!gPen.targetSet) return 0;
    // A failed lookup clears targetSet, so later reads of targetCanvas give False without
    // searching again.
    int handle = HandleOfName(std::string_view(gPen.target, static_cast<size_t>(gPen.targetLength)));
    if (handle == 0) gPen.targetSet = false;
    return handle;
}

int GetColor(MemberCall& call) {
    // One getter serves both colours: index 0 is lineColor and 1 is fillColor, formatted like
    // "255|255|255".
    const int32_t* rgb = call.Index() == 0 ? gPen.line : gPen.fill;
    char text[32];
    std::snprintf(text, sizeof text, "%d|%d|%d", rgb[0], rgb[1], rgb[2]);
    return ValueSetString(call.Result(), text);
}
int SetColor(MemberCall& call) {
    const char* context = call.Index() == 0 ? "Drawing:lineColor" : "Drawing:fillColor";
    ArgReader args(call);
    std::string_view text;
    int32_t rgb[3];
    // Only a string that parses fully into three components is accepted; anything else fails with
    // code 3 under the property's own context, and the pen changes only after a successful parse.
    if (call.Assigned() == nullptr || call.Assigned()->type != VT_STRING || args.Text(0, &text) != 0 ||
        !ParseColorText(text.data(), rgb))
        return call.Fail(3, context);
    std::memcpy(call.Index() == 0 ? gPen.line : gPen.fill, rgb, sizeof rgb);
    return 0;
}

struct SizeWord {
    const char* word;
    int16_t code;
};
// Keywords map to pixel sizes and the numeric texts to codes 1 to 3; Drawing accepts "24", which
// the Dialog font argument does not.
constexpr SizeWord kSizeWords[] = {{"small", 16}, {"middle", 24}, {"large", 32}, {"12", 1}, {"16", 2}, {"24", 3}};

int GetFontSize(MemberCall& call) {
    // Pixel sizes read back as keywords and codes as numbers; code 1 and any unlisted value read
    // as 12.
    switch (gPen.fontSize) {
    case 16: return ValueSetString(call.Result(), "small");
    case 24: return ValueSetString(call.Result(), "middle");
    case 32: return ValueSetString(call.Result(), "large");
    case 2: return ValueSetInt(call.Result(), 16);
    case 3: return ValueSetInt(call.Result(), 24);
    default: return ValueSetInt(call.Result(), 12);
    }
}
int SetFontSize(MemberCall& call) {
    // The text must match a table entry exactly; an unknown word fails with -1 and leaves the size
    // unchanged.
    auto text = call.Text(0);
    if (!text) return text.Failure();
    for (const SizeWord& w : kSizeWords) {
        if (*text == w.word) {
            gPen.fontSize = w.code;
            return 0;
        }
    }
    return call.Fail(-1);
}

// underLine, bold, transparent, reverse: only True turns them on.
int16_t* Flag(int property) {
    // Properties 5, 7 and 8 have their own fields; 9, and any other index, selects reverse.
    switch (property) {
    case 5: return &gPen.underLine;
    case 7: return &gPen.bold;
    case 8: return &gPen.transparent;
    default: return &gPen.reverse;
    }
}
int GetFlag(MemberCall& call) {
    // Only writes True; when the flag is off, the result is left as the call provided it.
    if (*Flag(call.Index())) ValueSetTrue(call.Result());
    return 0;
}
// Only a value of type VT_TRUE turns the flag on; a truthy number or text turns it off.
int SetFlag(MemberCall& call) {
    *Flag(call.Index()) = call.Assigned() && call.Assigned()->type == VT_TRUE ? 1 : 0;
    return 0;
}

int GetStrikeThrough(MemberCall& call) {
    // 0 leaves the result untouched, which reads as False; otherwise it reads 1 or 2.
    return gPen.strikeThrough == 0 ? 0 : ValueSetInt(call.Result(), gPen.strikeThrough);
}
int SetStrikeThrough(MemberCall& call) {
    // A falsy value clears the strike; otherwise only 1 or 2 are taken, so 3 fails with code 3 and
    // keeps the old value.
    if (!ValueTruthy(call.Assigned())) {
        gPen.strikeThrough = 0;
        return 0;
    }
    int32_t value = 0;
    ArgReader args(call);
    if (args.Int(0, &value) != 0 || (value != 1 && value != 2)) return call.Fail(3);
    gPen.strikeThrough = static_cast<int16_t>(value);
    return 0;
}

int GetMagnificate(MemberCall& call) {
    // The pen stores a font id, and the script's font number is converted in both directions; an
    // unreadable number gives id 0, and any id outside 1 to 7 fails with code 3.
    return ValueSetInt(call.Result(), FontNumberOfId(gPen.magnificate));
}
int SetMagnificate(MemberCall& call) {
    int32_t number = 0;
    ArgReader args(call);
    int id = args.Int(0, &number) == 0 ? FontIdOfNumber(number) : 0;
    if (id < 1 || id > 7) return call.Fail(3);
    gPen.magnificate = static_cast<int16_t>(id);
    return 0;
}

// multiColumn 1 to 3, fontGapx and fontGapy 0 to 5. The multiColumn context is the terminal's own
// spelling.
struct RangedNumber {
    // Points at the pen field together with its bounds and its error context, so one getter and
    // one setter serve all three properties.
    int16_t* value;
    int low, high;
    const char* context;
};
RangedNumber Ranged(int property) {
    // Index 11 is multiColumn, 12 is fontGapx, and any other index is fontGapy.
    switch (property) {
    case 11: return {&gPen.multiColumn, 1, 3, "Drawing:mutliColumn"};
    case 12: return {&gPen.fontGapx, 0, 5, "Drawing:fontGapx"};
    default: return {&gPen.fontGapy, 0, 5, "Drawing:fontGapy"};
    }
}
int GetRanged(MemberCall& call) {
    return ValueSetInt(call.Result(), *Ranged(call.Index()).value);
}
int SetRanged(MemberCall& call) {
    RangedNumber r = Ranged(call.Index());
    int32_t value = 0;
    ArgReader args(call);
    // An out-of-range value fails with -1 under the property's context and leaves the pen
    // unchanged; fontGapx 6, for example, is refused.
    if (args.Int(0, &value) != 0 || value < r.low || value > r.high) return call.Fail(-1, r.context);
    *r.value = static_cast<int16_t>(value);
    return 0;
}

int GetTarget(MemberCall& call) {
    // Goes through TargetHandle, so a deleted widget reads False and is forgotten.
    if (TargetHandle() == 0) return 0;
    return ValueSetStringN(call.Result(), gPen.target, static_cast<int16_t>(gPen.targetLength));
}
int SetTarget(MemberCall& call) {
    constexpr const char* context = "Drawing:targetWindow";
    // A falsy value clears the target. A non-string fails with 3, and a name that is too long or
    // matches no widget fails with -1.
    if (!ValueTruthy(call.Assigned())) {
        gPen.targetSet = false;
        return 0;
    }
    if (call.Assigned()->type != VT_STRING) return call.Fail(3, context);
    ArgReader args(call);
    std::string_view name;
    if (args.Text(0, &name) != 0) return call.Fail(3, context);
    // The length check comes before the memcpy, which keeps the copy inside the kTargetNameMax + 1
    // byte buffer.
    if (name.size() > kTargetNameMax || HandleOfName(name) == 0) return call.Fail(-1, context);
    std::memcpy(gPen.target, name.data(), name.size());
    gPen.target[name.size()] = '\0';
    gPen.targetLength = static_cast<int>(name.size());
    gPen.targetSet = true;
    return 0;
}

// ---- methods ----

// What every drawing method reads: the target's handle and its integer arguments. A bad argument or
// no target is noted (code 3, not raised) and the method answers False.
struct Drawn {
    // Holds up to five integer arguments; Prepare fills only the first `count`.
    int handle = 0;
    int32_t n[5] = {};
};
// Reads the integer arguments firstNumber to firstNumber + count - 1 first, then resolves the
// target. Text and String pass 1 and 2 because argument 0 is the text. On any failure it notes
// code 3 and returns false, and the caller returns 0 without setting a result.
bool Prepare(MemberCall& call, int firstNumber, int count, const char* context, Drawn* d) {
    ArgReader args(call);
    for (int i = 0; i < count; ++i) {
        if (args.Int(firstNumber + i, &d->n[i]) != 0) {
            (void)call.Note(3, context);
            return false;
        }
    }
    d->handle = TargetHandle();
    if (d->handle == 0) {
        (void)call.Note(3, context);
        return false;
    }
    return true;
}

// Sets True only for a non-negative platform result; a negative result is not noted, unlike in
// Clear.
int Answer(MemberCall& call, int platformResult) {
    if (platformResult >= 0) ValueSetTrue(call.Result());
    return 0;
}

uint32_t Line() {
    return PackColor(gPen.line);
}
uint32_t FillColor() {
    return PackColor(gPen.fill);
}

int16_t Clamp16(int32_t v) {
    // Coordinates are pinned to the 16-bit range rather than wrapped: 40000 becomes 32767.
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

int InitializeMethod(MemberCall&) {
    // Resets the whole pen, target included, the same as ResetDrawing.
    gPen = kPen;
    return 0;
}

bool TextArgument(MemberCall& call, const char* context, std::string_view* text) {
    ArgReader args(call);
    if (args.Text(0, text) == 0) return true;
    (void)call.Note(3, context);
    return false;
}

int TextMethod(MemberCall& call) {
    const char* context = call.Context();
    std::string_view text;
    Drawn d;
    if (!TextArgument(call, context, &text) || !Prepare(call, 1, 2, context, &d)) return 0;
    // A string_view need not end in a terminator, so the text is copied before it is passed as a C
    // string.
    std::string copy(text);
    QxPoint at{Clamp16(d.n[0]), Clamp16(d.n[1])};
    // Text passes the raw fontSize (16, 24, 32 or a code), while String converts it with
    // StringSize.
    QxDrawTextStyle style{static_cast<uint16_t>(gPen.fontSize), Line(), FillColor()};
    return Answer(call, qxDrawText(d.handle, copy.c_str(), &at, &style));
}

// The string style's size: the pen's sizes as small 1, middle 2, large 3; the codes 1 to 3 as they are.
uint16_t StringSize() {
    // "middle" (24) becomes 2 and "large" (32) becomes 3, while the code for "24" stays 3;
    // "middle" and "16" therefore both send 2.
    switch (gPen.fontSize) {
    case 16: return 1;
    case 24: return 2;
    case 32: return 3;
    default: return static_cast<uint16_t>(gPen.fontSize);
    }
}

int StringMethod(MemberCall& call) {
    const char* context = call.Context();
    std::string_view text;
    Drawn d;
    if (!TextArgument(call, context, &text) || !Prepare(call, 1, 2, context, &d)) return 0;
    std::string copy(text);
    QxPoint at{Clamp16(d.n[0]), Clamp16(d.n[1])};
    // strikeThrough is a single number, so at most one of the two strike bits is set.
    uint16_t bits = (gPen.underLine ? QX_STRING_UNDERLINE : 0) |
                    (gPen.strikeThrough == 1 ? QX_STRING_STRIKE_ONE : 0) |
                    (gPen.strikeThrough == 2 ? QX_STRING_STRIKE_TWO : 0) | (gPen.bold ? QX_STRING_BOLD : 0) |
                    (gPen.transparent ? QX_STRING_TRANSPARENT : 0);
    // reverse is sent as 2 when on and 1 when off; magnificate is sent as the stored font id, not
    // the script's number.
    QxStringStyle style{StringSize(),
                        Line(),
                        FillColor(),
                        static_cast<uint16_t>(gPen.fontGapx),
                        static_cast<uint16_t>(gPen.fontGapy),
                        bits,
                        static_cast<uint16_t>(gPen.reverse ? 2 : 1),
                        static_cast<uint16_t>(gPen.magnificate),
                        static_cast<uint16_t>(gPen.multiColumn)};
    return Answer(call, qxDrawString(d.handle, copy.c_str(), &at, &style));
}

int LineMethod(MemberCall& call) {
    Drawn d;
    if (!Prepare(call, 0, 4, "Drawing:Line", &d)) return 0;
    QxPoint from{Clamp16(d.n[0]), Clamp16(d.n[1])}, to{Clamp16(d.n[2]), Clamp16(d.n[3])};
    return Answer(call, qxDrawLine(d.handle, &from, &to, Line()));
}

int RectangleMethod(MemberCall& call) {
    Drawn d;
    if (!Prepare(call, 0, 4, "Drawing:Rectangle", &d)) return 0;
    QxPoint from{Clamp16(d.n[0]), Clamp16(d.n[1])};
    // Width and height become an inclusive far corner: x 10 with width 5 ends at x 14.
    QxPoint to{Clamp16(d.n[0] + d.n[2] - 1), Clamp16(d.n[1] + d.n[3] - 1)};
    return Answer(call, qxDrawRect(d.handle, &from, &to, Line(), FillColor()));
}

// Arc (x, y, start, end, radius): the platform takes the radius before the angles.
int ArcMethod(MemberCall& call) {
    Drawn d;
    if (!Prepare(call, 0, 5, "Drawing:Circle", &d)) return 0;
    QxPoint centre{Clamp16(d.n[0]), Clamp16(d.n[1])};
    // The arguments are x, y, a1, a2, a3, and the third-to-last platform parameter is a3 (n[4]),
    // ahead of a1 and a2; errors are noted as "Drawing:Circle".
    return Answer(call, qxDrawArc(d.handle, &centre, d.n[4], d.n[2], d.n[3], Line(), FillColor()));
}

// Clear: the widget draws itself again in its background colour, which it does when that colour is
// written, even with the value it had; then it is shown. Answers True when all three calls worked.
int ClearMethod(MemberCall& call) {
    constexpr const char* context = "Drawing:Clear";
    // Clear takes no arguments, so it resolves the target itself instead of using Prepare.
    int handle = TargetHandle();
    if (handle == 0) {
        (void)call.Note(3, context);
        return 0;
    }
    int32_t colour = 0;
    // Reading the background colour and writing the same value back makes the widget redraw. The
    // chain stops at the first negative result, which is noted with the platform's own code.
    int result = qxWidgetGetAttr(handle, QX_WATTR_BACK_COLOR, &colour, sizeof colour);
    if (result >= 0) result = qxWidgetSetAttr(handle, QX_WATTR_BACK_COLOR, &colour, sizeof colour);
    if (result >= 0) result = qxWidgetUpdate(handle);
    if (result < 0) {
        (void)call.Note(result, context);
        return 0;
    }
    ValueSetTrue(call.Result());
    return 0;
}

// Each property number is the Index() that the shared getters and setters switch on; lineWidth and
// lineType have no handlers.
constexpr Member kDrawingProperties[] = {
    Property(0, "lineColor", GetColor, SetColor)
        .Doc("colour text \"R|G|B\"", "The colour of lines, outlines and text (black after Initialize)."),
    Property(1, "fillColor", GetColor, SetColor)
        .Doc("colour text \"R|G|B\"",
             "The colour that fills rectangles and arcs and lies behind text (white after Initialize)."),
    Property(2, "lineWidth"), // not supported on the terminal: -1 both ways
    Property(3, "lineType"),
    Property(4, "fontSize", GetFontSize, SetFontSize)
        .Doc("\"small\", \"middle\", \"large\", \"12\", \"16\" or \"24\"",
             "The size of text drawn: \"small\" 16, \"middle\" 24, \"large\" 32 pixels; \"16\" and \"24\" "
             "read back as numbers."),
    Property(5, "underLine", GetFlag, SetFlag).Doc("True or False", "Whether String underlines its text."),
    Property(6, "strikeThrough", GetStrikeThrough, SetStrikeThrough)
        .Doc("False, 1 or 2", "Whether String strikes its text through with one or two lines."),
    Property(7, "bold", GetFlag, SetFlag).Doc("True or False", "Whether String writes bold."),
    Property(8, "transparent", GetFlag, SetFlag)
        .Doc("True or False",
             "Whether String leaves the background showing behind its text (True after Initialize)."),
    Property(9, "reverse", GetFlag, SetFlag).Doc("True or False", "Whether String writes reversed."),
    Property(10, "magnificate", GetMagnificate, SetMagnificate)
        .Doc("font number", "The magnified font String uses: 1, 2, 3, 4, 9, 16 or 25."),
    Property(11, "multiColumn", GetRanged, SetRanged)
        .Doc("number 1-3", "The multi-column setting of String."),
    Property(12, "fontGapx", GetRanged, SetRanged).Doc("number 0-5", "Pixels between characters of String."),
    Property(13, "fontGapy", GetRanged, SetRanged).Doc("number 0-5", "Pixels between lines of String."),
    Property(14, "targetCanvas", GetTarget, SetTarget)
        .Doc("widget name, or False",
             "The widget drawn into (a Canvas or Window, by name). Reads False once that widget is gone."),
};
// Methods report failures through Note rather than Fail, so a script gets False instead of an
// error.
constexpr Member kDrawingMethods[] = {
    Method(0, "Initialize", 0, InitializeMethod)
        .Doc("", "False", "Puts the pen back to its defaults and forgets the target."),
    Method(1, "Text", 3, TextMethod)
        .Doc("text, x, y", "True, or False when it failed",
             "Writes text at x, y in the target with the size and colours."),
    Method(2, "String", 3, StringMethod)
        .Doc("text, x, y", "True, or False when it failed",
             "Writes text at x, y with every style of the pen: size, colours, gaps, underline, "
             "strike-through, bold, transparent, reverse, magnification."),
    Method(3, "Line", 4, LineMethod)
        .Doc("x1, y1, x2, y2", "True, or False when it failed", "Draws a line in the line colour."),
    Method(4, "Rectangle", 4, RectangleMethod)
        .Doc("x, y, width, height", "True, or False when it failed",
             "Draws a rectangle outlined in the line colour and filled with the fill colour."),
    Method(5, "Arc", 5, ArcMethod)
        .Doc("x, y, a1, a2, a3", "True, or False when it failed",
             "Draws an arc or circle around x, y in the pen's colours."),
    Method(6, "Clear", 0, ClearMethod)
        .Doc("", "True, or False when it failed",
             "Empties the target: fills it with its background colour, which also forgets what was drawn on it."),
};

} // namespace

// Used as the class's start hook, so each start begins with the default pen and no target.
void ResetDrawing() {
    gPen = kPen;
}

// Binds the property table, the method table and the start hook into the Drawing class.
extern const ClassBinding kDrawingClass =
    BindClass(ClassOf::Drawing, kDrawingProperties, kDrawingMethods, {.lifecycle = {.start = ResetDrawing}});
