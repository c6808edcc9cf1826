// Memory helpers of the report programs: an allocation that never returns
// null (a failure is a counted system error and the fatal end), the same
// rule for the common wrappers and for operator new, and a bounded copy.
#pragma once

#include <cstddef>

// With a null block, allocates size bytes; else resizes the block.
void *xrealloc(void *block, std::size_t size);

// Routes failures of safe_malloc and friends (common/memory.h) and of
// operator new through the same message and fatal end as xrealloc.
void install_allocation_failure_handlers();

// Copies at most `maximum` characters of source and terminates the copy;
// the destination holds maximum + 1 bytes.
void copy_bounded(char *destination, const char *source, std::size_t maximum);
