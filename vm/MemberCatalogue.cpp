/*
 * Holds, as constant tables, the number, script name and read-only mark or argument count of every
 * member a compiled program can address in each class, and looks them up by name or by number. A
 * property row is number, read-only mark (1) and name; a method row is number, argument count and
 * name. Each class is one CatalogueEntry row with a class name and two spans, and empty braces
 * give an empty span. The static classes fill the front of kMemberCatalogue in their numbering,
 * with the instance classes after them, so a class number is a position relative to the start of
 * its part. Every lookup is a linear scan over these constant tables.
 */
#include "vm/MemberCatalogue.h"

#include <algorithm>
#include <array>

// The member numbers of every class, as compiled programs address them. Where a class takes an
// optional argument the count given is the full one; where a property's set is ignored or refused
// it is marked read-only. `CommRF`, `ZGN` and `tagtest` have no named members: their numbers are
// not published, so the tools show them as numbers.

namespace {

// System (static 0): its members belong to the interpreter and the host. Methods 1 and 2 (debug
// output, a constant 0) have no script names.
constexpr CatalogueProperty kSystemProperties[] = {
    {0, 1, "arg1"},           {1, 1, "arg2"},        {2, 1, "arg3"},       {3, 1, "arg4"},
    {4, 1, "error"},          {5, 1, "errorInf1"},   {6, 1, "errorInf2"},  {7, 1, "errorInf3"},
    {100, 1, "version"},      {101, 1, "stack_res"}, {102, 1, "heap_res"}, {103, 1, "min_stack_res"},
    {104, 1, "min_heap_res"},
};
// Only numbers 0, 3 and 4 have rows, so CatalogueMethodAt on this class with 1 or 2 finds nothing.
// Load takes five arguments.
constexpr CatalogueMethod kSystemMethods[] = {{0, 5, "Load"}, {3, 1, "LoadSB3"}, {4, 1, "LoadAPP"}};

// Numbers 0 to 5 without gaps. nestCount, inFuncname and count carry the read-only mark; sender,
// onUserEvent and resumeEventQue can be assigned.
constexpr CatalogueProperty kEventProperties[] = {
    {0, 0, "sender"},         {1, 1, "nestCount"},  {2, 0, "onUserEvent"},
    {3, 0, "resumeEventQue"}, {4, 1, "inFuncname"}, {5, 1, "count"},
};
// Numbers 0 to 6. Only Throw, SetEventMode and GetEventMode take arguments (2, 3 and 2).
constexpr CatalogueMethod kEventMethods[] = {
    {0, 0, "Initialize"}, {1, 0, "Wait"},         {2, 0, "Exit"},         {3, 0, "Clear"},
    {4, 2, "Throw"},      {5, 3, "SetEventMode"}, {6, 2, "GetEventMode"},
};

// timerCount is read-only and onTimer can be assigned. Timer is an instance class, so these
// numbers are reached through CatalogueInstanceClass.
constexpr CatalogueProperty kTimerProperties[] = {{0, 1, "timerCount"}, {1, 0, "onTimer"}};
// Set takes one argument and Kill none.
constexpr CatalogueMethod kTimerMethods[] = {{0, 1, "Set"}, {1, 0, "Kill"}};

// Handy: properties whose assignment is ignored or refused are marked read-only. Indexes 28,
// 32 to 43, 45 and 46 have no names.
constexpr CatalogueProperty kHandyProperties[] = {
    {0, 1, "systemVersion"}, {1, 1, "version"},        {2, 0, "date"},
    {3, 0, "time"},          {4, 0, "leftKey"},        {5, 0, "rightKey"},
    {6, 0, "minusKey"},      {7, 0, "backLight"},      {8, 0, "backLightTimer"},
    {9, 0, "autoPowerOff"},  {10, 1, "batteryLevel"},  {11, 0, "resumeOn"},
    {12, 1, "fileVersion"},  {13, 1, "fileTitle"},     {14, 0, "enablePowerKey"},
    {15, 1, "serialId"},     {16, 0, "wakeupOn"},      {17, 0, "id"},
    {18, 1, "model"},        {19, 0, "language"},      {20, 1, "subBatteryLevel"},
    {21, 0, "onResume"},     {22, 0, "onCradle"},      {23, 0, "onBatteryLevelChange"},
    {24, 0, "onUSBConnect"}, {25, 0, "onCradleW"},     {26, 0, "debugPort"},
    {27, 1, "cradleStatus"}, {29, 0, "focusMoveMode"}, {30, 0, "colorPattern"},
    {31, 0, "inputFixKey"},  {44, 0, "dfinfoMode"},
};
// ShowMenu/ShowMenu2: title, first item, three further items (False for none), start number.
constexpr CatalogueMethod kHandyMethods[] = {
    {0, 0, "Initialize"},
    {1, 1, "ShowContrastDialog"},
    {2, 1, "ShowClickVolumeDialog"},
    {3, 2, "ShowMessageBox"},
    {4, 6, "ShowMenu"},
    {5, 6, "ShowMenu2"},
    {6, 1, "DebugOut"},
    {7, 2, "DebugIn"},
    {8, 2, "Wait"},
    {9, 0, "KeyWait"},
    {10, 0, "KeySense"},
    {11, 0, "Reset"},
    {12, 4, "ShowLineMessage"},
    {13, 2, "KeyWaitEx"},
    {14, 0, "GetTickCount"},
    {15, 4, "SetApplicationSchedule"},
    {16, 1, "KillApplicationSchedule"},
    {17, 5, "SetAlarm"},
    {18, 1, "KillAlarm"},
    {19, 0, "PropertySave"},
    {20, 6, "ShowScreenPassword"},
    {21, 1, "ShowVolumeDialog"},
    {22, 0, "GetTickCount1"},
    {23, 1, "GetApplicationSchedule"},
    {24, 1, "GetAlarm"},
    {25, 3, "PhotoSave"},
    {26, 1, "LiveView"},
    {27, 1, "SetIllumination"},
    {28, 0, "FirmUpdate"},
    {29, 1, "LoadConfig"},
    {30, 2, "SaveConfig"},
};

// Led, Vibration and Buzzer number onTime, offTime, loopCount and synchronization alike, 0 to 3.
// Led adds color at 4. None is read-only.
constexpr CatalogueProperty kLedProperties[] = {
    {0, 0, "onTime"}, {1, 0, "offTime"}, {2, 0, "loopCount"}, {3, 0, "synchronization"}, {4, 0, "color"},
};
// Led's first four rows with the same numbers, and nothing after them.
constexpr CatalogueProperty kVibrationProperties[] = {
    {0, 0, "onTime"},
    {1, 0, "offTime"},
    {2, 0, "loopCount"},
    {3, 0, "synchronization"},
};
// The same four timing rows, then pitch at 4 and volume at 5, where Led has color at 4.
constexpr CatalogueProperty kBuzzerProperties[] = {
    {0, 0, "onTime"},          {1, 0, "offTime"}, {2, 0, "loopCount"},
    {3, 0, "synchronization"}, {4, 0, "pitch"},   {5, 0, "volume"},
};
// Shared by the Led, Vibration and Buzzer rows. None of the three methods takes an argument.
constexpr CatalogueMethod kSignalMethods[] = {{0, 0, "Initialize"}, {1, 0, "Exec"}, {2, 0, "Stop"}};

// Numbers 0 to 8 without gaps, all assignable.
constexpr CatalogueProperty kKeyProperties[] = {
    {0, 0, "leftKey"}, {1, 0, "rightKey"}, {2, 0, "minusKey"}, {3, 0, "f1Key"},        {4, 0, "f2Key"},
    {5, 0, "f3Key"},   {6, 0, "maskKey"},  {7, 0, "onPress"},  {8, 0, "keyBacklight"},
};
// SetVolume takes one argument.
constexpr CatalogueMethod kKeyMethods[] = {{0, 0, "Initialize"}, {1, 1, "SetVolume"}};

// Numbers 0 to 13, none read-only. Names 10 to 13 repeat Led's rows 0 to 3 under other numbers.
// Lookups are per entry, so "onTime" is 10 here and 0 in Led.
constexpr CatalogueProperty kLcdProperties[] = {
    {0, 0, "status"},           {1, 0, "statusClock"},      {2, 0, "update"},
    {3, 0, "statusInfo"},       {4, 0, "backLightMode"},    {5, 0, "backLightNormal"},
    {6, 0, "backLightStandby"}, {7, 0, "backLightTimer"},   {8, 0, "enableTouchPanel"},
    {9, 0, "volume"},           {10, 0, "onTime"},          {11, 0, "offTime"},
    {12, 0, "loopCount"},       {13, 0, "synchronization"},
};
// Three methods, none with arguments.
constexpr CatalogueMethod kLcdMethods[] = {{0, 0, "Initialize"}, {1, 0, "Blink"}, {2, 0, "BlinkStop"}};

// Only userFuncOutStr carries the read-only mark.
constexpr CatalogueProperty kUtilityProperties[] = {
    {0, 0, "retctrl"},
    {1, 0, "eventWatch"},
    {2, 0, "userFuncAddress"},
    {3, 1, "userFuncOutStr"},
};
// Numbers 0 to 22 without gaps. The Dmy rows are named and counted like the others. The largest
// count, five, belongs to CalcCRC_HEX, CalcCRC and ProcUserFunction.
constexpr CatalogueMethod kUtilityMethods[] = {
    {0, 0, "Initialize"},
    {1, 2, "AddDate"},
    {2, 2, "DiffDate"},
    {3, 1, "Han2Zen"},
    {4, 3, "Sort"},
    {5, 2, "SetGaiji"},
    {6, 2, "MbCheck"},
    {7, 1, "ChangeApplication"},
    {8, 5, "CalcCRC_HEX"},
    {9, 5, "CalcCRC"},
    {10, 1, "Bin2HexChar"},
    {11, 1, "HexChar2Bin"},
    {12, 2, "Dmy1"},
    {13, 3, "Dmy2"},
    {14, 3, "Dmy3"},
    {15, 2, "Dmy4"},
    {16, 0, "Dmy5"},
    {17, 0, "Dmy6"},
    {18, 0, "Dmy7"},
    {19, 0, "Dmy8"},
    {20, 5, "ProcUserFunction"},
    {21, 1, "LoadUserFunction"},
    {22, 3, "StartExe"},
};

// Methods only. UserObj's entry has an empty property span, so every property lookup on it returns
// null.
constexpr CatalogueMethod kUserObjMethods[] = {
    {0, 0, "Open"}, {1, 0, "Close"}, {2, 2, "Set"},   {3, 1, "Get"},
    {4, 1, "Exec"}, {5, 2, "Exec2"}, {6, 0, "Clear"},
};

// dicCounts is read-only; yomi and result can be assigned.
constexpr CatalogueProperty kImeProperties[] = {{0, 1, "dicCounts"}, {1, 0, "yomi"}, {2, 0, "result"}};
// Only GetDictionary takes an argument.
constexpr CatalogueMethod kImeMethods[] = {
    {0, 0, "GetFirst"},      {1, 0, "GetNext"},          {2, 0, "InitializeDictionary"},
    {3, 0, "AddDictionary"}, {4, 0, "DeleteDictionary"}, {5, 1, "GetDictionary"},
};
// BCR. `data` is read-only to scripts although its handler also takes an assignment. SetAction's
// outcome may be left out by the script; the catalogue counts it.
constexpr CatalogueProperty kBcrProperties[] = {
    {0, 0, "lastType"},
    {1, 0, "compareCount"},
    {2, 0, "timeOut"},
    {3, 0, "ignoreIdentical"},
    {4, 0, "reverse"},
    {5, 0, "scanWidth"},
    {6, 0, "trigger"},
    {7, 1, "data"},
    {8, 0, "scanType2D"},
    {9, 1, "count"},
    {10, 0, "inverse"},
    {11, 1, "quality"},
    {12, 1, "extraType"},
    {13, 0, "filterLevel"},
    {14, 0, "rinforcement"},
    {15, 0, "scanTimeOut"},
    {16, 0, "autoScanMode"},
    {17, 0, "onScanComplete"},
    {18, 0, "onScanTimeout"},
    {19, 0, "onScanError"},
    {20, 0, "codeLink"},
    {21, 1, "isCodeLink"},
    {22, 0, "scanMode2D"},
    {23, 0, "scanIllumination"},
    {24, 0, "KZV"},
    {25, 0, "scanFilterMode"},
    {26, 0, "scanFilterParameter"},
    {27, 1, "convertedData"},
    {28, 0, "header"},
    {29, 0, "terminator"},
    {30, 0, "replace"},
    {31, 1, "composite"},
    {32, 0, "focusMode"},
    {33, 0, "focusPosAF"},
    {34, 0, "focusPosFixed"},
    {35, 0, "laserMode"},
    {36, 0, "liveViewDecoding"},
    {37, 0, "distanceLED"},
    {38, 0, "scanExtIllumination"},
    {39, 0, "scanExtTargetBrightness"},
    {40, 0, "extAttachment"},
    {41, 0, "threeDMode"},
    {42, 0, "scanExtLowDirection"},
};
// Numbers 0 to 13 without gaps. CheckDigit and SetFullDetection take three arguments, the most
// here.
constexpr CatalogueMethod kBcrMethods[] = {
    {0, 0, "Initialize"},  {1, 3, "CheckDigit"},  {2, 1, "GetPict"},          {3, 1, "GetData"},
    {4, 1, "GetQRData"},   {5, 0, "Input"},       {6, 3, "SetFullDetection"}, {7, 2, "SetAction"},
    {8, 0, "GetHeader"},   {9, 2, "SetHeader"},   {10, 0, "GetTerminator"},   {11, 2, "SetTerminator"},
    {12, 1, "GetReplace"}, {13, 2, "SetReplace"},
};
// Symbology option classes: each has only `Initialize`.
constexpr CatalogueMethod kInitializeOnly[] = {{0, 0, "Initialize"}};

// Numbers 0 to 12, all assignable. Like every symbology class except Postal, JAN pairs its
// properties with kInitializeOnly.
constexpr CatalogueProperty kJanProperties[] = {
    {0, 0, "prefix"},      {1, 0, "addOn"},      {2, 0, "addNS"},        {3, 0, "enable"},
    {4, 0, "addOnOnly"},   {5, 0, "gtin"},       {6, 0, "maxAddOnGap"},  {7, 0, "minAddOnGap"},
    {8, 0, "enableUPCE"},  {9, 0, "enableJAN8"}, {10, 0, "enableJAN13"}, {11, 0, "useCD"},
    {12, 0, "marginMode"},
};
// Numbers 0 to 6. enable sits at 5 here, while it is 4 in the CODE128 layout, 2 in the length-only
// one and 3 in QR, so a member number is only meaningful with its class.
constexpr CatalogueProperty kCode39Properties[] = {
    {0, 0, "useCD"}, {1, 0, "includeCD"}, {2, 0, "includeStartChar"}, {3, 0, "min"},
    {4, 0, "max"},   {5, 0, "enable"},    {6, 0, "marginMode"},
};
// The CODE39 layout with separator at 2 where CODE39 has includeStartChar. All other numbers
// match.
constexpr CatalogueProperty kEan128Properties[] = {
    {0, 0, "useCD"}, {1, 0, "includeCD"}, {2, 0, "separator"},  {3, 0, "min"},
    {4, 0, "max"},   {5, 0, "enable"},    {6, 0, "marginMode"},
};
// CODE128, ITF and CODE93 share one layout.
constexpr CatalogueProperty kCode128Properties[] = {
    {0, 0, "useCD"}, {1, 0, "includeCD"}, {2, 0, "min"},
    {3, 0, "max"},   {4, 0, "enable"},    {5, 0, "marginMode"},
};
// The CODE39 layout with typeofCD at 0 in place of useCD.
constexpr CatalogueProperty kNw7Properties[] = {
    {0, 0, "typeofCD"}, {1, 0, "includeCD"}, {2, 0, "includeStartChar"}, {3, 0, "min"},
    {4, 0, "max"},      {5, 0, "enable"},    {6, 0, "marginMode"},
};
// TOF, COOP and Maxi.
constexpr CatalogueProperty kLengthOnlyProperties[] = {{0, 0, "min"}, {1, 0, "max"}, {2, 0, "enable"}};
// min and max at 0 and 1 as in the length-only layout, but enable moves to 3 after enableMicro.
constexpr CatalogueProperty kQrProperties[] = {
    {0, 0, "min"}, {1, 0, "max"}, {2, 0, "enableMicro"}, {3, 0, "enable"}, {4, 0, "scanDataSize"},
};
// QR's layout with symbolType at 2 where QR has enableMicro.
constexpr CatalogueProperty kDataMatrixProperties[] = {
    {0, 0, "min"}, {1, 0, "max"}, {2, 0, "symbolType"}, {3, 0, "enable"}, {4, 0, "scanDataSize"},
};
// QR's first four rows with the same numbers, without scanDataSize.
constexpr CatalogueProperty kPdf417Properties[] = {
    {0, 0, "min"},
    {1, 0, "max"},
    {2, 0, "enableMicro"},
    {3, 0, "enable"},
};
// marginMode sits at 4 here, after enable, while the CODE39-like layouts put it at 6.
constexpr CatalogueProperty kRssProperties[] = {
    {0, 0, "min"}, {1, 0, "max"}, {2, 0, "symbolType"}, {3, 0, "enable"}, {4, 0, "marginMode"},
};
// No min or max rows; enable is at 4.
constexpr CatalogueProperty kCompositeProperties[] = {
    {0, 0, "separator"},   {1, 0, "prohibitJAN"}, {2, 0, "prohibitEAN128"},
    {3, 0, "prohibitRSS"}, {4, 0, "enable"},
};
// Postal (static 16) has a property table but no registry row.
constexpr CatalogueProperty kPostalProperties[] = {{0, 0, "enable"}};

// Numbers 0 to 10; only isOCRAvailable is read-only.
constexpr CatalogueProperty kOcrProperties[] = {
    {0, 0, "enableType"},
    {1, 0, "pattern"},
    {2, 0, "adDigit"},
    {3, 0, "dayExist"},
    {4, 0, "oneDigitMD"},
    {5, 0, "outDateFormat"},
    {6, 0, "enableDispOnAlert"},
    {7, 0, "enableBuzzerOnAlert"},
    {8, 0, "enableVibrationOnAlert"},
    {9, 0, "enableLedOnAlert"},
    {10, 1, "isOCRAvailable"},
};
// SetFormatInfo takes four arguments, the most here.
constexpr CatalogueMethod kOcrMethods[] = {
    {0, 0, "Initialize"},    {1, 1, "SetActionOnAlert"}, {2, 1, "GetActionOnAlert"}, {3, 4, "SetFormatInfo"},
    {4, 1, "GetFormatInfo"}, {5, 2, "SaveConfig"},       {6, 1, "LoadConfig"},
};
// Screen. DrawLine's and DrawBox's colour may be left out by the script; the catalogue counts it.
constexpr CatalogueProperty kScreenProperties[] = {
    {0, 0, "topPos"},
    {1, 0, "posx"},
    {2, 0, "posy"},
    {3, 0, "font"},
    {4, 0, "reverse"},
    {5, 0, "fontSize"},
    {6, 0, "multiColumn"},
    {7, 0, "fontGapx"},
    {8, 0, "fontGapy"},
    {9, 0, "status"},
    {10, 0, "statusClock"},
    {11, 0, "update"},
    {12, 0, "statusInfo"},
    {13, 0, "coordinate"},
    {14, 0, "foreColor"},
    {15, 0, "backColor"},
    {16, 0, "selectForeColor"},
    {17, 0, "selectBackColor"},
    {18, 0, "compatibleMode"},
    {19, 0, "compatibleType"},
};
// Numbers 0 to 11. DrawBox, Arc and Image take six arguments. Arc here is number 10 with six,
// while Drawing's Arc is number 5 with five, so the same name gives other numbers per class.
constexpr CatalogueMethod kScreenMethods[] = {
    {0, 0, "Initialize"}, {1, 0, "Clear"},
    {2, 1, "OutputText"}, {3, 5, "DrawLine"},
    {4, 6, "DrawBox"},    {5, 4, "Viewer"},
    {6, 1, "Read"},       {7, 1, "Write"},
    {8, 5, "DrawCursor"}, {9, 2, "ConvertCoordinate"},
    {10, 6, "Arc"},       {11, 6, "Image"},
};

// Numbers 0 to 14 without gaps, none read-only.
constexpr CatalogueProperty kDrawingProperties[] = {
    {0, 0, "lineColor"},   {1, 0, "fillColor"}, {2, 0, "lineWidth"},     {3, 0, "lineType"},
    {4, 0, "fontSize"},    {5, 0, "underLine"}, {6, 0, "strikeThrough"}, {7, 0, "bold"},
    {8, 0, "transparent"}, {9, 0, "reverse"},   {10, 0, "magnificate"},  {11, 0, "multiColumn"},
    {12, 0, "fontGapx"},   {13, 0, "fontGapy"}, {14, 0, "targetCanvas"},
};
// Text and String take three arguments, Line and Rectangle four, Arc five.
constexpr CatalogueMethod kDrawingMethods[] = {
    {0, 0, "Initialize"}, {1, 3, "Text"}, {2, 3, "String"}, {3, 4, "Line"},
    {4, 4, "Rectangle"},  {5, 5, "Arc"},  {6, 0, "Clear"},
};

// AsyncMessage takes six arguments of which the fourth and fifth are not used.
constexpr CatalogueMethod kDialogMethods[] = {
    {0, 4, "Menu"}, {1, 0, "File"}, {2, 1, "Calendar"}, {3, 6, "Message"}, {4, 6, "AsyncMessage"},
};
// Input objects.
constexpr CatalogueProperty kInputStringProperties[] = {
    {0, 0, "data"},          {1, 0, "posx"},          {2, 0, "posy"},          {3, 0, "multiColumn"},
    {4, 0, "inputAreaSize"}, {5, 0, "maxLength"},     {6, 0, "minLength"},     {7, 0, "enableKeyInput"},
    {8, 0, "scanMode"},      {9, 0, "font"},          {10, 0, "reverse"},      {11, 0, "shift"},
    {12, 0, "useEdit"},      {13, 0, "editTitle"},    {14, 0, "initErase"},    {15, 0, "escapeInput"},
    {16, 0, "coordinate"},   {17, 0, "passwordMode"}, {18, 0, "shiftPattern"}, {19, 0, "initBufClear"},
};
// data, posx, posy, multiColumn and inputAreaSize have the numbers 0 to 4 they have in
// InputString. From 5 on the rows differ, for example font is 7 here and 9 there.
constexpr CatalogueProperty kInputDecimalProperties[] = {
    {0, 0, "data"},          {1, 0, "posx"},          {2, 0, "posy"},     {3, 0, "multiColumn"},
    {4, 0, "inputAreaSize"}, {5, 0, "maxValue"},      {6, 0, "minValue"}, {7, 0, "font"},
    {8, 0, "reverse"},       {9, 0, "useCalculator"}, {10, 0, "decimal"}, {11, 0, "initErase"},
    {12, 0, "escapeInput"},  {13, 0, "coordinate"},
};
// data, posx and posy keep 0 to 2. font is 3 here, so it has a third number among the input
// classes.
constexpr CatalogueProperty kInputDateProperties[] = {
    {0, 0, "data"}, {1, 0, "posx"}, {2, 0, "posy"}, {3, 0, "font"}, {4, 0, "step"}, {5, 0, "coordinate"},
};
// Numbers 0 to 8; coordinate ends the table at 8.
constexpr CatalogueProperty kInputByListProperties[] = {
    {0, 0, "data"}, {1, 0, "posx"},     {2, 0, "posy"},      {3, 0, "font"},       {4, 0, "reverse"},
    {5, 0, "row"},  {6, 0, "fileName"}, {7, 0, "separator"}, {8, 0, "coordinate"},
};
// Shared by all four input classes. Initialize and Exec take no arguments.
constexpr CatalogueMethod kInputMethods[] = {{0, 0, "Initialize"}, {1, 0, "Exec"}};

// Widgets: one numbering for all twelve classes; properties 50 to 65 and methods 15 to 25 are the
// grid's. Every class accepts every number at run time, so each lists them all.
constexpr CatalogueProperty kWidgetProperties[] = {
    {0, 1, "parent"},
    {1, 0, "frame"},
    {2, 0, "foreColor"},
    {3, 0, "backColor"},
    {4, 0, "selTextColor"},
    {5, 0, "selBackColor"},
    {6, 0, "focusColor"},
    {7, 0, "visible"},
    {8, 0, "enable"},
    {9, 0, "left"},
    {10, 0, "top"},
    {11, 0, "height"},
    {12, 0, "width"},
    {13, 0, "fontSize"},
    {14, 0, "fontBold"},
    {15, 0, "fontName"},
    {16, 0, "text"},
    {17, 0, "textAlign"},
    {18, 0, "maxLength"},
    {19, 0, "enableBCR"},
    {20, 0, "inputOption"},
    {21, 0, "checked"},
    {22, 0, "groupId"},
    {23, 0, "showPosx"},
    {24, 0, "showPosy"},
    {25, 0, "scrollBarV"},
    {26, 0, "scrollBarH"},
    {27, 1, "count"},
    {28, 0, "editDirect"},
    {29, 0, "onScanComplete"},
    {30, 0, "onOverflow"},
    {31, 0, "onFocusIn"},
    {32, 0, "onFocusOut"},
    {33, 0, "onTouchUp"},
    {34, 0, "onEditStart"},
    {35, 0, "onEditEnd"},
    {36, 0, "onEditCancel"},
    {37, 0, "onTouchOut"},
    {38, 0, "onButton"},
    {39, 0, "onCheckChange"},
    {40, 0, "onSelectChange"},
    {41, 0, "focusBackColor"},
    {42, 0, "enableFocusBackColor"},
    {43, 0, "simpleWidget"},
    {44, 0, "inFocusTextColor"},
    {45, 0, "inFocusBackColor"},
    {46, 0, "outFocusTextColor"},
    {47, 0, "outFocusBackColor"},
    {48, 0, "pushDownTextColor"},
    {49, 0, "pushDownBackColor"},
    {50, 0, "textLen"},
    {51, 0, "rHeaderVisible"},
    {52, 0, "cHeaderVisible"},
    {53, 0, "oddTextColor"},
    {54, 0, "evnTextColor"},
    {55, 0, "rHeaderTextColor"},
    {56, 0, "cHeaderTextColor"},
    {57, 0, "oddBackColor"},
    {58, 0, "evnBackColor"},
    {59, 0, "rHeaderBackColor"},
    {60, 0, "cHeaderBackColor"},
    {61, 0, "rHeaderTextAlign"},
    {62, 0, "cHeaderTextAlign"},
    {63, 0, "gridColor"},
    {64, 0, "cellFrame"},
    {65, 0, "cellColorMode"},
    {66, 0, "textVAlign"},
};
// The grid methods keep their names in every widget class; only GridBox gives Select and Remove
// a row-or-column form with two arguments.
constexpr std::array<CatalogueMethod, 27> WidgetMethods(int16_t selectAndRemoveArgs) {
    // Built at compile time, with the 27 rows numbered 0 to 26 by position. Only rows 10 and 11
    // depend on the parameter.
    return {{
        {0, 1, "Create"},
        {1, 0, "Delete"},
        {2, 2, "Copy"},
        {3, 0, "Update"},
        {4, 0, "SetFocus"},
        {5, 0, "GetFocus"},
        {6, 1, "SetImage"},
        {7, 2, "Scroll"},
        {8, 1, "Add"},
        {9, 2, "Insert"},
        {10, selectAndRemoveArgs, "Select"},
        {11, selectAndRemoveArgs, "Remove"},
        {12, 1, "GetItem"},
        {13, 0, "GetSelectedIndex"},
        {14, 1, "SetEditMode"},
        {15, 3, "CreateGrid"},
        {16, 2, "GetText"},
        {17, 3, "SetText"},
        {18, 2, "GetTextLen"},
        {19, 1, "GetCount"},
        {20, 1, "GetSelectedItem"},
        {21, 1, "GetWidth"},
        {22, 2, "SetWidth"},
        {23, 3, "GetCellParam"},
        {24, 4, "SetCellParam"},
        {25, 4, "SetParam"},
        {26, 0, "GetType"},
    }};
}
// Select and Remove take one argument. This is used by the eleven widget rows from Window to
// CheckBox.
constexpr auto kWidgetMethods = WidgetMethods(1);
// Select and Remove take two arguments. Only the GridBox row uses this.
constexpr auto kGridBoxMethods = WidgetMethods(2);

// File and File2 share one layout.
constexpr CatalogueProperty kFileProperties[] = {{0, 0, "name"}, {1, 0, "currentPos"}, {2, 1, "error"}};
// Shared by File and File2. Puts and Write take two arguments.
constexpr CatalogueMethod kFileMethods[] = {
    {0, 0, "Initialize"}, {1, 1, "Gets"}, {2, 2, "Puts"}, {3, 1, "Read"}, {4, 2, "Write"}, {5, 0, "Close"},
};
// fileCount and error are read-only. currentPos is 0 here but 1 in File's layout.
constexpr CatalogueProperty kFileStreamProperties[] = {
    {0, 0, "currentPos"},
    {1, 1, "fileCount"},
    {2, 1, "error"},
};
// Every method but Close takes one argument. Puts and Write take one here, where File's take two.
constexpr CatalogueMethod kFileStreamMethods[] = {
    {0, 1, "Open"}, {1, 1, "Gets"}, {2, 1, "Puts"}, {3, 1, "Read"}, {4, 1, "Write"}, {5, 0, "Close"},
};
// Numbers 0 to 9 are read-only. Only fileInfoMode and zipPassword can be assigned.
constexpr CatalogueProperty kFileSystemProperties[] = {
    {0, 1, "findFileName"},   {1, 1, "findFileSize"},  {2, 1, "findDate"},         {3, 1, "findTime"},
    {4, 1, "driveTotalSize"}, {5, 1, "driveFreeSize"}, {6, 1, "driveInvalidSize"}, {7, 1, "driveFileCount"},
    {8, 1, "error"},          {9, 1, "isDirectory"},   {10, 0, "fileInfoMode"},    {11, 0, "zipPassword"},
};
// Numbers 0 to 17 without gaps. Compress takes four arguments, the most here.
constexpr CatalogueMethod kFileSystemMethods[] = {
    {0, 0, "Initialize"},
    {1, 1, "FindFirst"},
    {2, 0, "FindNext"},
    {3, 1, "DriveInfo"},
    {4, 1, "Delete"},
    {5, 2, "Rename"},
    {6, 3, "Copy"},
    {7, 3, "Cat"},
    {8, 1, "Format"},
    {9, 0, "Deflag"},
    {10, 1, "CreateDirectory"},
    {11, 1, "Mount"},
    {12, 1, "UnMount"},
    {13, 4, "Compress"},
    {14, 3, "Uncompress"},
    {15, 1, "CountLine"},
    {16, 1, "IsMount"},
    {17, 3, "SearchCreate"},
};

// Only recordCount is read-only.
constexpr CatalogueProperty kLogRecordProperties[] = {
    {0, 0, "name"}, {1, 0, "separator"}, {2, 1, "recordCount"}, {3, 0, "fieldNum"}, {4, 0, "header"},
};
// SetData takes two arguments; every other method takes one or none.
constexpr CatalogueMethod kLogRecordMethods[] = {
    {0, 0, "Initialize"}, {1, 1, "Read"},    {2, 0, "Append"},  {3, 1, "Delete"},
    {4, 1, "Modify"},     {5, 1, "GetData"}, {6, 2, "SetData"}, {7, 1, "SetLogHeaderType"},
};
// Master. Open's item number and GetFirst's key index may be left out by the script; the
// catalogue counts them.
constexpr CatalogueProperty kMasterProperties[] = {
    {0, 0, "keyNum"}, {1, 0, "tmpFilename"}, {2, 0, "addFilename"}, {3, 1, "error"}, {4, 0, "masterNo"},
};
// Numbers 0 to 22 without gaps. Dmy1 and Dmy2 take six arguments, the most in this table.
constexpr CatalogueMethod kMasterMethods[] = {
    {0, 0, "Initialize"}, {1, 3, "Open"},          {2, 2, "GetFirst"},       {3, 0, "GetNext"},
    {4, 1, "GetAt"},      {5, 2, "SetDeleteFlag"}, {6, 1, "GetCount"},       {7, 0, "Close"},
    {8, 1, "GetKey"},     {9, 2, "SetKey"},        {10, 1, "GetData"},       {11, 1, "ModifyItem"},
    {12, 0, "Append"},    {13, 2, "Read"},         {14, 2, "Delete"},        {15, 1, "Modify"},
    {16, 2, "SetData"},   {17, 1, "Restore"},      {18, 1, "GetTotalCount"}, {19, 1, "GetRecordStatus"},
    {20, 6, "Dmy1"},      {21, 6, "Dmy2"},         {22, 1, "ModifyEx"},
};

// Search and Search2 share one layout.
constexpr CatalogueProperty kSearchProperties[] = {{0, 0, "name"}, {1, 1, "error"}, {2, 0, "separator"}};
// Shared by Search and Search2. GetFirst and Mid take two arguments.
constexpr CatalogueMethod kSearchMethods[] = {
    {0, 0, "Initialize"}, {1, 2, "GetFirst"}, {2, 0, "GetNext"}, {3, 1, "GetData"}, {4, 2, "Mid"},
};
// Methods only; the ListTable entry has no property rows. Set takes four arguments, the most here.
constexpr CatalogueMethod kListTableMethods[] = {
    {0, 0, "CreateList"}, {1, 1, "DeleteList"}, {2, 3, "Add"},       {3, 3, "AddList"},
    {4, 2, "Remove"},     {5, 1, "Count"},      {6, 4, "Set"},       {7, 3, "Get"},
    {8, 3, "Find"},       {9, 3, "SetValue"},   {10, 2, "GetValue"}, {11, 2, "ExecMethod"},
};

// Methods only. Each takes at least one argument.
constexpr CatalogueMethod kSqliteMethods[] = {
    {0, 1, "Open"}, {1, 1, "Close"}, {2, 2, "Execute"}, {3, 1, "GetErrorStr"}, {4, 1, "GetErrorCode"},
};
// Methods only, numbers 0 to 9. Each takes at least one argument, and SetParam takes three.
constexpr CatalogueMethod kSqliteCommandMethods[] = {
    {0, 1, "Create"},        {1, 1, "Delete"},     {2, 2, "SetCommandText"}, {3, 1, "ExecuteNonQuery"},
    {4, 1, "ExecuteReader"}, {5, 3, "SetParam"},   {6, 1, "ResetParam"},     {7, 1, "Read"},
    {8, 2, "Value"},         {9, 1, "ValueCount"},
};
// error and the three quQuery rows (4 to 7) are read-only.
constexpr CatalogueProperty kCommProperties[] = {
    {0, 0, "deviceId"},         {1, 0, "resultFileName"},  {2, 0, "timeOut"},
    {3, 0, "cancelKey"},        {4, 1, "error"},           {5, 1, "quQueryFileVersion"},
    {6, 1, "quQueryFileTitle"}, {7, 1, "quQueryFileName"}, {8, 0, "transMode"},
};
// Numbers 0 to 15 without gaps. CompressFile and SystemUpdate take three arguments.
constexpr CatalogueMethod kCommMethods[] = {
    {0, 0, "Initialize"},       {1, 0, "Listen"},           {2, 0, "Connect"},
    {3, 0, "Disconnect"},       {4, 2, "PutFile"},          {5, 2, "GetFile"},
    {6, 1, "PutLogFiles"},      {7, 1, "QuQuery"},          {8, 1, "DeleteFile"},
    {9, 2, "RenameFile"},       {10, 3, "CompressFile"},    {11, 2, "UnCompressFile"},
    {12, 2, "PutFileCompress"}, {13, 2, "GetFileCompress"}, {14, 3, "SystemUpdate"},
    {15, 1, "SystemCheck"},
};

// Network: `dns`, `modemCradleBaudrate` and `blueSppMode` are named but carry no behaviour.
constexpr CatalogueProperty kNetworkProperties[] = {
    {0, 0, "localIp"},
    {1, 0, "subnet"},
    {2, 0, "gateway"},
    {3, 0, "hostIp"},
    {4, 0, "dataPort"},
    {5, 0, "ftpPort"},
    {6, 0, "dhcp"},
    {7, 0, "dns"},
    {8, 0, "terminalName"},
    {9, 0, "primaryDns"},
    {10, 0, "secondaryDns"},
    {11, 0, "modemATcommand"},
    {12, 0, "modemTelnumber"},
    {13, 0, "modemDialType"},
    {14, 0, "modemDialTimeout"},
    {15, 0, "modemRedialCount"},
    {16, 0, "modemRedialInterval"},
    {17, 1, "error"},
    {18, 0, "onConnect"},
    {19, 0, "onOutrange"},
    {20, 0, "onRefused"},
    {21, 0, "onDHCPIpChanged"},
    {22, 0, "dispTransDialog"},
    {23, 0, "modemCradleBaudrate"},
    {24, 0, "rssiThresh"},
    {25, 0, "infraChannel"},
    {26, 0, "blueSppMode"},
};
// Close's link may be left out by the script; the catalogue counts it.
constexpr CatalogueMethod kNetworkMethods[] = {
    {0, 0, "Initialize"}, {1, 2, "Ping"},   {2, 2, "SntpRequest"},       {3, 2, "Open"},
    {4, 1, "Close"},      {5, 1, "IsOpen"}, {6, 2, "NIResolverRequest"}, {7, 0, "GetConnectionInfo"},
};

// The PPP entry has no method span, so CatalogueFindMethod and CatalogueMethodAt always return
// null for it.
constexpr CatalogueProperty kPppProperties[] = {
    {0, 0, "telNumber"}, {1, 0, "username"}, {2, 0, "password"},     {3, 0, "pap"},
    {4, 0, "chap"},      {5, 0, "timeOut"},  {6, 0, "enableHangUp"},
};
// retIp, retPort and error are read-only.
constexpr CatalogueProperty kSocketProperties[] = {
    {0, 1, "retIp"},     {1, 1, "retPort"}, {2, 1, "error"},  {3, 0, "timeOut"},
    {4, 0, "cancelKey"}, {5, 0, "onWrite"}, {6, 0, "onRead"},
};
// Bind's and Sendto's address and Recv's flag may be left out by the script; the catalogue counts them.
constexpr CatalogueMethod kSocketMethods[] = {
    {0, 1, "Open"},           {1, 1, "Close"},          {2, 3, "Bind"},      {3, 2, "Shutdown"},
    {4, 3, "Connect"},        {5, 2, "Listen"},         {6, 1, "Accept"},    {7, 2, "Send"},
    {8, 4, "Sendto"},         {9, 2, "Recv"},           {10, 1, "Recvfrom"}, {11, 1, "Getpeername"},
    {12, 1, "Getsockname"},   {13, 3, "Select"},        {14, 3, "SyncSend"}, {15, 3, "SyncRecv"},
    {16, 1, "GetHostByName"}, {17, 1, "SSLInitialize"}, {18, 0, "SSLExit"},  {19, 1, "SSLConnect"},
    {20, 1, "SSLAccept"},     {21, 1, "SSLClose"},      {22, 2, "SSLSend"},  {23, 1, "SSLRecv"},
};

// FTP: `commandResult` is filled by Command only, so it is taken as read-only.
constexpr CatalogueProperty kFtpProperties[] = {
    {0, 0, "resultFileName"}, {1, 0, "timeOut"},         {2, 0, "port"},       {3, 0, "cancelKey"},
    {4, 0, "passiveMode"},    {5, 0, "portMode"},        {6, 0, "enableFTPS"}, {7, 0, "ftpsDataEncrypt"},
    {8, 0, "ftpsVerify"},     {9, 0, "ftpsCerFilename"}, {10, 0, "transMode"}, {11, 1, "commandResult"},
    {12, 0, "tmpDriveNo"},    {13, 0, "dirMode"},        {14, 0, "putMode"},
};
// Numbers 0 to 11. Open takes three arguments.
constexpr CatalogueMethod kFtpMethods[] = {
    {0, 0, "Initialize"}, {1, 0, "Listen"},  {2, 3, "Open"},   {3, 0, "Quit"},
    {4, 2, "PutFile"},    {5, 2, "GetFile"}, {6, 2, "Rename"}, {7, 1, "Delete"},
    {8, 0, "Pwd"},        {9, 1, "Cwd"},     {10, 1, "Dir"},   {11, 1, "Command"},
};

// Numbers 0 to 8. error and recvLength are read-only.
constexpr CatalogueProperty kSerialProperties[] = {
    {0, 0, "enable"}, {1, 0, "timeOut"},   {2, 0, "baudRate"}, {3, 0, "stopBits"},   {4, 0, "dataLen"},
    {5, 0, "parity"}, {6, 0, "cancelKey"}, {7, 1, "error"},    {8, 1, "recvLength"},
};
// Comm1 and Comm2 share one layout: Serial's without `recvLength`.
constexpr CatalogueProperty kCommPortProperties[] = {
    {0, 0, "enable"},  {1, 0, "timeOut"}, {2, 0, "baudRate"},  {3, 0, "stopBits"},
    {4, 0, "dataLen"}, {5, 0, "parity"},  {6, 0, "cancelKey"}, {7, 1, "error"},
};
// Shared by the static Comm1 and Comm2 rows and the instance Serial row. Read, Write and Clear
// take one argument.
constexpr CatalogueMethod kPortMethods[] = {
    {0, 0, "Initialize"}, {1, 1, "Read"}, {2, 1, "Write"}, {3, 1, "Clear"}};

// Numbers 0 to 6; only error is read-only.
constexpr CatalogueProperty kBiComProperties[] = {
    {0, 0, "header"},  {1, 0, "terminator"}, {2, 0, "checkSum"}, {3, 0, "formatLen"},
    {4, 0, "timeOut"}, {5, 0, "timeOut2"},   {6, 1, "error"},
};
// Connect takes three arguments, any of which may be False.
constexpr CatalogueMethod kBiComMethods[] = {{0, 3, "Connect"}, {1, 0, "Disconnect"}, {2, 2, "Send"}};
// WLAN: properties 18, 19 and 30 to 34 are named but have no handler.
constexpr CatalogueProperty kWlanProperties[] = {
    {0, 1, "isOpen"},
    {1, 0, "essId"},
    {2, 0, "defaultKey"},
    {3, 0, "wepKey1"},
    {4, 0, "wepKey2"},
    {5, 0, "wepKey3"},
    {6, 0, "wepKey4"},
    {7, 1, "macaddr"},
    {8, 0, "ssid_adhoc"},
    {9, 0, "defaultKey_adhoc"},
    {10, 0, "wepKey1_adhoc"},
    {11, 0, "wepKey2_adhoc"},
    {12, 0, "wepKey3_adhoc"},
    {13, 0, "wepKey4_adhoc"},
    {14, 0, "channel"},
    {15, 0, "wpaMode"},
    {16, 0, "cipher"},
    {17, 0, "networkMod"},
    {18, 0, "extendPSMode"},
    {19, 0, "extendPSTime"},
    {20, 1, "error"},
    {21, 0, "onConnect"},
    {22, 0, "onOutrange"},
    {23, 0, "onRefused"},
    {24, 1, "isReady"},
    {25, 0, "radiusLogoff"},
    {26, 0, "infra802d11Mode"},
    {27, 0, "infraChannel"},
    {28, 0, "infraChannel5G"},
    {29, 0, "stealth5GAP"},
    {30, 0, "udpBroadcastFilter"},
    {31, 0, "packetPriority"},
    {32, 0, "roamScanIntervalSec"},
    {33, 0, "roamChnumPerScan24G"},
    {34, 0, "roamChnumPerScan5G"},
};
// Numbers 0 to 4. SetSecurityInfo takes two arguments.
constexpr CatalogueMethod kWlanMethods[] = {
    {0, 0, "Initialize"}, {1, 1, "Open"}, {2, 0, "Close"}, {3, 0, "GetRecvLevel"}, {4, 2, "SetSecurityInfo"},
};

// Bluetooth: properties 11 to 17 are named but have no handler.
constexpr CatalogueProperty kBluetoothProperties[] = {
    {0, 1, "isOpen"},       {1, 0, "pinCode"},         {2, 0, "localDeviceName"},
    {3, 0, "securityMode"}, {4, 0, "commMod"},         {5, 1, "localBDAddr"},
    {6, 0, "remoteBDAddr"}, {7, 1, "error"},           {8, 0, "onConnect"},
    {9, 0, "onOutrange"},   {10, 0, "onRefused"},      {11, 0, "lastTargetBDAddr"},
    {12, 0, "hidSecurity"}, {13, 0, "hidMode"},        {14, 0, "hidLocalcod"},
    {15, 0, "hidPinkey"},   {16, 0, "hidSecuritydIn"}, {17, 0, "hidSecuritydOut"},
};
// Numbers 0 to 4. GetSearchResult takes two arguments.
constexpr CatalogueMethod kBluetoothMethods[] = {
    {0, 0, "Initialize"}, {1, 1, "Open"}, {2, 0, "Close"}, {3, 1, "Search"}, {4, 2, "GetSearchResult"},
};

// Host requests.
constexpr CatalogueProperty kRemoteAccessProperties[] = {
    {0, 0, "enable"}, {1, 1, "fileVersion"}, {2, 1, "fileTitle"},   {3, 0, "enableTAT"},
    {4, 1, "error"},  {5, 0, "timeOut"},     {6, 0, "timeOutFile"}, {7, 0, "syncTime"},
};
// GetTAT and WaitFT take one argument; the others none.
constexpr CatalogueMethod kRemoteAccessMethods[] = {
    {0, 0, "Initialize"}, {1, 0, "FindTrouble"}, {2, 0, "UpdateApp"}, {3, 1, "GetTAT"}, {4, 1, "WaitFT"},
};
// resultFieldNum, result and error are read-only.
constexpr CatalogueProperty kRemoteDbProperties[] = {
    {0, 0, "databaseName"},   {1, 0, "tableName"},  {2, 0, "keyFieldNum"}, {3, 0, "newFieldNum"},
    {4, 1, "resultFieldNum"}, {5, 0, "htFileName"}, {6, 0, "index"},       {7, 0, "operator"},
    {8, 0, "data"},           {9, 1, "result"},     {10, 1, "error"},
};
// Numbers 0 to 7. SetData, GetData, SetOption and GetOption take two arguments.
constexpr CatalogueMethod kRemoteDbMethods[] = {
    {0, 0, "Initialize"}, {1, 2, "SetData"},   {2, 2, "GetData"}, {3, 1, "Exec"},
    {4, 2, "SetOption"},  {5, 2, "GetOption"}, {6, 1, "ExecSQL"}, {7, 0, "Retry"},
};
// result and error are read-only.
constexpr CatalogueProperty kRemoteFileProperties[] = {
    {0, 0, "path"}, {1, 0, "name"}, {2, 0, "currentPos"}, {3, 1, "result"}, {4, 1, "error"},
};
// Numbers 0 to 9 without gaps. Initialize and Retry take no arguments.
constexpr CatalogueMethod kRemoteFileMethods[] = {
    {0, 0, "Initialize"}, {1, 1, "Gets"},    {2, 2, "Puts"},      {3, 1, "Read"},      {4, 2, "Write"},
    {5, 2, "PutFile"},    {6, 2, "GetFile"}, {7, 2, "SetOption"}, {8, 2, "GetOption"}, {9, 0, "Retry"},
};
// result and error are read-only.
constexpr CatalogueProperty kRemoteUdProperties[] = {
    {0, 0, "type"},       {1, 0, "pcPath"}, {2, 0, "pcFileName"},
    {3, 0, "htFileName"}, {4, 1, "result"}, {5, 1, "error"},
};
// SetOption and GetOption take two arguments.
constexpr CatalogueMethod kRemoteUdMethods[] = {
    {0, 0, "Initialize"}, {1, 0, "Exec"}, {2, 2, "SetOption"}, {3, 2, "GetOption"}, {4, 0, "Retry"},
};
// Numbers 0 to 8, none read-only.
constexpr CatalogueProperty kPrinterProperties[] = {
    {0, 0, "printerType"}, {1, 0, "portType"}, {2, 0, "baudRate"}, {3, 0, "cancelKey"},    {4, 0, "id"},
    {5, 0, "ipAddress"},   {6, 0, "port"},     {7, 0, "logOut"},   {8, 0, "noModeChange"},
};
// CreateBMPCommand takes four arguments.
constexpr CatalogueMethod kPrinterMethods[] = {
    {0, 0, "Initialize"}, {1, 1, "SendCommand"}, {2, 4, "CreateBMPCommand"}};

} // namespace

