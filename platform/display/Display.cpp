// The terminal's display: a 320 x 240 RGB framebuffer. Every drawing call is clipped to the screen.
// Besides the pixels the display keeps, for every character it drew, where it stands and which
// character it is, so that the text on the screen can be read back exactly (and drawing over a
// character forgets it). With the deferred update mode drawing collects on a working surface and is
// shown when the mode is set back to immediate. The status line and the cursor lie over the picture
// and are drawn when the screen is looked at, so the status clock always shows the terminal's time.
#include "display/Display.h"

#include "session/EmulatorState.h"
#include "storage/FileNames.h"
#include "storage/FileOps.h"
#include "text/TextConvert.h"
#include "session/TimeAndInput.h"
#include "display/Widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

namespace zivov::detail {

namespace {

constexpr int kWidth = QX_SCREEN_WIDTH;
constexpr int kHeight = QX_SCREEN_HEIGHT;
constexpr int kStatusHeight = 16;
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

// A character on the screen: its box and its code page 932 bytes.
struct TextCell {
    int x = 0, y = 0, w = 0, h = 0;
    std::string text;
};

// The pixels are made the first time something is drawn or read: until then the surface is all
// white. The terminal keeps several surfaces (the work and shown screens, what each dialog covers), and
// most sessions draw on few of them; filling them all at switch-on was a good part of the start-up.
struct Surface {
    std::vector<TextCell> cells;

    uint8_t* Pixels() {
        if (rgb.empty()) rgb.assign(QX_SCREEN_IMAGE_BYTES, 0xFF);
        return rgb.data();
    }
    std::vector<uint8_t> Image() && {
        Pixels();
        return std::move(rgb);
    }

  private:
    std::vector<uint8_t> rgb; // QX_SCREEN_IMAGE_BYTES once made, R G B per pixel, rows top down
};

struct DisplayState {
    Surface work, shown;
    int sizeCode = 1;
    int gapX = 0, gapY = 1;
    uint32_t fore = kBlack, back = kWhite, selectFore = kWhite, selectBack = kBlack;
    int update = 1;
    int status = 0;
    int arrow = 0; // direction of the scroll arrow shown, 0 none
    int guide = 0;
    int areaLeft = 0, areaWidth = kWidth, areaTop = 0;
    int axis = 0;
    int cursorMode = 0;
    QxPoint cursorAt{0, 0};
    QxSize cursorSize{0, 0};
    std::vector<Surface> covered; // what the open dialogs cover, innermost last
    // The characters of captured screens, by the image's checksum, so that a restored capture can be
    // read as text again.
    std::map<uint64_t, std::vector<TextCell>> captures;
};

// The display state, and the drawing of a dialog that has been opened but not yet drawn. A dialog is
// drawn when something next reaches the display: most boxes are answered (or acknowledged) and closed
// again before anything looks at the screen, and closing one puts back what it covered, so drawing it
// would be work nobody sees (with the font to read first, a good part of a short run). The state is
// reachable only through Get(), which first draws what is owed, so no reader or drawing call can see
// the screen without the dialog; the owed drawing reaches the state through Get() too, after it has
// been taken off, so it finds nothing owed.
class DisplayKeeper {
  public:
    DisplayState& Get() {
        // Widgets that changed are drawn before anything reaches the screen, so a dialog opened over
        // them covers them and nothing reads a picture without them. Unchanged widgets cost one test.
        if (widgetPainter_ && !painting_ && widgetPainter_.pending()) {
            painting_ = true;
            widgetPainter_.paint();
            painting_ = false;
        }
        if (owed_) {
            std::function<void()> draw = std::move(owed_);
            owed_ = nullptr;
            draw();
        }
        return state_;
    }
    // A dialog to draw later; one owed before it is drawn now, as it lies under the new one.
    void Owe(std::function<void()> draw) {
        Get();
        owed_ = std::move(draw);
    }
    // Drops the dialog owed, if there is one: answers whether there was.
    bool Drop() {
        bool owed = owed_ != nullptr;
        owed_ = nullptr;
        return owed;
    }
    void Reset() {
        owed_ = nullptr;
        state_ = DisplayState{};
    }
    void SetWidgetPainter(WidgetPainter painter) { widgetPainter_ = painter; }

