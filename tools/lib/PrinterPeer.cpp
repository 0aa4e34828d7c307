// The emulated printer. Each family's exchange is read a byte at a time (so a piece that arrives in
// any split reads the same), answered as the printer would, and every finished job is kept with its
// raw bytes, a transcript and the commands its page is drawn from.
#include "PrinterPeer.h"

#include "platform/emulator.h"
#include "printer/PrinterWire.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace printer_peer {

using namespace printer_wire;

namespace {

constexpr int64_t kQuietEndsJobMs = 1000; // a line quiet this long after data: the job is complete
constexpr int64_t kFrameQuietMs = 150;    // a frame ending in ETX with no CRC after it is complete
constexpr int64_t kXonDelayMs = 300;
constexpr size_t kJobLimit = 16 << 20; // a job larger than this is cut (and says so)

// Space-separated hex of at most limit bytes; the trailing space is dropped unless bytes were cut,
// in which case "..." follows it.
std::string Hex(std::string_view bytes, size_t limit = 32) {
    std::string out;
    char text[4];
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(text, sizeof text, "%02x ", static_cast<uint8_t>(bytes[i]));
        out += text;
    }
    if (bytes.size() > limit) out += "...";
    else if (!out.empty()) out.pop_back();
    return out;
}

const char* FamilyName(Family f) {
    return f == Family::A ? "A" : f == Family::B ? "B" : "C";
}

} // namespace

// Family A starts in modeA; any other family, C included, starts in modeB.
Printer::Printer(Options options) : options_(std::move(options)) {
    mode_ = options_.family == Family::A ? options_.modeA : options_.modeB;
}

void Printer::Note(const std::string& line) {
    job_.transcript += line + "\n";
}

// Every reply goes through here so the transcript shows it with its reason before the bytes are
// returned to the caller.
std::string Printer::Answer(std::string_view bytes, const std::string& why) {
    Note("S " + Hex(bytes) + "  " + why);
    return std::string(bytes);
}

// Does nothing outside a job. For family C a received block file replaces the frame commands as
// the job's page data.
void Printer::Finish() {
    if (!inJob_) return;
    if (options_.family == Family::C && !blockFile_.empty()) {
        job_.commands = blockFile_;
        job_.blockFile = true;
        while (!job_.commands.empty() && job_.commands.back() == '\0')
            job_.commands.pop_back(); // the last block's padding
    }
    jobs_.push_back(job_);
    // The callback gets the stored copy and the 1-based job count.
    if (onJob) onJob(jobs_.back(), static_cast<int>(jobs_.size()));
    job_ = Job{};
    inJob_ = false;
    blockFile_.clear();
    blocksExpected_ = blocksSeen_ = 0;
}

// Every piece, empty or not, counts as line activity: lastByte_ moves to nowMs, which holds off
// the quiet tests in Tick.
std::string Printer::Feed(std::string_view bytes, int64_t nowMs) {
    now_ = lastByte_ = nowMs;
    std::string answer;
    if (!bytes.empty()) {
        if (!inJob_) {
            inJob_ = true;
            job_.transcript = std::string("printer family ") + FamilyName(options_.family) + ", mode " + mode_ + "\n";
        }
        // A piece that would push the raw copy past the limit is left out whole, though it is
        // still logged and decoded.
        if (job_.raw.size() + bytes.size() <= kJobLimit) job_.raw.append(bytes);
        Note("R " + Hex(bytes));
    }
    for (char c : bytes) {
        auto b = static_cast<uint8_t>(c);
        switch (options_.family) {
        case Family::A: answer += FeedA(b); break;
        case Family::B: answer += FeedB(b); break;
        case Family::C: answer += FeedC(b); break;
        }
    }
    return answer;
}

