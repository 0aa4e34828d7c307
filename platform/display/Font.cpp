// The display's bitmap fonts: the Shinonome fonts of the host (X11 PCF files), read once at first use.
// They were made for Japanese screens of exactly this kind: JIS X 0208 (the double-byte half of code
// page 932) and JIS X 0201 (ASCII and half-width katakana) at 12 and 16 dots, hand-drawn at those
// sizes. The terminal's 24- and 32-pixel sizes are the 12- and 16-dot fonts drawn twice as large, as
// the terminal's own "12" and "16" fonts are; 48 pixels is the 16-dot font three times.
#include "display/Display.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <zlib.h>

namespace zivov::detail {

namespace {

#ifndef ZIVOV_FONT_DIR
#define ZIVOV_FONT_DIR "/usr/share/fonts/X11/misc"
#endif

// Where a glyph's bitmap lies in the font file's bitmap table and how it is laid out.
struct BitmapLayout {
    size_t bitsAt = 0, bitsSize = 0; // the bitmap table inside the file's data
    int pad = 1, unit = 1;
    bool msbBits = false, msbBytes = false;

    // The index in the table of byte `byte` of a glyph's rows: inside a scan unit whose byte order
    // differs from the bit order the unit's bytes are swapped.
    size_t Index(size_t byte) const {
        if (msbBytes != msbBits && unit > 1) {
            size_t inUnit = byte % unit;
            byte = byte - inUnit + (unit - 1 - inUnit);
        }
        return byte;
    }
};

// One PCF font: its glyphs by encoding index. The file is checked whole when it is read, and each
// glyph's pixels are unpacked the first time it is drawn: a screen shows a few dozen characters of a
// font that holds thousands.
struct PcfFont {
    int ascent = 0;
    int minByte2 = 0, maxByte2 = -1, minByte1 = 0, maxByte1 = -1;
    std::vector<int> indexOf; // per code, -1: none
    std::vector<Glyph> glyphs;   // boxes always, pixels once unpacked
    std::vector<uint32_t> offsets; // per glyph: its rows in the bitmap table
    std::vector<bool> unpacked;
    std::vector<uint8_t> data; // the file, decompressed
    BitmapLayout layout;
    bool loaded = false;

    const Glyph* Find(unsigned code) {
        int b1 = static_cast<int>(code >> 8), b2 = static_cast<int>(code & 0xFF);
        if (b1 < minByte1 || b1 > maxByte1 || b2 < minByte2 || b2 > maxByte2) return nullptr;
        size_t at = static_cast<size_t>(b1 - minByte1) * (maxByte2 - minByte2 + 1) + (b2 - minByte2);
        if (at >= indexOf.size() || indexOf[at] < 0) return nullptr;
        size_t g = static_cast<size_t>(indexOf[at]);
        if (!unpacked[g]) Unpack(g);
        return &glyphs[g];
    }

  private:
    // Every byte read here was checked against the table when the font was read.
    void Unpack(size_t g) {
        Glyph& glyph = glyphs[g];
        size_t rowBytes = RowBytes(glyph.width, layout.pad);
        glyph.bits.assign(static_cast<size_t>(glyph.width) * glyph.height, 0);
        for (int y = 0; y < glyph.height; ++y) {
            for (int x = 0; x < glyph.width; ++x) {
                uint8_t b = data[layout.bitsAt + layout.Index(offsets[g] + y * rowBytes + x / 8)];
                int bit = layout.msbBits ? 7 - x % 8 : x % 8;
                glyph.bits[static_cast<size_t>(y) * glyph.width + x] = (b >> bit) & 1;
            }
        }
        unpacked[g] = true;
    }

  public:
    static size_t RowBytes(int width, int pad) {
        return static_cast<size_t>((width + 7) / 8 + pad - 1) / pad * pad;
    }
};

std::vector<uint8_t> ReadGzip(const std::string& path) {
    std::vector<uint8_t> data;
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) return data;
    uint8_t chunk[65536];
    for (;;) {
        int n = gzread(in, chunk, sizeof chunk);
        if (n <= 0) break;
        data.insert(data.end(), chunk, chunk + n);
        if (data.size() > (64u << 20)) { // no font of ours is this large: not a font
            data.clear();
            break;
        }
    }
    gzclose(in);
    return data;
}

// Reads the PCF tables with bounds checks throughout: a damaged font file leaves the font unloaded.
class PcfReader {
  public:
    explicit PcfReader(const std::vector<uint8_t>& data) : d_(data) {}
    bool ok = true;
    size_t pos = 0;
    bool msb = false;

