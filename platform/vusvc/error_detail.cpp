// The services' last error: one code and one text per process, formatted from
// the rows of error_codes.def when a call fails.
#include "platform/vusvc/error_detail.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/vusvc/vusvc.h"

namespace vusvc {
namespace {

// Rows stand in the order of error_codes.def, and enum Error expands the same list, so an Error
// value cast to int is the index of its row.
struct ErrorRow {
    int code;
    const char *format;
};

constexpr ErrorRow error_rows[] = {
#define TSS_ERROR(name, code, format) {code, format},
#include "platform/vusvc/error_codes.def"
#undef TSS_ERROR
};

int last_code = 0;
char last_text[TSS_ERROR_TEXT_SIZE] = "";

}  // namespace

int error_code(Error error) { return error_rows[static_cast<int>(error)].code; }

int succeed() {
    last_code = 0;
    last_text[0] = '\0';
    return 0;
}

int fail(Error error, ...) {
    const ErrorRow &row = error_rows[static_cast<int>(error)];
    va_list args;
    va_start(args, error);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Text longer than last_text is cut and still ends in a null. The compiler cannot check a
    // format taken from a table, so each caller must pass arguments of the types its row expects.
    std::vsnprintf(last_text, sizeof last_text, row.format, args);
#pragma GCC diagnostic pop
    va_end(args);
    last_code = row.code;
    return row.code;
}

}  // namespace vusvc

// The copy includes the terminator, so buf needs room for up to TSS_ERROR_TEXT_SIZE bytes. *size
// is only written, never read as a capacity.
extern "C" int TSSErrorDetail(char *buf, int *size) {
    size_t length = std::strlen(vusvc::last_text);
    if (buf != nullptr) std::memcpy(buf, vusvc::last_text, length + 1);
    if (size != nullptr) *size = static_cast<int>(length);
    return vusvc::last_code;
}