// Must be called regularly: XON release, ends of frames without CRC and job ends by silence all
// happen only here, timed against the last Feed.
std::string Printer::Tick(int64_t nowMs) {
    now_ = nowMs;
    std::string answer;
    if (xonAt_ >= 0 && nowMs >= xonAt_) {
        xonAt_ = -1;
        answer += Answer(std::string(1, static_cast<char>(kXon)), "XON: go on");
    }
    // A frame whose last byte so far is ETX and then stays quiet is taken as having no CRC; frame_
    // holds no STX, so removing the ETX leaves just the data.
    if (options_.family == Family::C && cstate_ == CState::Frame && frameHasEtx_ && nowMs - lastByte_ >= kFrameQuietMs) {
        frame_.pop_back(); // the ETX
        job_.commands += frame_;
        cstate_ = CState::Idle;
        answer += Answer(std::string(1, static_cast<char>(kAck)), "ACK: frame of " + std::to_string(frame_.size()) +
                                                                       " bytes taken (no CRC)");
        frame_.clear();
    }
    bool quiet = nowMs - lastByte_ >= kQuietEndsJobMs && xonAt_ < 0;
    // A job ends by silence only when no frame or block is half-read, no XON is pending and
    // nothing was answered in this tick; a job with only a transcript waits for more.
    if (inJob_ && quiet && cstate_ != CState::Frame && cstate_ != CState::Block && answer.empty()) {
        bool hasData = !job_.commands.empty() || !blockFile_.empty();
        if (hasData) Finish();
    }
    return answer;
}

// A job with data is finished. Otherwise the transcript and raw bytes so far are carried into a
// fresh job. Pending command, frame and C state are cleared, but block-file progress is not.
void Printer::EndOfConnection() {
    if (inJob_ && (!job_.commands.empty() || !blockFile_.empty())) Finish();
    else if (inJob_ && !job_.transcript.empty()) {
        // Only a mode switch came on this connection: it belongs to the next job's transcript.
        std::string kept = job_.transcript;
        std::string raw = job_.raw;
        job_ = Job{};
        job_.transcript = kept;
        job_.raw = raw;
    }
    command_.clear();
    cstate_ = CState::Idle;
    frame_.clear();
}

// ---- A and B: mode messages, read while they may still be one; everything else is the job's data ----

namespace {

// Whether `s` is (the start of) ESC "M;" m LF, followed by NUL when `withNul`.
bool ModeSwitchSoFar(const std::string& s, bool withNul) {
    // Byte 3 is the wanted mode and is not checked; bytes 0 to 2, the LF at 4 and the NUL at 5
    // are.
    static const char kHead[] = "\x1bM;";
    size_t whole = withNul ? 6 : 5;
    if (s.size() > whole) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i < 3 && s[i] != kHead[i]) return false;
        if (i == 4 && s[i] != '\n') return false;
        if (i == 5 && s[i] != '\0') return false;
    }
    return true;
}

// True for any prefix of the four-byte query, the empty text included.
bool QuerySoFar(const std::string& s) {
    static const std::string kQuery = "\x1b" "CM\n";
    return s.size() <= kQuery.size() && kQuery.compare(0, s.size(), s) == 0;
}

} // namespace

std::string Printer::FeedA(uint8_t b) {
    return FeedAB(b, true);
}

std::string Printer::FeedB(uint8_t b) {
    return FeedAB(b, false);
}

// command_ collects bytes only while they may still be a query or mode switch; the first byte that
// rules both out sends all held bytes to the job as data. tec is true for family A, which has no
// query and expects the NUL after a mode switch.
std::string Printer::FeedAB(uint8_t b, bool tec) {
    std::string answer;
    command_ += static_cast<char>(b);
    if (!tec && QuerySoFar(command_)) {
        if (command_.size() < 4) return answer;
        command_.clear();
        std::string reply{static_cast<char>(kStx), mode_, static_cast<char>(kEtx)};
        return Answer(reply, std::string("mode query: mode ") + mode_);
    }
    if (ModeSwitchSoFar(command_, tec)) {
        if (command_.size() < (tec ? 6u : 5u)) return answer;
        char wanted = command_[3];
        command_.clear();
        // Under the wrong-mode fault every switch is ignored, not just the first: faultUsed_ is
        // not consulted.
        if (options_.fault == Fault::WrongMode) {
            Note(std::string("mode switch to ") + wanted + " ignored: the printer stays in mode " + mode_);
        } else {
            mode_ = wanted;
            Note(std::string("mode switch: now mode ") + mode_);
        }
        return answer;
    }
    job_.commands += command_;
    command_.clear();
    // The XOFF fault fires once, after the first data byte; Tick sends XON kXonDelayMs later and
    // no job ends by silence meanwhile.
    if (options_.fault == Fault::Xoff && !faultUsed_) {
        faultUsed_ = true;
        xonAt_ = now_ + kXonDelayMs;
        answer += Answer(std::string(1, static_cast<char>(kXoff)), "XOFF: buffer full");
    }
    return answer;
}