  private:
    WidgetPainter widgetPainter_{};
    bool painting_ = false;
    DisplayState state_;
    std::function<void()> owed_;
};

DisplayKeeper gKeeper;

DisplayState& Display() {
    return gKeeper.Get();
}

// ---- font sizes ----

struct FontSize {
    int code;
    int pixels;
    int base;  // the bitmap font's dots
    int scale; // drawn this many times as large
};
constexpr FontSize kSizes[] = {{16, 16, 16, 1}, {24, 24, 12, 2}, {32, 32, 16, 2},
                               {1, 24, 12, 2},  {2, 32, 16, 2},  {3, 48, 16, 3}};

const FontSize* SizeOf(int code) {
    for (const FontSize& s : kSizes)
        if (s.code == code) return &s;
    return nullptr;
}
const FontSize& CurrentSize() {
    return *SizeOf(Display().sizeCode);
}
int ColumnWidth() {
    return CurrentSize().pixels / 2 + Display().gapX;
}
int LineHeight() {
    return CurrentSize().pixels + Display().gapY;
}

// Magnification of the record's font id: horizontal and vertical factors.
void Magnification(int font, int& sx, int& sy) {
    static constexpr int kFactors[8][2] = {{1, 1}, {1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    int id = font >= 1 && font <= 7 ? font : 0;
    sx = kFactors[id][0];
    sy = kFactors[id][1];
}

// ---- pixels ----

void Put(Surface& s, int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    uint8_t* p = s.Pixels() + (static_cast<size_t>(y) * kWidth + x) * 3;
    p[0] = static_cast<uint8_t>(colour >> 16);
    p[1] = static_cast<uint8_t>(colour >> 8);
    p[2] = static_cast<uint8_t>(colour);
}
void Invert(Surface& s, int x, int y) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    uint8_t* p = s.Pixels() + (static_cast<size_t>(y) * kWidth + x) * 3;
    for (int i = 0; i < 3; ++i)
        p[i] = static_cast<uint8_t>(~p[i]);
}

// A line or box colour: black, white, the foreground colour, or the inverse of what is there.
void Plot(Surface& s, int x, int y, int colour) {
    switch (colour) {
    case QX_COLOR_BLACK: Put(s, x, y, kBlack); break;
    case QX_COLOR_WHITE: Put(s, x, y, kWhite); break;
    case QX_COLOR_REVERSE: Invert(s, x, y); break;
    default: Put(s, x, y, Display().fore); break;
    }
}

struct Rect {
    int x0, y0, x1, y1; // inclusive
};
Rect Clip(Rect r) {
    return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, kWidth - 1), std::min(r.y1, kHeight - 1)};
}
bool Overlaps(const TextCell& c, const Rect& r) {
    return c.x <= r.x1 && c.x + c.w - 1 >= r.x0 && c.y <= r.y1 && c.y + c.h - 1 >= r.y0;
}
// Characters that something opaque was drawn over are gone.
void Forget(Surface& s, const Rect& r) {
    std::erase_if(s.cells, [&](const TextCell& c) { return Overlaps(c, r); });
}
void Fill(Surface& s, Rect r, uint32_t colour) {
    r = Clip(r);
    if (r.x0 > r.x1 || r.y0 > r.y1) return;
    // Row by row into the pixels: a dialog's panel is thousands of them, each checked by Put.
    const uint8_t red = static_cast<uint8_t>(colour >> 16), green = static_cast<uint8_t>(colour >> 8),
                  blue = static_cast<uint8_t>(colour);
    uint8_t* pixels = s.Pixels();
    for (int y = r.y0; y <= r.y1; ++y) {
        uint8_t* p = pixels + (static_cast<size_t>(y) * kWidth + r.x0) * 3;
        for (int x = r.x0; x <= r.x1; ++x, p += 3) {
            p[0] = red;
            p[1] = green;
            p[2] = blue;
        }
    }
}

bool ValidColour(int colour) {
    return colour >= QX_COLOR_BLACK && colour <= QX_COLOR_FOREGROUND;
}

// ---- showing ----

// What is drawn is visible at once, unless drawing is deferred: then the screen keeps showing what it
// showed when the deferral began (`shown`), and the working surface is shown again when it ends.
const Surface& ShownSurface() {
    return Display().update == 1 ? Display().work : Display().shown;
}

// Dialogs and the viewer wait for the user, so they are seen whatever the update mode.
void ShowNow() {
    if (Display().update != 1) Display().shown = Display().work;
}

// ---- text ----

struct TextStyle {
    const FontSize* size;
    int gapX, gapY;
    uint32_t fore, back;
    int sx = 1, sy = 1; // magnification (multiColumn is part of sx)
};

// One character: its cell is filled with the background, its glyph drawn in the foreground, and it is
// remembered as text. Answers the width of its cell. A character without a glyph is drawn as a box.
int DrawChar(Surface& s, int x, int y, unsigned code, const std::string& bytes, const TextStyle& st) {
    bool wide = code > 0xFF;
    int half = st.size->pixels / 2;
    int cellW = ((wide ? 2 * half : half) + st.gapX) * st.sx;
    int glyphH = st.size->pixels * st.sy;
    int cellH = glyphH + st.gapY * st.sy;
    Rect cell{x, y, x + cellW - 1, y + cellH - 1};
    Forget(s, cell);
    Fill(s, cell, st.back);
    int scaleX = st.size->scale * st.sx, scaleY = st.size->scale * st.sy;
    const Glyph* g = FindGlyph(st.size->base, code);
    // A user-defined character the program registered (qxSetGaiji). Its pattern holds the dots of one
    // character of the screen font it was made for, row by row from the high bit, rows not padded:
    // 12 x 12 dots (36 bytes and more), 16 x 16 (64), 24 x 24 (144); it is drawn as large as the
    // current font's size allows.
    Glyph user;
    const auto& users = GetState().userCharacters;
    auto it = users.find(static_cast<int>(code));
    int dots = it == users.end()          ? 0
               : it->second.size() >= 144 ? 24
               : it->second.size() >= 64  ? 16
               : it->second.size() >= 36  ? 12
                                          : 0;
    if (dots > 0) {
        user.width = user.height = dots;
        user.bits.resize(static_cast<size_t>(dots) * dots);
        for (int i = 0; i < dots * dots; ++i)
            user.bits[static_cast<size_t>(i)] =
                (static_cast<unsigned char>(it->second[i / 8]) >> (7 - i % 8)) & 1;
        scaleX = std::max(1, st.size->pixels / dots) * st.sx;
        scaleY = std::max(1, st.size->pixels / dots) * st.sy;
        g = &user;
    }
    if (g) {
        for (int gy = 0; gy < g->height; ++gy)
            for (int gx = 0; gx < g->width; ++gx)
                if (g->bits[static_cast<size_t>(gy) * g->width + gx])
                    for (int dy = 0; dy < scaleY; ++dy)
                        for (int dx = 0; dx < scaleX; ++dx)
                            Put(s, x + (g->left + gx) * scaleX + dx, y + (g->top + gy) * scaleY + dy,
                                st.fore);
    } else if (code != ' ') {
        int w = (wide ? 2 * half : half) * st.sx;
        for (int i = 1; i < w - 1; ++i) {
            Put(s, x + i, y + 1, st.fore);
            Put(s, x + i, y + glyphH - 2, st.fore);
        }
        for (int j = 1; j < glyphH - 1; ++j) {
            Put(s, x + 1, y + j, st.fore);
            Put(s, x + w - 2, y + j, st.fore);
        }
    }
    // Only what can be seen is text on the screen.
    if (x < kWidth && y < kHeight && x + cellW > 0 && y + cellH > 0)
        s.cells.push_back({x, y, cellW, cellH, bytes});
    return cellW;
}

// Draws a code page 932 text from (x, y). A line feed starts a new line at `lineStartX`. Answers the x
// after the last character.
int DrawText(Surface& s, std::string_view text, int x, int& y, int lineStartX, const TextStyle& st) {
    int lineH = (st.size->pixels + st.gapY) * st.sy;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            x = lineStartX;
            y += lineH;
            continue;
        }
        if (c == '\r') continue;
        unsigned code = c;
        std::string bytes(1, static_cast<char>(c));
        if (IsCp932LeadByte(c) && i + 1 < text.size() &&
            IsCp932TrailByte(static_cast<unsigned char>(text[i + 1]))) {
            code = c << 8 | static_cast<unsigned char>(text[i + 1]);
            bytes += text[++i];
        }
        x += DrawChar(s, x, y, code, bytes, st);
    }
    return x;
}

TextStyle StyleOf(const QxTextOut& out) {
    TextStyle st{&CurrentSize(), Display().gapX, Display().gapY, Display().fore, Display().back};
    Magnification(out.font, st.sx, st.sy);
    st.sx *= std::clamp<int>(out.multiColumn, 1, 5);
    if (out.reverse == 2) std::swap(st.fore, st.back);
    return st;
}

int16_t Clamp16(long v) {
    return static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
}

// The dialogs' own font: 16 pixels, no gaps.
TextStyle DialogStyle(bool reversed = false) {
    TextStyle st{SizeOf(16), 0, 0, kBlack, kWhite};
    if (reversed) std::swap(st.fore, st.back);
    return st;
}

// ---- bitmaps ----

constexpr int kMaxBitmapSide = 4096;
constexpr size_t kMaxBitmapFile = 64u << 20;

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 | uint32_t{d[at + 3]} << 24;
}
uint16_t Le16(const std::vector<uint8_t>& d, size_t at) {
    return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

struct Bitmap {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // packed colours, rows top down
};

// An uncompressed Windows bitmap. Every size and offset is checked against the file before it is used.
int DecodeBmp(const std::vector<uint8_t>& d, Bitmap& out) {
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return QX_ERR_BITMAP;
    uint32_t dataAt = Le32(d, 10);
    uint32_t headerSize = Le32(d, 14);
    if (headerSize < 40 || headerSize > d.size() - 14) return QX_ERR_BITMAP;
    int32_t width = static_cast<int32_t>(Le32(d, 18));
    int32_t height = static_cast<int32_t>(Le32(d, 22));
    int planes = Le16(d, 26), bits = Le16(d, 28);
    uint32_t compression = Le32(d, 30), coloursUsed = Le32(d, 46);
    bool topDown = height < 0;
    if (height == INT32_MIN) return QX_ERR_BITMAP;
    if (topDown) height = -height;
    if (planes != 1 || compression != 0 || width <= 0 || height <= 0 || width > kMaxBitmapSide ||
        height > kMaxBitmapSide)
        return QX_ERR_BITMAP;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return QX_ERR_BITMAP;
    std::vector<uint32_t> palette;
    if (bits <= 8) {
        uint32_t entries = coloursUsed ? coloursUsed : (1u << bits);
        if (entries > (1u << bits)) return QX_ERR_BITMAP;
        size_t at = 14 + headerSize;
        if (at + size_t{entries} * 4 > d.size()) return QX_ERR_BITMAP;
        for (uint32_t i = 0; i < entries; ++i)
            palette.push_back(uint32_t{d[at + i * 4 + 2]} << 16 | uint32_t{d[at + i * 4 + 1]} << 8 |
                              d[at + i * 4]);
    }
    size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    if (dataAt > d.size() || stride * height > d.size() - dataAt) return QX_ERR_BITMAP;
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<size_t>(width) * height, 0);
    for (int row = 0; row < height; ++row) {
        const uint8_t* p = &d[dataAt + stride * row];
        int y = topDown ? row : height - 1 - row;
        for (int x = 0; x < width; ++x) {
            uint32_t colour = 0;
            if (bits >= 24) {
                const uint8_t* px = p + static_cast<size_t>(x) * (bits / 8);
                colour = uint32_t{px[2]} << 16 | uint32_t{px[1]} << 8 | px[0];
            } else {
                size_t bitAt = static_cast<size_t>(x) * bits;
                unsigned index = (p[bitAt / 8] >> (8 - bits - bitAt % 8)) & ((1u << bits) - 1);
                if (index >= palette.size()) return QX_ERR_BITMAP;
                colour = palette[index];
            }
            out.pixels[static_cast<size_t>(y) * width + x] = colour;
        }
    }
    return 0;
}

