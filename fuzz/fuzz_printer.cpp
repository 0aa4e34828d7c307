// The emulated printer of one family (PRINTER_FAMILY: A, B or C, one target each) reading whatever a
// terminal sends: the exchange's decoder, fed in pieces of the sizes the input chooses, with time
// passing between them, and the page drawn from every job it kept.
#include "PrinterPeer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    printer_peer::Options options;
    options.family = printer_peer::Family::PRINTER_FAMILY;
    if (size > 0) options.fault = static_cast<printer_peer::Fault>(data[0] % 5);
    printer_peer::Printer printer(options);
    int64_t now = 0;
    size_t at = size > 0 ? 1 : 0;
    while (at < size) {
        size_t piece = 1 + data[at] % 64;
        ++at;
        size_t n = piece < size - at ? piece : size - at;
        printer.Feed(std::string_view(reinterpret_cast<const char*>(data + at), n), now);
        at += n;
        now += (piece & 7) * 100;
        printer.Tick(now);
    }
    printer.EndOfConnection();
    for (const printer_peer::Job& job : printer.Jobs())
        printer_peer::Render(job.commands);
    return 0;
}