// A row's position is its class number, so inserting or moving a row renumbers every class after
// it. Postal sits at row 16, its static number. Each span takes its length from its array. CommRF,
// ZGN and tagtest have two empty spans, so every member lookup on them returns null.
const CatalogueEntry kMemberCatalogue[kCatalogueEntries] = {
    {"System", kSystemProperties, kSystemMethods},
    {"JAN", kJanProperties, kInitializeOnly},
    {"CODE39", kCode39Properties, kInitializeOnly},
    {"EAN128", kEan128Properties, kInitializeOnly},
    {"CODE128", kCode128Properties, kInitializeOnly},
    {"ITF", kCode128Properties, kInitializeOnly},
    {"NW7", kNw7Properties, kInitializeOnly},
    {"CODE93", kCode128Properties, kInitializeOnly},
    {"TOF", kLengthOnlyProperties, kInitializeOnly},
    {"COOP", kLengthOnlyProperties, kInitializeOnly},
    {"QR", kQrProperties, kInitializeOnly},
    {"DataMatrix", kDataMatrixProperties, kInitializeOnly},
    {"PDF417", kPdf417Properties, kInitializeOnly},
    {"Maxi", kLengthOnlyProperties, kInitializeOnly},
    {"RSS", kRssProperties, kInitializeOnly},
    {"Composite", kCompositeProperties, kInitializeOnly},
    {"Postal", kPostalProperties, {}},
    {"BCR", kBcrProperties, kBcrMethods},
    {"Led", kLedProperties, kSignalMethods},
    {"Vibration", kVibrationProperties, kSignalMethods},
    {"Buzzer", kBuzzerProperties, kSignalMethods},
    {"InputString", kInputStringProperties, kInputMethods},
    {"InputDecimal", kInputDecimalProperties, kInputMethods},
    {"InputDate", kInputDateProperties, kInputMethods},
    {"InputByList", kInputByListProperties, kInputMethods},
    {"Screen", kScreenProperties, kScreenMethods},
    {"File", kFileProperties, kFileMethods},
    {"File2", kFileProperties, kFileMethods},
    {"FileSystem", kFileSystemProperties, kFileSystemMethods},
    {"LogRecord", kLogRecordProperties, kLogRecordMethods},
    {"Search", kSearchProperties, kSearchMethods},
    {"Search2", kSearchProperties, kSearchMethods},
    {"Master", kMasterProperties, kMasterMethods},
    {"Printer", kPrinterProperties, kPrinterMethods},
    {"Utility", kUtilityProperties, kUtilityMethods},
    {"Handy", kHandyProperties, kHandyMethods},
    {"Comm1", kCommPortProperties, kPortMethods},
    {"Comm2", kCommPortProperties, kPortMethods},
    {"CommRF", {}, {}},
    {"Comm", kCommProperties, kCommMethods},
    {"Socket", kSocketProperties, kSocketMethods},
    {"FTP", kFtpProperties, kFtpMethods},
    {"RemoteAccess", kRemoteAccessProperties, kRemoteAccessMethods},
    {"RemoteDB", kRemoteDbProperties, kRemoteDbMethods},
    {"RemoteFile", kRemoteFileProperties, kRemoteFileMethods},
    {"RemoteUD", kRemoteUdProperties, kRemoteUdMethods},
    {"IME", kImeProperties, kImeMethods},
    {"LCD", kLcdProperties, kLcdMethods},
    {"Key", kKeyProperties, kKeyMethods},
    {"Network", kNetworkProperties, kNetworkMethods},
    {"WLAN", kWlanProperties, kWlanMethods},
    {"Bluetooth", kBluetoothProperties, kBluetoothMethods},
    {"PPP", kPppProperties, {}},
    {"Event", kEventProperties, kEventMethods},
    {"Dialog", {}, kDialogMethods},
    {"Drawing", kDrawingProperties, kDrawingMethods},
    {"ZGN", {}, {}},
    {"SQLite", {}, kSqliteMethods},
    {"SQLiteCommand", {}, kSqliteCommandMethods},
    {"OCR", kOcrProperties, kOcrMethods},
    {"ListTable", {}, kListTableMethods},
    {"BiCom", kBiComProperties, kBiComMethods},
    // Instance classes from index 0.
    {"tagtest", {}, {}},
    {"FileStream", kFileStreamProperties, kFileStreamMethods},
    {"Timer", kTimerProperties, kTimerMethods},
    {"Serial", kSerialProperties, kPortMethods},
    {"Window", kWidgetProperties, kWidgetMethods},
    {"Canvas", kWidgetProperties, kWidgetMethods},
    {"GroupBox", kWidgetProperties, kWidgetMethods},
    {"TextField", kWidgetProperties, kWidgetMethods},
    {"TextBox", kWidgetProperties, kWidgetMethods},
    {"Label", kWidgetProperties, kWidgetMethods},
    {"ListBox", kWidgetProperties, kWidgetMethods},
    {"ComboBox", kWidgetProperties, kWidgetMethods},
    {"Button", kWidgetProperties, kWidgetMethods},
    {"RadioButton", kWidgetProperties, kWidgetMethods},
    {"CheckBox", kWidgetProperties, kWidgetMethods},
    {"GridBox", kWidgetProperties, kGridBoxMethods},
    {"UserObj", {}, kUserObjMethods},
};

