/*
 * Turns a C string into a range-checked integer with a single strtoll call.
 */
#include "base/bounded_integers.h"

#include <cerrno>
#include <cstdlib>

namespace zr {

std::optional<long long> parse_bounded_integer(const char *text, long long low, long long high, int base) {
    if (text == nullptr) return std::nullopt;
    char *end = nullptr;
    const int saved_errno = errno;
    // strtoll clamps an overflow to LLONG_MAX or LLONG_MIN, which may lie within the bounds, so
    // ERANGE must be seen fresh.
    errno = 0;
    long long value = std::strtoll(text, &end, base);
    const bool overflow = errno == ERANGE;
    errno = saved_errno;
    if (overflow || end == text || *end != '\0' || value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace zr