int LoadBitmap(const char* file, Bitmap& out) {
    std::string bytes;
    int code = ReadNamedFile(file, bytes, kMaxBitmapFile);
    if (code == kErrFileSize) return QX_ERR_BITMAP;
    if (code == kErrDirectoryName) return QX_ERR_FILE_NOT_EXIST; // no picture by that name
    if (code != 0) return code;
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    return DecodeBmp(data, out);
}

// ---- the status line ----

// Where the status line lies (modes 1 and 3 at the bottom, 2 and 4 at the top); false when it is off.
bool StatusLineRect(Rect& r) {
    if (Display().status < 1 || Display().status > 4) return false;
    int top = Display().status == 2 || Display().status == 4 ? 0 : kHeight - kStatusHeight;
    r = {0, top, kWidth - 1, top + kStatusHeight - 1};
    return true;
}

void DrawStatusLine(Surface& s) {
    Rect line{};
    if (!StatusLineRect(line)) return;
    int top = line.y0;
    Fill(s, line, kBlack);
    TextStyle st = DialogStyle(true);
    static const char* kArrows[5] = {"", "\x81\xaa", "\x81\xab", "\x81\xa9",
                                     "\x81\xa8"}; // up down left right
    int y = top;
    int x = 2;
    if (Display().arrow >= 1 && Display().arrow <= 4) x = DrawText(s, kArrows[Display().arrow], x, y, x, st);
    x = 40;
    for (int bit = 0; bit < 4; ++bit)
        if (Display().guide & (1 << bit)) x = DrawText(s, kArrows[bit + 1], x, y, x, st);
    if (Display().status >= 3) {
        DateTime now = TerminalDate();
        char clock[8];
        std::snprintf(clock, sizeof clock, "%02d:%02d", now.hour % 100, now.minute % 100);
        DrawText(s, clock, kWidth - 42, y, 0, st);
    }
    s.cells.clear(); // the status line is not text of the application
}

// What the screen shows now: the picture, the status line over it, the cursor.
Surface Visible() {
    Surface s = ShownSurface();
    std::vector<TextCell> cells = std::move(s.cells);
    DrawStatusLine(s);
    s.cells = std::move(cells);
    // A character the status line lies over, even in part, cannot be read on the screen: it is not
    // part of what the screen shows.
    if (Rect line{}; StatusLineRect(line)) Forget(s, line);
    if (Display().cursorMode == 6 || Display().cursorMode == 7) {
        Rect r = Clip({Display().cursorAt.x, Display().cursorAt.y,
                       Display().cursorAt.x + Display().cursorSize.width - 1,
                       Display().cursorAt.y + Display().cursorSize.height - 1});
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x)
                Invert(s, x, y);
    }
    return s;
}

uint64_t Checksum(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

std::string PointText(const QxPoint* p) {
    return p ? "{" + std::to_string(p->x) + ", " + std::to_string(p->y) + "}" : "NULL";
}
std::string SizeText(const QxSize* s) {
    return s ? "{" + std::to_string(s->width) + ", " + std::to_string(s->height) + "}" : "NULL";
}
std::string OutText(const QxTextOut* o) {
    return o ? "{" + std::to_string(o->x) + ", " + std::to_string(o->y) + ", " + std::to_string(o->reverse) +
                   ", " + std::to_string(o->font) + ", " + std::to_string(o->multiColumn) + "}"
             : "NULL";
}

// ---- dialogs ----

// A framed panel with an optional reversed title bar; answers the y of its first text row.
int Panel(Surface& s, std::string_view title, int x0, int y0, int x1, int y1) {
    Forget(s, {x0, y0, x1, y1});
    Fill(s, {x0, y0, x1, y1}, kWhite);
    for (int x = x0; x <= x1; ++x) {
        Put(s, x, y0, kBlack);
        Put(s, x, y1, kBlack);
    }
    for (int y = y0; y <= y1; ++y) {
        Put(s, x0, y, kBlack);
        Put(s, x1, y, kBlack);
    }
    int y = y0 + 3;
    if (!title.empty()) {
        Fill(s, {x0 + 1, y0 + 1, x1 - 1, y0 + 18}, kBlack);
        DrawText(s, title, x0 + 4, y, x0 + 4, DialogStyle(true));
        y = y0 + 21;
    }
    return y;
}

// The text split into lines that fit `width` pixels of the dialog font (at line feeds and where a line
// is full, never inside a character).
std::vector<std::string> WrapLines(std::string_view text, int width) {
    std::vector<std::string> lines(1);
    int used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            lines.emplace_back();
            used = 0;
            continue;
        }
        size_t n = IsCp932LeadByte(c) && i + 1 < text.size() ? 2 : 1;
        int w = n == 2 ? 16 : 8;
        if (used + w > width) {
            lines.emplace_back();
            used = 0;
        }
        lines.back().append(text.substr(i, n));
        used += w;
        i += n - 1;
    }
    return lines;
}

// Opens a dialog drawn by `draw` on the working surface: the drawing is owed until something reaches the
// display (and dropped when the dialog closes first).
void OpenDialogOnScreen(std::function<void(Surface&)> draw) {
    gKeeper.Owe([draw = std::move(draw)] {
        DisplayState& display = Display();
        display.covered.push_back(display.work);
        draw(display.work);
        ShowNow();
    });
}

void DrawMessageBox(Surface& s, std::string_view text, std::string_view title, int style) {
    std::vector<std::string> lines = WrapLines(text, 272);
    if (lines.size() > 8) lines.resize(8);
    int height = static_cast<int>(lines.size()) * 18 + 34 + (title.empty() ? 0 : 18);
    int y0 = std::max(0, (kHeight - height) / 2), x0 = 16, x1 = kWidth - 17;
    int y = Panel(s, title, x0, y0, x1, y0 + height);
    TextStyle st = DialogStyle();
    for (const std::string& line : lines) {
        int ly = y;
        DrawText(s, line, x0 + 8, ly, x0 + 8, st);
        y += 18;
    }
    const char* buttons = "";
    if (style & QX_MB_YESNO)
        buttons = "[ Yes ]  [ No ]";
    else if (style & QX_MB_OKCANCEL)
        buttons = "[ OK ]  [ Cancel ]";
    else if (style & QX_MB_CONFIRM)
        buttons = "[ Confirm ]";
    else if (style & QX_MB_OK)
        buttons = "[ OK ]";
    int bx = (kWidth - static_cast<int>(std::strlen(buttons)) * 8) / 2, by = y + 6;
    DrawText(s, buttons, bx, by, bx, st);
}