// ---- C: STX...ETX frames [CRC], ENQ status requests, and the DLE block transfer ----

std::string Printer::FeedC(uint8_t b) {
    // Idle waits for STX, DLE or ENQ; Frame collects an STX frame; Block and Dle both collect a
    // DLE message for BlockFrame.
    switch (cstate_) {
    case CState::Idle:
        if (b == kStx) {
            cstate_ = CState::Frame;
            frame_.clear();
            frameHasEtx_ = false;
            return "";
        }
        if (b == kDle) {
            cstate_ = CState::Block;
            // The DLE is kept because BlockFrame reads the message from its first byte.
            frame_.assign(1, static_cast<char>(b));
            return "";
        }
        if (b == kEnq) {
            // A status request: "busy" once when told to, else ready.
            char status = '0';
            // The busy fault answers once; every later status request reports ready.
            if (options_.fault == Fault::Busy && !faultUsed_) {
                faultUsed_ = true;
                status = 'G';
            }
            std::string reply{static_cast<char>(kStx), '0', '0', status, '0', '0', '0', '0', '0', '0',
                              static_cast<char>(kEtx)};
            return Answer(reply, status == 'G' ? "status: busy" : "status: ready");
        }
        Note("ignored a stray byte " + Hex(std::string(1, static_cast<char>(b))));
        return "";
    case CState::Frame: {
        frame_ += static_cast<char>(b);
        // An over-long frame is refused and dropped; bytes after it are read as idle-state bytes.
        if (frame_.size() > kJobLimit) {
            cstate_ = CState::Idle;
            frame_.clear();
            return Answer(std::string(1, static_cast<char>(kNak)), "NAK: frame too long");
        }
        // Set again at every byte, so it means only that the latest byte was ETX, which is what
        // Tick's no-CRC rule reads.
        frameHasEtx_ = b == kEtx;
        // ETX and a CRC that matches everything before it: a frame with its CRC.
        size_t n = frame_.size();
        // Tested after each byte: when the byte three from the end is ETX, the last two bytes,
        // high byte first, are compared with the CRC of everything before them, ETX included. For
        // data AB the frame is A B ETX hi lo, five bytes, CRC over three. A data byte equal to ETX
        // followed by two bytes that match also ends the frame there.
        if (n >= 3 && static_cast<uint8_t>(frame_[n - 3]) == kEtx) {
            uint16_t crc = Crc16(0, reinterpret_cast<const uint8_t*>(frame_.data()), n - 2);
            uint16_t got = static_cast<uint16_t>(static_cast<uint8_t>(frame_[n - 2]) << 8 | static_cast<uint8_t>(frame_[n - 1]));
            if (crc == got) {
                std::string data = frame_.substr(0, n - 3);
                cstate_ = CState::Idle;
                frame_.clear();
                frameHasEtx_ = false;
                // The NAK fault refuses the first good frame; its data is dropped, not kept for a
                // resend.
                if (options_.fault == Fault::Nak && !faultUsed_) {
                    faultUsed_ = true;
                    return Answer(std::string(1, static_cast<char>(kNak)), "NAK: refused as told (--fault nak)");
                }
                job_.commands += data;
                return Answer(std::string(1, static_cast<char>(kAck)),
                              "ACK: frame of " + std::to_string(data.size()) + " bytes, CRC good");
            }
        }
        return "";
    }
    case CState::Block:
    case CState::Dle:
        frame_ += static_cast<char>(b);
        return BlockFrame();
    }
    return "";
}

