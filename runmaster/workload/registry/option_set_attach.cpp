// Option sets joined to their owners: merging one set into another, the
// script type and script source sets of the options file, and the
// copy-to-agent lists they carry.
#include <string>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/registry/install_registry.h"

namespace {

// Joins option sets to script sources. A set given to a type becomes the set of each source that
// has none and is merged into the set of each source that has one. A set given to a single source
// takes over from the earlier one after absorbing it. Both paths merge through TSOmerge, which
// adds just the names the target lacks, so the target's values win, and both feed the
// copy-to-agent value into the source's copy list.
bool has_option(const TestScriptOptions &set, const std::string &name) {
    for (const OptionPair &p : set.pairs)
        if (p.name == name) return true;
    return false;
}

// Null means that the set does not exist or lacks the option. The pointer leads into the set's own
// pairs, so it must be used before they change.
const std::string *copy_list_value(int tso) {
    const TestScriptOptions *set = tso_entry(tso);
    if (set == nullptr) return nullptr;
    for (const OptionPair &p : set->pairs)
        if (p.name == kCopyToAgentOption) return &p.value;
    return nullptr;
}

}  // namespace

void TSOmerge(int target, int source) {
    master_debug("TSOmerge(%d, %d)\n", target, source);
    TestScriptOptions *to = tso_entry(target);
    const TestScriptOptions *from = tso_entry(source);
    if (to == nullptr || from == nullptr || to == from) return;
    std::size_t missing = 0;
    for (const OptionPair &p : from->pairs)
        if (!has_option(*to, p.name)) ++missing;
    // Worked out before the second loop, which changes what has_option finds. With A, b in the
    // target and a, b, C in the source, two are missing and four are expected. The source's
    // missing names must be distinct, as a repeated one counts twice but is added once.
    const std::size_t expected = to->pairs.size() + missing;
    for (const OptionPair &p : from->pairs)
        if (!has_option(*to, p.name)) to->pairs.push_back(p);
    if (to->pairs.size() != expected)
        master_fatal_internal(1, 326, static_cast<int>(to->pairs.size()), static_cast<int>(expected));
}

void add_copy_list_of(std::string &owner_list, int tso) {
    const std::string *value = copy_list_value(tso);
    if (value == nullptr) return;
    if (!owner_list.empty()) {
        owner_list += ",";
        owner_list += *value;
        master_debug("\tAppending copy info: to_filelist = <%s>\n", owner_list.c_str());
    } else {
        owner_list = *value;
        master_debug("\tAssigned copy info: to_filelist = <%s>\n", owner_list.c_str());
    }
}

void attach_type_option_set(const std::string &ts_type_uid, int tso) {
    // The first source without a set makes its copy list from the set; the
    // later ones share that list.
    bool copied = false;
    std::string shared_list;
    for (ScriptSource *s = first_source_of_type(ts_type_uid); s != nullptr; s = next_source_of_type(*s)) {
        if (s->tso_idx < 0) {
            master_debug("Copy TSO info to Source %s\n", s->source_uid.c_str());
            s->tso_idx = tso;
            if (!copied) {
                add_copy_list_of(s->copy_to_filelist, tso);
                shared_list = s->copy_to_filelist;
                copied = true;
            } else {
                s->copy_to_filelist = shared_list;
            }
        } else {
            master_debug("Merge TSO info to Source %s\n", s->source_uid.c_str());
            TSOmerge(s->tso_idx, tso);
            // A source that already has a copy list keeps it, even though its set may have gained
            // other options.
            if (s->copy_to_filelist.empty()) add_copy_list_of(s->copy_to_filelist, tso);
        }
    }
}

void attach_source_option_set(ScriptSource &source, int tso) {
    // Must come before the merge, which can bring the earlier set's copy list into the new one;
    // that list would then be appended a second time.
    add_copy_list_of(source.copy_to_filelist, tso);
    if (source.tso_idx >= 0) TSOmerge(tso, source.tso_idx);
    source.tso_idx = tso;
}
