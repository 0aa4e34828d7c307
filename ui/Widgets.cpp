// The widgets: twelve instance classes with one numbering of 67 properties and 27 methods, served by
// one property handler and one method handler. A widget object is known by its name (its tag); the
// record table (WidgetTable.cpp) ties the name to the platform's handle. Most properties are platform
// attributes of one of a few forms (colour, flag, number, keyword, text), kept below as one table;
// the rest (the area, the scroll position, the scan mode, the input option, the handlers) have
// handlers of their own. GridBox gives methods 8 to 11 a row-or-column meaning and adds 15 to 25.
#include "barcode/BCR.h"
#include "ui/Screen.h"
#include "ui/WidgetRecords.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// ---- keywords ----

struct Keyword {
    // Matched exactly and case-sensitively against the script's text.
    const char* word;
    // The number written to the platform attribute for this word, and matched when the attribute
    // is read back.
    int32_t code;
};
// Frame words, used by frame and cellFrame.
constexpr Keyword kFrames[] = {{"none", 1}, {"thin", 2}, {"raised", 4}, {"recessed", 8}};
// Horizontal alignment words, used by textAlign, the two header alignments and a cell's textAlign
// parameter.
constexpr Keyword kAligns[] = {{"left", 64}, {"center", 128}, {"right", 32}};
constexpr Keyword kVAligns[] = {{"top", 2}, {"bottom", 4}, {"center", 8}};
constexpr Keyword kColorModes[] = {{"altrow", 1}, {"altcol", 2}, {"manual", 3}};
// fontSize words. A word is turned into its pixel size when written, but reading gives the number
// back, so "middle" reads as 24.
constexpr Keyword kFontSizes[] = {{"small", 16}, {"middle", 24}, {"large", 32}};
// Grid selectors. GridPair compares the code against QX_GRID_ROW to choose between the row value
// and the column value.
constexpr Keyword kSelectors[] = {{"row", QX_GRID_ROW}, {"col", QX_GRID_COL}};
// Cell-parameter words. textAlign takes an alignment word; the other two take a colour text.
constexpr Keyword kCellParameters[] = {{"textAlign", QX_GRID_PARAM_ALIGN},
                                       {"backColor", QX_GRID_PARAM_BACK},
                                       {"foreColor", QX_GRID_PARAM_FORE}};

// A linear search that returns the first entry with exactly this word, or null.
template <size_t N> const Keyword* FindWord(const Keyword (&table)[N], std::string_view word) {
    for (const Keyword& k : table)
        if (word == k.word) return &k;
    return nullptr;
}
// The reverse lookup: the first word with this code, or null when the platform answers a code the
// table does not hold.
template <size_t N> const char* WordOf(const Keyword (&table)[N], int32_t code) {
    for (const Keyword& k : table)
        if (k.code == code) return k.word;
    return nullptr;
}

// Indexed by WidgetKind value, so this order must follow the enum: kKindNames[11] is "GridBox".
constexpr const char* kKindNames[] = {"Canvas",   "TextField", "TextBox",     "Label",  "GroupBox", "ListBox",
                                      "ComboBox", "CheckBox",  "RadioButton", "Button", "Window",   "GridBox"};

// Each class creates widgets of its own kind, found by its name.
int KindOf(const ClassBinding& cls) {
    // A class name that is not in the list falls back to kind 0, Canvas.
    for (int kind = 0; kind < 12; ++kind)
        if (std::strcmp(cls.name, kKindNames[kind]) == 0) return kind;
    return 0;
}

// ---- the attribute properties, as data ----

enum class Form : uint8_t { Colour, Flag, Number, Keywords, Text };

struct AttributeProperty {
    // The property number the script uses; GetProperty and SetProperty look entries up by it.
    int16_t id;
    // The platform attribute that is read and written.
    int16_t attribute;
    // Which conversion the value goes through, in both directions.
    Form form;
    std::span<const Keyword> keywords; // Form::Keywords: another text writes 0, reads back False
    // The name that failures are reported under. It is set before the argument is converted.
    const char* context;
};

// Only properties that map onto one platform attribute are listed here. The missing numbers (0, 9
// to 13, 19, 20, 22 to 24, 27, 29 to 40) have handlers of their own in the member list. Each id
// should appear once, since AttributePropertyOf returns the first match.
constexpr AttributeProperty kAttributeProperties[] = {
    {1, QX_WATTR_FRAME, Form::Keywords, kFrames, "Widget:frame"},
    {2, QX_WATTR_FORE_COLOR, Form::Colour, {}, "Widget:foreColor"},
    {3, QX_WATTR_BACK_COLOR, Form::Colour, {}, "Widget:backColor"},
    {4, QX_WATTR_SEL_TEXT_COLOR, Form::Colour, {}, "Widget:selTextColor"},
    {5, QX_WATTR_SEL_BACK_COLOR, Form::Colour, {}, "Widget:selBackColor"},
    {6, QX_WATTR_FOCUS_COLOR, Form::Colour, {}, "Widget:focusColor"},
    {7, QX_WATTR_VISIBLE, Form::Flag, {}, "Widget:visible"},
    {8, QX_WATTR_ENABLE, Form::Flag, {}, "Widget:enable"},
    {14, QX_WATTR_FONT_BOLD, Form::Flag, {}, "Widget:fontBold"},
    {15, QX_WATTR_FONT_NAME, Form::Text, {}, "Widget:fontName"},
    {16, QX_WATTR_TEXT, Form::Text, {}, "Widget:text"},
    {17, QX_WATTR_TEXT_ALIGN, Form::Keywords, kAligns, "Widget:textAlign"},
    {18, QX_WATTR_MAX_LENGTH, Form::Number, {}, "Widget:maxLength"},
    {21, QX_WATTR_CHECKED, Form::Flag, {}, "Widget:checked"},
    {25, QX_WATTR_SCROLL_BAR_V, Form::Flag, {}, "Widget:scrollBarV"},
    {26, QX_WATTR_SCROLL_BAR_H, Form::Flag, {}, "Widget:scrollBarH"},
    {28, QX_WATTR_EDIT_DIRECT, Form::Flag, {}, "Widget:editDirect"},
    {41, QX_WATTR_FOCUS_BACK_COLOR, Form::Colour, {}, "Widget:focusBackColor"},
    {42, QX_WATTR_ENABLE_FOCUS_BACK, Form::Flag, {}, "Widget:enableFocusBackColor"},
    {43, QX_WATTR_SIMPLE, Form::Flag, {}, "Widget:simpleWidget"},
    {44, QX_WATTR_IN_FOCUS_TEXT_COLOR, Form::Colour, {}, "Widget:inFocusTextColor"},
    {45, QX_WATTR_IN_FOCUS_BACK_COLOR, Form::Colour, {}, "Widget:inFocusBackColor"},
    {46, QX_WATTR_OUT_FOCUS_TEXT_COLOR, Form::Colour, {}, "Widget:outFocusTextColor"},
    {47, QX_WATTR_OUT_FOCUS_BACK_COLOR, Form::Colour, {}, "Widget:outFocusBackColor"},
    {48, QX_WATTR_PUSH_TEXT_COLOR, Form::Colour, {}, "Widget:pushDownTextColor"},
    {49, QX_WATTR_PUSH_BACK_COLOR, Form::Colour, {}, "Widget:pushDownBackColor"},
    {50, QX_WATTR_TEXT_LEN, Form::Number, {}, "GridBox:textLen"},
    {51, QX_WATTR_ROW_HEADER, Form::Flag, {}, "GridBox:rHeaderVisible"},
    {52, QX_WATTR_COL_HEADER, Form::Flag, {}, "GridBox:cHeaderVisible"},
    {53, QX_WATTR_ODD_TEXT, Form::Colour, {}, "GridBox:oddTextColor"},
    {54, QX_WATTR_EVEN_TEXT, Form::Colour, {}, "GridBox:evnTextColor"},
    {55, QX_WATTR_ROW_HEADER_TEXT, Form::Colour, {}, "GridBox:rHeaderTextColor"},
    {56, QX_WATTR_COL_HEADER_TEXT, Form::Colour, {}, "GridBox:cHeaderTextColor"},
    {57, QX_WATTR_ODD_BACK, Form::Colour, {}, "GridBox:oddBackColor"},
    {58, QX_WATTR_EVEN_BACK, Form::Colour, {}, "GridBox:evnBackColor"},
    {59, QX_WATTR_ROW_HEADER_BACK, Form::Colour, {}, "GridBox:rHeaderBackColor"},
    {60, QX_WATTR_COL_HEADER_BACK, Form::Colour, {}, "GridBox:cHeaderBackColor"},
    {61, QX_WATTR_ROW_HEADER_ALIGN, Form::Keywords, kAligns, "GridBox:rHeaderTextAlign"},
    {62, QX_WATTR_COL_HEADER_ALIGN, Form::Keywords, kAligns, "GridBox:cHeaderTextAlign"},
    {63, QX_WATTR_GRID_COLOR, Form::Colour, {}, "GridBox:gridColor"},
    {64, QX_WATTR_CELL_FRAME, Form::Keywords, kFrames, "GridBox:cellFrame"},
    {65, QX_WATTR_CELL_COLOR_MODE, Form::Keywords, kColorModes, "GridBox:cellColorMode"},
    {66, QX_WATTR_TEXT_VALIGN, Form::Keywords, kVAligns, "Widget:textVAlign"},
};

