// The backtracking matcher over the compiled byte code. Starred and counted
// items are greedy and give characters back one by one; a group's
// repetitions are continuation frames on the C++ stack, so the limits on
// repetition frames and nested groups also bound the recursion.
#include <cstring>
#include <vector>

#include "vuplayer/engine/regex/regex_pattern.h"

namespace {

// Where a group's parts lie in the code, found once per match.
struct GroupShape {
    std::size_t open = 0;                   // the open code
    std::size_t close = 0;                  // the close code
    std::vector<std::size_t> alternatives;  // first item of each alternative
    uint8_t min = 1, max = 1;
    int capture = -1;       // subexpression number, -1 for a plain group
    std::size_t after = 0;  // first item after the close
};

// What happens when a sequence ends: the enclosing group's close (one
// repetition done) or, at the top, the end of the match.
struct Continuation {
    const GroupShape *group;  // null: the whole pattern
    const char *iteration_start;
    int count;  // repetitions done including this one
    const Continuation *outer;
    int depth;  // nested group activations
};

class Matcher {
public:
    Matcher(const CompiledPattern &pattern, MatchState &state) : code_(pattern.code), state_(state) { shape_groups(); }

    const char *match(const char *subject) {
        Continuation top{nullptr, subject, 0, nullptr, 0};
        if (code_.size() < 3) throw RegexError{41};
        bool ok = false;
        for (std::size_t a : top_alternatives_)
            if ((ok = sequence(a, subject, top))) break;
        if (!ok) return nullptr;
        state_.match_start = subject;
        state_.match_end = end_;
        return end_;
    }

private:
    const std::vector<uint8_t> &code_;
    MatchState &state_;
    std::vector<GroupShape> groups_;
    std::vector<int> group_at_;                     // code index -> group number, -1 elsewhere
    std::vector<std::size_t> top_alternatives_{2};  // first item of each top-level alternative
    const char *end_ = nullptr;
    int frames_ = 0;  // repetition frames held at once
    long steps_ = 0;  // backtracking work done in this search

    uint8_t at(std::size_t i) const {
        if (i >= code_.size()) throw RegexError{100};
        return code_[i];
    }

    // Length of the item at i (code and operands), not for groups.
    std::size_t item_length(std::size_t i) const {
        uint8_t c = at(i);
        if (c == RX_END_OF_SUBJECT) return 1;
        std::size_t operand = 0;
        switch (c & ~0x03u) {
        case RX_CHAR: operand = 1; break;
        case RX_ANY: operand = 0; break;
        case RX_CLASS: operand = 16; break;
        default: throw RegexError{57};
        }
        return 1 + operand + ((c & 0x03) == RX_COUNTED ? 2 : 0);
    }

    // One pass over the code: every group's alternatives, close and counts.
    void shape_groups() {
        group_at_.assign(code_.size(), -1);
        std::vector<int> open;
        std::size_t i = 2;
        while (i < code_.size() && code_[i] != RX_END_OF_PATTERN) {
            uint8_t c = code_[i];
            if (c == RX_GROUP_OPEN || c == RX_CAPTURE_OPEN) {
                GroupShape g;
                g.open = i;
                g.alternatives.push_back(i + 2);
                group_at_[i] = static_cast<int>(groups_.size());
                open.push_back(static_cast<int>(groups_.size()));
                groups_.push_back(g);
                i += 2;
            } else if (c == RX_ALTERNATIVE) {
                if (open.empty())
                    top_alternatives_.push_back(i + 1);
                else
                    groups_[open.back()].alternatives.push_back(i + 1);
                ++i;
            } else if (c == RX_GROUP_CLOSE || c == RX_CAPTURE_CLOSE) {
                if (open.empty()) throw RegexError{70};
                GroupShape &g = groups_[open.back()];
                open.pop_back();
                g.close = i;
                g.min = at(i + 1);
                g.max = at(i + 2);
                if (c == RX_CAPTURE_CLOSE) {
                    g.capture = at(i + 3);
                    if (g.capture >= RX_SUBEXPRESSIONS) throw RegexError{91};
                    g.after = i + 4;
                } else {
                    g.after = i + 3;
                }
                group_at_[i] = group_at_[g.open];
                i = g.after;
            } else {
                i += item_length(i);
            }
        }
        if (!open.empty() || i >= code_.size()) throw RegexError{70};
    }

    static bool class_has(const uint8_t *bits, unsigned char ch) {
        unsigned c = ch & 0x7fu;
        return ch != '\0' && (bits[c >> 3] & (1u << (c & 7))) != 0;
    }

