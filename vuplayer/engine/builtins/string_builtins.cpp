// The string built-ins: lengths, conversions, searches, character sets,
// substrings, fields, translation, printable forms and base64.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vuplayer/engine/builtins/builtin_arguments.h"
#include "vuplayer/engine/builtins/builtin_groups.h"
#include "vuplayer/engine/builtins/text_functions.h"

namespace {

VuWord b_strlen(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return vu_word(static_cast<int32_t>(a.text(0).size()));
}

// The copy supplies the null terminator that atol needs, which a string view does not promise.
// Parsing stops at the first character that is no digit, so "12abc" gives 12 and "abc" gives 0.
// The cast keeps the low 32 bits: where long has 64 bits, "4294967297" becomes 1.
VuWord b_atoi(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    std::string text(a.text(0));
    return vu_word_u(static_cast<uint32_t>(std::atol(text.c_str())));
}

// The longest 32-bit value, -2147483648, takes 11 characters and a terminator, so 24 bytes hold
// every result without truncation.
VuWord b_itoa(VuBuiltinCall &call) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(vu_int(call.arg(0))));
    return string_result(text);
}

// The mask keeps the low eight bits, so 321 (0x141) gives "A". Code 0 gives the empty string, not
// a string holding a null byte, and so does 256, whose low byte is 0.
VuWord b_ctos(VuBuiltinCall &call) {
    char c = static_cast<char>(vu_int(call.arg(0)) & 0xff);
    return string_result(std::string_view(&c, c == 0 ? 0 : 1));
}

VuWord b_stoc(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return vu_word(text_stoc(a.text(0), a.integer(1)));
}
VuWord b_cindex(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return vu_word(text_cindex(a.text(0), a.integer(1)));
}
VuWord b_lcindex(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return vu_word(text_lcindex(a.text(0), a.integer(1)));
}
VuWord b_sindex(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return vu_word(text_sindex(a.text(0), a.text(1)));
}
VuWord b_lsindex(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return vu_word(text_lsindex(a.text(0), a.text(1)));
}
VuWord b_strspan(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return vu_word(text_strspan(a.text(0), a.text(1), a.integer(2)));
}
VuWord b_strstr(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return vu_word(text_strstr(a.text(0), a.text(1)));
}
// Both arguments are integers, so they are read straight from the call; BuiltinArgs is for
// handlers that take strings, which they must consume.
VuWord b_strset(VuBuiltinCall &call) { return string_result(text_strset(vu_int(call.arg(0)), vu_int(call.arg(1)))); }
VuWord b_strneg(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return string_result(text_strneg(a.text(0)));
}
VuWord b_strrep(VuBuiltinCall &call) { return string_result(text_strrep(vu_int(call.arg(0)), vu_int(call.arg(1)))); }
// The result is built before a goes out of scope, so the text views taken from it are still there
// when string_result runs.
VuWord b_substr(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return string_result(text_substr(a.text(0), a.integer(1), a.integer(2)));
}
VuWord b_subfield(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return string_result(text_subfield(a.text(0), a.text(1), a.integer(2)));
}
// Shares text_trans with b_sqtrans; the last argument alone tells the two apart, so a change to
// the shared function reaches both.
VuWord b_trans(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return string_result(text_trans(a.text(0), a.text(1), a.text(2), false));
}
VuWord b_sqtrans(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return string_result(text_trans(a.text(0), a.text(1), a.text(2), true));
}
VuWord b_mkprintable(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return string_result(text_mkprintable(a.text(0)));
}
VuWord b_base64_encode(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return string_result(text_base64_encode(a.text(0)));
}
VuWord b_base64_decode(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    return string_result(text_base64_decode(a.text(0)));
}

// Pairs each script name with its handler. A new built-in needs a row here as well as a function.
// The table is constexpr so that the static_assert below can check its names while compiling.
constexpr NamedBuiltin STRING_BUILTINS[] = {
    {"strlen", b_strlen},
    {"atoi", b_atoi},
    {"itoa", b_itoa},
    {"ctos", b_ctos},
    {"stoc", b_stoc},
    {"cindex", b_cindex},
    {"lcindex", b_lcindex},
    {"sindex", b_sindex},
    {"lsindex", b_lsindex},
    {"strspan", b_strspan},
    {"strset", b_strset},
    {"strneg", b_strneg},
    {"strrep", b_strrep},
    {"substr", b_substr},
    {"subfield", b_subfield},
    {"trans", b_trans},
    {"sqtrans", b_sqtrans},
    {"mkprintable", b_mkprintable},
    {"strstr", b_strstr},
    {"base64_encode", b_base64_encode},
    {"base64_decode", b_base64_decode},
};
static_assert(all_builtins_known(STRING_BUILTINS));

}  // namespace

// The handlers and the table are local to this source, so a script can reach them only after this
// call has installed them.
void install_string_builtins() { install_named_builtins(STRING_BUILTINS); }
