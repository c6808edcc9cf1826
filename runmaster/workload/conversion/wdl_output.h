// Writing the WDL text of the suite conversion into "wdf.wri": formatted
// pieces, texts prepared for string literals, and the in-place patch of a
// written piece.
#pragma once

#include <string>
#include <string_view>

#define WDL_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Writes formatted text to the WDL file.
void wdl_write(const char *format, ...) WDL_PRINTF(1, 2);
void wdl_write_text(std::string_view text);
void wdl_write_tabs(int count);
// The current write position of the WDL file.
long wdl_position();
// Overwrites the bytes at the position with the text and returns to the end
// (system errors 193 and 194 when a seek fails).
void wdl_patch(long position, std::string_view text);
// Closes the WDL file; a failed write or close is a fatal system error.
void wdl_finish();

// A suite text for a WDL string literal: escaped (backslashes and double
// quotes), refused with a fatal error when the literal would have part of it
// replaced from the environment. what names the text in that error.
std::string wdl_literal(std::string_view text, const char *what);

// An integer as WDL text. WDL has no unary minus, so a negative value is
// written as a difference, "0 - N", which reads back as the same value.
std::string wdl_number(long value);

// Fatal user errors this module adds.
enum ConversionFaultError {
    CONVERSION_ERROR_ENVIRONMENT_TEXT = 924,   // suite, what, text
    CONVERSION_ERROR_TOO_MANY_ELEMENTS = 925,  // suite, limit
    CONVERSION_ERROR_EVENT_NUMBER = 926,       // suite, event number, event count
    CONVERSION_ERROR_CUSTOM_GROUP = 927,       // suite, entry, group, group count
    CONVERSION_ERROR_HOST_LIST = 928,          // suite, group, entries, limit
};
// System error (subset 8): writing the WDL file failed (its path).
constexpr int CONVERSION_ERROR_WRITE = 920;
// Internal error (subset 9): a computer that is a virtual host (its name);
// this build has no virtual host manager.
constexpr int CONVERSION_ERROR_VIRTUAL_HOST = 921;
