// An allocator over the common memory wrappers, so that containers of the
// compiler's constants stop the compiler through its fatal reporter when
// memory runs out, as every other allocation of the compiler does.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>

#include "common/memory.h"

template <typename T>
struct CompilerAllocator {
    using value_type = T;

    CompilerAllocator() = default;
    template <typename U>
    CompilerAllocator(const CompilerAllocator<U> &) {}

    T *allocate(std::size_t n) {
        // A count whose byte size overflows asks for the largest size, which
        // the wrapper reports as a failed allocation.
        std::size_t bytes = n > std::numeric_limits<std::size_t>::max() / sizeof(T)
                                ? std::numeric_limits<std::size_t>::max()
                                : n * sizeof(T);
        return static_cast<T *>(safe_malloc(bytes));
    }
    void deallocate(T *block, std::size_t) { std::free(block); }

    template <typename U>
    bool operator==(const CompilerAllocator<U> &) const {
        return true;
    }
};
