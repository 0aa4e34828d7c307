// The reader's result path on arbitrary input: reader settings (enable mask, lengths and flags of one
// symbology, header, terminator, replacement), a scanned code of any bytes, then every result slot
// fetched into the BCR state, and the data split into fields and checked as number texts.
#include "barcode/BCR.h"
#include "platform/emulator.h"
#include "zivov.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kTypes[] = {"JAN",        "CODE39", "EAN128",    "CODE128", "ITF",    "NW7",
                              "CODE93",     "2of5",   "COOP",      "RSS",     "QR",     "PDF417",
                              "DataMatrix", "Maxi",   "Composite", "OCR",     "nothing"};
constexpr size_t kHeaderBytes = 40;

std::vector<uint8_t> Bytes(const uint8_t* data, size_t from, size_t count) {
    return std::vector<uint8_t>(data + from, data + from + count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) return 0;
    zivov::Reset();
    ResetReaderObjects();
    const char* type = kTypes[data[0] % std::size(kTypes)];
    zivov::SetReaderProperty(0x0C00, Bytes(data, 1, 2));
    zivov::SetReaderProperty(0x4701, {data[3], 0});
    zivov::SetReaderProperty(0x4702, Bytes(data, 4, 12));
    zivov::SetReaderProperty(0x4703, Bytes(data, 16, 12));
    uint8_t replace[2] = {data[28], data[29]};
    (void)qxSetBcrProperty(0x4704, replace);
    int code = zivov::ReaderCodeType(type);
    static const int kProperty[] = {0,      0x1000, 0x1100, 0x1300, 0x1200, 0x1500, 0x1400, 0x1600,
                                    0x1700, 0x1800, 0x2400, 0x2000, 0x2100, 0x2200, 0x2300};
    if (code >= 1 && code <= 14) zivov::SetReaderProperty(kProperty[code], Bytes(data, 30, 8));
    char separator = static_cast<char>(data[38]);
    int maximum = 1 + data[39] % 64;
    std::string scanned(reinterpret_cast<const char*>(data) + kHeaderBytes, size - kHeaderBytes);
    if (scanned.size() > 9000) scanned.resize(9000);

    (void)qxBcrTrigger(1);
    (void)zivov::Scan(type, scanned);
    (void)zivov::Scan(type, scanned); // a second result, so slot 1 holds one too
    for (int index = -1; index <= 16; ++index)
        (void)BcrFetchResult(index);

    std::string text = scanned.c_str(); // as a script text: up to its first NUL
    char out[3] = {};
    (void)qxBcrCheckDigit(text.c_str(), code, data[0] & 1, out);
    std::vector<char> field(maximum + 1);
    for (const char* p = text.c_str();;) {
        int n = SplitField(p, separator, field.data(), maximum);
        if (n <= 0) break;
        (void)NumberTextValid(field.data(), (data[3] & 0x80) != 0);
        p += n;
        if (static_cast<size_t>(p - text.c_str()) > text.size()) __builtin_trap(); // read past the end
    }
    (void)qxBcrTrigger(0);
    return 0;
}
