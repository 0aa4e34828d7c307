// The widgets: twelve instance classes with one numbering of 67 properties and 27 methods.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

#include <array>

namespace {

// Widgets: one numbering for all twelve classes; properties 50 to 65 and methods 15 to 25 are the
// grid's. Every class accepts every number at run time, so each lists them all.
constexpr Member kWidgetProperties[] = {
    ReadOnlyProperty(0, "parent"),
    Property(1, "frame"),
    Property(2, "foreColor"),
    Property(3, "backColor"),
    Property(4, "selTextColor"),
    Property(5, "selBackColor"),
    Property(6, "focusColor"),
    Property(7, "visible"),
    Property(8, "enable"),
    Property(9, "left"),
    Property(10, "top"),
    Property(11, "height"),
    Property(12, "width"),
    Property(13, "fontSize"),
    Property(14, "fontBold"),
    Property(15, "fontName"),
    Property(16, "text"),
    Property(17, "textAlign"),
    Property(18, "maxLength"),
    Property(19, "enableBCR"),
    Property(20, "inputOption"),
    Property(21, "checked"),
    Property(22, "groupId"),
    Property(23, "showPosx"),
    Property(24, "showPosy"),
    Property(25, "scrollBarV"),
    Property(26, "scrollBarH"),
    ReadOnlyProperty(27, "count"),
    Property(28, "editDirect"),
    Property(29, "onScanComplete"),
    Property(30, "onOverflow"),
    Property(31, "onFocusIn"),
    Property(32, "onFocusOut"),
    Property(33, "onTouchUp"),
    Property(34, "onEditStart"),
    Property(35, "onEditEnd"),
    Property(36, "onEditCancel"),
    Property(37, "onTouchOut"),
    Property(38, "onButton"),
    Property(39, "onCheckChange"),
    Property(40, "onSelectChange"),
    Property(41, "focusBackColor"),
    Property(42, "enableFocusBackColor"),
    Property(43, "simpleWidget"),
    Property(44, "inFocusTextColor"),
    Property(45, "inFocusBackColor"),
    Property(46, "outFocusTextColor"),
    Property(47, "outFocusBackColor"),
    Property(48, "pushDownTextColor"),
    Property(49, "pushDownBackColor"),
    Property(50, "textLen"),
    Property(51, "rHeaderVisible"),
    Property(52, "cHeaderVisible"),
    Property(53, "oddTextColor"),
    Property(54, "evnTextColor"),
    Property(55, "rHeaderTextColor"),
    Property(56, "cHeaderTextColor"),
    Property(57, "oddBackColor"),
    Property(58, "evnBackColor"),
    Property(59, "rHeaderBackColor"),
    Property(60, "cHeaderBackColor"),
    Property(61, "rHeaderTextAlign"),
    Property(62, "cHeaderTextAlign"),
    Property(63, "gridColor"),
    Property(64, "cellFrame"),
    Property(65, "cellColorMode"),
    Property(66, "textVAlign"),
};
// The grid methods keep their names in every widget class; only GridBox gives Select and Remove
// a row-or-column form with two arguments.
constexpr std::array<Member, 27> WidgetMethods(int8_t selectAndRemoveArgs) {
    return {{
        Method(0, "Create", 1),
        Method(1, "Delete", 0),
        Method(2, "Copy", 2),
        Method(3, "Update", 0),
        Method(4, "SetFocus", 0),
        Method(5, "GetFocus", 0),
        Method(6, "SetImage", 1),
        Method(7, "Scroll", 2),
        Method(8, "Add", 1),
        Method(9, "Insert", 2),
        Method(10, "Select", selectAndRemoveArgs),
        Method(11, "Remove", selectAndRemoveArgs),
        Method(12, "GetItem", 1),
        Method(13, "GetSelectedIndex", 0),
        Method(14, "SetEditMode", 1),
        Method(15, "CreateGrid", 3),
        Method(16, "GetText", 2),
        Method(17, "SetText", 3),
        Method(18, "GetTextLen", 2),
        Method(19, "GetCount", 1),
        Method(20, "GetSelectedItem", 1),
        Method(21, "GetWidth", 1),
        Method(22, "SetWidth", 2),
        Method(23, "GetCellParam", 3),
        Method(24, "SetCellParam", 4),
        Method(25, "SetParam", 4),
        Method(26, "GetType", 0),
    }};
}
constexpr auto kWidgetMethods = WidgetMethods(1);
constexpr auto kGridBoxMethods = WidgetMethods(2);

} // namespace

extern const ClassBinding kWindowClass = BindClass(ClassOf::Window, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kCanvasClass = BindClass(ClassOf::Canvas, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kGroupBoxClass = BindClass(ClassOf::GroupBox, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kTextFieldClass = BindClass(ClassOf::TextField, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kTextBoxClass = BindClass(ClassOf::TextBox, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kLabelClass = BindClass(ClassOf::Label, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kListBoxClass = BindClass(ClassOf::ListBox, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kComboBoxClass = BindClass(ClassOf::ComboBox, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kButtonClass = BindClass(ClassOf::Button, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kRadioButtonClass =
    BindClass(ClassOf::RadioButton, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kCheckBoxClass = BindClass(ClassOf::CheckBox, kWidgetProperties, kWidgetMethods);
extern const ClassBinding kGridBoxClass = BindClass(ClassOf::GridBox, kWidgetProperties, kGridBoxMethods);
