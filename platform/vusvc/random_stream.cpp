// Random streams: the user's streams and the run master's, all drawn by the
// one fixed algorithm written down in vusvc.h, so that runs are reproducible.
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "platform/vusvc/env_table.h"
#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

// state is the generator's current value, table holds values drawn earlier, and last is the
// previous output, which picks the next slot to use.
struct tss_rand_stream {
    long state = 1;
    long last = 0;
    std::vector<long> table;
};

namespace {

constexpr long modulus = 2147483647;
constexpr long multiplier = 16807;
constexpr long schrage_q = modulus / multiplier;  // 127773
constexpr long schrage_r = modulus % multiplier;  // 2836
constexpr int user_table_size = 32;

// Computes multiplier * x mod modulus without the full product, so a 32-bit long is enough:
// multiplier * lo is at most 16807 * 127772 = 2147464004. For x = 127773, hi is 1 and lo is 0,
// which gives -2836, and adding modulus makes 2147480811.
long minimal_standard(long x) {
    long hi = x / schrage_q, lo = x % schrage_q;
    long next = multiplier * lo - schrage_r * hi;
    return next > 0 ? next : next + modulus;
}

// Shuffled draw: the last output picks a slot, the value there goes out, and a fresh generator
// value refills it. The table must not be empty, because its size is the divisor.
long draw(tss_rand_stream &s) {
    std::size_t slot = static_cast<std::size_t>(s.last) % s.table.size();
    long out = s.table[slot];
    s.state = minimal_standard(s.state);
    s.table[slot] = s.state;
    s.last = out;
    return out;
}

// A draw lies in 1 .. modulus - 1, so the result can be 0 but stays below 1.
double unit(tss_rand_stream &s) { return static_cast<double>(draw(s) - 1) / static_cast<double>(modulus - 1); }

tss_rand_stream &user_stream() {
    static tss_rand_stream stream = [] {
        tss_rand_stream s;
        s.table.resize(user_table_size);
        seed_rand(&s, 1);
        return s;
    }();
    return stream;
}

// Think times draw from a stream of their own, so that a script's rand()
// sequence does not depend on how many commands thought.
tss_rand_stream &think_stream() {
    static tss_rand_stream stream = [] {
        tss_rand_stream s;
        s.table.resize(user_table_size);
        seed_rand(&s, 2);
        return s;
    }();
    return stream;
}

// With bounds 5 and 3 the swap gives 3 .. 5 and a span of 3, so a unit value of 0.5 yields 3 + 1 =
// 4. The long long arithmetic lets the full int range pass without overflow.
long uniform_between(tss_rand_stream &s, long long low, long long high) {
    if (low > high) std::swap(low, high);
    double span = static_cast<double>(high - low + 1);
    return static_cast<long>(low + static_cast<long long>(unit(s) * span));
}

}  // namespace

extern "C" tss_rand_stream *alloc_rand(int values) {
    if (values < 1 || values > 65536) return nullptr;
    tss_rand_stream *s = new (std::nothrow) tss_rand_stream;
    if (s == nullptr) return nullptr;
    s->table.resize(static_cast<std::size_t>(values));
    seed_rand(s, 1);
    return s;
}

extern "C" void free_rand(tss_rand_stream *stream) { delete stream; }

extern "C" void seed_rand(tss_rand_stream *s, long seed) {
    if (s == nullptr) return;
    long long x = seed < 0 ? -static_cast<long long>(seed) : seed;
    s->state = static_cast<long>(x % modulus);
    // Zero has to go: the step turns 0 into modulus, and modulus into itself, so the stream would
    // stick.
    if (s->state == 0) s->state = 1;
    // The eight discarded steps, the order of the table fill and the final step into last all
    // shape the sequence. Changing one of them changes what every seed produces.
    for (int i = 0; i < 8; ++i) s->state = minimal_standard(s->state);
    for (long &slot : s->table) {
        s->state = minimal_standard(s->state);
        slot = s->state;
    }
    s->state = minimal_standard(s->state);
    s->last = s->state;
}

extern "C" long next_uniform(tss_rand_stream *s, long n) {
    if (s == nullptr || n <= 0) return 0;
    long value = static_cast<long>(unit(*s) * static_cast<double>(n));
    // Keeps the result within 0 .. n - 1 whatever the rounding in the double product.
    return value < n ? value : n - 1;
}

extern "C" double next_uniform_dbl(tss_rand_stream *s) { return s == nullptr ? 0.0 : unit(*s); }

extern "C" double next_negexp_dbl(tss_rand_stream *s, double mean) {
    if (s == nullptr || mean <= 0.0) return 0.0;
    // unit stays below 1, so the logarithm never sees 0. The largest possible result is about 21.5
    // times the mean.
    return -mean * std::log(1.0 - unit(*s));
}

extern "C" int tss_init_rng(int seed) {
    seed_rand(&user_stream(), seed);
    // The sum is taken as long, and the think stream gets a seed next to the user's. TSSSeedRand,
    // in contrast, leaves the think stream as it is.
    seed_rand(&think_stream(), static_cast<long>(seed) + 1);
    return vusvc::succeed();
}

extern "C" int TSSSeedRand(int seed) {
    seed_rand(&user_stream(), seed);
    return vusvc::succeed();
}

// 0 .. 2^31 - 3.
extern "C" int TSSRand(void) { return static_cast<int>(draw(user_stream()) - 1); }

// low .. high, both included (the bounds in either order).
extern "C" int TSSUniform(int low, int high) { return static_cast<int>(uniform_between(user_stream(), low, high)); }

// Rounded to the nearest millisecond; 0 for a mean of 0 or less.
extern "C" int TSSNegExp(int mean) {
    double value = next_negexp_dbl(&user_stream(), mean) + 0.5;
    // Converting a double beyond the int range is undefined, so large values stop at the int
    // maximum before the cast.
    return value >= 2147483647.0 ? 2147483647 : static_cast<int>(value);
}

namespace vusvc {

int think_draw(int distribution, int average, int deviation) {
    tss_rand_stream &s = think_stream();
    switch (distribution) {
    case THINK_UNIFORM: {
        long value = uniform_between(s, static_cast<long long>(average) - deviation,
                                     static_cast<long long>(average) + deviation);
        // An average of 100 with a deviation of 150 draws from -50 .. 250, and the negative part
        // becomes a think time of 0.
        return value < 0 ? 0 : static_cast<int>(value);
    }
    case THINK_NEGEXP: {
        double value = next_negexp_dbl(&s, average) + 0.5;
        return value >= 2147483647.0 ? 2147483647 : static_cast<int>(value);
    }
    // A constant think time draws nothing, so the think stream does not advance.
    default: return average < 0 ? 0 : average;
    }
}

}  // namespace vusvc
