/*
 * Turns a result code and the category of the call that produced it into a symbolic name for error
 * reports. kCategories maps each category number to one name table and to a printf form for codes
 * that have no row. FormatErrorName picks the table by category, scans it for the first row with
 * the same code and writes that row's name, or else the fallback form, into the caller's buffer.
 * The code itself is always returned unchanged, so callers can format and pass the value on in one
 * expression.
 */
#include "runtime/ErrorReport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// One code-to-name pair; the same code can mean different things in different tables, so a row
// only has meaning inside its category.
struct NameRow {
    int32_t code;
    // An empty name marks a code that is known but gets no text, usually success (0).
    const char* name;
};

// File families (categories 1 to 3).
constexpr NameRow kFileNames[] = {
    {-101, "ERR_ARG_RANGE"},         {-102, "ERR_ARG_RANGE"},       {-103, "ERR_ARG_RANGE"},
    {-104, "ERR_ARG_RANGE"},         {-105, "ERR_ARG_RANGE"},       {-106, "ERR_ARG_RANGE"},
    {-6, "ERR_FILE_DRIVENAME"},      {-7, "ERR_FILE_FILENAME"},     {-8, "ERR_FILE_NONAME"},
    {-9, "ERR_FILE_MODE"},           {-10, "ERR_FILE_NOT_EXIST"},   {-11, "ERR_FILE_ALREADY_EXIST"},
    {-12, "ERR_FILE_ALREADY_OPEN"},  {-13, "ERR_FILE_NOT_OPEN"},    {-14, "ERR_FILE_FORMAT"},
    {-15, "ERR_FILE_ENTRY_OVER"},    {-16, "ERR_FILE_NOSPACE"},     {-17, "ERR_FILE_MAXOPEN"},
    {-18, "ERR_FILE_SIZE"},          {-22, "ERR_FILE_NOT_FOUND"},   {-25, "ERR_FILE_SUM"},
    {-23, "ERR_FILE_ADDRESS"},       {-29, "ERR_SRCH_NOT_FOUND"},   {-50, "ERR_FILE_NOT_FOUND"},
    {-51, "ERR_FILE_ALREADY_OPEN"},  {-52, "ERR_FILE_NOT_OPEN"},    {-53, "ERR_FILE_MAXOPEN"},
    {-62, "ERR_FILE_DIRECTORYNAME"}, {-63, "ERR_FILE_DRIVEACCESS"},
};

// Communication transfers and ports (category 4).
constexpr NameRow kCommNames[] = {
    {0, ""},
    {-306, "OTHER"},
    {-307, "CONVERT_FAILED"},
    {-308, "INCOMPLETE"},
    {-309, "FILENOTFOUND"},
    {-310, "BIGDATA"},
    {-311, "NETDOWN"},
    {-312, "TIMEOUT"},
    {-313, "CANCELED"},
    {-314, "REFUSED"},
    {-315, "NOTFOUND"},
    {-317, "NOTCONNECT"},
    {-318, "INUSE"},
    {-319, "NOTINITIALIZED"},
    {-320, "INVALID"},
    {-101, "ERR_ARG_RANGE_1"},
    {-102, "ERR_ARG_RANGE_2"},
    {-103, "ERR_ARG_RANGE_3"},
    {-104, "ERR_ARG_RANGE_4"},
    {-105, "ERR_ARG_RANGE_5"},
    {-106, "ERR_ARG_RANGE_6"},
    {-6, "ERR_FILE_DRIVENAME"},
    {-7, "ERR_FILE_FILENAME"},
    {-8, "ERR_FILE_NONAME"},
    {-9, "ERR_FILE_MODE"},
    {-10, "ERR_FILE_NOT_EXIST"},
    {-11, "ERR_FILE_ALREADY_EXIST"},
    {-12, "ERR_FILE_ALREADY_OPEN"},
    {-13, "ERR_FILE_NOT_OPEN"},
};

