// The VU language's built-in functions, in install order, release group by
// release group: number, name, result, fixed or variable argument count and
// signature. One table for the compiler's vocabulary and the player.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/vu/vu_numberings.h"

// Describes the VU built-ins as constant data and checks that data while it is being compiled, so
// a malformed row stops the build instead of surfacing at run time. Each BuiltinEntry row ties a
// number and a name to a result kind and an argument signature. Row order carries meaning: a
// BUILTIN_REMOVED row acts on a name from a row above it, so the table has to be read from top to
// bottom. The checks at the end walk the rows in that same order and feed two static assertions;
// they leave no work for run time.
enum BuiltinResult : uint8_t {
    BUILTIN_INT,           // int
    BUILTIN_STRING,        // string
    BUILTIN_STRING_ARRAY,  // string, one dimension
    BUILTIN_BANK,          // int, with the bank-valued token B_VBLTIN
    BUILTIN_REMOVED,       // removes the name installed by an earlier group
};

// Signature letters: i int, s string, I int by reference, S string by
// reference; for a variable argument count it covers the fixed leading
// arguments, so it always has arg_count letters.
struct BuiltinEntry {
    // Not a unique key. Four numbers appear twice under different names: 31 is task_exit and then
    // script_exit, 69 is get_line and then get_server, and 99 and 100 go from the userlist_ names
    // to the usergroup_ names. A lookup from number to name therefore has to choose between rows.
    // The removal row holds 0 here.
    int16_t number;
    // Points to a string literal, so it lives as long as the program and is never freed. Names can
    // repeat too: http_disconnect has three rows, one to install it as 116, one to remove it and
    // one to install it as 145.
    const char *name;
    // Never decreases from one row to the next, though a value may be skipped: the rows go from
    // group 4 straight to group 6.
    uint8_t group;
    // Test this for BUILTIN_REMOVED before using the number or the argument fields, since in a
    // removal row they are just zero, false and empty.
    BuiltinResult result;
    // When true, arg_count is a minimum: printf with 1 and "s" needs its format string and accepts
    // more after it, while bank with 0 can be called with nothing. When false, arg_count is exact,
    // so fputs takes two arguments, no more and no fewer.
    bool variable;  // variable argument count (at least arg_count)
    // Repeats the length of signature so that users of the table need not measure it; the two must
    // be changed together or the build fails. The largest value in the table is 5, for
    // jolt_request with "iiiis".
    uint8_t arg_count;
    // One letter per argument, from left to right. Capitals mark arguments passed by reference:
    // sprintf has "Ss", a string it can write to and then a format, and wait has "Ii". A function
    // without fixed arguments has an empty string here, not a null pointer, because the check
    // below reads through it.
    const char *signature;
};