// A linear search of the table. It returns null for an id the table does not hold, which
// GetProperty and SetProperty turn into -1.
const AttributeProperty* AttributePropertyOf(int id) {
    for (const AttributeProperty& p : kAttributeProperties)
        if (p.id == id) return &p;
    return nullptr;
}

// Properties 29 to 40 map to handler slots 0 to 11 by slot = property - 29, so onTouchUp (33) is
// slot 4.
constexpr int kFirstHandlerProperty = 29;
constexpr int kLastHandlerProperty = 40;
static_assert(kLastHandlerProperty - kFirstHandlerProperty + 1 == kWidgetHandlers,
              "every handler property has its slot in the widget's record");

// ---- the object ----

int HandleOf(const MemberCall& call) {
    // Returns 0 when no widget has the tag's name; the platform calls that follow then receive
    // handle 0.
    return WidgetHandleByName(call.Tag());
}
// The built-in windows are tested by name, because the name index never holds them. An unknown
// name gives -1.
int RecordOf(const MemberCall& call) {
    std::string_view name = call.Tag();
    if (name == "ROOT_WINDOW") return kRootWindowRecord;
    if (name == "EMULATE_WINDOW") return kEmulateWindowRecord;
    return FindWidgetRecord(name);
}

// Reads an attribute as a 32-bit number; a negative platform answer is passed on unchanged.
int ReadNumber(int handle, int attribute, int32_t* value) {
    return qxWidgetGetAttr(handle, attribute, value, sizeof *value);
}
int WriteNumber(int handle, int attribute, int32_t value) {
    return qxWidgetSetAttr(handle, attribute, &value, sizeof value);
}

// Unpacks bits 16 to 23, 8 to 15 and 0 to 7 into the three fields, so 0x123456 gives "18|52|86".
// Sixteen bytes hold the longest text, "255|255|255", with its terminator.
int SetColourText(Value* cell, uint32_t packed) {
    char text[16];
    std::snprintf(text, sizeof text, "%d|%d|%d", static_cast<int>(packed >> 16 & 255), static_cast<int>(packed >> 8 & 255),
                  static_cast<int>(packed & 255));
    return ValueSetString(cell, text);
}

// A colour text as the platform takes it; false for a value that is not one.
bool ColourArgument(MemberCall& call, int i, uint32_t* packed) {
    // Only a string value is considered; a value of any other type fails without any conversion
    // being tried.
    const Value* v = call.Arg(i);
    if (v == nullptr || v->type != VT_STRING) return false;
    auto text = call.Text(i);
    int32_t rgb[3];
    if (!text || !ParseColorText(text->data(), rgb)) return false;
    *packed = PackColor(rgb);
    return true;
}

bool IsText(const Value* v) {
    return v != nullptr && v->type == VT_STRING;
}

// ---- properties ----

int GetAttributeProperty(MemberCall& call, const AttributeProperty& p) {
    // A failed platform read returns 0 with no result set, so the caller gets whatever value the
    // result already held.
    int handle = HandleOf(call);
    if (p.form == Form::Text) {
        // One static buffer serves every text read, and the text is copied into the result before
        // returning. The length is clamped, so a platform answer longer than the buffer still
        // copies at most QX_WIDGET_TEXT_MAX bytes.
        static char text[QX_WIDGET_TEXT_MAX + 1];
        int length = qxWidgetGetAttr(handle, p.attribute, text, sizeof text);
        if (length < 0) return 0;
        return ValueSetStringN(call.Result(), text, static_cast<int16_t>(std::min<int>(length, QX_WIDGET_TEXT_MAX)));
    }
    int32_t value = 0;
    if (ReadNumber(handle, p.attribute, &value) < 0) return 0;
    switch (p.form) {
    case Form::Colour: return SetColourText(call.Result(), static_cast<uint32_t>(value));
    case Form::Flag:
        // Only exactly 1 sets True; 0 or any other number leaves the result unset.
        if (value == 1) ValueSetTrue(call.Result());
        return 0;
    case Form::Number: return ValueSetInt(call.Result(), value);
    case Form::Keywords:
        // A code that is not in the property's keyword list leaves the result unset.
        for (const Keyword& k : p.keywords)
            if (k.code == value) return ValueSetString(call.Result(), k.word);
        return 0;
    // Text was handled above, before any number was read.
    case Form::Text: break;
    }
    return 0;
}

int SetAttributeProperty(MemberCall& call, const AttributeProperty& p) {
    // The context is set first, so that a failing argument conversion is reported under this
    // property's name.
    call.SetContext(p.context);
    int handle = HandleOf(call);
    int result = 0;
    switch (p.form) {
    case Form::Colour: {
        uint32_t packed = 0;
        // A value that is not a well-formed colour text fails with code 3 before anything is
        // written.
        if (!ColourArgument(call, 0, &packed)) return call.Fail(3);
        result = WriteNumber(handle, p.attribute, static_cast<int32_t>(packed));
        break;
    }
    // A flag is written as exactly 1 or 0, taken from the value's truth.
    case Form::Flag: result = WriteNumber(handle, p.attribute, call.Bool(0) ? 1 : 0); break;
    case Form::Number: {
        auto number = call.Int(0);
        if (!number) return number.Failure();
        result = WriteNumber(handle, p.attribute, *number);
        break;
    }
    case Form::Keywords: {
        // A non-text value fails with 3. A text that is not in the list writes code 0 instead of
        // failing.
        if (!IsText(call.Arg(0))) return call.Fail(3);
        auto word = call.Text(0);
        if (!word) return word.Failure();
        int32_t code = 0;
        // There is no break, so the last matching word would win; each list holds each word only
        // once.
        for (const Keyword& k : p.keywords)
            if (*word == k.word) code = k.code;
        result = WriteNumber(handle, p.attribute, code);
        break;
    }
    case Form::Text: {
        auto text = call.Text(0);
        if (!text) return text.Failure();
        // The text is passed with its length, so the platform call does not depend on a
        // terminator.
        result = qxWidgetSetAttr(handle, p.attribute, text->data(), static_cast<int>(text->size()));
        break;
    }
    }
    // Any negative platform answer becomes the failure code.
    return result < 0 ? call.Fail(result) : 0;
}