// Radio settings, sending and receiving (categories 5 to 7).
constexpr NameRow kRadioSetNames[] = {
    {0, ""}, {-1, "RF_ERR"}, {-2, "PARAM_ERR"}, {-3, "SET_ERR"}, {-6, "OUTRANGE"},
};
// Positive codes 1 and 5 are named here; the sending calls evidently report some failures as
// positive values.
constexpr NameRow kRadioSendNames[] = {
    {-5, "NOT_SND"},  {-4, "CONTINUE"},  {0, ""},      {1, "SND_NG"},          {-1, "RF_ERR"},
    {-6, "OUTRANGE"}, {-2, "PARAM_ERR"}, {5, "TMOUT"}, {-500, "ERR_FILESIZE"},
};
// Here 0 has a name ("RCV_WAIT") and 1 is the silent code, the reverse of most tables.
constexpr NameRow kRadioReceiveNames[] = {
    {0, "RCV_WAIT"},
    {1, ""},
    {-2, "PARAM_ERR"},
    {-1, "RF_ERR"},
};

// Host requests (category 8).
constexpr NameRow kHostRequestNames[] = {
    {0, ""},
    {-2012, "ERR_RFSET"},
    {-2013, "ERR_OPEN"},
    {-2014, "ERR_ALREADY_OPEN"},
    {-2015, "ERR_LOGINIT"},
    {-2016, "ERR_COM"},
    {-2017, "ERR_REQUEST"},
    {-2018, "ERR_RESPONSE"},
    {-2019, "ERR_TIMEOUT"},
    {-2020, "ERR_FILE_PUT"},
    {-2021, "ERR_FILE_GET"},
    {-2022, "ERR_FILENAME"},
    {-2023, "ERR_UPDATE"},
    {-2024, "ERR_RF_API_PARAM_NG"},
    {-2025, "ERR_RF_API_RF_OPEN_NG"},
    {-2026, "ERR_RF_API_OUTRANGE"},
    {-2027, "ERR_RF_API_OTHER_ERR"},
    {-2028, "ERR_RF_API_SND_NG"},
    {-2032, "ERR_FILE_DRIVENAME"},
    {-2033, "ERR_FILE_NONAME"},
    {-2034, "ERR_FILE_PUT_NGMODE"},
    {-2035, "ERR_FILE_NOT_EXIST"},
    {-2036, "ERR_FILE_BIG"},
    {-2101, "ERR_RANGE_1"},
    {-2102, "ERR_RANGE_2"},
    {-2103, "ERR_RANGE_3"},
    {-2104, "ERR_RANGE_4"},
    {-2105, "ERR_RANGE_5"},
    {-2255, "ERR_OTHER_ERR"},
};

// Sockets (category 9).
constexpr NameRow kSocketNames[] = {
    {10022, "SOCK_EINVAL"},   {10035, "SOCK_EWOULDBLOCK"}, {10038, "SOCK_ENOTSOCK"},
    {10050, "SOCK_ENETDOWN"}, {10057, "SOCK_ENOTCONN"},    {-1, "SOCK_INADDR_NONE"},
};

// Wireless LAN, network links, Bluetooth (categories 10 to 12).
constexpr NameRow kWlanNames[] = {
    {0, ""},          {-101, "PARAM_ERR"},      {-102, "PARAM_ERR"},     {-103, "PARAM_ERR"},
    {-1, "WLAN_ERR"}, {-2, "WLAN_ALREADYOPEN"}, {-3, "WLAN_WOULDBLOCK"}, {-4, "WLAN_TIMEOUT"},
};
// Two codes share "TMOUT": 5 and -4 both print the same name.
constexpr NameRow kNetworkNames[] = {
    {0, ""},
    {-101, "PARAM_ERR"},
    {-102, "PARAM_ERR"},
    {-103, "PARAM_ERR"},
    {-1, "NETWORK_ERR"},
    {5, "TMOUT"},
    {-4, "TMOUT"},
    {-2, "NETWORK_ALREADYOPEN"},
    {-3, "NETWORK_WOULDBLOCK"},
    {-5, "NETWORK_ALREADYCLOSE"},
};
// No row for the parameter range codes, so -101 in category 12 leaves the text empty, unlike
// category 10.
constexpr NameRow kBluetoothNames[] = {
    {0, ""},
    {-1, "BLUETOOTH_ERR"},
    {-2, "BLUETOOTH_ALREADYOPEN"},
    {-3, "BLUETOOTH_WOULDBLOCK"},
    {-4, "BLUETOOTH_TIMEOUT"},
};