// A whole DLE message in frame_: answered, and frame_ emptied; otherwise wait for more.
std::string Printer::BlockFrame() {
    auto at = [&](size_t i) { return static_cast<uint8_t>(frame_[i]); };
    // The printer id goes out low byte first, after DLE ACK, in every positive answer.
    std::string myId{static_cast<char>(options_.id & 0xFF), static_cast<char>(options_.id >> 8)};
    std::string ack = std::string{static_cast<char>(kDle), static_cast<char>(kAck)} + myId;
    std::string nak{static_cast<char>(kDle), static_cast<char>(kNak)};
    // Fewer than two bytes cannot show the message kind yet.
    if (frame_.size() < 2) return "";
    if (at(0) != kDle) {
        frame_.clear();
        cstate_ = CState::Idle;
        return "";
    }
    uint8_t kind = at(1);
    if (kind == kEnq || kind == kEot) {
        // ENQ and EOT messages are four bytes; the two after the kind are not checked.
        if (frame_.size() < 4) return "";
        frame_.clear();
        cstate_ = CState::Idle;
        if (kind == kEnq) return Answer(ack, "DLE ACK: ready, printer id " + Hex(myId));
        std::string answer = Answer(ack, "DLE ACK: end of transfer, " + std::to_string(blocksSeen_) + " blocks");
        // A block count that differs from the heading's is only noted; the job still ends.
        if (blocksExpected_ != 0 && blocksSeen_ != blocksExpected_)
            Note("the heading announced " + std::to_string(blocksExpected_) + " blocks");
        Finish();
        return answer;
    }
    // Only SOH (heading) and STX (block) carry a body.
    if (kind != kSoh && kind != kStx) {
        Note("ignored an unknown DLE pair " + Hex(frame_.substr(0, 2)));
        frame_.clear();
        cstate_ = CState::Idle;
        return "";
    }
    // The body up to DLE ETX (a doubled DLE is one data byte), then two CRC bytes.
    std::string body;
    // The whole message is rescanned from byte 2 every time a byte arrives, since frame_ holds it
    // escaped.
    size_t i = 2;
    bool ended = false;
    while (i < frame_.size()) {
        if (at(i) == kDle) {
            // A DLE as the last byte so far may still become a doubled DLE or DLE ETX, so wait.
            if (i + 1 >= frame_.size()) return "";
            if (at(i + 1) == kDle) {
                body += static_cast<char>(kDle);
                i += 2;
                continue;
            }
            if (at(i + 1) == kEtx) {
                ended = true;
                i += 2;
                break;
            }
            frame_.clear(); // a lone DLE inside a frame: the frame is broken
            cstate_ = CState::Idle;
            return Answer(nak, "DLE NAK: broken frame");
        }
        body += frame_[i++];
    }
    // Without DLE ETX and both CRC bytes the message is incomplete; only its length is checked
    // meanwhile.
    if (!ended || frame_.size() < i + 2) {
        if (frame_.size() > kJobLimit) {
            frame_.clear();
            cstate_ = CState::Idle;
            return Answer(nak, "DLE NAK: frame too long");
        }
        return "";
    }
    // This CRC is low byte first, over the unescaped body plus ETX, unlike the high-byte-first CRC
    // of STX frames.
    uint16_t got = static_cast<uint16_t>(at(i) | at(i + 1) << 8);
    frame_.clear();
    cstate_ = CState::Idle;
    std::string counted = body + static_cast<char>(kEtx);
    uint16_t crc = Crc16(0, reinterpret_cast<const uint8_t*>(counted.data()), counted.size());
    if (crc != got) return Answer(nak, "DLE NAK: CRC wrong");
    if (kind == kSoh) {
        // A heading body is 24 bytes: two bytes, the 12-byte file name, a five-digit block count
        // and five more bytes.
        if (body.size() != 2 + 12 + 5 + 5 || body.compare(2, 12, kBlockFileName) != 0)
            return Answer(nak, "DLE NAK: heading not for PRTFL.DAT");
        // atoi gives 0 for a count that is not a number, which turns off the count check at EOT.
        blocksExpected_ = std::atoi(body.substr(14, 5).c_str());
        blockFile_.clear();
        blocksSeen_ = 0;
        return Answer(ack, "DLE ACK: heading, PRTFL.DAT in " + std::to_string(blocksExpected_) + " blocks");
    }
    if (body.size() != 2 + 5 + static_cast<size_t>(kBlockSize)) return Answer(nak, "DLE NAK: block of the wrong size");
    int number = std::atoi(body.substr(2, 5).c_str());
    // The block just taken, sent again, is acknowledged without being stored twice.
    if (number != blocksSeen_ + 1) {
        if (number == blocksSeen_) return Answer(ack, "DLE ACK: block " + std::to_string(number) + " again");
        return Answer(nak, "DLE NAK: block " + std::to_string(number) + " out of order");
    }
    if (options_.fault == Fault::Nak && !faultUsed_) {
        faultUsed_ = true;
        return Answer(nak, "DLE NAK: refused as told (--fault nak)");
    }
    std::string data = body.substr(7);
    blocksSeen_ = number;
    // A first block of CAN and zeros only clears the printer and adds nothing to the file, though
    // it still counts as block 1.
    bool clearBlock = number == 1 && static_cast<uint8_t>(data[0]) == kCan &&
                      std::all_of(data.begin() + 1, data.end(), [](char c) { return c == '\0'; });
    if (!clearBlock) blockFile_ += data;
    return Answer(ack, "DLE ACK: block " + std::to_string(number) + (clearBlock ? " (clears the printer)" : ""));
}