int GetParent(MemberCall& call) {
    // Gives empty text when the platform names no parent, or a parent that has no record. A child
    // of a built-in window gets that window's name, because those records hold names.
    int parent = qxWidgetGetParent(HandleOf(call));
    int record = parent > 0 ? WidgetRecordOfHandle(parent) : -1;
    const char* name = record >= 0 ? WidgetRecordName(record) : nullptr;
    return ValueSetString(call.Result(), name != nullptr ? name : "");
}

// left, top, height, width: one field of the rectangle.
int16_t* RectField(QxRect& rect, int property) {
    // The case numbers are the property numbers: left 9, top 10, height 11, and width 12 as the
    // default.
    switch (property) {
    case 9: return &rect.x;
    case 10: return &rect.y;
    case 11: return &rect.height;
    default: return &rect.width;
    }
}

int GetRect(MemberCall& call) {
    QxRect rect{};
    if (qxWidgetGetRect(HandleOf(call), &rect) < 0) return 0;
    return ValueSetInt(call.Result(), *RectField(rect, call.Index()));
}

int SetRect(MemberCall& call) {
    // Indexed by property - 9, so only properties 9 to 12 may reach this function.
    static constexpr const char* kContexts[] = {"Widget:left", "Widget:top", "Widget:height", "Widget:width"};
    call.SetContext(kContexts[call.Index() - 9]);
    auto value = call.Int(0);
    if (!value) return value.Failure();
    int handle = HandleOf(call);
    QxRect rect{};
    // Read, change one field, write back: setting left to 30 on {10, 20, w, h} writes {30, 20, w,
    // h}. The number is narrowed to 16 bits. A failed read skips the write and reports the read's
    // code.
    int result = qxWidgetGetRect(handle, &rect);
    if (result >= 0) {
        *RectField(rect, call.Index()) = static_cast<int16_t>(*value);
        result = qxWidgetSetRect(handle, &rect);
    }
    return result < 0 ? call.Fail(result) : 0;
}

int GetFontSize(MemberCall& call) {
    int32_t size = 0;
    // Read as a plain number; no keyword is ever given back.
    if (ReadNumber(HandleOf(call), QX_WATTR_FONT_SIZE, &size) < 0) return 0;
    return ValueSetInt(call.Result(), size);
}

int SetFontSize(MemberCall& call) {
    call.SetContext("Widget:fontSize");
    int32_t size = 0;
    if (IsText(call.Arg(0))) {
        auto word = call.Text(0);
        if (!word) return word.Failure();
        const Keyword* k = FindWord(kFontSizes, *word);
        // Only the three words are accepted as text; a number is written without any range check.
        if (k == nullptr) return call.Fail(3);
        size = k->code;
    } else {
        auto number = call.Int(0);
        if (!number) return number.Failure();
        size = *number;
    }
    int result = WriteNumber(HandleOf(call), QX_WATTR_FONT_SIZE, size);
    return result < 0 ? call.Fail(result) : 0;
}

// enableBCR: the scan mode lives in the record; the platform learns it too.
int GetEnableBCR(MemberCall& call) {
    WidgetRecord* r = WidgetRecordAt(RecordOf(call));
    // A free record, an unknown name, or scan mode 0 (scanning off) sets no result. Modes 1 to 5
    // read back as they are; 6, and any other stored value, reads as 6.
    if (r == nullptr || r->handle == 0 || r->scanMode == 0) return 0;
    return ValueSetInt(call.Result(), r->scanMode >= 1 && r->scanMode <= 5 ? r->scanMode : 6);
}

int SetEnableBCR(MemberCall& call) {
    call.SetContext("Widget:enableBCR");
    int32_t mode = 0;
    // A missing or False argument means mode 0. Any other value must be a number from 1 to 6,
    // otherwise the call fails with -1.
    if (call.Arg(0) != nullptr && call.Arg(0)->type != VT_FALSE) {
        auto number = call.Int(0);
        if (!number) return number.Failure();
        if (*number < 1 || *number > 6) return call.Fail(-1);
        mode = *number;
    }
    WidgetRecord* r = WidgetRecordAt(RecordOf(call));
    // The record is updated even if the platform write then fails. AfterFocusIn writes the
    // record's mode to the platform again each time the field gains the focus.
    if (r != nullptr && r->handle != 0) r->scanMode = static_cast<int16_t>(mode);
    int result = WriteNumber(HandleOf(call), QX_WATTR_SCAN_MODE, mode);
    return result < 0 ? call.Fail(result) : 0;
}

// inputOption: the input class (attribute 18) and whether the class is enforced (21, 0 = it is not).
struct InputOption {
    // The script's option number, the class written to QX_WATTR_INPUT_CLASS, and the value written
    // to QX_WATTR_INPUT_FREE.
    int32_t option, inputClass, free;
};
// Reading inverts this table. Free 0 reads as 1; otherwise class 1 to 4 reads as 1 << class. So
// option 8 writes class 3 and reads back 8, and option 0 writes class 0 and reads back 0.
constexpr InputOption kInputOptions[] = {{0, 0, 1}, {1, 0, 0}, {2, 1, 1}, {4, 2, 1}, {8, 3, 1}, {16, 4, 1}};

int GetInputOption(MemberCall& call) {
    int handle = HandleOf(call);
    int32_t inputClass = 0, free = 0;
    if (ReadNumber(handle, QX_WATTR_INPUT_FREE, &free) < 0) return 0;
    // When the class is not enforced, the class attribute is not read at all.
    if (free == 0) return ValueSetInt(call.Result(), 1);
    if (ReadNumber(handle, QX_WATTR_INPUT_CLASS, &inputClass) < 0) return 0;
    return ValueSetInt(call.Result(), inputClass >= 1 && inputClass <= 4 ? 1 << inputClass : 0);
}

int SetInputOption(MemberCall& call) {
    call.SetContext("Widget:inputOption");
    auto option = call.Int(0);
    if (!option) return option.Failure();
    for (const InputOption& o : kInputOptions) {
        if (o.option != *option) continue;
        int handle = HandleOf(call);
        // The class is written before the flag; if the class write fails, the flag is left
        // unchanged.
        int result = WriteNumber(handle, QX_WATTR_INPUT_CLASS, o.inputClass);
        if (result >= 0) result = WriteNumber(handle, QX_WATTR_INPUT_FREE, o.free);
        return result < 0 ? call.Fail(result) : 0;
    }
    // An option that is not in the table fails with -1 and writes nothing.
    return call.Fail(-1);
}

int GetGroupId(MemberCall& call) {
    int16_t id = 0;
    // The group id attribute is 16 bits wide, unlike the 32-bit numbers read through ReadNumber.
    if (qxWidgetGetAttr(HandleOf(call), QX_WATTR_GROUP_ID, &id, sizeof id) < 0) return 0;
    return ValueSetInt(call.Result(), id);
}

int SetGroupId(MemberCall& call) {
    call.SetContext("Widget:groupId");
    auto id = call.Int(0);
    if (!id) return id.Failure();
    // Narrowed to 16 bits to match the attribute's width before it is written.
    int16_t value = static_cast<int16_t>(*id);
    int result = qxWidgetSetAttr(HandleOf(call), QX_WATTR_GROUP_ID, &value, sizeof value);
    return result < 0 ? call.Fail(result) : 0;
}

// showPosx (23) and showPosy (24).
int GetScroll(MemberCall& call) {
    int32_t x = 0, y = 0;
    if (qxWidgetGetScroll(HandleOf(call), &x, &y) < 0) return 0;
    // One platform call answers both coordinates; the property number chooses x (23) or y (24).
    return ValueSetInt(call.Result(), call.Index() == 23 ? x : y);
}