// Returns null for a negative number or one at or past the static part's size. It never returns an
// instance row.
const CatalogueEntry* CatalogueStaticClass(int classIndex) {
    if (classIndex < 0 || classIndex >= kCatalogueStaticClasses) return nullptr;
    return &kMemberCatalogue[classIndex];
}

// Instance numbers count from 0 after the static rows. Instance number 2 gives the row at
// kCatalogueStaticClasses + 2, here Timer.
const CatalogueEntry* CatalogueInstanceClass(int classIndex) {
    if (classIndex < 0 || classIndex >= kCatalogueInstanceClasses) return nullptr;
    return &kMemberCatalogue[kCatalogueStaticClasses + classIndex];
}

namespace {

// Returns the position relative to first, not the absolute row, so the result fits the matching
// accessor. The first matching name wins, and -1 means no match.
int FindClass(std::string_view name, int first, int count) {
    for (int k = 0; k < count; ++k)
        if (kMemberCatalogue[first + k].className == name) return k;
    return -1;
}

// Compares whole names exactly, byte for byte. Returns the first matching row, or null when none
// matches or the span is empty.
template <typename Row> const Row* FindByName(std::span<const Row> rows, std::string_view name) {
    auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == name; });
    return found != rows.end() ? &*found : nullptr;
}

