// The scanning and encoding built-ins as a script calls them: argument
// checks, the collected response of the current web connection, and the
// results as VU values. The work itself is in find_values and
// text_encodings.
#include "vuplayer/emulations/scanning/scanning_builtins.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "vuplayer/emulations/scanning/find_values.h"
#include "vuplayer/emulations/scanning/text_encodings.h"
#include "vuplayer/emulations/scanning/web_response_source.h"
#include "vuplayer/emulations/transport/printable_bytes.h"
#include "vuplayer/engine/builtins/builtin_arguments.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/values/vu_array.h"

namespace {

constexpr const char *FIND_VALUES = "http_find_values";

// The message (3, 4, number) with the connection id, logged as the message
// of the built-in.
void log_connection_message(int number, int connection_id) {
    const char *format = mc_get_msg_text(CATALOG_SET_VU, 4, number);
    // The first call only measures the text and the second writes it. The buffer has one extra
    // place for the closing NUL, which is removed afterwards. A negative length from a failed
    // format counts as zero.
    int length = std::snprintf(nullptr, 0, format, connection_id);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, connection_id);
    text.pop_back();
    log_script_message(text.c_str(), FIND_VALUES);
}

// A new one-level string array that grows as its elements are set.
VuArray *new_string_array() {
    // The dimension is made for this array alone, so the array is flagged as its owner.
    VuDimension *d = new_dimension(VU_DIM_NOT_GIVEN, VU_DIM_NOT_GIVEN, VU_DIM_NOT_GIVEN, nullptr, VU_TYPE_STRING);
    VuArray *a = new_array(d, VU_ARRAY_ALWAYS_TEMPORARY);
    a->flags |= VU_ARRAY_OWNS_DIMENSIONS;
    return a;
}

// The triples are checked and read before anything else; their string
// arguments are released once read (a call may pass more strings than
// BuiltinArgs keeps).
std::vector<FindRequest> read_triples(VuBuiltinCall &call) {
    const auto n = static_cast<int>(call.count);
    if (n < 3) user_error(153, n);
    // Six arguments make two requests; seven are refused.
    if (n % 3 != 0) user_error(154, n);
    std::vector<FindRequest> requests;
    std::vector<VuString *> strings;
    // call.arg counts from 0, but builtin_arg_type and the error messages count from 1. At k = 3
    // the name is argument 4 and the two integers are arguments 5 and 6.
    for (uint32_t k = 0; k < call.count; k += 3) {
        if (builtin_arg_type(call, k + 1) != ARG_STRING) user_error(32, FIND_VALUES, static_cast<int>(k + 1));
        for (uint32_t j = k + 2; j <= k + 3; ++j)
            if (builtin_arg_type(call, j) != ARG_INT) user_error(31, FIND_VALUES, static_cast<int>(j));
        auto *name = vu_ptr<VuString>(call.arg(k));
        requests.push_back({string_text(name), vu_int(call.arg(k + 1)), vu_int(call.arg(k + 2))});
        if (name != nullptr) {
            // A script may pass the same string object in several triples. It is listed once, so
            // it is released once.
            bool seen = false;
            for (VuString *s : strings) seen = seen || s == name;
            if (!seen) strings.push_back(name);
        }
    }
    // Released only after the last triple is read, since a later triple may share a string with an
    // earlier one. The requests hold their own copies of the names.
    for (VuString *s : strings) release_string(s);
    return requests;
}

VuWord http_find_values(VuBuiltinCall &call) {
    // Arguments are read before the response is collected, so a malformed call is reported without
    // touching the connection.
    std::vector<FindRequest> requests = read_triples(call);
    VuArray *result = new_string_array();
    WebResponse response = collect_web_response(FIND_VALUES);
    // Without data the script still gets an array, with no elements set, and the log tells the two
    // cases apart: one message for no request, another for the remaining states.
    if (response.state != WebResponse::DATA) {
        log_connection_message(response.state == WebResponse::NO_REQUEST ? 25 : 26, response.connection_id);
        return vu_word_of(result);
    }
    // The finds are offsets into this copy, so it has to last through find_values, whose results
    // are strings of their own.
    std::string text = scannable_response(response.bytes);
    std::vector<std::optional<std::string>> values = find_values(text, requests, response.request_directory);
    // The element index is the request's index: the second triple's value goes to element 1 even
    // if the first found nothing. A request without a result leaves its element unset, while an
    // empty value is stored as an empty string.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i])
            store_element(result, static_cast<int32_t>(i),
                          vu_word_of(new_string_bytes(values[i]->data(), static_cast<uint32_t>(values[i]->size()))));
    return vu_word_of(result);
}

VuWord http_url_encode(VuBuiltinCall &call) {
    BuiltinArgs args(call);
    std::string_view toggles;
    // The second argument is optional; without it url_encode gets an empty toggle text. Its type
    // is checked here before it is read as a string.
    if (args.count() >= 2) {
        if (builtin_arg_type(call, 2) != ARG_STRING) user_error(32, "http_url_encode", 2);
        toggles = args.text(1);
    }
    return string_result(url_encode(args.text(0), toggles));
}

VuWord mixed2hexstring(VuBuiltinCall &call) {
    BuiltinArgs args(call);
    return string_result(mixed_to_hex(args.text(0)));
}

VuWord hex2mixedstring(VuBuiltinCall &call) {
    BuiltinArgs args(call);
    HexDecode d = decode_hex_text(args.text(0));
    // The error cases have no break, so they rely on user_error not returning.
    switch (d.status) {
    case HexDecode::NO_LEADING_BACKQUOTE: user_error(156);
    case HexDecode::NO_TRAILING_BACKQUOTE: user_error(157);
    // The decoder's position counts from 0 and the message's from 1, so a bad digit at position 4
    // is reported as 5.
    case HexDecode::BAD_DIGIT: user_error(146, static_cast<int>(d.position + 1), d.digit);
    case HexDecode::OK: break;
    }
    // The decoded bytes are escaped again before they become the script's string.
    return string_result(escape_bytes(d.bytes));
}

// Pairs each name a script calls with its handler; a new built-in of this group needs an entry
// here.
constexpr NamedBuiltin SCANNING_BUILTINS[] = {
    {"http_find_values", &http_find_values},
    {"http_url_encode", &http_url_encode},
    {"hex2mixedstring", &hex2mixedstring},
    {"mixed2hexstring", &mixed2hexstring},
};
// Checks the table's names while compiling, so an unknown name stops the build instead of failing
// at start-up.
static_assert(all_builtins_known(SCANNING_BUILTINS));

}  // namespace

void install_scanning_emulation() { install_named_builtins(SCANNING_BUILTINS); }
