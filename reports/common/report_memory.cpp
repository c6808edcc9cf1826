// Allocation failures end a report program as a counted system error:
// "unable to allocate %s bytes of memory" (or "reallocate") with the size
// and the system's text, then the fatal end.
#include "reports/common/report_memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/memory.h"
#include "reports/common/report_messages.h"

namespace {

[[noreturn]] void allocation_failed(bool resizing, unsigned long size) {
    if (errno == 0) errno = ENOMEM;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%lu", size);
    error_with_errno(resizing ? "unable to reallocate %s bytes of memory" : "unable to allocate %s bytes of memory",
                     digits, true);
    fatal_exit();
}

void common_wrapper_failed(const char *call, unsigned long size) {
    allocation_failed(std::strcmp(call, "realloc") == 0, size);
}

void new_failed() { allocation_failed(false, 0); }

}  // namespace

void *xrealloc(void *block, std::size_t size) {
    // A size of 0 may legally give null; one byte keeps null meaning failure.
    void *result = block ? std::realloc(block, size ? size : 1) : std::malloc(size ? size : 1);
    if (!result) allocation_failed(block != nullptr, static_cast<unsigned long>(size));
    return result;
}

void install_allocation_failure_handlers() {
    set_memory_failure_reporter(common_wrapper_failed);
    std::set_new_handler(new_failed);
}

void copy_bounded(char *destination, const char *source, std::size_t maximum) {
    std::size_t n = std::strlen(source);
    if (n > maximum) n = maximum;
    std::memcpy(destination, source, n);
    destination[n] = '\0';
}
