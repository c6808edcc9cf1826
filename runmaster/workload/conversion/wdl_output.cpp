// The WDL file writer of the suite conversion.
#include "runmaster/workload/conversion/wdl_output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/suite/suite_file.h"
#include "runmaster/workload/suite/wdl_names.h"

// Sends the WDL text of the conversion to the stream that wdf_file() returns. The write functions
// ignore their results and rely on the stream's sticky error flag, which wdl_finish checks, so a
// conversion has to end with that call.
void wdl_write(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(wdf_file(), format, args);
    va_end(args);
}

void wdl_write_text(std::string_view text) { std::fwrite(text.data(), 1, text.size(), wdf_file()); }

void wdl_write_tabs(int count) {
    for (int i = 0; i < count; ++i) std::fputc('\t', wdf_file());
}

long wdl_position() { return std::ftell(wdf_file()); }

// Replaces bytes without shifting what follows, so the text must be exactly as long as the piece
// written there before. The second seek makes later writes append again.
void wdl_patch(long position, std::string_view text) {
    std::FILE *out = wdf_file();
    if (std::fseek(out, position, SEEK_SET) != 0) master_fatal_system(1, 193, wdf_file_path().c_str());
    std::fwrite(text.data(), 1, text.size(), out);
    if (std::fseek(out, 0, SEEK_END) != 0) master_fatal_system(1, 194, wdf_file_path().c_str());
}

void wdl_finish() {
    std::FILE *out = wdf_file();
    if (out == nullptr) return;
    errno = 0;
    // The flush forces out buffered text, and both results must be taken before the stream is
    // closed.
    const bool failed = std::fflush(out) != 0 || std::ferror(out) != 0;
    close_wdf_file();
    if (failed) master_fatal_system(1, CONVERSION_ERROR_WRITE, wdf_file_path().c_str());
}

std::string wdl_literal(std::string_view text, const char *what) {
    if (has_environment_reference(text)) {
        const std::string copy(text);
        master_fatal_user(CONVERSION_ERROR_ENVIRONMENT_TEXT, suite_file().name.c_str(), what, copy.c_str());
    }
    return escape_backslashes(text);
}

std::string wdl_number(long value) {
    if (value >= 0) return std::to_string(value);
    // For example, -5 becomes "0 - 5".
    return "0 - " + std::to_string(-static_cast<long long>(value));
}
