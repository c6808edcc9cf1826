// Fuzz target: every scanner and the hex conversions over arbitrary bytes;
// the finds must lie inside the text and the conversions must not fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vuplayer/emulations/scanning/find_values.h"
#include "vuplayer/emulations/scanning/response_finds.h"
#include "vuplayer/emulations/scanning/text_encodings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    std::string text = scannable_response(std::string(reinterpret_cast<const char *>(data), size));
    for (const Find &f : all_data(text, FIND_KNOWN_TYPES)) {
        if (f.type != FIND_REDIRECT_PREFIX && f.name_start + f.name_length > text.size()) std::abort();
        if (f.has_value && f.value_start + f.value_length > text.size()) std::abort();
    }
    find_values(text, {{"a", 1, 1}, {"RedirectPrefix", 256, 1}, {"b", 2, 2}}, std::string("/d/e"));
    HexDecode d = decode_hex_text(mixed_to_hex(text));
    if (!text.empty() && d.status != HexDecode::OK) std::abort();
    url_encode(text, text.substr(0, 4));
    return 0;
}
