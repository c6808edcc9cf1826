// Masking the credential headers of request and response texts. The values
// to mask are found in the bytes; for a text in printable form each byte is
// mapped back to the characters that stand for it, so that only the value's
// characters are replaced and the backquoted runs around them stay well
// formed.
#include "vuplayer/emulations/transport/header_secrets.h"

#include <cctype>
#include <span>
#include <utility>
#include <vector>

#include "vuplayer/emulations/transport/printable_bytes.h"

namespace {

constexpr std::string_view MASK = "********";
// The header names whose values are masked in one kind of text.
using SecretHeaders = std::span<const std::string_view>;
constexpr std::string_view REQUEST_SECRETS[] = {"Authorization", "Proxy-Authorization", "Cookie"};
constexpr std::string_view RESPONSE_SECRETS[] = {"Set-Cookie", "Set-Cookie2"};

using Range = std::pair<std::size_t, std::size_t>;  // bytes [first, second)

bool same_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where the value of a secret header line begins (after the name, the
// colon and the blanks); 0 when the line is no such header.
std::size_t secret_value_start(std::string_view line, SecretHeaders headers) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return 0;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    bool secret = false;
    for (std::string_view header : headers) secret = secret || same_nocase(name, header);
    if (!secret) return 0;
    std::size_t value = colon + 1;
    while (value < line.size() && is_blank(line[value])) ++value;
    return value;
}

// The non-empty values to mask, in order.
std::vector<Range> secret_values(std::string_view bytes, SecretHeaders headers) {
    std::vector<Range> ranges;
    bool after_secret = false;  // the line before was a masked header
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t newline = bytes.find('\n', start);
        std::size_t end = newline == std::string_view::npos ? bytes.size() : newline;
        if (end > start && bytes[end - 1] == '\r') --end;
        std::string_view line = bytes.substr(start, end - start);
        std::size_t value = 0;
        bool secret = false;
        if (after_secret && !line.empty() && is_blank(line.front())) {
            while (value < line.size() && is_blank(line[value])) ++value;
            secret = true;
        } else if ((value = secret_value_start(line, headers)) != 0) {
            secret = true;
        }
        if (secret && value < line.size()) ranges.push_back({start + value, end});
        after_secret = secret;
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
    return ranges;
}

std::string mask_bytes(std::string_view bytes, SecretHeaders headers) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t copied = 0;
    for (const Range &r : secret_values(bytes, headers)) {
        out.append(bytes.substr(copied, r.first - copied));
        out.append(MASK);
        copied = r.second;
    }
    out.append(bytes.substr(copied));
    return out;
}

std::string mask_printable(std::string_view text, SecretHeaders headers) {
    std::vector<PrintablePlace> places;
    std::string bytes = decode_hex_escapes(text, places);
    std::vector<Range> ranges = secret_values(bytes, headers);
    if (ranges.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;  // characters of the text written so far
    for (const Range &r : ranges) {
        const PrintablePlace &first = places[r.first];
        if (!first.in_run) {
            out.append(text.substr(copied, first.at - copied));
        } else if (first.run_open + 1 == first.at) {
            out.append(text.substr(copied, first.run_open - copied));  // the run would be empty
        } else {
            out.append(text.substr(copied, first.at - copied));
            out += '`';  // close the run before the mask
        }
        out.append(MASK);
        if (r.second == bytes.size()) {
            copied = text.size();
            continue;
        }
        const PrintablePlace &next = places[r.second];
        if (!next.in_run) {
            copied = next.at;
        } else if (next.run_open + 1 == next.at) {
            copied = next.run_open;  // the run opens again as it stood
        } else {
            out += '`';  // reopen the run after the mask
            copied = next.at;
        }
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace

std::string mask_request_secrets(std::string_view bytes) { return mask_bytes(bytes, REQUEST_SECRETS); }

std::string mask_printable_request_secrets(std::string_view text) { return mask_printable(text, REQUEST_SECRETS); }

std::string mask_response_secrets(std::string_view bytes) { return mask_bytes(bytes, RESPONSE_SECRETS); }

std::string mask_printable_response_secrets(std::string_view text) { return mask_printable(text, RESPONSE_SECRETS); }