// File-transfer results (category 14).
constexpr NameRow kTransferNames[] = {
    {0, ""},
    {-309, "ERR_COMM_FILENOTFOUND"},
    {-313, "ERR_COMM_CANCELED"},
    {-312, "ERR_COMM_TIMEOUT"},
    {-308, "ERR_COMM_INCOMPLETE"},
    {-311, "ERR_COMM_NETDOWN"},
    {-314, "ERR_COMM_REFUSED"},
    {-60, "ERR_OUTSIDE_OF_SUPPORT"},
    {-101, "ERR_ARG_RANGE_1"},
    {-102, "ERR_ARG_RANGE_2"},
    {-103, "ERR_ARG_RANGE_3"},
};

// The two-way serial link (category 15).
constexpr NameRow kBiComNames[] = {
    {0, ""},
    {-101, "PARAM_ERR"},
    {-102, "PARAM_ERR"},
    {-103, "PARAM_ERR"},
    {-1, "BICOM_NG"},
    {-2, "BICOM_ALREADYOPEN"},
    {-3, "BICOM_NOTOPEN"},
    {-4, "BICOM_TIMEOUT"},
    {-5, "BICOM_REFUSED"},
    {-6, "BICOM_ALREADYCLOSE"},
    {-7, "BICOM_CANCELED"},
};

// A table and its fallback; categories 1 to 3 share one, so the file families differ only in their
// index.
struct Category {
    const NameRow* rows;
    // Row count taken from the array itself, which bounds the scan in FormatErrorName.
    size_t count;
    const char* notFound; // printf form of a code without a row; null: the empty text
};

// Deducing N from the array reference keeps count equal to the table's real length when rows are
// added or removed.
template <size_t N> constexpr Category Table(const NameRow (&rows)[N], const char* notFound) {
    return {rows, N, notFound};
}

// Indexed by category; category 0 and 13 have no table.
constexpr Category kCategories[] = {
    {nullptr, 0, nullptr},
    Table(kFileNames, "ERR_FILE_OTHER(%d)"),
    Table(kFileNames, "ERR_FILE_OTHER(%d)"),
    Table(kFileNames, "ERR_FILE_OTHER(%d)"),
    Table(kCommNames, "ERR_COMM_OTHER(%d)"),
    Table(kRadioSetNames, nullptr),
    Table(kRadioSendNames, nullptr),
    Table(kRadioReceiveNames, nullptr),
    Table(kHostRequestNames, "%d"),
    Table(kSocketNames, "SOCK_ERROROTHER(%d)"),
    Table(kWlanNames, nullptr),
    Table(kNetworkNames, nullptr),
    Table(kBluetoothNames, nullptr),
    {nullptr, 0, nullptr},
    Table(kTransferNames, "%d"),
    Table(kBiComNames, nullptr),
};

} // namespace

// out must be writable for kErrorNameBuffer bytes. For example, code -10 in category 2 gives
// "ERR_FILE_NOT_EXIST", and -99 in category 2 gives "ERR_FILE_OTHER(-99)".
int FormatErrorName(int code, char* out, int category) {
    // Cleared first so every early return leaves an empty name rather than stale text.
    out[0] = '\0';
    // Negative or too-large categories fall through with an empty name instead of indexing past
    // kCategories.
    if (category < 0 || category >= static_cast<int>(std::size(kCategories))) return code;
    // The file families name failures only.
    if (category <= 3 && code >= 0) return code;
    // Categories 0 and 13 hold a null table and return below with empty text.
    const Category& table = kCategories[category];
    if (table.rows == nullptr) return code;
    // A linear scan; with duplicate codes the first row wins.
    for (size_t i = 0; i < table.count; ++i) {
        if (table.rows[i].code != code) continue;
        // The name goes through "%s" so a '%' in it would print literally; snprintf truncates at
        // kErrorNameBuffer.
        std::snprintf(out, kErrorNameBuffer, "%s", table.rows[i].name);
        return code;
    }
    // The fallback form is the format string and takes the code as its one int. Category 9 has no
    // row for 0, so 0 there prints "SOCK_ERROROTHER(0)". Categories with no form (5 to 7, 10 to
    // 12, 15) leave unknown codes with empty text.
    if (table.notFound != nullptr) std::snprintf(out, kErrorNameBuffer, table.notFound, code);
    return code;
}
