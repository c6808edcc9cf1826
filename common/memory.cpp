// Allocation wrappers over the C library. Blocks are released with free().
#include "common/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/msgcat/msgcat.h"

namespace {

// Used until a program installs its own: the catalog text, the C library's
// error text when errno says why, and exit status -1.
void default_reporter(const char *call, unsigned long size) {
    int saved_errno = errno;
    std::fprintf(stderr, "%s: ", mc_get_msg_identity(0, 3, 8, 1));
    std::fprintf(stderr, mc_get_msg_text(3, 8, 1), call, size);
    if (saved_errno != 0) std::fprintf(stderr, ", %s", std::strerror(saved_errno));
    std::fputc('\n', stderr);
    std::exit(-1);
}

MemoryFailureReporter reporter = default_reporter;

[[noreturn]] void report_failure(const char *call, unsigned long size) {
    reporter(call, size);
    std::abort();  // a reporter that returns has broken its contract
}

}  // namespace

void set_memory_failure_reporter(MemoryFailureReporter r) { reporter = r != nullptr ? r : default_reporter; }

void *safe_malloc(std::size_t size) {
    // malloc(0) may legally give null; ask for one byte so null always means failure.
    void *block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) report_failure("malloc", size);
    return block;
}

void *safe_realloc(void *block, std::size_t size) {
    void *moved = std::realloc(block, size != 0 ? size : 1);
    if (moved == nullptr) report_failure("realloc", size);
    return moved;
}

void *safe_calloc(std::size_t count, std::size_t size) {
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        report_failure("calloc", static_cast<unsigned long>(-1));
    }
    void *block = std::calloc(count != 0 ? count : 1, size != 0 ? size : 1);
    if (block == nullptr) report_failure("calloc", total);
    return block;
}

char *safe_strdup(const char *text) {
    if (text == nullptr) return nullptr;
    std::size_t length = std::strlen(text) + 1;
    char *copy = static_cast<char *>(safe_malloc(length));
    std::memcpy(copy, text, length);
    return copy;
}
