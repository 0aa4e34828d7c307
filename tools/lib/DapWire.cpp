/*
 * Splits the editor's byte stream into Debug Adapter Protocol messages and checks the shape of
 * each request. FrameReader::Append only stores bytes, or skips those of a refused body. Next does
 * the work: it finds the header block's blank line, takes Content-Length from it and waits until
 * the whole body is held, with bodyLength_ remembering between calls that the header is already
 * consumed. A framing error sets broken_ and empties the buffer for good, and an oversized length
 * becomes dropping_ so that body is skipped as it streams in. Encode frames outgoing JSON, and
 * ParseRequest turns one body into an Incoming.
 */
#include "DapWire.h"

#include <algorithm>
#include <cctype>

namespace vozur::dap {

namespace {

// Compares a whole string to a C string, ignoring case; true only when both end together, so
// "content-length" matches but "Content-Len" and "Content-Lengths" do not.
bool SameLetters(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

// An all-blank text gives "", because find_first_not_of returns npos.
std::string Trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

} // namespace

void FrameReader::Append(const char* bytes, size_t count) {
    if (broken_) return;
    // The bytes of a refused body go by without being kept.
    if (dropping_ > 0 && buffer_.empty()) {
        size_t dropped = static_cast<size_t>(std::min<uint64_t>(dropping_, count));
        dropping_ -= dropped;
        bytes += dropped;
        count -= dropped;
    }
    buffer_.append(bytes, count);
}

std::optional<FrameReader::Frame> FrameReader::Next() {
    if (broken_) return std::nullopt;
    // The rest of a refused body may already sit in the buffer, having arrived with its header; it
    // goes before any header is searched for.
    if (dropping_ > 0) {
        size_t dropped = static_cast<size_t>(std::min<uint64_t>(dropping_, buffer_.size()));
        buffer_.erase(0, dropped);
        dropping_ -= dropped;
        if (dropping_ > 0) return std::nullopt;
    }
    if (!bodyLength_) {
        size_t end = buffer_.find("\r\n\r\n");
        if (end == std::string::npos) {
            // Without the blank line, a buffer of up to kMaxHeaderBytes may just be incomplete; a
            // longer one can never become a header block.
            if (buffer_.size() <= kMaxHeaderBytes) return std::nullopt;
            broken_ = true;
            buffer_.clear();
            return Frame{Frame::Kind::Broken, "", 0, "a header block without its end (no blank line after it)"};
        }
        if (end > kMaxHeaderBytes) {
            broken_ = true;
            buffer_.clear();
            return Frame{Frame::Kind::Broken, "", 0, "a header block longer than " + std::to_string(kMaxHeaderBytes) + " bytes"};
        }
        std::optional<uint64_t> length;
        std::string error;
        // The last header line has no "\r\n" inside the block, so lineEnd is capped at end.
        // Headers other than Content-Length are passed over, and a repeated Content-Length keeps
        // its last value.
        for (size_t at = 0; at < end;) {
            size_t lineEnd = buffer_.find("\r\n", at);
            if (lineEnd == std::string::npos || lineEnd > end) lineEnd = end;
            std::string line = buffer_.substr(at, lineEnd - at);
            at = lineEnd + 2;
            size_t colon = line.find(':');
            if (colon == std::string::npos) {
                error = "a header line without ':'";
                break;
            }
            if (!SameLetters(Trimmed(line.substr(0, colon)), "Content-Length")) continue;
            std::string value = Trimmed(line.substr(colon + 1));
            // At most 19 digits keeps stoull inside uint64_t (19 nines are below 2^64), so it
            // cannot throw out_of_range.
            if (value.empty() || value.size() > 19 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                error = "Content-Length is not a number of bytes";
                break;
            }
            length = std::stoull(value);
        }
        if (error.empty() && !length) error = "a message without Content-Length";
        if (!error.empty()) {
            broken_ = true;
            buffer_.clear();
            return Frame{Frame::Kind::Broken, "", 0, error};
        }
        buffer_.erase(0, end + 4);
        // Body bytes already held are discarded now, and dropping_ keeps the count still to come.
        // A declared 5 MiB with 1000 body bytes held leaves dropping_ at 5 MiB minus 1000, and the
        // reader goes on with the next message.
        if (*length > kMaxBodyBytes) {
            dropping_ = *length;
            size_t dropped = static_cast<size_t>(std::min<uint64_t>(dropping_, buffer_.size()));
            buffer_.erase(0, dropped);
            dropping_ -= dropped;
            return Frame{Frame::Kind::TooLarge, "", *length,
                         "a message of " + std::to_string(*length) + " bytes is refused (at most " +
                             std::to_string(kMaxBodyBytes) + ")"};
        }
        bodyLength_ = static_cast<size_t>(*length);
    }
    // From here bodyLength_ is set, either just now or by an earlier call that read the header but
    // not yet the whole body.
    if (buffer_.size() < *bodyLength_) return std::nullopt;
    Frame frame{Frame::Kind::Message, buffer_.substr(0, *bodyLength_), 0, ""};
    buffer_.erase(0, *bodyLength_);
    bodyLength_.reset();
    return frame;
}

std::string Encode(const Json& message) {
    // Invalid UTF-8 in a text the program holds is replaced, never a reason to fail the message.
    std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

Incoming ParseRequest(const std::string& body) {
    Incoming in;
    // The non-throwing parse: malformed JSON yields a discarded value instead of an exception.
    Json message = Json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        in.error = "the message is not JSON";
        return in;
    }
    if (!message.is_object()) {
        in.error = "the message is not a JSON object";
        return in;
    }
    // seq and command are picked up before the type check, so the failure reply to a wrong message
    // can still name them.
    auto seq = message.find("seq");
    if (seq != message.end() && seq->is_number_integer()) in.seq = seq->get<int64_t>();
    auto command = message.find("command");
    if (command != message.end() && command->is_string()) in.command = command->get<std::string>();
    auto type = message.find("type");
    if (type == message.end() || !type->is_string() || *type != "request") {
        in.error = "only requests are taken (\"type\": \"request\")";
        return in;
    }
    if (seq == message.end() || !seq->is_number_integer()) {
        in.error = "a request needs \"seq\", a whole number";
        return in;
    }
    if (command == message.end() || !command->is_string()) {
        in.error = "a request needs \"command\", a text";
        return in;
    }
    auto arguments = message.find("arguments");
    // Missing or null arguments keep the default empty object.
    if (arguments != message.end() && !arguments->is_null()) {
        if (!arguments->is_object()) {
            in.error = "\"arguments\" must be an object";
            return in;
        }
        in.arguments = *arguments;
    }
    return in;
}

} // namespace vozur::dap
