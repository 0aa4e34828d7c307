// The symbology option classes (JAN, CODE39 ... Composite), one family over the reader's settings.
// Postal (static index 16) has a member name but is not a class of the terminal: every access to it
// answers -1.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kJanProperties[] = {
    Property(0, "prefix"),      Property(1, "addOn"),        Property(2, "addNS"),
    Property(3, "enable"),      Property(4, "addOnOnly"),    Property(5, "gtin"),
    Property(6, "maxAddOnGap"), Property(7, "minAddOnGap"),  Property(8, "enableUPCE"),
    Property(9, "enableJAN8"),  Property(10, "enableJAN13"), Property(11, "useCD"),
    Property(12, "marginMode"),
};
// Symbology option classes: each has only `Initialize`.
constexpr Member kInitializeOnly[] = {
    Method(0, "Initialize", 0),
};
constexpr Member kCode39Properties[] = {
    Property(0, "useCD"), Property(1, "includeCD"), Property(2, "includeStartChar"), Property(3, "min"),
    Property(4, "max"),   Property(5, "enable"),    Property(6, "marginMode"),
};
constexpr Member kEan128Properties[] = {
    Property(0, "useCD"), Property(1, "includeCD"), Property(2, "separator"),  Property(3, "min"),
    Property(4, "max"),   Property(5, "enable"),    Property(6, "marginMode"),
};
// CODE128, ITF and CODE93 share one layout.
constexpr Member kCode128Properties[] = {
    Property(0, "useCD"), Property(1, "includeCD"), Property(2, "min"),
    Property(3, "max"),   Property(4, "enable"),    Property(5, "marginMode"),
};
constexpr Member kNw7Properties[] = {
    Property(0, "typeofCD"), Property(1, "includeCD"), Property(2, "includeStartChar"), Property(3, "min"),
    Property(4, "max"),      Property(5, "enable"),    Property(6, "marginMode"),
};
// TOF, COOP and Maxi.
constexpr Member kLengthOnlyProperties[] = {
    Property(0, "min"),
    Property(1, "max"),
    Property(2, "enable"),
};
constexpr Member kQrProperties[] = {
    Property(0, "min"),    Property(1, "max"),          Property(2, "enableMicro"),
    Property(3, "enable"), Property(4, "scanDataSize"),
};
constexpr Member kDataMatrixProperties[] = {
    Property(0, "min"),    Property(1, "max"),          Property(2, "symbolType"),
    Property(3, "enable"), Property(4, "scanDataSize"),
};
constexpr Member kPdf417Properties[] = {
    Property(0, "min"),
    Property(1, "max"),
    Property(2, "enableMicro"),
    Property(3, "enable"),
};
constexpr Member kRssProperties[] = {
    Property(0, "min"),    Property(1, "max"),        Property(2, "symbolType"),
    Property(3, "enable"), Property(4, "marginMode"),
};
constexpr Member kCompositeProperties[] = {
    Property(0, "separator"),   Property(1, "prohibitJAN"), Property(2, "prohibitEAN128"),
    Property(3, "prohibitRSS"), Property(4, "enable"),
};
// Postal (static 16) has a property table but no registry row.
constexpr Member kPostalProperties[] = {
    Property(0, "enable"),
};

} // namespace

extern const ClassBinding kJANClass = {ClassKind::Static, 1, 101, 1000, 13, 1, "JAN", true, kJanProperties,
                                       kInitializeOnly};
extern const ClassBinding kCODE39Class = {
    ClassKind::Static, 2, 102, 1100, 7, 1, "CODE39", true, kCode39Properties, kInitializeOnly};
extern const ClassBinding kEAN128Class = {
    ClassKind::Static, 3, 103, 1200, 7, 1, "EAN128", true, kEan128Properties, kInitializeOnly};
extern const ClassBinding kCODE128Class = {
    ClassKind::Static, 4, 104, 1300, 6, 1, "CODE128", true, kCode128Properties, kInitializeOnly};
extern const ClassBinding kITFClass = {ClassKind::Static, 5, 105, 1400, 6, 1, "ITF", true, kCode128Properties,
                                       kInitializeOnly};
extern const ClassBinding kNW7Class = {ClassKind::Static, 6, 106, 1500, 7, 1, "NW7", true, kNw7Properties,
                                       kInitializeOnly};
extern const ClassBinding kCODE93Class = {
    ClassKind::Static, 7, 107, 1600, 6, 1, "CODE93", true, kCode128Properties, kInitializeOnly};
extern const ClassBinding kTOFClass = {
    ClassKind::Static, 8, 108, 1700, 3, 1, "TOF", true, kLengthOnlyProperties, kInitializeOnly};
extern const ClassBinding kCOOPClass = {
    ClassKind::Static, 9, 109, 1700, 3, 1, "COOP", true, kLengthOnlyProperties, kInitializeOnly};
extern const ClassBinding kQRClass = {ClassKind::Static, 10, 110, 1800, 5, 1, "QR", true, kQrProperties,
                                      kInitializeOnly};
extern const ClassBinding kDataMatrixClass = {
    ClassKind::Static, 11, 111, 1900, 5, 1, "DataMatrix", true, kDataMatrixProperties, kInitializeOnly};
extern const ClassBinding kPDF417Class = {
    ClassKind::Static, 12, 112, 2000, 4, 1, "PDF417", true, kPdf417Properties, kInitializeOnly};
extern const ClassBinding kMaxiClass = {
    ClassKind::Static, 13, 113, 2100, 3, 1, "Maxi", true, kLengthOnlyProperties, kInitializeOnly};
extern const ClassBinding kRSSClass = {ClassKind::Static, 14, 114, 2200, 5, 1, "RSS", true, kRssProperties,
                                       kInitializeOnly};
extern const ClassBinding kCompositeClass = {
    ClassKind::Static, 15, 115, 2300, 5, 1, "Composite", true, kCompositeProperties, kInitializeOnly};
extern const ClassBinding kPostalClass = {ClassKind::Static, 16, 0, kNoErrorBase, 1, 0, "Postal", false,
                                          kPostalProperties, {}};
