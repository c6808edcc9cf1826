// The script side of the regular expressions: built-in `match` and the
// compile / match / store steps it shares with `precv`. One pattern is
// remembered at a time, from its compiling until its subexpressions are
// stored.
#include "vuplayer/engine/regex/regex_builtins.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "formats/vu/builtin_table.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/machine/builtin_table.h"
#include "vuplayer/engine/machine/vu_machine.h"

namespace {

// Argument type code of a string variable or element passed by reference.
constexpr uint32_t ARG_STRING_REFERENCE = 3;

// What compile_for_command leaves for the two later steps. The spans in `state` point into the
// subject's text, so the caller must keep that text alive until store_subexpressions has run.
struct RememberedPattern {
    VuString *value = nullptr;
    std::optional<CompiledPattern> code;
    MatchState state;
};

RememberedPattern &remembered() {
    static RememberedPattern r;
    return r;
}

// Must not return: the catch block in match_for_command ends with this call and has no result of
// its own.
[[noreturn]] void pattern_error(const RegexError &e) { user_error(206, e.number); }

int builtin_number(std::string_view name) {
    for (const BuiltinEntry &e : BUILTIN_TABLE)
        if (e.result != BUILTIN_REMOVED && name == e.name) return e.number;
    return 0;
}

// Gives up the reference taken in compile_for_command; with nothing remembered it does nothing, so
// compiling can call it first.
void forget_pattern() {
    RememberedPattern &r = remembered();
    if (r.value != nullptr) drop_string(r.value);
    r.value = nullptr;
    r.code.reset();
}

// Gives the string variable or element behind a reference word a new
// value holding the text.
void assign_to_reference(VuWord word, const char *text, std::size_t length) {
    auto *v = vu_ptr<VuVariable>(word);
    if (v == nullptr) program_error(213, -1);
    // Here the text goes into a fixed buffer with a closing NUL, so a buffer of 10 takes at most 9
    // characters. Sizes of zero or less are turned away first, as a negative one would turn huge
    // when converted to std::size_t.
    if ((v->flags & VU_VAR_REFERENCE) != 0) {
        auto *x = vu_ptr<VuExternalData>(v->value);
        if (x->buffer_size <= 0) user_error(66, v->name);
        if (length >= static_cast<std::size_t>(x->buffer_size))
            user_error(67, static_cast<int>(x->buffer_size), v->name);
        std::memcpy(x->address, text, length);
        static_cast<char *>(x->address)[length] = '\0';
        v->flags &= ~VU_VAR_NOT_ASSIGNED;
        return;
    }
    VuString *fresh = new_string_bytes(text, static_cast<uint32_t>(length));
    retain_string(fresh);
    if ((v->type & VU_VAR_ELEMENT_POINTER) != 0) {
        // The record only points at the element, so the new string goes into the element's slot
        // and the record stays as it is.
        auto **slot = vu_ptr<VuString *>(v->value);
        VuString *old = *slot;
        *slot = fresh;
        if (old != nullptr) drop_string(old);
        return;
    }
    VuString *old = vu_ptr<VuString>(v->value);
    // Read before the flag is cleared below: the old value is dropped only if the variable had
    // been assigned.
    bool was_assigned = (v->flags & VU_VAR_NOT_ASSIGNED) == 0;
    v->value = vu_word_of(fresh);
    v->flags &= ~VU_VAR_NOT_ASSIGNED;
    if (was_assigned && old != nullptr) drop_string(old);
}

void free_temporary_reference(VuWord word) {
    auto *v = vu_ptr<VuVariable>(word);
    if (v == nullptr || (v->flags & VU_VAR_TEMPORARY_RECORD) == 0) return;
    // The name goes first because it is reached through the record.
    std::free(const_cast<char *>(v->name));
    std::free(v);
}

// match(pattern, subject, string variables ...): 1 on a match, each
// variable given the text of its subexpression.
VuWord builtin_match(VuBuiltinCall &call) {
    for (uint32_t i = 3; i <= call.count; ++i)
        if (call.types == nullptr || packed_arg_type(call.types, i) != ARG_STRING_REFERENCE)
            user_error(33, "match", static_cast<int>(i));
    auto *pattern = vu_ptr<VuString>(call.arg(0));
    auto *subject = vu_ptr<VuString>(call.arg(1));
    if (pattern == nullptr) pattern = empty_string_constant();
    int variables = static_cast<int>(call.count) - 2;
    compile_for_command(pattern, "match", variables);
    // The spans will point into this copy, which outlives the storing step, so the subject can be
    // released before the match.
    std::string copy = string_text(subject);
    if (subject != nullptr) release_string(subject);
    int found = match_for_command(pattern, copy.c_str());
    // Needed after a failed match too, to free the temporary references and forget the pattern;
    // the search has then left the spans null, so no variable changes.
    store_subexpressions(variables, &call.machine.stack[call.arg_base + 2]);
    return vu_word(found);
}

}  // namespace

void compile_for_command(VuString *pattern, const char *command, int variable_count) {
    forget_pattern();
    RememberedPattern &r = remembered();
    try {
        r.code = compile_pattern(string_text(pattern));
    } catch (const RegexError &e) {
        release_string(pattern);
        pattern_error(e);
    }
    int highest = r.code->highest_subexpression();
    // Numbers start at 0, so "$3" needs four variables; with three, the error receives 4 and 3.
    if (highest >= variable_count) {
        r.code.reset();
        release_string(pattern);
        user_error(192, command, highest + 1, variable_count);
    }
    // Remembered only after the checks, so the error paths above leave nothing to drop.
    retain_string(pattern);
    r.value = pattern;
    r.state = MatchState{};
}

int match_for_command(VuString *pattern, const char *subject) {
    RememberedPattern &r = remembered();
    // Compares pointers, not text: an equal pattern held in another value is refused.
    if (!r.code || pattern != r.value) program_error(212);
    try {
        return regex_search(subject != nullptr ? subject : "", *r.code, r.state);
    } catch (const RegexError &e) {
        pattern_error(e);
    }
}

void store_subexpressions(int variable_count, const VuWord *variables) {
    RememberedPattern &r = remembered();
    int highest = r.code ? r.code->highest_subexpression() : -1;
    if (highest >= variable_count || highest < -1) program_error(213, highest);
    for (int n = 0; n <= highest; ++n) {
        // A subexpression that took no part in the match, or matched only empty text, has no span,
        // and its variable keeps its value.
        const char *start = r.state.sub_start[n];
        const char *end = r.state.sub_end[n];
        if (start != nullptr && end != nullptr)
            assign_to_reference(variables[n], start, static_cast<std::size_t>(end - start));
    }
    // Covers the variables without a span as well, and comes after the loop because assigning
    // still reads the records.
    for (int n = 0; n < variable_count; ++n) free_temporary_reference(variables[n]);
    forget_pattern();
}

void install_regex_builtins() { set_builtin_handler(builtin_number("match"), &builtin_match); }