    uint32_t U32() {
        if (pos + 4 > d_.size()) return Bad();
        const uint8_t* p = &d_[pos];
        pos += 4;
        return msb ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                   : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    }
    int U16() {
        if (pos + 2 > d_.size()) return static_cast<int>(Bad());
        const uint8_t* p = &d_[pos];
        pos += 2;
        return msb ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
    }
    int S16() { return static_cast<int16_t>(U16()); }
    int U8() {
        if (pos + 1 > d_.size()) return static_cast<int>(Bad());
        return d_[pos++];
    }
    // Reads the table's format word (always little-endian) and takes its byte order.
    uint32_t Format(size_t offset) {
        pos = offset;
        msb = false;
        uint32_t format = U32();
        msb = (format & 4) != 0;
        return format;
    }
    const std::vector<uint8_t>& data() const { return d_; }

  private:
    uint32_t Bad() {
        ok = false;
        pos = d_.size();
        return 0;
    }
    const std::vector<uint8_t>& d_;
};

struct Metric {
    int lsb = 0, rsb = 0, ascent = 0, descent = 0;
};

bool LoadPcf(const std::string& path, PcfFont& font) {
    std::vector<uint8_t> data = ReadGzip(path);
    if (data.size() < 8 || std::memcmp(data.data(), "\1fcp", 4) != 0) return false;
    PcfReader r(data);
    r.pos = 4;
    uint32_t count = r.U32();
    if (count > 64) return false;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> tables; // type -> offset, size
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        uint32_t type = r.U32();
        r.U32(); // format, repeated in the table itself
        uint32_t size = r.U32();
        uint32_t offset = r.U32();
        if (offset >= data.size()) return false;
        // Some fonts round the last table's size up past the end of the file.
        tables[type] = {offset, std::min<uint32_t>(size, static_cast<uint32_t>(data.size() - offset))};
    }
    constexpr uint32_t kAccelerators = 1 << 1, kMetrics = 1 << 2, kBitmaps = 1 << 3, kEncodings = 1 << 5,
                       kBdfAccelerators = 1 << 8;
    if (!r.ok || !tables.count(kMetrics) || !tables.count(kBitmaps) || !tables.count(kEncodings))
        return false;

    uint32_t accel = tables.count(kBdfAccelerators) ? kBdfAccelerators : kAccelerators;
    if (tables.count(accel)) {
        r.Format(tables[accel].first);
        r.pos += 8; // flags and padding
        font.ascent = static_cast<int>(r.U32());
    }

    std::vector<Metric> metrics;
    uint32_t format = r.Format(tables[kMetrics].first);
    if (format & 0x100) {
        int n = r.U16();
        for (int i = 0; i < n && r.ok; ++i) {
            Metric m;
            m.lsb = r.U8() - 0x80;
            m.rsb = r.U8() - 0x80;
            r.U8(); // width
            m.ascent = r.U8() - 0x80;
            m.descent = r.U8() - 0x80;
            metrics.push_back(m);
        }
    } else {
        uint32_t n = r.U32();
        for (uint32_t i = 0; i < n && r.ok && i < 100000; ++i) {
            Metric m;
            m.lsb = r.S16();
            m.rsb = r.S16();
            r.S16();
            m.ascent = r.S16();
            m.descent = r.S16();
            r.U16();
            metrics.push_back(m);
        }
    }