void DrawMenu(Surface& s, std::string_view title, const std::vector<std::string>& items, int selected,
              int visibleRows) {
    int rows = std::clamp(visibleRows, 1, 11);
    int first = selected >= rows ? selected - rows + 1 : 0;
    int shownRows = std::min<int>(rows, static_cast<int>(items.size()) - first);
    int height = std::max(shownRows, 1) * 18 + 6 + (title.empty() ? 0 : 18);
    int y = Panel(s, title, 8, 4, kWidth - 9, 4 + height);
    for (int i = 0; i < shownRows; ++i) {
        int index = first + i;
        char number[8];
        std::snprintf(number, sizeof number, "%d.", (index + 1) % 10);
        std::string line = std::string(number) + items[static_cast<size_t>(index)];
        int ly = y;
        if (index == selected) Fill(s, {9, y - 1, kWidth - 10, y + 16}, kBlack);
        DrawText(s, line.substr(0, 72), 14, ly, 14, DialogStyle(index == selected));
        y += 18;
    }
}

void DrawCalendar(Surface& s, int year, int month, int day) {
    char title[16];
    std::snprintf(title, sizeof title, "%04d/%02d", year % 10000, std::clamp(month, 1, 12));
    int y = Panel(s, title, 40, 10, kWidth - 41, 10 + 18 * 8);
    TextStyle st = DialogStyle();
    int ly = y;
    DrawText(s, "Su Mo Tu We Th Fr Sa", 44, ly, 44, st);
    // The weekday of the first of the month (Sakamoto's method).
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int m = std::clamp(month, 1, 12), yr = m < 3 ? year - 1 : year;
    int weekday = (yr + yr / 4 - yr / 100 + yr / 400 + offsets[m - 1] + 1) % 7;
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int days = lengths[m - 1] + (m == 2 && leap ? 1 : 0);
    for (int d = 1; d <= days; ++d) {
        int cell = weekday + d - 1;
        int x = 44 + (cell % 7) * 24, cy = y + 18 * (1 + cell / 7);
        char number[12];
        std::snprintf(number, sizeof number, "%2d", d);
        DrawText(s, number, x, cy, x, DialogStyle(d == day));
    }
}

// A framed panel of lines, for the field editor's full-screen parts (the text editor, the calculator).
void DrawPanel(Surface& s, std::string_view title, const std::vector<std::string>& lines) {
    constexpr size_t kMaxLines = 10;
    size_t first = lines.size() > kMaxLines ? lines.size() - kMaxLines : 0; // the end stays in view
    int count = static_cast<int>(lines.size() - first);
    int height = std::max(count, 1) * 18 + 8 + (title.empty() ? 0 : 18);
    int y = Panel(s, title, 8, 8, kWidth - 9, 8 + height);
    for (size_t i = first; i < lines.size(); ++i) {
        int ly = y;
        DrawText(s, lines[i].substr(0, 36), 16, ly, 16, DialogStyle());
        y += 18;
    }
}

Rect gWidgetClip{0, 0, kWidth - 1, kHeight - 1};

Rect ClipToWidget(Rect r) {
    r = Clip(r);
    return {std::max(r.x0, gWidgetClip.x0), std::max(r.y0, gWidgetClip.y0), std::min(r.x1, gWidgetClip.x1),
            std::min(r.y1, gWidgetClip.y1)};
}

const FontSize& WidgetFont(int pixels) {
    const FontSize* size = SizeOf(pixels);
    return size != nullptr && size->code == size->pixels ? *size : *SizeOf(16);
}

} // namespace

void DrawInputField(const QxTextOut& at, bool graphic, std::string_view text, int columns, int cursor) {
    DisplayState& d = Display();
    TextStyle st = StyleOf(at);
    int cellW = ColumnWidth() * st.sx, cellH = LineHeight() * st.sy;
    int x = graphic ? at.x : d.areaLeft + (at.x - 1) * ColumnWidth();
    int y = graphic ? at.y : d.areaTop + (at.y - 1) * LineHeight();
    Rect r{x, y, x + std::max(columns, 1) * cellW - 1, y + cellH - 1};
    Forget(d.work, Clip(r));
    Fill(d.work, r, st.back);
    int ty = y;
    DrawText(d.work, text, x, ty, x, st);
    if (cursor >= 0 && cursor < columns)
        Fill(d.work, {x + cursor * cellW, y + cellH - 2, x + (cursor + 1) * cellW - 1, y + cellH - 1}, st.fore);
    ShowNow();
}

int FieldRowsBelow(const QxTextOut& at, bool graphic) {
    DisplayState& d = Display();
    TextStyle st = StyleOf(at);
    int cellH = std::max(LineHeight() * st.sy, 1);
    int y = graphic ? at.y : d.areaTop + (at.y - 1) * LineHeight();
    return std::max(1, (kHeight - y) / cellH);
}

int FieldRowHeight(const QxTextOut& at) {
    return LineHeight() * StyleOf(at).sy;
}

void DrawPanelOnScreen(std::string_view title, const std::vector<std::string>& lines) {
    OpenDialogOnScreen(
        [title = std::string(title), lines](Surface& s) { DrawPanel(s, title, lines); });
}

void SetWidgetPainter(WidgetPainter painter) {
    gKeeper.SetWidgetPainter(painter);
}

void SetWidgetClip(int x0, int y0, int x1, int y1) {
    gWidgetClip = Clip({x0, y0, x1, y1});
}

void WidgetFill(int x0, int y0, int x1, int y1, uint32_t colour) {
    Rect r = ClipToWidget({x0, y0, x1, y1});
    if (r.x0 > r.x1 || r.y0 > r.y1) return;
    Surface& s = Display().work;
    Forget(s, r);
    Fill(s, r, colour & 0xFFFFFF);
}

void WidgetImage(int x, int y, int width, int height, const std::vector<uint32_t>& pixels, uint32_t none) {
    Surface& s = Display().work;
    Rect r = ClipToWidget({x, y, x + width - 1, y + height - 1});
    for (int py = r.y0; py <= r.y1; ++py)
        for (int px = r.x0; px <= r.x1; ++px) {
            uint32_t colour = pixels[static_cast<size_t>(py - y) * width + (px - x)];
            if (colour != none) Put(s, px, py, colour);
        }
}

int WidgetTextWidth(std::string_view text, int pixels) {
    int half = WidgetFont(pixels).pixels / 2, width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsCp932LeadByte(c) && i + 1 < text.size()) {
            width += 2 * half;
            ++i;
        } else if (c != '\r' && c != '\n') {
            width += half;
        }
    }
    return width;
}

int WidgetText(std::string_view text, int x, int y, int pixels, bool bold, uint32_t fore, uint32_t back) {
    TextStyle st{&WidgetFont(pixels), 0, 0, fore & 0xFFFFFF, back & 0xFFFFFF};
    Surface& s = Display().work;
    int half = st.size->pixels / 2;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') continue;
        unsigned code = c;
        std::string bytes(1, static_cast<char>(c));
        if (IsCp932LeadByte(c) && i + 1 < text.size()) {
            code = c << 8 | static_cast<unsigned char>(text[i + 1]);
            bytes += text[++i];
        }
        int w = code > 0xFF ? 2 * half : half;
        // Only whole characters inside the widget: a cut character would be text nobody can read.
        if (x >= gWidgetClip.x0 && x + w - 1 <= gWidgetClip.x1 && y >= gWidgetClip.y0 &&
            y + st.size->pixels - 1 <= gWidgetClip.y1) {
            DrawChar(s, x, y, code, bytes, st);
            if (bold) {
                // A second pass one pixel to the right thickens the strokes.
                const Glyph* g = FindGlyph(st.size->base, code);
                int scale = st.size->scale;
                if (g != nullptr)
                    for (int gy = 0; gy < g->height; ++gy)
                        for (int gx = 0; gx < g->width; ++gx)
                            if (g->bits[static_cast<size_t>(gy) * g->width + gx])
                                for (int dy = 0; dy < scale; ++dy)
                                    for (int dx = 0; dx < scale; ++dx)
                                        Put(s, x + 1 + (g->left + gx) * scale + dx, y + (g->top + gy) * scale + dy,
                                            st.fore);
            }
        }
        x += w;
    }
    return x;
}

