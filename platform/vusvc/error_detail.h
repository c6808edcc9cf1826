// The error detail of the last services call: every call clears it or sets a
// code from error_codes.def with its formatted text; TSSErrorDetail reads it.
#pragma once

namespace vusvc {

enum class Error {
#define TSS_ERROR(name, code, format) name,
#include "platform/vusvc/error_codes.def"
#undef TSS_ERROR
};

// The numeric code of an error.
int error_code(Error error);
// Clears the detail (the call succeeded); returns 0.
int succeed();
// Sets the detail with the row's text formatted with the arguments; returns
// the row's code.
int fail(Error error, ...);

}  // namespace vusvc