    // Whether the single item at i (without its quantifier) takes ch.
    bool takes(std::size_t i, unsigned char ch) const {
        switch (at(i) & ~0x03u) {
        case RX_CHAR: return ch != '\0' && ch == at(i + 1);
        case RX_ANY: return ch != '\0';
        case RX_CLASS: return class_has(&code_[i + 1], ch);
        default: throw RegexError{57};
        }
    }

    // Matches the items from i to the end of their sequence, then the
    // continuation.
    bool sequence(std::size_t i, const char *s, const Continuation &k) {
        if (++steps_ > RX_MAX_MATCH_STEPS) throw RegexError{42};
        for (;;) {
            uint8_t c = at(i);
            switch (c) {
            case RX_END_OF_PATTERN:
            case RX_ALTERNATIVE:
            case RX_GROUP_CLOSE:
            case RX_CAPTURE_CLOSE: return sequence_end(s, k);
            case RX_END_OF_SUBJECT:
                if (*s != '\0') return false;
                ++i;
                continue;
            case RX_GROUP_OPEN:
            case RX_CAPTURE_OPEN: {
                int g = group_at_[i];
                if (g < 0) throw RegexError{70};
                return repeat(groups_[g], s, 0, k);
            }
            default: break;
            }
            std::size_t length = item_length(i);
            uint8_t form = c & 0x03u;
            if (form == 0) {
                if (!takes(i, static_cast<unsigned char>(*s))) return false;
                ++s;
                i += length;
                continue;
            }
            long min = 0, max = -1;  // -1: no upper bound
            if (form == RX_COUNTED) {
                min = at(i + length - 2);
                uint8_t m = at(i + length - 1);
                max = m == RX_OPEN_MAXIMUM ? min + RX_MAX_OPEN_REPEATS : m;
            } else if (form != RX_STAR) {
                throw RegexError{57};
            }
            long n = 0;
            while ((max < 0 || n < max) && takes(i, static_cast<unsigned char>(s[n]))) ++n;
            steps_ += n;
            if (n < min) return false;
            for (long taken = n; taken >= min; --taken)
                if (sequence(i + length, s + taken, k)) return true;
            return false;
        }
    }

    // A sequence ended: the group's repetition is done, or the match is.
    bool sequence_end(const char *s, const Continuation &k) {
        if (k.group == nullptr) {
            end_ = s;
            return true;
        }
        const GroupShape &g = *k.group;
        int slot = g.capture;
        const char *old_start = nullptr, *old_end = nullptr;
        if (slot >= 0) {
            old_start = state_.sub_start[slot];
            old_end = state_.sub_end[slot];
            if (s != k.iteration_start) {
                state_.sub_start[slot] = k.iteration_start;
                state_.sub_end[slot] = s;
            }
        }
        // A repeating group holds a frame per repetition done until the
        // whole match is over or this repetition is given back.
        bool repeating = !(g.min == 1 && g.max == 1);
        if (repeating && ++frames_ > RX_MAX_REPEAT_FRAMES) throw RegexError{42};
        bool ok;
        if (s == k.iteration_start && k.count > g.min)
            ok = sequence(g.after, s, *k.outer);  // an empty repetition ends the loop
        else
            ok = repeat(g, s, k.count, *k.outer);
        if (repeating) --frames_;
        if (!ok && slot >= 0) {
            state_.sub_start[slot] = old_start;
            state_.sub_end[slot] = old_end;
        }
        return ok;
    }

    // The group after `count` repetitions: greedy, another repetition
    // first, then what follows the group once the minimum is reached.
    bool repeat(const GroupShape &g, const char *s, int count, const Continuation &outer) {
        bool open_max = g.max == RX_OPEN_MAXIMUM;
        if (open_max || count < g.max) {
            int depth = outer.depth + 1;
            if (depth > RX_MAX_NESTED_GROUPS) throw RegexError{39};
            Continuation inner{&g, s, count + 1, &outer, depth};
            for (std::size_t a : g.alternatives)
                if (sequence(a, s, inner)) return true;
        }
        if (count >= g.min) return sequence(g.after, s, outer);
        return false;
    }
};

}  // namespace

const char *regex_match(const CompiledPattern &pattern, const char *subject, MatchState &state) {
    return Matcher(pattern, state).match(subject);
}

int regex_search(const char *subject, const CompiledPattern &pattern, MatchState &state) {
    int highest = pattern.highest_subexpression();
    Matcher matcher(pattern, state);
    for (const char *s = subject;; ++s) {
        for (int i = 0; i <= highest; ++i) state.sub_start[i] = state.sub_end[i] = nullptr;
        if (matcher.match(s) != nullptr) return 1;
        if (pattern.anchored || *s == '\0') return 0;
    }
}