void WidgetCharacter(int x, int y, int width, int height, std::string_view bytes) {
    if (x < gWidgetClip.x0 || y < gWidgetClip.y0 || x + width - 1 > gWidgetClip.x1 || y + height - 1 > gWidgetClip.y1)
        return;
    Display().work.cells.push_back({x, y, width, height, std::string(bytes)});
}

void ClearScreenTo(uint32_t colour) {
    Surface& s = Display().work;
    s.cells.clear();
    Fill(s, {0, 0, kWidth - 1, kHeight - 1}, colour & 0xFFFFFF);
}

int WidgetLoadImage(const char* file, int* width, int* height, std::vector<uint32_t>* pixels) {
    Bitmap bitmap;
    if (int code = LoadBitmap(file, bitmap); code != 0) return code;
    *width = bitmap.width;
    *height = bitmap.height;
    *pixels = std::move(bitmap.pixels);
    return 0;
}

void ResetDisplay() {
    gKeeper.Reset();
}

void DrawMessageBoxOnScreen(std::string_view text, std::string_view title, int style) {
    OpenDialogOnScreen([text = std::string(text), title = std::string(title), style](Surface& s) {
        DrawMessageBox(s, text, title, style);
    });
}

void DrawMenuOnScreen(std::string_view title, const std::vector<std::string>& items, int selected,
                      int visibleRows) {
    OpenDialogOnScreen([title = std::string(title), items, selected, visibleRows](Surface& s) {
        DrawMenu(s, title, items, selected, visibleRows);
    });
}

void DrawCalendarOnScreen(int year, int month, int day) {
    OpenDialogOnScreen([year, month, day](Surface& s) { DrawCalendar(s, year, month, day); });
}

void CloseDialogOnScreen() {
    // A dialog nobody saw was never drawn: the screen is still what it covered, and it is shown again
    // as closing a drawn one shows it.
    if (gKeeper.Drop()) {
        ShowNow();
        return;
    }
    DisplayState& display = Display();
    if (display.covered.empty()) return;
    display.work = std::move(display.covered.back());
    display.covered.pop_back();
    ShowNow();
}

void KeepDialogOnScreen() {
    DisplayState& display = Display();
    if (!display.covered.empty()) display.covered.pop_back();
}

void SetUserCharacter(int code, std::string pattern) {
    // A dialog still owed is drawn with the patterns it was opened under.
    Display();
    GetState().userCharacters[code] = std::move(pattern);
}

} // namespace zivov::detail

