// Decoding the launch pipe's message stream.
#include "runmaster/run/launchpipe/launch_pipe_reader.h"

#include <cstdio>
#include <cstring>

namespace launch_pipe {

namespace {

// The decoder turns a byte stream into messages by looking at one leading letter and then waiting
// for the rest of that message. parse judges the bytes from one position and moves nothing;
// MessageReader keeps the buffer and steps past a message only when it is complete, so an
// unfinished one is parsed again from its letter after the next feed. A broken stream stays
// broken, because nothing marks where the next message would start. decode_launch_messages runs
// the same reader over a whole recording.
enum class Step { Complete, NeedMore, Broken };

bool int_at(const std::string &bytes, std::size_t at, int32_t *value) {
    if (bytes.size() < at + 4) return false;
    // The number can start at any byte, so it is copied out and not read through an int pointer.
    std::memcpy(value, bytes.data() + at, 4);
    return true;
}

// One message from `at`: its length in *used when complete.
Step parse(const std::string &bytes, std::size_t at, Message *m, std::size_t *used, std::string *error) {
    const char letter = bytes[at];
    switch (letter) {
    case 'c':
    case 'i':
        m->kind = letter == 'c' ? Message::Agents : Message::Initialised;
        *used = 1;
        return Step::Complete;
    case 'n':
    case 'a':
        m->kind = Message::Status;
        m->text.assign(1, letter);
        *used = 1;
        return Step::Complete;
    case 's':
        // A lone "s" may still become a status, so it waits; only a wrong second letter breaks the
        // stream.
        if (bytes.size() < at + 2) return Step::NeedMore;
        if (bytes[at + 1] != 'A' && bytes[at + 1] != 'P' && bytes[at + 1] != 'R') {
            *error = "\"s\" is not followed by A, P or R";
            return Step::Broken;
        }
        m->kind = Message::Status;
        m->text = bytes.substr(at, 2);
        *used = 2;
        return Step::Complete;
    case 'g': {
        int32_t length = 0;
        if (!int_at(bytes, at + 1, &length)) return Step::NeedMore;
        if (length < 0) {
            *error = "\"g\" with a negative length";
            return Step::Broken;
        }
        // int_at has shown that at least 5 bytes follow from at, so the subtraction cannot wrap
        // below zero.
        if (bytes.size() - at - 5 < static_cast<std::size_t>(length)) return Step::NeedMore;
        m->kind = Message::GuiLog;
        m->number = length;
        m->text = bytes.substr(at + 5, static_cast<std::size_t>(length));
        *used = 5 + static_cast<std::size_t>(length);
        return Step::Complete;
    }
    case 'm':
    case 'e': {
        std::size_t text_at = at + 1;
        m->number = 0;
        if (letter == 'e') {
            if (!int_at(bytes, at + 1, &m->number)) return Step::NeedMore;
            text_at += 4;
        }
        std::size_t nul = bytes.find('\0', text_at);
        if (nul == std::string::npos) return Step::NeedMore;
        m->kind = letter == 'm' ? Message::Text : Message::UserExit;
        // The NUL is left out of the text but counted in the length: "m", 8 characters and the NUL
        // use 10 bytes.
        m->text = bytes.substr(text_at, nul - text_at);
        *used = nul + 1 - at;
        return Step::Complete;
    }
    default: {
        char hex[8];
        // Without the cast a byte above 0x7f could print as a negative int with eight hex digits.
        std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(letter));
        *error = std::string("byte ") + hex + " starts no message";
        return Step::Broken;
    }
    }
}

}  // namespace

void MessageReader::feed(const void *bytes, std::size_t count) {
    // Storage is given back only when everything was consumed. Positions in error texts therefore
    // count from the last such point, not from the start of the stream.
    if (at_ > 0 && at_ == buffer_.size()) {
        buffer_.clear();
        at_ = 0;
    }
    buffer_.append(static_cast<const char *>(bytes), count);
}

bool MessageReader::next(Message *message) {
    if (broken() || at_ >= buffer_.size()) return false;
    // parse may set fields before it finds the message incomplete, so it fills a local and the
    // caller's message changes only on success.
    Message m;
    std::size_t used = 0;
    std::string why;
    switch (parse(buffer_, at_, &m, &used, &why)) {
    case Step::Complete:
        at_ += used;
        *message = std::move(m);
        return true;
    case Step::NeedMore: return false;
    // The error text is also the broken flag, so every later call returns false at once.
    case Step::Broken: error_ = why + " (byte " + std::to_string(at_) + ")"; return false;
    }
    return false;
}

std::vector<Message> decode_launch_messages(const std::string &bytes, std::string *error) {
    MessageReader reader;
    reader.feed(bytes.data(), bytes.size());
    std::vector<Message> out;
    Message m;
    while (reader.next(&m)) out.push_back(m);
    error->clear();
    if (reader.broken())
        *error = reader.error();
    else if (reader.pending() > 0)
        *error = "the last message is cut short";
    return out;
}

}  // namespace launch_pipe
