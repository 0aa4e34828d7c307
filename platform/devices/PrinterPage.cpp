// What the emulated printer borrows from the terminal to show a page: the font it prints text in and
// the PNG writer of the codec module.
#include "codecs/Codecs.h"
#include "display/Display.h"
#include "emulator.h"

namespace zivov {

bool WriteDotsPng(const std::filesystem::path& file, const std::vector<uint8_t>& dots, int width, int height,
                  std::string* error) {
    if (width <= 0 || height <= 0 || dots.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        *error = file.string() + ": the page has no dots to write";
        return false;
    }
    std::vector<uint8_t> rgb(dots.size() * 3);
    for (size_t i = 0; i < dots.size(); ++i) {
        uint8_t level = dots[i] ? 0 : 255; // paper white, print black
        rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = level;
    }
    std::string problem;
    if (const detail::CodecCalls* codecs = detail::Codecs(&problem))
        return codecs->writeRgbPng(file, rgb, width, height, error);
    *error = file.string() + ": cannot write the page: " + problem;
    return false;
}

bool FontCharacterDots(unsigned code, int* width, int* height, std::vector<uint8_t>* dots) {
    const detail::Glyph* g = detail::FindGlyph(16, code);
    if (!g) return false;
    int cell = code > 0xFF ? 16 : 8;
    *width = cell;
    *height = 16;
    dots->assign(static_cast<size_t>(cell) * 16, 0);
    for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x) {
            int px = g->left + x, py = g->top + y;
            if (px < 0 || px >= cell || py < 0 || py >= 16) continue;
            if (g->bits[static_cast<size_t>(y) * g->width + x]) (*dots)[static_cast<size_t>(py) * cell + px] = 1;
        }
    return true;
}

} // namespace zivov