// ---- the page ----

namespace {

constexpr int kPageWidth = 480;
constexpr int kPageMaxHeight = 4000;

// Code 39: bar, space, bar ... (9 elements), 1 wide.
struct Code39 {
    char c;
    const char* pattern;
};
// Searched by DrawCode39 for each character; a character not listed makes the barcode undrawable.
constexpr Code39 kCode39[] = {
    {'0', "000110100"}, {'1', "100100001"}, {'2', "001100001"}, {'3', "101100000"}, {'4', "000110001"},
    {'5', "100110000"}, {'6', "001110000"}, {'7', "000100101"}, {'8', "100100100"}, {'9', "001100100"},
    {'A', "100001001"}, {'B', "001001001"}, {'C', "101001000"}, {'D', "000011001"}, {'E', "100011000"},
    {'F', "001011000"}, {'G', "000001101"}, {'H', "100001100"}, {'I', "001001100"}, {'J', "000011100"},
    {'K', "100000011"}, {'L', "001000011"}, {'M', "101000010"}, {'N', "000010011"}, {'O', "100010010"},
    {'P', "001010010"}, {'Q', "000000111"}, {'R', "100000110"}, {'S', "001000110"}, {'T', "000010110"},
    {'U', "110000001"}, {'V', "011000001"}, {'W', "111000000"}, {'X', "010010001"}, {'Y', "110010000"},
    {'Z', "011010000"}, {'-', "010000101"}, {'.', "110000100"}, {' ', "011000100"}, {'$', "010101000"},
    {'/', "010100010"}, {'+', "010001010"}, {'%', "000101010"}, {'*', "010010100"},
};

struct Canvas {
    int width = kPageWidth;
    int usedHeight = 0;
    // Full page size from the start, so drawing never reallocates; usedHeight, not the buffer,
    // decides how much becomes the page.
    std::vector<uint8_t> dots = std::vector<uint8_t>(static_cast<size_t>(kPageWidth) * kPageMaxHeight, 0);
    // Dots off the page are dropped; a drawn dot raises usedHeight to its row plus one.
    void Set(int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= kPageMaxHeight) return;
        dots[static_cast<size_t>(y) * width + x] = 1;
        usedHeight = std::max(usedHeight, y + 1);
    }
    void Box(int x, int y, int w, int h) {
        for (int dy = 0; dy < h; ++dy)
            for (int dx = 0; dx < w; ++dx)
                Set(x + dx, y + dy);
    }
};