int SetScroll(MemberCall& call) {
    call.SetContext(call.Index() == 23 ? "Widget:showPosx" : "Widget:showPosy");
    auto value = call.Int(0);
    if (!value) return value.Failure();
    int handle = HandleOf(call);
    int32_t x = 0, y = 0;
    int result = qxWidgetGetScroll(handle, &x, &y);
    // Both coordinates are written, the unchanged one exactly as it was just read, so a failed
    // read writes nothing.
    if (result >= 0) result = qxWidgetSetScroll(handle, call.Index() == 23 ? *value : x, call.Index() == 24 ? *value : y);
    return result < 0 ? call.Fail(result) : 0;
}

int GetCount(MemberCall& call) {
    // A negative count from the platform sets no result.
    int count = qxWidgetItemCount(HandleOf(call));
    return count < 0 ? 0 : ValueSetInt(call.Result(), count);
}

// The event handlers live in the widget's record.
Value* HandlerSlot(const MemberCall& call) {
    WidgetRecord* r = WidgetRecordAt(RecordOf(call));
    if (r == nullptr || r->handle == 0) return nullptr;
    // Property 29 maps to slot 0 and property 40 to slot 11. The thirteenth slot of the record is
    // never reached from here.
    return &r->handlers[call.Index() - kFirstHandlerProperty];
}

int GetHandler(MemberCall& call) {
    Value* slot = HandlerSlot(call);
    // An unknown name or a free record leaves the result unset.
    return slot == nullptr ? 0 : ValueCopy(call.Result(), slot);
}

int SetHandler(MemberCall& call) {
    Value* slot = HandlerSlot(call);
    // Unlike the other setters, an unknown widget fails with -1 here, because there is nowhere to
    // keep the handler.
    return slot == nullptr ? -1 : ValueCopy(slot, call.Assigned());
}

int GetProperty(MemberCall& call) {
    const AttributeProperty* p = AttributePropertyOf(call.Index());
    // Returns -1 for a property id that has no entry in the attribute table.
    return p == nullptr ? -1 : GetAttributeProperty(call, *p);
}

int SetProperty(MemberCall& call) {
    const AttributeProperty* p = AttributePropertyOf(call.Index());
    return p == nullptr ? -1 : SetAttributeProperty(call, *p);
}

// ---- methods ----

bool IsBuiltInName(std::string_view name) {
    // These two windows have records from start-up; a script never creates, copies or deletes
    // them.
    return name == "ROOT_WINDOW" || name == "EMULATE_WINDOW";
}

// The parent's handle and record for Create and CreateGrid: 0 when no widget has the name.
int ParentOf(std::string_view name, int* record) {
    // The parent may be a built-in window. Only a name that has a record counts; otherwise the
    // handle is 0 and the record -1.
    int handle = WidgetHandleByName(name);
    *record = handle > 0 ? WidgetRecordOfHandle(handle) : -1;
    return *record >= 0 ? handle : 0;
}

int Create(MemberCall& call) {
    call.SetContext("Widget:Create");
    std::string_view name = call.Tag();
    // A built-in name is refused with 0 noted, before any record or argument is looked at.
    if (IsBuiltInName(name)) {
        (void)call.Note(0);
        return -1;
    }
    // A free record is found first, so when the table is full the call fails before the platform
    // creates anything.
    int record = FreeWidgetRecord();
    if (record < 0) {
        (void)call.Note(-1);
        return -1;
    }
    auto parentName = call.Text(0);
    if (!parentName) return 0;
    int parentRecord = -1;
    int parent = ParentOf(*parentName, &parentRecord);
    // An unknown parent is noted with 0, since ParentOf answers 0 for it.
    if (parent < 1) return call.Note(parent);
    int kind = KindOf(call.Class());
    // The kind of the platform widget follows the class the call came through, not the tag.
    int handle = qxWidgetCreate(parent, kind);
    if (handle < 0) {
        (void)call.Note(handle);
        return handle;
    }
    // A TextField or TextBox starts out not being edited; the result of that write is not checked.
    if (kind == static_cast<int>(WidgetKind::TextField) || kind == static_cast<int>(WidgetKind::TextBox))
        (void)WriteNumber(handle, QX_WATTR_EDITING, 0);
    // The record is filled only after the platform has created the widget, so a platform failure
    // leaves the table unchanged.
    FillWidgetRecord(record, handle, kind, parentRecord, name);
    ValueSetTrue(call.Result());
    return 0;
}

int Delete(MemberCall& call) {
    call.SetContext("Widget:Delete");
    // The built-in windows stay: deleting the terminal's own window would take every widget out of
    // the platform while their records remained.
    if (IsBuiltInName(call.Tag())) return call.Note(-1);
    // Both lookups happen before the records go: once the record is unindexed and cleared,
    // HandleOf would find no handle for the name.
    int record = RecordOf(call);
    int handle = HandleOf(call);
    // The records are removed while the platform widget still exists, because DeleteWidgetRecords
    // asks the platform for each widget's parent. An unknown name skips this step and passes
    // handle 0 to the platform.
    if (record >= 0) DeleteWidgetRecords(record, false);
    int result = qxWidgetDelete(handle);
    if (result < 0) return call.Note(result);
    ValueSetTrue(call.Result());
    return 0;
}

int Copy(MemberCall& call) {
    call.SetContext("Widget:Copy");
    if (!IsText(call.Arg(0)) || !IsText(call.Arg(1))) {
        (void)call.Note(3);
        return -1;
    }
    auto parentName = call.Text(0);
    auto newName = call.Text(1);
    if (!parentName || !newName) return -1;
    // The new name must have 1 to 255 characters, so that the record's name buffer holds it with
    // its terminator.
    if (newName->size() >= kWidgetNameMax || newName->empty() || IsBuiltInName(*newName)) {
        (void)call.Note(-1);
        return -1;
    }
    std::string name(*newName); // the parent's text may be formatted in the same space
    int parentRecord = -1;
    int parent = ParentOf(*parentName, &parentRecord);
    // Fails for a parent without a record, or for a name already in the index; the built-in names
    // were refused just above.
    if (parent < 1 || FindWidgetRecord(name) >= 0) {
        (void)call.Note(-1);
        return -1;
    }
    int record = FreeWidgetRecord();
    if (record < 0) {
        (void)call.Note(-1);
        return -1;
    }
    int source = HandleOf(call);
    // Only the copy itself gets a record here, linked first under the parent.
    int handle = qxWidgetCopy(source, parent, 0);
    if (handle < 0) return call.Note(handle);
    int sourceRecord = RecordOf(call);
    // The copy takes the source record's kind; an unknown source gives kind 0.
    int kind = sourceRecord >= 0 ? WidgetRecordKind(sourceRecord) : 0;
    FillWidgetRecord(record, handle, kind, parentRecord, name);
    ValueSetTrue(call.Result());
    return 0;
}

int Update(MemberCall& call) {
    call.SetContext("Widget:Update");
    // The "__UPDATE_OFF__" tag passes handle 0 to the platform and its failure is not noted, so
    // that form always answers True.
    int result = std::string_view(call.Tag()) == "__UPDATE_OFF__" ? qxWidgetUpdate(0) : qxWidgetUpdate(HandleOf(call));
    if (result < 0 && std::string_view(call.Tag()) != "__UPDATE_OFF__") return call.Note(result);
    ValueSetTrue(call.Result());
    return 0;
}

int SetFocus(MemberCall& call) {
    call.SetContext("Widget:SetFocus");
    int result = qxWidgetSetFocus(HandleOf(call));
    if (result < 0) return call.Note(result);
    ValueSetTrue(call.Result());
    return 0;
}

int GetFocus(MemberCall& call) {
    call.SetContext("Widget:GetFocus");
    int handle = qxWidgetGetFocus();
    if (handle < 0) return call.Note(handle);
    // A platform answer of 0, or a handle without a record, gives empty text.
    int record = handle > 0 ? WidgetRecordOfHandle(handle) : -1;
    const char* name = record >= 0 ? WidgetRecordName(record) : nullptr;
    return ValueSetString(call.Result(), name != nullptr ? name : "");
}