// Matches the stored number, not the position, because tables have gaps. For example, Handy's 44
// (dfinfoMode) is at position 31, and 28 finds no row and returns null.
template <typename Row> const Row* FindByIndex(std::span<const Row> rows, int index) {
    auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.index == index; });
    return found != rows.end() ? &*found : nullptr;
}

} // namespace

// Searches only the static part; the result is the number CatalogueStaticClass takes.
int CatalogueFindStatic(std::string_view name) {
    return FindClass(name, 0, kCatalogueStaticClasses);
}

// Searches only the instance part; the result is the number CatalogueInstanceClass takes, not a
// row of kMemberCatalogue.
int CatalogueFindInstance(std::string_view name) {
    return FindClass(name, kCatalogueStaticClasses, kCatalogueInstanceClasses);
}

// Null when the class has no property of that name, including classes with an empty property span.
const CatalogueProperty* CatalogueFindProperty(const CatalogueEntry& entry, std::string_view name) {
    return FindByName(entry.properties, name);
}

// Null when the class has no method of that name, including classes with an empty method span.
const CatalogueMethod* CatalogueFindMethod(const CatalogueEntry& entry, std::string_view name) {
    return FindByName(entry.methods, name);
}

// Looks up by member number, so a gap in the numbering gives null.
const CatalogueProperty* CataloguePropertyAt(const CatalogueEntry& entry, int index) {
    return FindByIndex(entry.properties, index);
}

// Looks up by member number. For System, only 0, 3 and 4 return a row.
const CatalogueMethod* CatalogueMethodAt(const CatalogueEntry& entry, int index) {
    return FindByIndex(entry.methods, index);
}