    format = r.Format(tables[kBitmaps].first);
    uint32_t glyphCount = r.U32();
    if (!r.ok || glyphCount != metrics.size()) return false;
    std::vector<uint32_t> offsets(glyphCount);
    for (uint32_t& o : offsets)
        o = r.U32();
    uint32_t sizes[4];
    for (uint32_t& s : sizes)
        s = r.U32();
    size_t bitsAt = r.pos;
    size_t bitsSize = sizes[format & 3];
    if (!r.ok || bitsAt > data.size() || bitsSize > data.size() - bitsAt) return false;
    BitmapLayout& layout = font.layout;
    layout.bitsAt = bitsAt;
    layout.bitsSize = bitsSize;
    layout.pad = 1 << (format & 3);
    layout.msbBits = (format & 8) != 0;
    layout.msbBytes = (format & 4) != 0;
    layout.unit = 1 << ((format >> 4) & 3);
    font.glyphs.resize(glyphCount);
    for (uint32_t g = 0; g < glyphCount; ++g) {
        const Metric& m = metrics[g];
        Glyph& glyph = font.glyphs[g];
        int width = m.rsb - m.lsb, height = m.ascent + m.descent;
        if (width < 0 || height < 0 || width > 64 || height > 64) return false;
        glyph.width = width;
        glyph.height = height;
        glyph.left = m.lsb;
        glyph.top = font.ascent - m.ascent;
        // Every byte the glyph's pixels will be read from lies inside the table.
        size_t rowBytes = PcfFont::RowBytes(width, layout.pad);
        for (int y = 0; y < height; ++y)
            for (int k = 0; k < (width + 7) / 8; ++k)
                if (layout.Index(offsets[g] + y * rowBytes + k) >= bitsSize) return false;
    }
    font.offsets = std::move(offsets);
    font.unpacked.assign(glyphCount, false);

    r.Format(tables[kEncodings].first);
    font.minByte2 = r.S16();
    font.maxByte2 = r.S16();
    font.minByte1 = r.S16();
    font.maxByte1 = r.S16();
    r.S16(); // default character
    if (!r.ok || font.maxByte2 < font.minByte2 || font.maxByte1 < font.minByte1 || font.maxByte2 > 255 ||
        font.maxByte1 > 255 || font.minByte1 < 0 || font.minByte2 < 0)
        return false;
    size_t codes =
        static_cast<size_t>(font.maxByte2 - font.minByte2 + 1) * (font.maxByte1 - font.minByte1 + 1);
    font.indexOf.assign(codes, -1);
    for (size_t i = 0; i < codes && r.ok; ++i) {
        int index = r.U16();
        if (index != 0xFFFF && static_cast<uint32_t>(index) < glyphCount) font.indexOf[i] = index;
    }
    font.loaded = r.ok;
    if (font.loaded) font.data = std::move(data);
    return font.loaded;
}

const std::string& FontDir() {
    static const std::string dir = [] {
        const char* env = std::getenv("VOZUR_FONT_DIR");
        return std::string(env && *env ? env : ZIVOV_FONT_DIR);
    }();
    return dir;
}

// One font file, read the first time a character it draws is needed: a program that shows only ASCII
// at one size never inflates the two large kanji files, which cost more than everything else a short
// run does.
struct LazyFont {
    const char* file;
    PcfFont font;
    bool tried = false;

    PcfFont& Get() {
        if (!tried) {
            tried = true;
            LoadPcf(FontDir() + "/" + file, font);
        }
        return font;
    }
};

struct FontSet {
    LazyFont single; // JIS X 0201: ASCII and half-width katakana
    LazyFont kanji;  // JIS X 0208
};

FontSet& Fonts(int base) {
    static std::array<FontSet, 2> sets{{{{"shnm6x12r.pcf.gz"}, {"shnmk12.pcf.gz"}},
                                        {{"shnm8x16r.pcf.gz"}, {"shnmk16.pcf.gz"}}}};
    return sets[base == 12 ? 0 : 1];
}

// Shift_JIS to JIS X 0208 row and cell (0x21 to 0x7E each).
unsigned SjisToJis(unsigned code) {
    unsigned s1 = code >> 8, s2 = code & 0xFF;
    if (s1 >= 0xE0) s1 -= 0x40;
    unsigned j1 = (s1 - 0x81) * 2 + 0x21;
    unsigned j2;
    if (s2 >= 0x9F) {
        ++j1;
        j2 = s2 - 0x9F + 0x21;
    } else {
        j2 = s2 - 0x40 + 0x21 - (s2 >= 0x80 ? 1 : 0);
    }
    return j1 << 8 | j2;
}

} // namespace

bool FontsAvailable() {
    return Fonts(16).kanji.Get().loaded && Fonts(16).single.Get().loaded && Fonts(12).kanji.Get().loaded &&
           Fonts(12).single.Get().loaded;
}

const Glyph* FindGlyph(int base, unsigned code) {
    FontSet& set = Fonts(base);
    if (code < 0x100) return set.single.Get().Find(code);
    unsigned lead = code >> 8;
    if (lead < 0x81 || lead > 0xEF || (lead > 0x9F && lead < 0xE0))
        return nullptr; // user-defined and extensions
    return set.kanji.Get().Find(SjisToJis(code));
}

} // namespace zivov::detail
