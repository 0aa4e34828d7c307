#include "classes/ClassTable.h"

// Every binding, defined in its class's own unit.
extern const ClassBinding kSystemClass;
extern const ClassBinding kJANClass;
extern const ClassBinding kCODE39Class;
extern const ClassBinding kEAN128Class;
extern const ClassBinding kCODE128Class;
extern const ClassBinding kITFClass;
extern const ClassBinding kNW7Class;
extern const ClassBinding kCODE93Class;
extern const ClassBinding kTOFClass;
extern const ClassBinding kCOOPClass;
extern const ClassBinding kQRClass;
extern const ClassBinding kDataMatrixClass;
extern const ClassBinding kPDF417Class;
extern const ClassBinding kMaxiClass;
extern const ClassBinding kRSSClass;
extern const ClassBinding kCompositeClass;
extern const ClassBinding kPostalClass;
extern const ClassBinding kBCRClass;
extern const ClassBinding kLedClass;
extern const ClassBinding kVibrationClass;
extern const ClassBinding kBuzzerClass;
extern const ClassBinding kInputStringClass;
extern const ClassBinding kInputDecimalClass;
extern const ClassBinding kInputDateClass;
extern const ClassBinding kInputByListClass;
extern const ClassBinding kScreenClass;
extern const ClassBinding kFileClass;
extern const ClassBinding kFile2Class;
extern const ClassBinding kFileSystemClass;
extern const ClassBinding kLogRecordClass;
extern const ClassBinding kSearchClass;
extern const ClassBinding kSearch2Class;
extern const ClassBinding kMasterClass;
extern const ClassBinding kPrinterClass;
extern const ClassBinding kUtilityClass;
extern const ClassBinding kHandyClass;
extern const ClassBinding kComm1Class;
extern const ClassBinding kComm2Class;
extern const ClassBinding kCommRFClass;
extern const ClassBinding kCommClass;
extern const ClassBinding kSocketClass;
extern const ClassBinding kFTPClass;
extern const ClassBinding kRemoteAccessClass;
extern const ClassBinding kRemoteDBClass;
extern const ClassBinding kRemoteFileClass;
extern const ClassBinding kRemoteUDClass;
extern const ClassBinding kIMEClass;
extern const ClassBinding kLCDClass;
extern const ClassBinding kKeyClass;
extern const ClassBinding kNetworkClass;
extern const ClassBinding kWLANClass;
extern const ClassBinding kBluetoothClass;
extern const ClassBinding kPPPClass;
extern const ClassBinding kEventClass;
extern const ClassBinding kDialogClass;
extern const ClassBinding kDrawingClass;
extern const ClassBinding kZGNClass;
extern const ClassBinding kSQLiteClass;
extern const ClassBinding kSQLiteCommandClass;
extern const ClassBinding kOCRClass;
extern const ClassBinding kListTableClass;
extern const ClassBinding kBiComClass;
extern const ClassBinding kFileStreamClass;
extern const ClassBinding kTimerClass;
extern const ClassBinding kSerialClass;
extern const ClassBinding kWindowClass;
extern const ClassBinding kCanvasClass;
extern const ClassBinding kGroupBoxClass;
extern const ClassBinding kTextFieldClass;
extern const ClassBinding kTextBoxClass;
extern const ClassBinding kLabelClass;
extern const ClassBinding kListBoxClass;
extern const ClassBinding kComboBoxClass;
extern const ClassBinding kButtonClass;
extern const ClassBinding kRadioButtonClass;
extern const ClassBinding kCheckBoxClass;
extern const ClassBinding kGridBoxClass;
extern const ClassBinding kUserObjClass;

namespace {

// Instance index 0 names a test class that the terminal does not register; every access to it
// answers -1.
const ClassBinding kTagTestClass = {ClassKind::Instance, 0, 0, kNoErrorBase, 0, 0, "tagtest", false, {}, {}};

// Entry i is the class whose index is i.
const ClassBinding* const kStaticClasses[kStaticClassSlots] = {
    &kSystemClass,    &kJANClass,         &kCODE39Class,       &kEAN128Class,        &kCODE128Class,
    &kITFClass,       &kNW7Class,         &kCODE93Class,       &kTOFClass,           &kCOOPClass,
    &kQRClass,        &kDataMatrixClass,  &kPDF417Class,       &kMaxiClass,          &kRSSClass,
    &kCompositeClass, &kPostalClass,      &kBCRClass,          &kLedClass,           &kVibrationClass,
    &kBuzzerClass,    &kInputStringClass, &kInputDecimalClass, &kInputDateClass,     &kInputByListClass,
    &kScreenClass,    &kFileClass,        &kFile2Class,        &kFileSystemClass,    &kLogRecordClass,
    &kSearchClass,    &kSearch2Class,     &kMasterClass,       &kPrinterClass,       &kUtilityClass,
    &kHandyClass,     &kComm1Class,       &kComm2Class,        &kCommRFClass,        &kCommClass,
    &kSocketClass,    &kFTPClass,         &kRemoteAccessClass, &kRemoteDBClass,      &kRemoteFileClass,
    &kRemoteUDClass,  &kIMEClass,         &kLCDClass,          &kKeyClass,           &kNetworkClass,
    &kWLANClass,      &kBluetoothClass,   &kPPPClass,          &kEventClass,         &kDialogClass,
    &kDrawingClass,   &kZGNClass,         &kSQLiteClass,       &kSQLiteCommandClass, &kOCRClass,
    &kListTableClass, &kBiComClass,
};
const ClassBinding* const kInstanceClasses[kInstanceClassSlots] = {
    &kTagTestClass,  &kFileStreamClass,  &kTimerClass,    &kSerialClass,  &kWindowClass,  &kCanvasClass,
    &kGroupBoxClass, &kTextFieldClass,   &kTextBoxClass,  &kLabelClass,   &kListBoxClass, &kComboBoxClass,
    &kButtonClass,   &kRadioButtonClass, &kCheckBoxClass, &kGridBoxClass, &kUserObjClass,
};

} // namespace

const ClassTable& TerminalClassTable() {
    static const ClassTable table = {kStaticClasses, kInstanceClasses};
    return table;
}
