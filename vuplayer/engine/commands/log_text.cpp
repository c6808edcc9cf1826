// The growable log text and the escaping rules of logged command texts.
#include <cstdarg>
#include <cstdio>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/commands/command_bookkeeping.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/diagnostics/player_state.h"

namespace {
constexpr std::size_t LOG_TEXT_STEP = 4096;
}

// Capacity counts one byte beyond the text and moves in whole steps of 4096. Three bytes need 4
// and get 4096; 5003 bytes need 5004 and get 8192. A text of exactly 4096 bytes already needs the
// second step.
void LogText::reserve_for(std::size_t more) {
    std::size_t needed = text_.size() + more + 1;
    if (needed <= capacity_) return;
    capacity_ = (needed + LOG_TEXT_STEP - 1) / LOG_TEXT_STEP * LOG_TEXT_STEP;
    text_.reserve(capacity_);
}

void LogText::append(const char *data, std::size_t length) {
    reserve_for(length);
    text_.append(data, length);
}

// Formats in two passes: the first measures, the second writes. The argument list is used up by
// the measuring pass, so it is started again before the write. An empty or failed result leaves
// the text as it was.
void LogText::format(const char *format_text, ...) {
    std::va_list args;
    va_start(args, format_text);
    int length = vprintf_size(format_text, args);
    va_end(args);
    if (length <= 0) return;
    reserve_for(static_cast<std::size_t>(length));
    // One byte more than the length, because vsnprintf also writes a terminating NUL; the resize
    // below drops it before the piece is appended.
    std::string piece(static_cast<std::size_t>(length) + 1, '\0');
    va_start(args, format_text);
    std::vsnprintf(piece.data(), piece.size(), format_text, args);
    va_end(args);
    piece.resize(static_cast<std::size_t>(length));
    text_ += piece;
}

// One buffer for the whole process: the next event built overwrites it, so use or copy the text
// before then.
LogText &event_text() {
    static LogText text;
    return text;
}

LogText &event_note() {
    static LogText note;
    return note;
}

// A set mask bit keeps its control character raw, but for the backslash the set bit doubles it.
// With mask 0 a backslash therefore stays single while a tab becomes \t.
void append_escaped(LogText &buffer, const char *text, std::size_t length, int mask, bool multibyte) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        auto kept_or = [&](int bit, const char *escape) {
            if (mask & bit)
                out += static_cast<char>(c);
            else
                out += escape;
        };
        switch (c) {
        case '\\': out += (mask & ESC_DOUBLE_BACKSLASH) ? "\\\\" : "\\"; break;
        case '\n': kept_or(ESC_KEEP_NL, "\\n"); break;
        case '\r': kept_or(ESC_KEEP_CR, "\\r"); break;
        case '\t': kept_or(ESC_KEEP_TAB, "\\t"); break;
        case '\b': kept_or(ESC_KEEP_BS, "\\b"); break;
        case '\f': kept_or(ESC_KEEP_FF, "\\f"); break;
        default:
            // 0x7f lies outside both ranges and is escaped even for multibyte text. The unsigned
            // char matters here: a signed one would make bytes from 0x80 up negative and fail both
            // tests.
            if ((c >= 0x20 && c < 0x7f) || (c >= 0x80 && multibyte)) {
                out += static_cast<char>(c);
            } else {
                char octal[8];
                // Fixed width of three digits, so 0x07 gives \007 and a digit that follows in the
                // text can't be read as part of the escape.
                std::snprintf(octal, sizeof octal, "\\%03o", c);
                out += octal;
            }
        }
    }
    buffer.append(out);
}

// Takes the multibyte choice from the current line. current_line is 1-based, so 0 or a number past
// the last line selects no line and high bytes come out in octal.
void append_escaped(LogText &buffer, const char *text, std::size_t length, int mask) {
    const PlayerState &state = player_state();
    bool multibyte = false;
    if (state.current_line >= 1 && static_cast<std::size_t>(state.current_line) <= state.lines.size()) {
        const DeviceLine &line = state.lines[state.current_line - 1];
        multibyte = line.multibyte && (line.type == DEVICE_SQLDB || line.type == DEVICE_SERVER);
    }
    append_escaped(buffer, text, length, mask, multibyte);
}