// Draws a code page 932 text; answers the x after it.
int DrawText(Canvas& c, int x, int y, int scale, std::string_view text) {
    scale = std::clamp(scale, 1, 8);
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<uint8_t>(text[i]);
        unsigned code = b;
        // A Shift JIS lead byte takes the next byte with it as one code, high byte first; a lead
        // byte at the end stands alone.
        if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < text.size())
            code = static_cast<unsigned>(b) << 8 | static_cast<uint8_t>(text[++i]);
        int w = 0, h = 0;
        std::vector<uint8_t> glyph;
        if (zivov::FontCharacterDots(code, &w, &h, &glyph)) {
            for (int gy = 0; gy < h; ++gy)
                for (int gx = 0; gx < w; ++gx)
                    if (glyph[static_cast<size_t>(gy) * w + gx]) c.Box(x + gx * scale, y + gy * scale, scale, scale);
        } else {
            // Missing glyphs advance 8 dots for a single byte and 16 for a pair, times the scale;
            // only a top and a bottom line of the box are set.
            w = code > 0xFF ? 16 : 8;
            for (int k = 1; k < w - 1; ++k) { // a character the font lacks: an empty box
                c.Set(x + k * scale, y + 1);
                c.Set(x + k * scale, y + 14 * scale);
            }
        }
        x += w * scale;
    }
    return x;
}

bool DrawCode39(Canvas& c, int x, int y, int narrow, int height, std::string_view data) {
    narrow = std::clamp(narrow, 1, 10);
    height = std::clamp(height, 1, 1000);
    // A star is added at both ends as start and stop; any character of the data not in the table
    // makes the call fail, though characters before it are already drawn.
    std::string full = "*" + std::string(data) + "*";
    for (char ch : full) {
        const Code39* found = nullptr;
        for (const Code39& e : kCode39)
            if (e.c == ch) found = &e;
        if (!found) return false;
        for (int k = 0; k < 9; ++k) {
            // Wide elements are three narrow units; even elements are bars and odd ones spaces, so
            // each character takes nine elements plus one narrow gap.
            int w = found->pattern[k] == '1' ? narrow * 3 : narrow;
            if (k % 2 == 0) c.Box(x, y, w, height);
            x += w;
        }
        x += narrow; // the gap between characters
    }
    return true;
}

// Rows are packed 8 dots a byte, most significant bit leftmost; rows must hold at least rowBytes
// times height bytes.
void DrawRows(Canvas& c, int x, int y, int rowBytes, int height, std::string_view rows) {
    for (int row = 0; row < height; ++row)
        for (int i = 0; i < rowBytes; ++i) {
            auto byte = static_cast<uint8_t>(rows[static_cast<size_t>(row) * rowBytes + i]);
            for (int bit = 0; bit < 8; ++bit)
                if (byte & (0x80 >> bit)) c.Set(x + i * 8 + bit, y + row);
        }
}

// Exactly n digits at at; on failure value is left untouched.
bool Digits(std::string_view s, size_t at, size_t n, int* value) {
    if (at + n > s.size()) return false;
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *value = v;
    return true;
}