int SetImage(MemberCall& call) {
    call.SetContext("Widget:SetImage");
    if (!IsText(call.Arg(0))) return call.Note(3);
    auto file = call.Text(0);
    if (!file) return 0;
    if (qxWidgetSetAttr(HandleOf(call), QX_WATTR_IMAGE, file->data(), static_cast<int>(file->size())) < 0)
        return call.Note(-1, "Widget:defaultImage");
    ValueSetTrue(call.Result());
    return 0;
}

// A method whose platform call answers 0 or more on success: TRUE, or FALSE with the detail noted.
int Done(MemberCall& call, int result) {
    // A negative result is noted and no True is set.
    if (result < 0) return call.Note(result);
    ValueSetTrue(call.Result());
    return 0;
}

// Numbers of the arguments first to last; false (the detail noted) when one is not a number.
template <size_t N> bool Numbers(MemberCall& call, int first, std::array<int32_t, N>& out) {
    // Stops at the first argument that is not a number, leaving the later entries of out as they
    // were.
    for (size_t i = 0; i < N; ++i) {
        auto n = call.Int(first + static_cast<int>(i));
        if (!n) return false;
        out[i] = *n;
    }
    return true;
}

int Scroll(MemberCall& call) {
    call.SetContext("Widget:Scroll");
    std::array<int32_t, 2> xy{};
    if (!Numbers(call, 0, xy)) return 0;
    // Writes both coordinates in one call, unlike showPosx and showPosy, which each keep the other
    // coordinate as read.
    return Done(call, qxWidgetSetScroll(HandleOf(call), xy[0], xy[1]));
}

int AddItem(MemberCall& call) {
    call.SetContext("Widget:Add");
    auto text = call.Text(0);
    if (!text) return 0;
    // Each method returns 0 without calling the platform when its argument cannot be converted.
    return Done(call, qxWidgetAddItem(HandleOf(call), text->data()));
}

int InsertItem(MemberCall& call) {
    call.SetContext("Widget:Insert");
    auto index = call.Int(0);
    if (!index) return 0;
    auto text = call.Text(1);
    if (!text) return 0;
    return Done(call, qxWidgetInsertItem(HandleOf(call), *index, text->data()));
}

int SelectItem(MemberCall& call) {
    call.SetContext("Widget:Select");
    auto index = call.Int(0);
    if (!index) return 0;
    return Done(call, qxWidgetSelectItem(HandleOf(call), *index));
}

int RemoveItem(MemberCall& call) {
    call.SetContext("Widget:Remove");
    auto index = call.Int(0);
    if (!index) return 0;
    int handle = HandleOf(call);
    // Index -1 clears every item; any other index goes to the platform unchanged.
    return Done(call, *index == -1 ? qxWidgetClearItems(handle) : qxWidgetRemoveItem(handle, *index));
}

int GetItem(MemberCall& call) {
    call.SetContext("Widget:GetItem");
    auto index = call.Int(0);
    if (!index) return 0;
    // A static buffer like the one in GetAttributeProperty; the length is clamped before the text
    // is copied.
    static char text[QX_WIDGET_TEXT_MAX + 1];
    int length = qxWidgetGetItem(HandleOf(call), *index, text, sizeof text);
    if (length < 0) return call.Note(length);
    return ValueSetStringN(call.Result(), text, static_cast<int16_t>(std::min<int>(length, QX_WIDGET_TEXT_MAX)));
}

int GetSelectedIndex(MemberCall& call) {
    call.SetContext("Widget:GetSelectedIndex");
    int index = qxWidgetGetSelected(HandleOf(call));
    // -1 is passed on as the result; only codes below -1 are noted as failures.
    if (index < -1) return call.Note(index);
    return ValueSetInt(call.Result(), index);
}

int SetEditMode(MemberCall& call) {
    call.SetContext("Widget:SetEditMode");
    // Only "on" and "off" are taken; any other value, text or not, fails with -1.
    if (!IsText(call.Arg(0))) return call.Fail(-1);
    auto word = call.Text(0);
    if (!word) return word.Failure();
    if (*word != "on" && *word != "off") return call.Fail(-1);
    int result = WriteNumber(HandleOf(call), QX_WATTR_EDIT_MODE, *word == "on" ? 1 : 0);
    if (result < 0) return call.Note(result);
    ValueSetTrue(call.Result());
    return 0;
}

int GetType(MemberCall& call) {
    int kind = WidgetRecordKind(RecordOf(call));
    // A built-in window reads as "Window"; an unknown name reads as empty text.
    return ValueSetString(call.Result(), kind >= 0 && kind < 12 ? kKindNames[kind] : "");
}

// ---- the grid's methods ----

// A "row"/"col" or cell-parameter keyword: false (the detail noted with -1) for another.
template <size_t N> bool Selector(MemberCall& call, int i, const Keyword (&table)[N], int32_t* code) {
    // A non-text argument takes the same path as an unknown word and is noted with -1.
    auto word = IsText(call.Arg(i)) ? call.Text(i) : Checked<std::string_view>::Failed(0);
    const Keyword* k = word ? FindWord(table, *word) : nullptr;
    if (k == nullptr) {
        (void)call.Note(-1);
        return false;
    }
    *code = k->code;
    return true;
}

int CreateGrid(MemberCall& call) {
    call.SetContext("GridBox:CreateGrid");
    std::string_view name = call.Tag();
    // Follows Create's order: built-in names are refused, then a free record is found, then the
    // parent is looked up.
    if (IsBuiltInName(name)) return call.Note(0);
    int record = FreeWidgetRecord();
    if (record < 0) return call.Note(-1);
    auto parentName = call.Text(0);
    if (!parentName) return 0;
    int parentRecord = -1;
    int parent = ParentOf(*parentName, &parentRecord);
    std::array<int32_t, 2> size{};
    // The sizes are read before the parent is checked, so a size that is not a number is reported
    // ahead of an unknown parent.
    if (!Numbers(call, 1, size)) return 0;
    if (parent < 1) return call.Note(parent);
    // Rows and columns go to the platform without any range check.
    int handle = qxGridCreate(parent, size[0], size[1]);
    if (handle < 0) return call.Note(handle);
    // The kind is GridBox, whichever class the call came through.
    FillWidgetRecord(record, handle, static_cast<int>(WidgetKind::GridBox), parentRecord, name);
    ValueSetTrue(call.Result());
    return 0;
}

int GridGetText(MemberCall& call) {
    call.SetContext("GridBox:GetText");
    std::array<int32_t, 2> cell{};
    if (!Numbers(call, 0, cell)) return 0;
    static char text[QX_WIDGET_TEXT_MAX + 1];
    // Another static buffer; a cell's text longer than QX_WIDGET_TEXT_MAX is clamped to it.
    int length = qxGridGetText(HandleOf(call), cell[0], cell[1], text, sizeof text);
    if (length < 0) return call.Note(length);
    return ValueSetStringN(call.Result(), text, static_cast<int16_t>(std::min<int>(length, QX_WIDGET_TEXT_MAX)));
}

int GridSetText(MemberCall& call) {
    call.SetContext("GridBox:SetText");
    std::array<int32_t, 2> cell{};
    if (!Numbers(call, 0, cell)) return 0;
    auto text = call.Text(2);
    if (!text) return 0;
    return Done(call, qxGridSetText(HandleOf(call), cell[0], cell[1], text->data()));
}