// Rows are filled in by position, so the order of the fields in BuiltinEntry must not change
// without changing every row. Being inline, the array is one object shared by all the source files
// that include this header. Numbers need not ascend within a group (bank, 48, follows match, 16,
// and tod, 29, precedes time, 28), so a number cannot be used as an index or found by binary
// search.
inline constexpr BuiltinEntry BUILTIN_TABLE[] = {
    {1, "rand", 0, BUILTIN_INT, false, 0, ""},
    {2, "srand", 0, BUILTIN_INT, false, 1, "i"},
    {3, "abs", 0, BUILTIN_INT, false, 1, "i"},
    {4, "delay", 0, BUILTIN_INT, false, 1, "i"},
    {5, "strlen", 0, BUILTIN_INT, false, 1, "s"},
    {6, "atoi", 0, BUILTIN_INT, false, 1, "s"},
    {7, "itoa", 0, BUILTIN_STRING, false, 1, "i"},
    {8, "open", 0, BUILTIN_INT, false, 2, "ss"},
    {9, "close", 0, BUILTIN_INT, false, 1, "i"},
    {10, "printf", 0, BUILTIN_INT, true, 1, "s"},
    {11, "fprintf", 0, BUILTIN_INT, true, 2, "is"},
    {12, "sprintf", 0, BUILTIN_INT, true, 2, "Ss"},
    {13, "scanf", 0, BUILTIN_INT, true, 1, "s"},
    {14, "fscanf", 0, BUILTIN_INT, true, 2, "is"},
    {15, "sscanf", 0, BUILTIN_INT, true, 2, "ss"},
    {16, "match", 0, BUILTIN_INT, true, 2, "ss"},
    {48, "bank", 0, BUILTIN_BANK, true, 0, ""},
    {17, "fputs", 1, BUILTIN_INT, false, 2, "si"},
    {18, "fputc", 1, BUILTIN_INT, false, 2, "ii"},
    {19, "fgetc", 1, BUILTIN_INT, false, 1, "i"},
    {20, "ungetc", 1, BUILTIN_INT, false, 2, "ii"},
    {21, "fseek", 1, BUILTIN_INT, false, 3, "iii"},
    {22, "ftell", 1, BUILTIN_INT, false, 1, "i"},
    {23, "fflush", 1, BUILTIN_INT, false, 1, "i"},
    {24, "feof", 1, BUILTIN_INT, false, 1, "i"},
    {25, "unlink", 1, BUILTIN_INT, false, 1, "s"},
    {26, "ctos", 1, BUILTIN_STRING, false, 1, "i"},
    {27, "tempnam", 1, BUILTIN_STRING, false, 2, "ss"},
    {29, "tod", 1, BUILTIN_STRING, false, 0, ""},
    {28, "time", 1, BUILTIN_INT, false, 0, ""},
    {30, "system", 1, BUILTIN_INT, false, 1, "s"},
    {31, "task_exit", 1, BUILTIN_INT, false, 1, "s"},
    {32, "user_exit", 1, BUILTIN_INT, false, 2, "is"},
    {33, "stoc", 1, BUILTIN_INT, false, 2, "si"},
    {34, "cindex", 1, BUILTIN_INT, false, 2, "si"},
    {35, "lcindex", 1, BUILTIN_INT, false, 2, "si"},
    {36, "sindex", 1, BUILTIN_INT, false, 2, "ss"},
    {37, "lsindex", 1, BUILTIN_INT, false, 2, "ss"},
    {38, "strspan", 1, BUILTIN_INT, false, 3, "ssi"},
    {39, "strset", 1, BUILTIN_STRING, false, 2, "ii"},
    {40, "strneg", 1, BUILTIN_STRING, false, 1, "s"},
    {41, "strrep", 1, BUILTIN_STRING, false, 2, "ii"},
    {42, "substr", 1, BUILTIN_STRING, false, 3, "sii"},
    {43, "subfield", 1, BUILTIN_STRING, false, 3, "ssi"},
    {44, "trans", 1, BUILTIN_STRING, false, 3, "sss"},
    {45, "sqtrans", 1, BUILTIN_STRING, false, 3, "sss"},
    {46, "isinput", 1, BUILTIN_INT, false, 0, ""},
    {47, "peekinput", 1, BUILTIN_STRING, false, 0, ""},
    {49, "wait", 1, BUILTIN_INT, true, 2, "Ii"},
    {50, "log_msg", 1, BUILTIN_INT, false, 1, "s"},
    {51, "screenview_save", 1, BUILTIN_INT, false, 1, "i"},
    {52, "screenview_clear", 1, BUILTIN_INT, false, 0, ""},
    {53, "mkprintable", 1, BUILTIN_STRING, false, 1, "s"},
    {54, "screen_data", 2, BUILTIN_INT, false, 2, "ii"},
    {55, "screen_attr", 2, BUILTIN_INT, false, 2, "ii"},
    {56, "screen_field", 2, BUILTIN_STRING, false, 3, "iii"},
    {57, "screen_input", 2, BUILTIN_INT, false, 1, "s"},
    {58, "screen_fill", 2, BUILTIN_INT, false, 1, "i"},
    {59, "screen_dump", 2, BUILTIN_STRING, true, 0, ""},
    {60, "getenv", 2, BUILTIN_STRING, false, 1, "s"},
    {61, "uniform", 2, BUILTIN_INT, false, 2, "ii"},
    {62, "negexp", 2, BUILTIN_INT, false, 1, "i"},
    {69, "get_line", 2, BUILTIN_STRING, false, 0, ""},
    {99, "userlist_member", 3, BUILTIN_INT, false, 1, "s"},
    {100, "userlist_length", 3, BUILTIN_INT, false, 1, "s"},
    {115, "sqlconnect", 3, BUILTIN_INT, true, 2, "ss"},
    {109, "sqldisconnect", 3, BUILTIN_INT, false, 1, "i"},
    {196, "sqlserverattach", 3, BUILTIN_INT, true, 2, "ss"},
    {197, "sqlserverdetach", 3, BUILTIN_INT, false, 1, "i"},
    {110, "sqlsetoption", 3, BUILTIN_INT, true, 1, "i"},
    {111, "sqlfree_statement", 3, BUILTIN_INT, false, 1, "i"},
    {107, "sqlcommit", 3, BUILTIN_INT, false, 0, ""},
    {114, "sqlrollback", 3, BUILTIN_INT, false, 0, ""},
    {116, "http_disconnect", 4, BUILTIN_INT, false, 1, "i"},
    {117, "sock_connect", 4, BUILTIN_INT, false, 2, "ss"},
    {118, "sock_disconnect", 4, BUILTIN_INT, false, 1, "i"},
    {119, "sqlfree_cursor", 4, BUILTIN_INT, false, 1, "i"},
    {120, "sqlcursor_rowtag", 4, BUILTIN_STRING, false, 1, "i"},
    {121, "tux_tpbegin", 4, BUILTIN_INT, false, 2, "ii"},
    {122, "tux_tpcancel", 4, BUILTIN_INT, false, 1, "i"},
    {123, "tux_tpchkauth", 4, BUILTIN_INT, false, 0, ""},
    {124, "tux_tpscmt", 4, BUILTIN_INT, false, 1, "i"},
    {125, "tux_tpsprio", 4, BUILTIN_INT, false, 2, "ii"},
    {126, "tux_userlog", 4, BUILTIN_INT, false, 1, "s"},
    {127, "tux_wsnaddr", 4, BUILTIN_STRING, false, 2, "ss"},
    {128, "tux_tpalloc", 4, BUILTIN_INT, false, 3, "ssi"},
    {129, "tux_tpfree", 4, BUILTIN_INT, false, 1, "i"},
    {130, "tux_tprealloc", 4, BUILTIN_INT, false, 2, "ii"},
    {131, "tux_tptypes", 4, BUILTIN_INT, false, 3, "iii"},
    {132, "tux_allocbuf", 4, BUILTIN_INT, false, 1, "i"},
    {133, "tux_allocbuf_typed", 4, BUILTIN_INT, false, 3, "isi"},
    {134, "tux_freebuf", 4, BUILTIN_INT, false, 1, "i"},
    {135, "tux_getbuf_ascii", 4, BUILTIN_STRING, false, 2, "is"},
    {136, "tux_getbuf_int", 4, BUILTIN_INT, false, 2, "is"},
    {137, "tux_getbuf_string", 4, BUILTIN_STRING, false, 2, "is"},
    {138, "tux_reallocbuf", 4, BUILTIN_INT, false, 2, "ii"},
    {139, "tux_setbuf_ascii", 4, BUILTIN_INT, false, 3, "iss"},
    {140, "tux_setbuf_int", 4, BUILTIN_INT, false, 3, "isi"},
    {141, "tux_setbuf_string", 4, BUILTIN_INT, false, 3, "iss"},
    {142, "tux_sizeofbuf", 4, BUILTIN_INT, false, 1, "i"},
    {143, "tux_typeofbuf", 4, BUILTIN_INT, false, 1, "i"},
    {144, "putenv", 4, BUILTIN_INT, false, 1, "s"},
    // Group 6 first takes back group 4's http_disconnect, then numbers it anew.
    {0, "http_disconnect", 6, BUILTIN_REMOVED, false, 0, ""},
    {145, "http_disconnect", 6, BUILTIN_INT, false, 1, "i"},
    {146, "datapool_open", 6, BUILTIN_INT, true, 1, "s"},
    {147, "datapool_close", 6, BUILTIN_INT, false, 1, "i"},
    {148, "datapool_rewind", 6, BUILTIN_INT, false, 1, "i"},
    {149, "datapool_fetch", 6, BUILTIN_INT, false, 1, "i"},
    {150, "datapool_value", 6, BUILTIN_STRING, false, 2, "is"},
    {99, "usergroup_member", 6, BUILTIN_INT, false, 1, "s"},
    {100, "usergroup_size", 6, BUILTIN_INT, false, 1, "s"},
    {31, "script_exit", 6, BUILTIN_INT, false, 1, "s"},
    {69, "get_server", 6, BUILTIN_STRING, false, 0, ""},
    {151, "http_header_info", 6, BUILTIN_STRING, false, 1, "s"},
    {152, "display", 6, BUILTIN_INT, false, 1, "s"},
    {153, "http_url_encode", 6, BUILTIN_STRING, true, 1, "s"},
    {154, "hex2mixedstring", 6, BUILTIN_STRING, false, 1, "s"},
    {155, "mixed2hexstring", 6, BUILTIN_STRING, false, 1, "s"},
    {156, "sqlalloc_statement", 6, BUILTIN_INT, false, 0, ""},
    {157, "jolt_request", 6, BUILTIN_STRING, false, 5, "iiiis"},
    {158, "jolt_response_header", 6, BUILTIN_INT, false, 0, ""},
    {159, "jolt_response_body", 6, BUILTIN_INT, false, 0, ""},
    {160, "jolt_checkauth", 6, BUILTIN_STRING, false, 0, ""},
    {161, "jolt_estcon", 6, BUILTIN_STRING, false, 3, "sii"},
    {162, "jolt_challenge", 6, BUILTIN_STRING, false, 1, "s"},
    {179, "jolt_challenge2", 6, BUILTIN_STRING, false, 1, "s"},
    {163, "jolt_ticket", 6, BUILTIN_STRING, false, 2, "ii"},
    {164, "jolt_dataxfer", 6, BUILTIN_STRING, false, 3, "iis"},
    {165, "jolt_close", 6, BUILTIN_STRING, false, 2, "si"},
    {166, "jolt_reconnect", 6, BUILTIN_STRING, false, 2, "si"},
    {180, "jolt_connectaddr", 6, BUILTIN_STRING, false, 1, "s"},
    {167, "jolt_aget_int", 6, BUILTIN_INT, false, 1, "i"},
    {168, "jolt_aget_str", 6, BUILTIN_STRING, false, 1, "i"},
    {169, "jolt_aset_int", 6, BUILTIN_STRING, false, 2, "ii"},
    {170, "jolt_aset_str", 6, BUILTIN_STRING, false, 2, "is"},
    {171, "jolt_bget_int", 6, BUILTIN_INT, false, 1, "i"},
    {172, "jolt_bget_str", 6, BUILTIN_STRING, false, 1, "i"},
    {173, "jolt_hget_int", 6, BUILTIN_INT, false, 1, "i"},
    {174, "jolt_hget_str", 6, BUILTIN_STRING, false, 1, "i"},
    {175, "jolt_pget_int", 6, BUILTIN_INT, false, 2, "ii"},
    {176, "jolt_pget_str", 6, BUILTIN_STRING, false, 2, "ii"},
    {177, "jolt_pset_int", 6, BUILTIN_STRING, false, 3, "iii"},
    {178, "jolt_pset_str", 6, BUILTIN_STRING, false, 3, "iis"},
    {181, "sock_isinput", 6, BUILTIN_INT, false, 0, ""},
    {182, "sock_create", 6, BUILTIN_INT, true, 0, ""},
    {183, "sock_open", 6, BUILTIN_INT, false, 2, "si"},
    {184, "sock_fdopen", 6, BUILTIN_INT, false, 2, "si"},
    {185, "iiop_poll_response", 6, BUILTIN_INT, false, 1, "i"},
    {186, "iiop_release", 6, BUILTIN_INT, true, 1, "i"},
    {187, "iiop_make_ior", 6, BUILTIN_STRING, false, 3, "sis"},
    {188, "set_cookie", 6, BUILTIN_INT, true, 4, "ssss"},
    {189, "expire_cookie", 6, BUILTIN_INT, false, 3, "sss"},
    {190, "sqlcursor_setoption", 6, BUILTIN_INT, true, 2, "ii"},
    {191, "sqlalloc_cursor", 6, BUILTIN_INT, false, 0, ""},
    {192, "strstr", 6, BUILTIN_INT, false, 2, "ss"},
    {193, "base64_encode", 6, BUILTIN_STRING, false, 1, "s"},
    {194, "base64_decode", 6, BUILTIN_STRING, false, 1, "s"},
    {195, "http_find_values", 6, BUILTIN_STRING_ARRAY, true, 3, "sii"},
};