namespace zivov {

std::vector<uint8_t> ScreenImage() {
    return detail::Visible().Image();
}

std::string ScreenText() {
    using detail::TextCell;
    detail::Surface s = detail::Visible();
    std::vector<TextCell> cells = s.cells;
    std::stable_sort(cells.begin(), cells.end(),
                     [](const TextCell& a, const TextCell& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::string out;
    for (size_t i = 0; i < cells.size();) {
        size_t end = i;
        int unit = INT32_MAX;
        while (end < cells.size() && cells[end].y == cells[i].y) {
            int columns = cells[end].text.size() == 2 ? 2 : 1;
            unit = std::min(unit, std::max(1, cells[end].w / columns));
            ++end;
        }
        std::string row;
        int x = 0;
        for (size_t k = i; k < end; ++k) {
            if (cells[k].x > x) row.append(static_cast<size_t>((cells[k].x - x + unit / 2) / unit), ' ');
            row += cells[k].text;
            x = std::max(x, cells[k].x + cells[k].w);
        }
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        if (!row.empty()) out += detail::Cp932ToUtf8Lenient(row) + "\n";
        i = end;
    }
    return out;
}

} // namespace zivov

using zivov::detail::Display;

extern "C" {

int qxFont(int size, int gapX, int gapY) {
    QX_ENTER(size, gapX, gapY);
    using namespace zivov::detail;
    const FontSize* s = SizeOf(size);
    if (!s) return qxCall.Return(kErrArgRange);
    int cell = s->pixels == 48 ? 48 : s->pixels;
    if (gapX < 0 || gapY < 0 || gapX >= cell || gapY >= cell) return qxCall.Return(kErrArgRange);
    Display().sizeCode = size;
    Display().gapX = gapX;
    Display().gapY = gapY;
    return qxCall.Return(0);
}

int qxGetFontSetting(int item) {
    QX_ENTER(item);
    using namespace zivov::detail;
    switch (item) {
    case 1: return qxCall.Return(Display().gapX);
    case 2: return qxCall.Return(Display().gapY);
    case 13: return qxCall.Return(CurrentSize().pixels);
    case 14: return qxCall.Return(Display().sizeCode);
    default: return qxCall.Return(kErrArgRange);
    }
}

int qxClearScreen(void) {
    QX_ENTER();
    using namespace zivov::detail;
    Display().work.cells.clear();
    Fill(Display().work, {0, 0, kWidth - 1, kHeight - 1}, Display().back);
    return qxCall.Return(0);
}

int qxPrint(const char* text, QxTextOut* out) {
    QX_ENTER(text, zivov::detail::OutText(out));
    using namespace zivov::detail;
    if (!text || !out) return qxCall.Return(kErrArgRange);
    TextStyle st = StyleOf(*out);
    int colW = ColumnWidth(), lineH = LineHeight() * st.sy;
    int x = Display().areaLeft + (out->x - 1) * colW;
    int y = Display().areaTop + (out->y - 1) * LineHeight();
    int lineStart = Display().areaLeft;
    int startY = y;
    int endX = DrawText(Display().work, text, x, y, lineStart, st);
    // The record moves past the text, in columns and lines.
    out->x = Clamp16((endX - Display().areaLeft) / std::max(colW, 1) + 1);
    out->y = Clamp16(out->y + (y - startY) / std::max(lineH, 1) * st.sy);
    return qxCall.Return(0);
}

int qxPrintAt(const char* text, QxTextOut* out) {
    QX_ENTER(text, zivov::detail::OutText(out));
    using namespace zivov::detail;
    if (!text || !out) return qxCall.Return(kErrArgRange);
    int y = out->y;
    int endX = DrawText(Display().work, text, out->x, y, out->x, StyleOf(*out));
    out->x = Clamp16(endX);
    out->y = Clamp16(y);
    return qxCall.Return(0);
}

int qxLine(const QxPoint* from, const QxPoint* to, int color) {
    QX_ENTER(zivov::detail::PointText(from), zivov::detail::PointText(to), color);
    using namespace zivov::detail;
    if (!from || !to || !ValidColour(color)) return qxCall.Return(kErrArgRange);
    int x0 = from->x, y0 = from->y, x1 = to->x, y1 = to->y;
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
    for (;;) {
        Plot(Display().work, x0, y0, color);
        if (x0 == x1 && y0 == y1) break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    return qxCall.Return(0);
}

int qxBox(const QxPoint* from, const QxPoint* to, int color, int fill) {
    QX_ENTER(zivov::detail::PointText(from), zivov::detail::PointText(to), color, fill);
    using namespace zivov::detail;
    if (!from || !to || !ValidColour(color) || (fill != 1 && fill != 2)) return qxCall.Return(kErrArgRange);
    Rect r{std::min(from->x, to->x), std::min(from->y, to->y), std::max(from->x, to->x),
           std::max(from->y, to->y)};
    Surface& s = Display().work;
    if (fill == 2) {
        Rect c = Clip(r);
        if (color != QX_COLOR_REVERSE) Forget(s, c);
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x <= c.x1; ++x)
                Plot(s, x, y, color);
    } else {
        // Each pixel of the outline once, so a reversed outline has no doubled corners.
        for (int x = r.x0; x <= r.x1; ++x) {
            Plot(s, x, r.y0, color);
            if (r.y1 != r.y0) Plot(s, x, r.y1, color);
        }
        for (int y = r.y0 + 1; y < r.y1; ++y) {
            Plot(s, r.x0, y, color);
            if (r.x1 != r.x0) Plot(s, r.x1, y, color);
        }
    }
    return qxCall.Return(0);
}

int qxArc(const QxPoint* centre, int radius, int start, int end, int color, int fill) {
    QX_ENTER(zivov::detail::PointText(centre), radius, start, end, color, fill);
    using namespace zivov::detail;
    if (!centre || radius < 0 || radius > 4096 || !ValidColour(color) || (fill != 1 && fill != 2))
        return qxCall.Return(kErrArgRange);
    auto norm = [](int a) { return ((a % 360) + 360) % 360; };
    int from = norm(start), to = norm(end);
    bool whole = from == to;
    auto inside = [&](double angle) {
        if (whole) return true;
        return from < to ? angle >= from && angle <= to : angle >= from || angle <= to;
    };
    Rect r = Clip(
        {centre->x - radius - 1, centre->y - radius - 1, centre->x + radius + 1, centre->y + radius + 1});
    for (int y = r.y0; y <= r.y1; ++y) {
        for (int x = r.x0; x <= r.x1; ++x) {
            double dx = x - centre->x, dy = centre->y - y;
            double distance = std::sqrt(dx * dx + dy * dy);
            bool on = fill == 2 ? distance <= radius + 0.5 : std::abs(distance - radius) < 0.5;
            if (!on) continue;
            double angle = std::atan2(dy, dx) * 180.0 / M_PI;
            if (angle < 0) angle += 360.0;
            if (distance < 0.5 || inside(angle)) Plot(Display().work, x, y, color);
        }
    }
    return qxCall.Return(0);
}

int qxBitmap(const QxPoint* at, const QxSize* size, const char* file, const uint32_t* transparent) {
    QX_ENTER(zivov::detail::PointText(at), zivov::detail::SizeText(size), file,
             transparent ? std::to_string(*transparent) : std::string("NULL"));
    using namespace zivov::detail;
    if (!at || !file) return qxCall.Return(kErrArgRange);
    if (size && (size->width <= 0 || size->height <= 0 || size->width > kMaxBitmapSide ||
                 size->height > kMaxBitmapSide))
        return qxCall.Return(kErrArgRange);
    Bitmap bitmap;
    if (int code = LoadBitmap(file, bitmap); code != 0) return qxCall.Return(code);
    int w = size ? size->width : bitmap.width, h = size ? size->height : bitmap.height;
    Surface& s = Display().work;
    Rect r = Clip({at->x, at->y, at->x + w - 1, at->y + h - 1});
    for (int y = r.y0; y <= r.y1; ++y) {
        for (int x = r.x0; x <= r.x1; ++x) {
            int bx = static_cast<int>(static_cast<int64_t>(x - at->x) * bitmap.width / w);
            int by = static_cast<int>(static_cast<int64_t>(y - at->y) * bitmap.height / h);
            uint32_t colour = bitmap.pixels[static_cast<size_t>(by) * bitmap.width + bx];
            if (transparent && colour == (*transparent & 0xFFFFFF)) continue;
            Put(s, x, y, colour);
        }
    }
    if (r.x0 <= r.x1 && r.y0 <= r.y1) Forget(s, r);
    return qxCall.Return(0);
}

int qxDrawCursor(int mode, const QxPoint* at, const QxSize* size) {
    QX_ENTER(mode, zivov::detail::PointText(at), zivov::detail::SizeText(size));
    using namespace zivov::detail;
    if (mode != 0 && mode != 6 && mode != 7) return qxCall.Return(kErrArgRange);
    if (mode != 0 && (!at || !size || size->width < 0 || size->height < 0))
        return qxCall.Return(kErrArgRange);
    Display().cursorMode = mode;
    if (at) Display().cursorAt = *at;
    if (size) Display().cursorSize = *size;
    return qxCall.Return(0);
}

int qxText2Graphic(const QxCoordinate* in, QxPoint* out) {
    QX_ENTER(in ? std::to_string(in->kind) + ", " + std::to_string(in->value) : std::string("NULL"));
    using namespace zivov::detail;
    if (!in || !out || (in->kind != 0 && in->kind != 1)) return qxCall.Return(kErrArgRange);
    *out = {0, 0};
    if (in->kind == 0)
        out->x = Clamp16(static_cast<long>(in->value - 1) * ColumnWidth());
    else
        out->y = Clamp16(static_cast<long>(in->value - 1) * LineHeight());
    return qxCall.Return(0);
}

int qxGraphic2Text(const QxCoordinate* in, QxPoint* out) {
    QX_ENTER(in ? std::to_string(in->kind) + ", " + std::to_string(in->value) : std::string("NULL"));
    using namespace zivov::detail;
    if (!in || !out || (in->kind != 0 && in->kind != 1) || in->value < 0) return qxCall.Return(kErrArgRange);
    *out = {0, 0};
    if (in->kind == 0)
        out->x = Clamp16(in->value / std::max(ColumnWidth(), 1) + 1);
    else
        out->y = Clamp16(in->value / std::max(LineHeight(), 1) + 1);
    return qxCall.Return(0);
}

int qxSetDisplayArea(int left, int width, int top) {
    QX_ENTER(left, width, top);
    using namespace zivov::detail;
    if (left < 0 || left >= kWidth || width <= 0 || top >= kHeight) return qxCall.Return(kErrArgRange);
    Display().areaLeft = left;
    Display().areaWidth = std::min(width, kWidth - left);
    // A row above the screen (line 0 of the text coordinates) starts the area at the top.
    Display().areaTop = std::max(top, 0);
    return qxCall.Return(0);
}

int qxSetColors(uint32_t fore, uint32_t back, uint32_t selectFore, uint32_t selectBack) {
    QX_ENTER(static_cast<long long>(fore), static_cast<long long>(back), static_cast<long long>(selectFore),
             static_cast<long long>(selectBack));
    using namespace zivov::detail;
    if ((fore | back | selectFore | selectBack) > 0xFFFFFF) return qxCall.Return(kErrArgRange);
    Display().fore = fore;
    Display().back = back;
    Display().selectFore = selectFore;
    Display().selectBack = selectBack;
    return qxCall.Return(0);
}

int qxSetUpdateMode(int mode) {
    QX_ENTER(mode);
    using namespace zivov::detail;
    if (mode != 1 && mode != 2) return qxCall.Return(kErrArgRange);
    if (mode == 2 && Display().update == 1) Display().shown = Display().work;
    Display().update = mode;
    return qxCall.Return(0);
}

int qxSetStatusLine(int mode) {
    QX_ENTER(mode);
    if (mode < 0 || mode > 4) return qxCall.Return(zivov::detail::kErrArgRange);
    Display().status = mode;
    return qxCall.Return(0);
}

int qxShowScrollArrow(int on, int direction) {
    QX_ENTER(on, direction);
    if (on != 0 && (direction < 1 || direction > 4)) return qxCall.Return(zivov::detail::kErrArgRange);
    Display().arrow = on ? direction : 0;
    return qxCall.Return(0);
}

int qxScrollGuide(int guide) {
    QX_ENTER(guide);
    if (guide < 0) return qxCall.Return(zivov::detail::kErrArgRange);
    Display().guide = guide;
    return qxCall.Return(0);
}

int qxAxisMode(int mode) {
    QX_ENTER(mode);
    if (mode != 0 && mode != 1) return qxCall.Return(zivov::detail::kErrArgRange);
    Display().axis = mode;
    return qxCall.Return(0);
}

int qxCaptureScreen(uint8_t* image) {
    QX_ENTER();
    using namespace zivov::detail;
    if (!image) return qxCall.Return(kErrArgRange);
    Surface s = Visible();
    std::memcpy(image, s.Pixels(), QX_SCREEN_IMAGE_BYTES);
    if (Display().captures.size() >= 16) Display().captures.erase(Display().captures.begin());
    Display().captures[Checksum(image, QX_SCREEN_IMAGE_BYTES)] = s.cells;
    return qxCall.Return(0);
}

int qxRestoreScreen(const uint8_t* image) {
    QX_ENTER();
    using namespace zivov::detail;
    if (!image) return qxCall.Return(kErrArgRange);
    Surface& s = Display().work;
    std::memcpy(s.Pixels(), image, QX_SCREEN_IMAGE_BYTES);
    // A picture of this session's own capture is text again; any other image is pixels only.
    auto it = Display().captures.find(Checksum(image, QX_SCREEN_IMAGE_BYTES));
    s.cells = it != Display().captures.end() ? it->second : std::vector<TextCell>{};
    return qxCall.Return(0);
}

int qxViewer(const char* text, int top, int bottom, int width, int32_t* key) {
    QX_ENTER(text, top, bottom, width);
    using namespace zivov::detail;
    if (!text || !key || top < 0 || top >= kHeight || bottom <= top) return qxCall.Return(kErrArgRange);
    bottom = std::min(bottom, kHeight);
    TextStyle st{&CurrentSize(), Display().gapX, Display().gapY, Display().fore, Display().back};
    int lineH = LineHeight();
    // Lines as the text has them, cut where the screen ends.
    std::vector<std::string> lines(1);
    int used = 0, half = CurrentSize().pixels / 2 + Display().gapX;
    for (size_t i = 0; text[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            lines.emplace_back();
            used = 0;
            continue;
        }
        size_t n = IsCp932LeadByte(c) && text[i + 1] ? 2 : 1;
        if (used + static_cast<int>(n) * half > kWidth) {
            lines.emplace_back();
            used = 0;
        }
        lines.back().append(text + i, n);
        used += static_cast<int>(n) * half;
        i += n - 1;
    }
    int rows = std::max(1, (bottom - top) / std::max(lineH, 1));
    int first = 0;
    for (;;) {
        Surface& s = Display().work;
        Forget(s, {0, top, kWidth - 1, bottom - 1});
        Fill(s, {0, top, kWidth - 1, bottom - 1}, Display().back);
        for (int r = 0; r < rows && first + r < static_cast<int>(lines.size()); ++r) {
            int y = top + r * lineH;
            if (y + lineH > bottom) break;
            DrawText(s, lines[static_cast<size_t>(first + r)], 0, y, 0, st);
        }
        ShowNow();
        auto ready = [] { return HasKey() || HasQueuedEvent(); };
        if (WaitForInput({zivov::WaitKind::Event, true}, ready, std::nullopt, false) != WaitResult::Ready)
            return qxCall.Return(kErrOther);
        if (!HasKey()) return qxCall.Return(QX_ERR_EVENT);
        int code = TakeKey();
        constexpr int kUp = 20, kDown = 21;
        if (code == kUp) {
            first = std::max(0, first - 1);
        } else if (code == kDown) {
            if (first + rows < static_cast<int>(lines.size())) ++first;
        } else {
            *key = code;
            return qxCall.Return(0);
        }
    }
}

} // extern "C"

// ---- drawing on a widget's area ----

namespace {

using zivov::detail::Rect;

// Where a drawing call draws, in points from the top left corner of the widget. The built-in windows
// are the screen itself: what is drawn on them goes onto the screen and stays until something is drawn
// over it. Any other widget keeps what was drawn on it as a picture of its own size (WidgetDrawing),
// laid over its background each time the widget is drawn: the drawing survives the widget's redraws
// (a focus moving, a widget shown over it and hidden again) and goes with the widget when it moves.
class DrawTarget {
  public:
    // False for a handle whose area the terminal does not know.
    bool Open(int handle) {
        using namespace zivov::detail;
        if (handle == QX_DRAW_ROOT_WINDOW || handle == QX_DRAW_EMULATE_WINDOW) {
            width_ = kWidth;
            height_ = kHeight;
            return true;
        }
        drawing_ = WidgetDrawingOf(handle);
        if (drawing_ == nullptr) return false;
        width_ = drawing_->width;
        height_ = drawing_->height;
        return true;
    }
    // The widget is drawn again with its picture when the screen is next reached.
    ~DrawTarget() {
        if (drawing_ != nullptr) zivov::detail::WidgetsChanged();
    }
    DrawTarget() = default;
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    Rect Area() const { return {0, 0, width_ - 1, height_ - 1}; }
    Rect Inside(const Rect& r) const {
        return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, width_ - 1), std::min(r.y1, height_ - 1)};
    }
    void Put(int x, int y, uint32_t colour) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        if (drawing_ != nullptr)
            drawing_->pixels[static_cast<size_t>(y) * width_ + x] = colour & 0xFFFFFF;
        else
            zivov::detail::Put(Display().work, x, y, colour & 0xFFFFFF);
    }
    // An opaque box: the characters under it are gone.
    void Fill(Rect r, uint32_t colour) {
        r = Inside(r);
        if (r.x0 > r.x1 || r.y0 > r.y1) return;
        Forget(r);
        if (drawing_ == nullptr) {
            zivov::detail::Fill(Display().work, r, colour & 0xFFFFFF);
            return;
        }
        for (int y = r.y0; y <= r.y1; ++y)
            std::fill_n(drawing_->pixels.begin() + static_cast<std::ptrdiff_t>(y) * width_ + r.x0, r.x1 - r.x0 + 1,
                        colour & 0xFFFFFF);
    }
    void Forget(const Rect& r) {
        using zivov::detail::WidgetDrawing;
        if (drawing_ == nullptr) {
            zivov::detail::Forget(Display().work, r);
            return;
        }
        std::erase_if(drawing_->texts, [&](const WidgetDrawing::Text& t) {
            return t.x <= r.x1 && t.x + t.w - 1 >= r.x0 && t.y <= r.y1 && t.y + t.h - 1 >= r.y0;
        });
    }
    // A character drawn whole inside the area, so that the screen's text shows it.
    void AddCharacter(const zivov::detail::TextCell& cell) {
        if (drawing_ != nullptr)
            drawing_->texts.push_back({cell.x, cell.y, cell.w, cell.h, cell.text});
        else
            Display().work.cells.push_back(cell);
    }

