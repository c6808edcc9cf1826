// Allocation wrappers that never return null: a failed allocation ends the
// program through the fatal reporter the program registered, naming the call
// ("malloc", "realloc", "calloc") and the size asked for (catalog 3/8/1).
#pragma once

#include <cstddef>

// A program's fatal system-error reporter for failed allocations. It must
// not return.
using MemoryFailureReporter = void (*)(const char *call, unsigned long size);

// Installs the program's reporter; null restores the library's default,
// which prints the catalog message on standard error and exits with -1.
void set_memory_failure_reporter(MemoryFailureReporter reporter);

void *safe_malloc(std::size_t size);
void *safe_realloc(void *block, std::size_t size);
void *safe_calloc(std::size_t count, std::size_t size);
// A copy of the text from safe_malloc; a null text gives null.
char *safe_strdup(const char *text);