// Taken from the array itself, so it follows when a row is added or dropped. It counts rows, not
// callable functions: the removal row and the renamed numbers are included.
inline constexpr std::size_t BUILTIN_TABLE_ROWS = sizeof(BUILTIN_TABLE) / sizeof(BUILTIN_TABLE[0]);

// The table's shape, checked when it is compiled: 158 rows (one of them the
// removal), groups in ascending order, numbers that the built-in numbering
// gives a name (not reserved), and a signature of exactly arg_count letters
// per row.
namespace builtin_table_checks {

// Length of a NUL-terminated string. It is written out because the standard strlen is not
// guaranteed to be usable in a constant expression, which the static assertion below requires. The
// pointer must not be null.
constexpr std::size_t letters(const char *text) {
    // Starts at 0, so an empty signature gives 0 and matches an arg_count of 0.
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    // The NUL is not counted: "iis" gives 3.
    return n;
}

// Makes one pass and gives up at the first bad row. It tests group order, number range and
// signature length, but not whether numbers or names repeat, since the table repeats both on
// purpose, nor which letters a signature uses.
constexpr bool rows_are_consistent() {
    // Highest group seen so far; starting at 0 lets the first row belong to group 0.
    int group = 0;
    for (const BuiltinEntry &entry : BUILTIN_TABLE) {
        // Equal groups pass, so rows of one group can follow each other, and a jump such as 4 to 6
        // passes as well. A row of group 3 placed after group 4 would fail. The upper limit is 7,
        // although the last rows are in group 6.
        if (entry.group < group || entry.group > 7) return false;
        // Kept before the removal row is skipped below, so that row takes part in the ordering
        // like the others.
        group = entry.group;
        // A removal row defines no function, and its number 0 stands for none, so the number and
        // signature tests do not apply. Its place within group 6 is not tested either: it must
        // stay above the row for 145, or it would take away the new http_disconnect instead of the
        // old one.
        if (entry.result == BUILTIN_REMOVED) continue;
        // Both ends of the range are allowed. This comes first so that the reserved test below is
        // asked only about numbers inside the numbering.
        if (entry.number < BUILTIN_NUMBER_FIRST || entry.number > BUILTIN_NUMBER_LAST) return false;
        if (is_reserved_builtin_number(entry.number)) return false;
        // Applies to variable functions too, where the letters cover just the fixed part: fprintf
        // has arg_count 2 and "is", which passes, while "iss" would fail.
        if (letters(entry.signature) != entry.arg_count) return false;
    }
    return true;
}

// Catches a row lost or added by accident, which the consistency check alone could miss. Adding a
// built-in on purpose means raising this number as well.
static_assert(BUILTIN_TABLE_ROWS == 158, "built-in table rows");
// Forces the walk to happen during compilation. The message is the same for all the causes, so
// when it fires, look at the row edited last.
static_assert(rows_are_consistent(), "built-in table: group order, numbers or signatures");

}  // namespace builtin_table_checks