  private:
    zivov::detail::WidgetDrawing* drawing_ = nullptr;
    int width_ = 0, height_ = 0;
};

std::string DrawPoint(const QxPoint* p) {
    return zivov::detail::PointText(p);
}

// Text on the area: laid out on a blank surface, then the characters' cells are taken over (only the
// glyphs' own pixels when the text is transparent), so the area's edge cuts the text cleanly and a
// character cut by it is not read back as text. Lines and strokes are drawn per character, so every
// line of a text with line feeds gets them.
void AreaText(DrawTarget& target, int x, int y, std::string_view text, zivov::detail::TextStyle st, int style) {
    using namespace zivov::detail;
    // The glyphs are told from their cells by colour: the cells are laid out in a colour that is not
    // the text's, whatever background the pen has (a text may be drawn in its background's colour).
    uint32_t back = st.back;
    st.back = st.fore ^ 0x000001;
    Surface scratch;
    int ty = y;
    DrawText(scratch, text, x, ty, x, st);
    int glyphH = st.size->pixels * st.sy;
    bool transparent = style & QX_STRING_TRANSPARENT;
    Rect area = target.Area();
    auto colourAt = [](const uint8_t* pixels, int px, int py) {
        const uint8_t* p = pixels + (static_cast<size_t>(py) * kWidth + px) * 3;
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    for (const TextCell& cell : scratch.cells) {
        auto rule = [&](int ry) {
            for (int rx = cell.x; rx < cell.x + cell.w; ++rx)
                Put(scratch, rx, ry, st.fore);
        };
        if (style & QX_STRING_UNDERLINE) rule(cell.y + glyphH - 1);
        if (style & (QX_STRING_STRIKE_ONE | QX_STRING_STRIKE_TWO)) rule(cell.y + glyphH / 2);
        if (style & QX_STRING_STRIKE_TWO) rule(cell.y + glyphH / 2 + 2);
    }
    if (style & QX_STRING_BOLD) {
        // Each stroke drawn again one pixel to the right, read from the text as it was.
        const uint8_t* pixels = scratch.Pixels();
        std::vector<uint8_t> plain(pixels, pixels + QX_SCREEN_IMAGE_BYTES);
        for (const TextCell& cell : scratch.cells) {
            Rect box = Clip({cell.x, cell.y, cell.x + cell.w - 1, cell.y + cell.h - 1});
            for (int py = box.y0; py <= box.y1; ++py)
                for (int px = box.x0; px <= box.x1 && px + 1 < kWidth; ++px)
                    if (colourAt(plain.data(), px, py) == st.fore) Put(scratch, px + 1, py, st.fore);
        }
    }
    const uint8_t* from = scratch.Pixels();
    for (const TextCell& cell : scratch.cells) {
        Rect box = target.Inside(Clip({cell.x, cell.y, cell.x + cell.w - 1, cell.y + cell.h - 1}));
        if (box.x0 > box.x1 || box.y0 > box.y1) continue;
        if (!transparent) target.Forget(box);
        for (int py = box.y0; py <= box.y1; ++py) {
            for (int px = box.x0; px <= box.x1; ++px) {
                bool glyph = colourAt(from, px, py) == st.fore;
                if (glyph || !transparent) target.Put(px, py, glyph ? st.fore : back);
            }
        }
        if (cell.x >= area.x0 && cell.x + cell.w - 1 <= area.x1 && cell.y >= area.y0 && cell.y + cell.h - 1 <= area.y1)
            target.AddCharacter(cell);
    }
}

} // namespace