// "a,b,c;rest" → numbers and the text after ';'.
std::vector<int> Numbers(std::string_view s, std::string_view* rest) {
    std::vector<int> out;
    size_t semi = s.find(';');
    std::string_view head = s.substr(0, semi);
    *rest = semi == std::string_view::npos ? std::string_view() : s.substr(semi + 1);
    size_t start = 0;
    // An empty part, as in "5,,7", gives 0, and text without a semicolon is all numbers with an
    // empty rest; "10,20,2;HI" gives 10, 20 and 2 with rest HI.
    while (start <= head.size()) {
        size_t comma = head.find(',', start);
        std::string_view part = head.substr(start, comma == std::string_view::npos ? head.size() - start : comma - start);
        out.push_back(std::atoi(std::string(part).c_str()));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// Removes trailing CR and NUL only; leading bytes are kept.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

} // namespace

// Walks the command stream once: text runs are drawn at the cursor, and each ESC starts a command
// whose length comes from its own header or its line end. A picture whose rows are not all present
// ends the rendering.
Page Render(std::string_view in) {
    Canvas c;
    Page page;
    int cursorX = 0, cursorY = 0;     // plain text (receipts) and pictures without a position
    int graphicX = 0, graphicY = 0;   // the position ESC N sets for the next picture
    size_t i = 0;
    auto note = [&](const std::string& what) {
        if (page.notes.size() < 100) page.notes.push_back(what);
    };
    while (i < in.size()) {
        auto b = static_cast<uint8_t>(in[i]);
        if (b != kEsc) {
            if (b == '\n') {
                cursorX = 0;
                // A line feed moves down 18 dots, or below anything drawn so far if that is lower.
                cursorY = std::max(cursorY + 18, c.usedHeight);
            } else if (b >= 0x20 && b != 0x7F) { // DEL is skipped like the other controls: text stops at it
                size_t end = i;
                while (end < in.size() && static_cast<uint8_t>(in[end]) >= 0x20 && static_cast<uint8_t>(in[end]) != 0x7F &&
                       static_cast<uint8_t>(in[end]) != kEsc)
                    ++end;
                cursorX = DrawText(c, cursorX, cursorY, 1, in.substr(i, end - i));
                i = end;
                continue;
            }
            ++i;
            continue;
        }
        std::string_view cmd = in.substr(i + 1);
        int w = 0, h = 0, x = 0, y = 0;
        // Pictures: their rows are binary, so their length comes from their header.
        if (cmd.substr(0, 5) == "SG;1," && Digits(cmd, 5, 4, &w) && Digits(cmd, 10, 4, &h) && cmd.size() > 14) {
            // Header of 15 bytes: SG;1, a four-digit width, a separator, a four-digit height and
            // one more byte; width is rounded down to whole bytes. Placed at the ESC N position.
            size_t size = static_cast<size_t>(w / 8) * h;
            if (cmd.size() < 15 + size) break;
            DrawRows(c, graphicX, graphicY, w / 8, h, cmd.substr(15, size));
            i += 1 + 15 + size;
            continue;
        }
        // The three-digit form draws at the left edge at the cursor row and moves the cursor down
        // by its height.
        if (cmd.substr(0, 6) == "SG;01," && Digits(cmd, 6, 3, &w) && Digits(cmd, 10, 3, &h) && cmd.size() > 13) {
            size_t size = static_cast<size_t>(w / 8) * h;
            if (cmd.size() < 14 + size) break;
            DrawRows(c, 0, cursorY, w / 8, h, cmd.substr(14, size));
            cursorY += h;
            i += 1 + 14 + size;
            continue;
        }
        if (cmd.substr(0, 2) == "GH") {
            int rowBytes = 0, reserved = 0;
            size_t size = 0;
            // The long form carries x, y, bytes per row, rows and four zeros; the short one bytes
            // per row and rows. The long one is taken when its rows end where a line end follows.
            if (Digits(cmd, 2, 5, &x) && Digits(cmd, 7, 5, &y) && Digits(cmd, 12, 4, &rowBytes) && Digits(cmd, 16, 4, &h) &&
                Digits(cmd, 20, 4, &reserved) && reserved == 0) {
                // Example: GH, x 10, y 20, 2 bytes per row, 3 rows and 0000 need 6 row bytes then
                // CR LF; otherwise the short form is tried on the same bytes.
                size = static_cast<size_t>(rowBytes) * h;
                if (cmd.size() >= 24 + size + 2 && cmd.substr(24 + size, 2) == "\r\n") {
                    DrawRows(c, x, y, rowBytes, h, cmd.substr(24, size));
                    i += 1 + 24 + size + 2;
                    continue;
                }
            }
            // The short form draws at the cursor, moves it down and skips any CR and LF after its
            // rows.
            if (Digits(cmd, 2, 3, &rowBytes) && Digits(cmd, 5, 3, &h)) {
                size = static_cast<size_t>(rowBytes) * h;
                if (cmd.size() >= 8 + size) {
                    DrawRows(c, cursorX, cursorY, rowBytes, h, cmd.substr(8, size));
                    cursorY += h;
                    i += 1 + 8 + size;
                    while (i < in.size() && (in[i] == '\r' || in[i] == '\n')) ++i;
                    continue;
                }
            }
            // Neither form fits: rendering stops, since the length of binary rows cannot be found
            // otherwise.
            note("a picture command cut short");
            break;
        }
        // Every other command ends at its line end (LF, then NUL for the label printers).
        size_t lf = cmd.find('\n');
        // Without a line feed the command runs to the end of the stream.
        std::string_view line = Trim(cmd.substr(0, lf));
        i += 1 + (lf == std::string_view::npos ? cmd.size() : lf + 1);
        if (i < in.size() && in[i] == '\0') ++i;
        std::string_view rest;
        // T x,y[,scale];text draws text at a place; the cursor does not move.
        if (!line.empty() && line[0] == 'T') {
            auto n = Numbers(line.substr(1), &rest);
            if (n.size() >= 2) DrawText(c, n[0], n[1], n.size() >= 3 ? n[2] : 1, rest);
            else note("a text command without a position");
        } else if (!line.empty() && line[0] == 'B') {
            auto n = Numbers(line.substr(1), &rest);
            if (n.size() < 4 || !DrawCode39(c, n[0], n[1], n[2], n[3], rest)) note("a barcode the printer cannot draw: " + std::string(line));
        } else if (line.substr(0, 4) == "N;1,") {
            auto n = Numbers(line.substr(4), &rest);
            if (n.size() >= 2) {
                graphicX = n[0];
                graphicY = n[1];
            }
        } else if (!line.empty() && line[0] == 'D') {
            auto n = Numbers(line.substr(1), &rest);
            // The width is the second number, taken only from 1 to 2000 and only before anything
            // is drawn, since resizing clears the dots.
            if (n.size() >= 2 && n[1] > 0 && n[1] <= 2000 && c.usedHeight == 0) {
                c.width = n[1];
                c.dots.assign(static_cast<size_t>(c.width) * kPageMaxHeight, 0);
            }
        } else if (line == "XS" || line == "XP" || line.substr(0, 2) == "XO" || line == "C" || line == "P" ||
                   line.substr(0, 2) == "M;") {
            // issue, picture mode, clear, print: nothing to draw
        } else {
            note("unknown command ESC " + std::string(line.substr(0, 20)));
        }
    }
    page.width = c.width;
    // At least 32 rows and 8 below the lowest dot: usedHeight 100 gives 108.
    page.height = std::max(c.usedHeight + 8, 32);
    page.dots.assign(c.dots.begin(), c.dots.begin() + static_cast<std::ptrdiff_t>(page.width) * page.height);
    return page;
}

// Writes job-N.raw, job-N.txt with the page notes appended, job-N-PRTFL.DAT for a block-file job
// and job-N.png, stopping at the first failure.
bool WriteJob(const std::filesystem::path& dir, const Job& job, int number, std::string* error) {
    std::error_code ec;
    // A failure to create the directory is not reported here; it shows up as the first write
    // failing.
    std::filesystem::create_directories(dir, ec);
    std::string base = "job-" + std::to_string(number);
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out << bytes;
        if (!out) {
            *error = (dir / name).string() + ": cannot write";
            return false;
        }
        return true;
    };
    // For a block-file job the page is drawn from the file's bytes.
    Page page = Render(job.commands);
    std::string transcript = job.transcript;
    for (const std::string& n : page.notes)
        transcript += "page: " + n + "\n";
    if (!write(base + ".raw", job.raw) || !write(base + ".txt", transcript)) return false;
    if (job.blockFile && !write(base + "-PRTFL.DAT", job.commands)) return false;
    return zivov::WriteDotsPng(dir / (base + ".png"), page.dots, page.width, page.height, error);
}

} // namespace printer_peer
