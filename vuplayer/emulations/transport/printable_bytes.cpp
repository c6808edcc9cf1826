// The two converters of the printable form. escape_bytes keeps the common
// control characters of text (newline, carriage return, tab, double quote,
// backspace, form feed) as they are outside a run, so that request and
// response texts stay readable; everything else that is not printable opens
// a run. A printable byte directly before a special byte is written inside
// the run, so short printable gaps do not break a run into pieces.
#include "vuplayer/emulations/transport/printable_bytes.h"

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_special(unsigned char c) { return c < 0x20 || c > 0x7e || c == '`' || c == '"' || c == '\\'; }

bool kept_outside_run(unsigned char c) {
    return c == '\n' || c == '\r' || c == '\t' || c == '"' || c == '\b' || c == '\f';
}

// One walk for both forms: the places are kept only when asked for.
std::string decode(std::string_view text, std::vector<PrintablePlace> *places) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '`') {
            if (places != nullptr) places->push_back({i, false, 0});
            out.push_back(text[i++]);
            continue;
        }
        // A run: pairs of digits up to the closing backquote.
        const std::size_t run_start = out.size();
        std::size_t j = i + 1;
        bool closed = false;
        while (j < text.size()) {
            if (text[j] == '`') {
                closed = true;
                break;
            }
            int high = hex_value(text[j]);
            int low = j + 1 < text.size() ? hex_value(text[j + 1]) : -1;
            if (high < 0 || low < 0) break;
            out.push_back(static_cast<char>(high * 16 + low));
            if (places != nullptr) places->push_back({j, true, i});
            j += 2;
        }
        if (!closed) {
            // Given up: the rest from the opening backquote as it stands.
            out.resize(run_start);
            if (places != nullptr) {
                places->resize(run_start);
                for (std::size_t k = i; k < text.size(); ++k) places->push_back({k, false, 0});
            }
            out.append(text.substr(i));
            break;
        }
        i = j + 1;
    }
    return out;
}

}  // namespace

std::string decode_hex_escapes(std::string_view text) { return decode(text, nullptr); }

std::string decode_hex_escapes(std::string_view text, std::vector<PrintablePlace> &places) {
    places.clear();
    return decode(text, &places);
}

// Outside a run (past the first byte) every byte that does not open one
// stands as itself, so such stretches are copied whole; a run is written
// through a small buffer. The output is built without a reallocation per byte.
std::string escape_bytes(const char *data, std::size_t n) {
    std::string out;
    if (data == nullptr || n == 0) return out;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    out.reserve(n + n / 4 + 8);
    char run[512];
    std::size_t used = 0;
    auto put_run_byte = [&](unsigned char c) {
        static const char digits[] = "0123456789abcdef";
        if (used + 2 > sizeof run) {
            out.append(run, used);
            used = 0;
        }
        run[used++] = digits[c >> 4];
        run[used++] = digits[c & 0xf];
    };
    // The first byte counts as inside a run: it opens one when the byte
    // after it is special.
    bool in_run = false;
    std::size_t i = 0;
    while (i < n) {
        if (!in_run && i > 0) {
            std::size_t end = i;
            while (end < n && (!is_special(bytes[end]) || kept_outside_run(bytes[end]))) ++end;
            out.append(data + i, end - i);
            i = end;
            if (i == n) break;
        }
        unsigned char c = bytes[i];
        bool next_special = i + 1 < n && is_special(bytes[i + 1]);
        bool opens_or_joins = is_special(c) ? in_run || !kept_outside_run(c) || (i == 0 && next_special)
                                            : (in_run || i == 0) && next_special;
        if (opens_or_joins) {
            if (!in_run) out.push_back('`');
            in_run = true;
            put_run_byte(c);
        } else {
            if (in_run) {
                out.append(run, used);
                used = 0;
                out.push_back('`');
                in_run = false;
            }
            out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    if (in_run) {
        out.append(run, used);
        out.push_back('`');
    }
    return out;
}