int GridGetTextLen(MemberCall& call) {
    call.SetContext("GridBox:GetTextLen");
    std::array<int32_t, 2> cell{};
    if (!Numbers(call, 0, cell)) return 0;
    int length = qxGridGetTextLen(HandleOf(call), cell[0], cell[1]);
    // A negative length is noted; 0 or more becomes the result.
    return length < 0 ? call.Note(length) : ValueSetInt(call.Result(), length);
}

// GetCount and GetSelectedItem: one platform call fills a row and column pair; the selector picks.
int GridPair(MemberCall& call, const char* context, int (*fill)(int, int32_t*, int32_t*)) {
    call.SetContext(context);
    int32_t selector = 0;
    if (!Selector(call, 0, kSelectors, &selector)) return 0;
    int32_t row = 0, column = 0;
    // fill is qxGridGetCount or qxGridGetSelected. One call answers both values, and the selector
    // chooses which one is returned.
    int result = fill(HandleOf(call), &row, &column);
    if (result < 0) return call.Note(result);
    return ValueSetInt(call.Result(), selector == QX_GRID_ROW ? row : column);
}

int GridGetCount(MemberCall& call) {
    return GridPair(call, "GridBox:GetCount", qxGridGetCount);
}

int GridGetSelectedItem(MemberCall& call) {
    return GridPair(call, "GridBox:GetSelectedItem", qxGridGetSelected);
}

int GridAdd(MemberCall& call) {
    call.SetContext("GridBox:Add");
    int32_t selector = 0;
    if (!Selector(call, 0, kSelectors, &selector)) return 0;
    // The selector code itself is passed to the platform as the row-or-column argument.
    return Done(call, qxGridAdd(HandleOf(call), selector));
}

int GridInsertOrRemove(MemberCall& call) {
    // Bound to method 9 (Insert) and method 11 (Remove) of the grid table; any index other than 9
    // removes.
    bool insert = call.Index() == 9;
    call.SetContext(insert ? "GridBox:Insert" : "GridBox:Remove");
    int32_t selector = 0;
    if (!Selector(call, 0, kSelectors, &selector)) return 0;
    auto index = call.Int(1);
    if (!index) return 0;
    int handle = HandleOf(call);
    return Done(call, insert ? qxGridInsert(handle, selector, *index) : qxGridRemove(handle, selector, *index));
}

int GridSelect(MemberCall& call) {
    call.SetContext("GridBox:Select");
    std::array<int32_t, 2> cell{};
    if (!Numbers(call, 0, cell)) return 0;
    return Done(call, qxGridSelect(HandleOf(call), cell[0], cell[1]));
}

int GridGetWidth(MemberCall& call) {
    call.SetContext("GridBox:GetWidth");
    auto column = call.Int(0);
    if (!column) return 0;
    int width = qxGridGetWidth(HandleOf(call), *column);
    return width < 0 ? call.Note(width) : ValueSetInt(call.Result(), width);
}

int GridSetWidth(MemberCall& call) {
    call.SetContext("GridBox:SetWidth");
    std::array<int32_t, 2> args{};
    if (!Numbers(call, 0, args)) return 0;
    return Done(call, qxGridSetWidth(HandleOf(call), args[0], args[1]));
}

int GridGetCellParam(MemberCall& call) {
    call.SetContext("GridBox:GetCellParam");
    std::array<int32_t, 2> cell{};
    if (!Numbers(call, 0, cell)) return 0;
    int32_t parameter = 0;
    if (!Selector(call, 2, kCellParameters, &parameter)) return 0;
    uint32_t value = 0;
    int result = qxGridGetCellParam(HandleOf(call), cell[0], cell[1], parameter, &value);
    if (result < 0) return call.Note(result);
    // textAlign answers an alignment code, turned back into its word, or empty text for a code not
    // in kAligns. The two colour parameters answer a colour text.
    if (parameter != QX_GRID_PARAM_ALIGN) return SetColourText(call.Result(), value);
    const char* word = WordOf(kAligns, static_cast<int32_t>(value));
    return ValueSetString(call.Result(), word != nullptr ? word : "");
}

// The value of SetCellParam and SetParam: an alignment keyword or a colour text. False with the
// detail noted (code 3) when it is not one.
bool CellValue(MemberCall& call, int i, int32_t parameter, uint32_t* value) {
    // The form the value must take depends on the parameter word that was already read.
    if (parameter == QX_GRID_PARAM_ALIGN) {
        auto word = IsText(call.Arg(i)) ? call.Text(i) : Checked<std::string_view>::Failed(0);
        const Keyword* k = word ? FindWord(kAligns, *word) : nullptr;
        if (k == nullptr) {
            (void)call.Note(3);
            return false;
        }
        *value = static_cast<uint32_t>(k->code);
        return true;
    }
    if (!ColourArgument(call, i, value)) {
        (void)call.Note(3);
        return false;
    }
    return true;
}

int GridSetCellParam(MemberCall& call) {
    call.SetContext("GridBox:SetCellParam");
    std::array<int32_t, 2> cell{};
    if (!Numbers(call, 0, cell)) return 0;
    int32_t parameter = 0;
    uint32_t value = 0;
    // The value is read only after the parameter word has been accepted, because its form depends
    // on that word.
    if (!Selector(call, 2, kCellParameters, &parameter) || !CellValue(call, 3, parameter, &value)) return 0;
    return Done(call, qxGridSetCellParam(HandleOf(call), cell[0], cell[1], parameter, value));
}

int GridSetParam(MemberCall& call) {
    call.SetContext("GridBox:SetParam");
    int32_t selector = 0, parameter = 0;
    if (!Selector(call, 0, kSelectors, &selector)) return 0;
    auto index = call.Int(1);
    if (!index) return 0;
    uint32_t value = 0;
    // The arguments come in the order which, index, parameter, value; each check notes its own
    // failure and returns 0.
    if (!Selector(call, 2, kCellParameters, &parameter) || !CellValue(call, 3, parameter, &value)) return 0;
    return Done(call, qxGridSetParam(HandleOf(call), selector, *index, parameter, value));
}

// ---- member lists ----

