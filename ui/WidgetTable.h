// The widget record table, as the classes that work on widgets by name use it (the widgets
// themselves, the grid, Drawing, the event delivery). A script widget is known by its name; the
// table ties the name to the platform's handle, which is also the widget's id in its events. The two
// built-in windows are always there.
#pragma once
#include "vm/Value.h"
#include "zivov.h"

#include <cstdint>
#include <string_view>

constexpr int kScriptWidgetRecords = 1024; // records 0 to 1023
constexpr int kWidgetRecords = 1026;
constexpr int kRootWindowRecord = 1024;
constexpr int kEmulateWindowRecord = 1025;
constexpr int kRootWindowHandle = QX_WIDGET_ROOT;       // "ROOT_WINDOW"
constexpr int kEmulateWindowHandle = QX_WIDGET_EMULATE; // "EMULATE_WINDOW"
constexpr int kWidgetNameMax = 256;                     // a name of 257 characters or more is refused
constexpr int kWidgetHandlers = 12;                     // onScanComplete ... onSelectChange
constexpr int kWidgetNameBuckets = 256;

enum class WidgetKind : int16_t {
    Canvas = 0,
    TextField = 1,
    TextBox = 2,
    Label = 3,
    GroupBox = 4,
    ListBox = 5,
    ComboBox = 6,
    CheckBox = 7,
    RadioButton = 8,
    Button = 9,
    Window = 10,
    GridBox = 11,
};

// The handle of the widget named `name`: 10001 for "ROOT_WINDOW", 10002 for "EMULATE_WINDOW", the
// record's handle for a script widget; 0 when no widget has the name.
int WidgetHandleByName(std::string_view name);
// The record of a handle: 1024 and 1025 for the built-in windows; -1 when no record holds it.
int WidgetRecordOfHandle(int handle);
// The name and kind of a record (0 to 1025); null and -1 for a free record or one out of range.
const char* WidgetRecordName(int record);
int WidgetRecordKind(int record);
// The area of a widget as the platform keeps it (x, y relative to its parent; width, height): false
// when the platform does not know the handle.
bool WidgetArea(int handle, QxRect* area);

// Start-up: every platform widget is removed and the table holds only the two built-in windows.
void ResetWidgetTable();

// For tests: walks the name index and the tree and answers "" when they agree with the records
// (every used record indexed once in its bucket, no free record indexed, every child linked under
// the parent the platform names, sibling links symmetric, no cycle), else what is wrong.
std::string_view CheckWidgetTable();