extern "C" {

int qxDrawText(int handle, const char* text, const QxPoint* at, const QxDrawTextStyle* style) {
    QX_ENTER(handle, text, DrawPoint(at), style ? std::to_string(style->size) : std::string("NULL"));
    using namespace zivov::detail;
    if (!text || !at || !style) return qxCall.Return(kErrArgRange);
    const FontSize* size = SizeOf(style->size);
    if (!size) return qxCall.Return(kErrArgRange);
    DrawTarget target;
    if (!target.Open(handle)) return qxCall.Return(QX_ERR_DRAW_HANDLE);
    TextStyle st{size, Display().gapX, Display().gapY, style->fore & 0xFFFFFF, style->back & 0xFFFFFF};
    AreaText(target, at->x, at->y, text, st, 0);
    return qxCall.Return(0);
}

int qxDrawString(int handle, const char* text, const QxPoint* at, const QxStringStyle* style) {
    QX_ENTER(handle, text, DrawPoint(at),
             style ? "{" + std::to_string(style->size) + ", " + std::to_string(style->style) + "}"
                   : std::string("NULL"));
    using namespace zivov::detail;
    if (!text || !at || !style) return qxCall.Return(kErrArgRange);
    DrawTarget target;
    if (!target.Open(handle)) return qxCall.Return(QX_ERR_DRAW_HANDLE);
    static const int kPixels[] = {16, 16, 24, 32};
    const FontSize* size = SizeOf(kPixels[style->size <= 3 ? style->size : 0]);
    TextStyle st{size, std::min<int>(style->gapX, 5), std::min<int>(style->gapY, 5), style->fore & 0xFFFFFF,
                 style->back & 0xFFFFFF};
    Magnification(style->magnification, st.sx, st.sy);
    st.sx *= std::clamp<int>(style->multiColumn, 1, 3);
    if (style->reverse == 2) std::swap(st.fore, st.back);
    AreaText(target, at->x, at->y, text, st, style->style);
    return qxCall.Return(0);
}

int qxDrawLine(int handle, const QxPoint* from, const QxPoint* to, uint32_t color) {
    QX_ENTER(handle, DrawPoint(from), DrawPoint(to), static_cast<long>(color));
    if (!from || !to) return qxCall.Return(zivov::detail::kErrArgRange);
    DrawTarget target;
    if (!target.Open(handle)) return qxCall.Return(QX_ERR_DRAW_HANDLE);
    int x0 = from->x, y0 = from->y, x1 = to->x, y1 = to->y;
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
    for (;;) {
        target.Put(x0, y0, color);
        if (x0 == x1 && y0 == y1) break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    return qxCall.Return(0);
}

int qxDrawRect(int handle, const QxPoint* from, const QxPoint* to, uint32_t line, uint32_t fill) {
    QX_ENTER(handle, DrawPoint(from), DrawPoint(to), static_cast<long>(line), static_cast<long>(fill));
    if (!from || !to) return qxCall.Return(zivov::detail::kErrArgRange);
    DrawTarget target;
    if (!target.Open(handle)) return qxCall.Return(QX_ERR_DRAW_HANDLE);
    Rect r{std::min(from->x, to->x), std::min(from->y, to->y), std::max(from->x, to->x), std::max(from->y, to->y)};
    target.Fill(r, fill);
    for (int x = r.x0; x <= r.x1; ++x) {
        target.Put(x, r.y0, line);
        target.Put(x, r.y1, line);
    }
    for (int y = r.y0; y <= r.y1; ++y) {
        target.Put(r.x0, y, line);
        target.Put(r.x1, y, line);
    }
    return qxCall.Return(0);
}

int qxDrawArc(int handle, const QxPoint* centre, int radius, int start, int end, uint32_t line, uint32_t fill) {
    QX_ENTER(handle, DrawPoint(centre), radius, start, end, static_cast<long>(line), static_cast<long>(fill));
    if (!centre || radius < 0 || radius > 4096) return qxCall.Return(zivov::detail::kErrArgRange);
    DrawTarget target;
    if (!target.Open(handle)) return qxCall.Return(QX_ERR_DRAW_HANDLE);
    auto norm = [](int a) { return ((a % 360) + 360) % 360; };
    int from = norm(start), to = norm(end);
    bool whole = from == to;
    auto inside = [&](double angle) {
        if (whole) return true;
        return from < to ? angle >= from && angle <= to : angle >= from || angle <= to;
    };
    int cx = centre->x, cy = centre->y;
    Rect area = target.Area();
    for (int y = std::max(cy - radius - 1, area.y0); y <= std::min(cy + radius + 1, area.y1); ++y) {
        for (int x = std::max(cx - radius - 1, area.x0); x <= std::min(cx + radius + 1, area.x1); ++x) {
            double dx = x - cx, dy = cy - y;
            double distance = std::sqrt(dx * dx + dy * dy);
            if (distance > radius + 0.5) continue;
            double angle = std::atan2(dy, dx) * 180.0 / M_PI;
            if (angle < 0) angle += 360.0;
            if (distance >= 0.5 && !inside(angle)) continue;
            bool edge = std::abs(distance - radius) < 0.5;
            target.Put(x, y, edge ? line : fill);
        }
    }
    return qxCall.Return(0);
}

} // extern "C"