// Every class accepts every number at run time, so each lists them all.
constexpr Member kWidgetProperties[] = {
    ReadOnlyProperty(0, "parent", GetParent)
        .Doc("widget name", "The name of the widget this one sits in: \"ROOT_WINDOW\" or \"EMULATE_WINDOW\" "
                            "for the built-in windows, \"\" when none."),
    Property(1, "frame", GetProperty, SetProperty)
        .Doc("\"none\", \"thin\", \"raised\" or \"recessed\"", "The widget's border."),
    Property(2, "foreColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "The colour of its text."),
    Property(3, "backColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "The colour behind its text."),
    Property(4, "selTextColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "The colour of selected text."),
    Property(5, "selBackColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "The background of selected text."),
    Property(6, "focusColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "The colour of the focus mark."),
    Property(7, "visible", GetProperty, SetProperty).Doc("True or False", "Whether the widget is shown."),
    Property(8, "enable", GetProperty, SetProperty).Doc("True or False", "Whether the widget takes input."),
    Property(9, "left", GetRect, SetRect)
        .Doc("number of pixels", "The x of its left edge inside its parent."),
    Property(10, "top", GetRect, SetRect).Doc("number of pixels", "The y of its top edge inside its parent."),
    Property(11, "height", GetRect, SetRect).Doc("number of pixels", "Its height."),
    Property(12, "width", GetRect, SetRect).Doc("number of pixels", "Its width."),
    Property(13, "fontSize", GetFontSize, SetFontSize)
        .Doc("number of pixels, or \"small\", \"middle\", \"large\"",
             "The size of its text: \"small\" 16, \"middle\" 24, \"large\" 32."),
    Property(14, "fontBold", GetProperty, SetProperty).Doc("True or False", "Whether its text is bold."),
    Property(15, "fontName", GetProperty, SetProperty).Doc("text", "The name of the font of its text."),
    Property(16, "text", GetProperty, SetProperty)
        .Doc("text", "The text it shows; for an entry field, the text typed or scanned into it."),
    Property(17, "textAlign", GetProperty, SetProperty)
        .Doc("\"left\", \"center\" or \"right\"", "How its text is aligned across."),
    Property(18, "maxLength", GetProperty, SetProperty)
        .Doc("number", "The most characters an entry field takes."),
    Property(19, "enableBCR", GetEnableBCR, SetEnableBCR)
        .Doc("False or 1-6", "Whether scanning fills a TextField or TextBox, and with which trigger mode; "
                             "False: no scanning."),
    Property(20, "inputOption", GetInputOption, SetInputOption)
        .Doc("0, 1, 2, 4, 8 or 16", "Which characters an entry field takes: 0 or 1 any, 2 digits, 4 letters, "
                                    "8 letters and digits, 16 signs."),
    Property(21, "checked", GetProperty, SetProperty)
        .Doc("True or False", "Whether a CheckBox or RadioButton is checked."),
    Property(22, "groupId", GetGroupId, SetGroupId)
        .Doc("number", "The group of a RadioButton: checking one clears the others of its group."),
    Property(23, "showPosx", GetScroll, SetScroll).Doc("number", "How far the contents are scrolled across."),
    Property(24, "showPosy", GetScroll, SetScroll).Doc("number", "How far the contents are scrolled down."),
    Property(25, "scrollBarV", GetProperty, SetProperty)
        .Doc("True or False", "Whether a vertical scroll bar is shown."),
    Property(26, "scrollBarH", GetProperty, SetProperty)
        .Doc("True or False", "Whether a horizontal scroll bar is shown."),
    ReadOnlyProperty(27, "count", GetCount).Doc("number", "How many items a ListBox or ComboBox holds."),
    Property(28, "editDirect", GetProperty, SetProperty)
        .Doc("True or False", "Whether typing edits the field at once, without first opening it."),
    Property(29, "onScanComplete", GetHandler, SetHandler)
        .Doc("handler",
             "Function called when a code was scanned into the widget; it receives the widget's name."),
    Property(30, "onOverflow", GetHandler, SetHandler)
        .Doc("handler", "Function called when typing goes past maxLength."),
    Property(31, "onFocusIn", GetHandler, SetHandler)
        .Doc("handler", "Function called when the widget takes the focus."),
    Property(32, "onFocusOut", GetHandler, SetHandler)
        .Doc("handler", "Function called when the widget loses the focus."),
    Property(33, "onTouchUp", GetHandler, SetHandler)
        .Doc("handler", "Function called when a touch on the widget ends."),
    Property(34, "onEditStart", GetHandler, SetHandler)
        .Doc("handler", "Function called when editing of the field starts."),
    Property(35, "onEditEnd", GetHandler, SetHandler)
        .Doc("handler", "Function called when editing of the field ends with ENT."),
    Property(36, "onEditCancel", GetHandler, SetHandler)
        .Doc("handler", "Function called when editing of the field is cancelled."),
    Property(37, "onTouchOut", GetHandler, SetHandler)
        .Doc("handler", "Function called when a touch leaves the widget."),
    Property(38, "onButton", GetHandler, SetHandler)
        .Doc("handler", "Function called when a Button is pressed."),
    Property(39, "onCheckChange", GetHandler, SetHandler)
        .Doc("handler", "Function called when a CheckBox or RadioButton changes."),
    Property(40, "onSelectChange", GetHandler, SetHandler)
        .Doc("handler", "Function called when the selected item of a list changes."),
    Property(41, "focusBackColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"",
             "The background while the widget has the focus (with enableFocusBackColor)."),
    Property(42, "enableFocusBackColor", GetProperty, SetProperty)
        .Doc("True or False", "Whether focusBackColor is used."),
    Property(43, "simpleWidget", GetProperty, SetProperty)
        .Doc("True or False", "Whether the widget is drawn in the plain style."),
    Property(44, "inFocusTextColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "Text colour while focused."),
    Property(45, "inFocusBackColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "Background while focused."),
    Property(46, "outFocusTextColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "Text colour while not focused."),
    Property(47, "outFocusBackColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "Background while not focused."),
    Property(48, "pushDownTextColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "Text colour of a Button while pressed."),
    Property(49, "pushDownBackColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "Background of a Button while pressed."),
    Property(50, "textLen", GetProperty, SetProperty)
        .Doc("number", "GridBox: the most characters a cell takes."),
    Property(51, "rHeaderVisible", GetProperty, SetProperty)
        .Doc("True or False", "GridBox: whether the row headers are shown."),
    Property(52, "cHeaderVisible", GetProperty, SetProperty)
        .Doc("True or False", "GridBox: whether the column headers are shown."),
    Property(53, "oddTextColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "GridBox: text colour of odd rows."),
    Property(54, "evnTextColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "GridBox: text colour of even rows."),
    Property(55, "rHeaderTextColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "GridBox: text colour of the row headers."),
    Property(56, "cHeaderTextColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "GridBox: text colour of the column headers."),
    Property(57, "oddBackColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "GridBox: background of odd rows."),
    Property(58, "evnBackColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "GridBox: background of even rows."),
    Property(59, "rHeaderBackColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "GridBox: background of the row headers."),
    Property(60, "cHeaderBackColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "GridBox: background of the column headers."),
    Property(61, "rHeaderTextAlign", GetProperty, SetProperty)
        .Doc("\"left\", \"center\" or \"right\"", "GridBox: alignment of the row headers."),
    Property(62, "cHeaderTextAlign", GetProperty, SetProperty)
        .Doc("\"left\", \"center\" or \"right\"", "GridBox: alignment of the column headers."),
    Property(63, "gridColor", GetProperty, SetProperty)
        .Doc("colour text \"R|G|B\"", "GridBox: the colour of the grid lines."),
    Property(64, "cellFrame", GetProperty, SetProperty)
        .Doc("frame word", "GridBox: the border of each cell."),
    Property(65, "cellColorMode", GetProperty, SetProperty)
        .Doc("colour-mode word", "GridBox: whether cells are coloured by row parity or each on its own."),
    Property(66, "textVAlign", GetProperty, SetProperty)
        .Doc("\"top\", \"center\" or \"bottom\"", "How its text is aligned up and down."),
};

// The grid methods keep their names in every widget class; only GridBox gives Add, Insert, Select
// and Remove their row-or-column meaning (and Select and Remove two arguments).
constexpr std::array<Member, 27> WidgetMethods(bool grid) {
    // Both tables share entries 0 to 7 and 12 to 26. The flag changes only the handlers, argument
    // counts and documentation of methods 8 to 11.
    return {{
        Method(0, "Create", 1, Create)
            .Doc("parent", "True, or False when it failed",
                 "Creates the widget named by the object's tag inside the parent widget (a name, or "
                 "\"ROOT_WINDOW\")."),
        Method(1, "Delete", 0, Delete)
            .Doc("", "True, or False when it failed", "Deletes the widget and every widget inside it."),
        Method(2, "Copy", 2, Copy)
            .Doc("parent, name", "True, or False when it failed",
                 "Creates a copy of the widget under a new name inside the parent."),
        Method(3, "Update", 0, Update)
            .Doc("", "True, or False when it failed",
                 "Redraws the widget; an object named \"__UPDATE_OFF__\" holds drawing instead."),
        Method(4, "SetFocus", 0, SetFocus)
            .Doc("", "True, or False when it failed", "Gives the widget the focus."),
        Method(5, "GetFocus", 0, GetFocus)
            .Doc("", "the name of the focused widget", "Which widget has the focus."),
        Method(6, "SetImage", 1, SetImage)
            .Doc("file", "True, or False when it failed", "Shows the image file in the widget."),
        Method(7, "Scroll", 2, Scroll)
            .Doc("x, y", "True, or False when it failed", "Scrolls the contents to x, y."),
        Method(8, "Add", 1, grid ? GridAdd : AddItem)
            .Doc(grid ? "which" : "text", "True, or False when it failed",
                 grid ? "GridBox: adds a row (\"row\") or a column (\"col\")."
                      : "Adds an item to the end of a list."),
        Method(9, "Insert", 2, grid ? GridInsertOrRemove : InsertItem)
            .Doc(grid ? "which, index" : "index, text", "True, or False when it failed",
                 grid ? "GridBox: inserts a row (\"row\") or a column (\"col\") before index."
                      : "Inserts an item into a list before index (from 0)."),
        Method(10, "Select", grid ? 2 : 1, grid ? GridSelect : SelectItem)
            .Doc(grid ? "row, column" : "index", "True, or False when it failed",
                 grid ? "GridBox: selects a cell." : "Selects item index of a list (from 0)."),
        Method(11, "Remove", grid ? 2 : 1, grid ? GridInsertOrRemove : RemoveItem)
            .Doc(grid ? "which, index" : "index", "True, or False when it failed",
                 grid ? "GridBox: removes row or column index (\"row\" or \"col\")."
                      : "Removes item index of a list; -1 removes every item."),
        Method(12, "GetItem", 1, GetItem)
            .Doc("index", "the item's text", "The text of item index of a list (from 0)."),
        Method(13, "GetSelectedIndex", 0, GetSelectedIndex)
            .Doc("", "number", "The index of the selected item of a list (from 0)."),
        Method(14, "SetEditMode", 1, SetEditMode)
            .Doc("mode", "True", "\"on\" or \"off\": whether the field is being edited."),
        Method(15, "CreateGrid", 3, CreateGrid)
            .Doc("parent, rows, columns", "True, or False when it failed",
                 "Creates the GridBox named by the tag with rows and columns inside the parent."),
        Method(16, "GetText", 2, GridGetText).Doc("row, column", "the cell's text", "The text of a cell."),
        Method(17, "SetText", 3, GridSetText)
            .Doc("row, column, text", "True, or False when it failed", "Sets the text of a cell."),
        Method(18, "GetTextLen", 2, GridGetTextLen)
            .Doc("row, column", "number", "The length of a cell's text."),
        Method(19, "GetCount", 1, GridGetCount)
            .Doc("which", "number", "The number of rows (\"row\") or columns (\"col\")."),
        Method(20, "GetSelectedItem", 1, GridGetSelectedItem)
            .Doc("which", "number", "The selected row (\"row\") or column (\"col\")."),
        Method(21, "GetWidth", 1, GridGetWidth).Doc("column", "number of pixels", "The width of a column."),
        Method(22, "SetWidth", 2, GridSetWidth)
            .Doc("column, width", "True, or False when it failed", "Sets the width of a column."),
        Method(23, "GetCellParam", 3, GridGetCellParam)
            .Doc("row, column, parameter", "the alignment word or colour text",
                 "One setting of a cell: \"textAlign\", or a colour such as \"foreColor\"."),
        Method(24, "SetCellParam", 4, GridSetCellParam)
            .Doc("row, column, parameter, value", "True, or False when it failed",
                 "Sets one setting of a cell: an alignment word or a colour text."),
        Method(25, "SetParam", 4, GridSetParam)
            .Doc("which, index, parameter, value", "True, or False when it failed",
                 "Sets one setting of a whole row (\"row\") or column (\"col\")."),
        Method(26, "GetType", 0, GetType)
            .Doc("", "the class name (\"TextField\" ...)", "Which kind of widget the object is."),
    }};
}
// Built once at compile time for the eleven non-grid classes, and once for GridBox.
constexpr auto kWidgetMethods = WidgetMethods(false);
constexpr auto kGridBoxMethods = WidgetMethods(true);

// ---- events ----

Value* FindHandler(int slot, int subParam) {
    // The event's sub-parameter is the widget's handle. The slot is checked against the twelve
    // handlers before the record is used.
    int record = WidgetRecordOfHandle(subParam);
    // Events of the built-in windows are not the script's.
    if (record < 0 || record >= kScriptWidgetRecords || slot < 0 || slot >= kWidgetHandlers) return nullptr;
    // The record was checked to lie in 0 to 1023, so WidgetRecordAt cannot return null here.
    return &WidgetRecordAt(record)->handlers[slot];
}

int HandlerArgument(int, int subParam, Value* arg) {
    // The handler receives the widget's name, or empty text when the handle no longer has a
    // record.
    const char* name = WidgetRecordName(WidgetRecordOfHandle(subParam));
    return ValueSetString(arg, name != nullptr ? name : "");
}

// After a text field gains the focus the reader works for it, with the field's scan mode.
void AfterFocusIn(int evId, int subParam) {
    int record = WidgetRecordOfHandle(subParam);
    int kind = WidgetRecordKind(record);
    // Acts only on a focus-in of a script TextField or TextBox. An unknown handle gives record -1
    // and kind -1 and stops here. The reader is pushed before the field's scan mode is written,
    // and neither result is checked.
    if (evId != QX_WEV_FOCUS_IN || record >= kScriptWidgetRecords ||
        (kind != static_cast<int>(WidgetKind::TextField) && kind != static_cast<int>(WidgetKind::TextBox)))
        return;
    (void)BcrFullPush();
    (void)WriteNumber(subParam, QX_WATTR_SCAN_MODE, WidgetRecordAt(record)->scanMode);
}

// Event.Throw names a widget by its text: the first record of that name.
int SenderByName(const char* name, int length) {
    // A linear scan in record order rather than an index lookup, so the lowest matching record
    // wins. Comparing lengths first stops "Btn" from matching "Btn1". Returns 0 when no record has
    // the name.
    for (int r = 0; r < kScriptWidgetRecords; ++r) {
        const char* n = WidgetRecordName(r);
        if (n != nullptr && std::strlen(n) == static_cast<size_t>(length) && std::memcmp(n, name, length) == 0)
            return WidgetRecordAt(r)->handle;
    }
    return 0;
}

// firstProperty 29 ties event slots to the handler properties, using the same numbering as
// HandlerSlot.
const ClassEvents kWidgetEvents = {.tableName = "Widget",
                                   .firstProperty = kFirstHandlerProperty,
                                   .findHandler = FindHandler,
                                   .argument = HandlerArgument,
                                   .afterDelivery = AfterFocusIn,
                                   .senderByName = SenderByName};

// The family's table and events are the Window class's: the table is laid out at every application
// start, and a new module's heap drops the handlers the records held.
const ClassOptions kWidgetFamily = {.lifecycle = {.start = ResetWidgetTable, .programStart = DropWidgetHandlers},
                                    .events = &kWidgetEvents};

} // namespace

// Only the Window class carries the family's start-up and event options. All twelve classes share
// the property list, and only GridBox gets the grid method table.
extern const ClassBinding kWindowClass = BindClass(ClassOf::Window, kWidgetProperties, kWidgetMethods, kWidgetFamily);
extern const ClassBinding kCanvasClass = BindClass(ClassOf::Canvas, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kGroupBoxClass = BindClass(ClassOf::GroupBox, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kTextFieldClass = BindClass(ClassOf::TextField, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kTextBoxClass = BindClass(ClassOf::TextBox, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kLabelClass = BindClass(ClassOf::Label, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kListBoxClass = BindClass(ClassOf::ListBox, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kComboBoxClass = BindClass(ClassOf::ComboBox, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kButtonClass = BindClass(ClassOf::Button, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kRadioButtonClass = BindClass(ClassOf::RadioButton, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kCheckBoxClass = BindClass(ClassOf::CheckBox, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kGridBoxClass = BindClass(ClassOf::GridBox, kWidgetProperties, kGridBoxMethods);
