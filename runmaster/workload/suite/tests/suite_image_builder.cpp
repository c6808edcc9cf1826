// The suite-file builder of the tests.
#include "runmaster/workload/suite/tests/suite_image_builder.h"

#include <cstring>

// Assembles a suite file in memory as one growing byte vector, with numbers stored little-endian
// whatever the host. build_suite appends the header and runtime block, then the optional sections,
// the scenarios and the groups, and goes back to patch each offset into the header once it is
// known. The elements functions make standalone Element records, which chain later copies behind a
// scenario or group. The put helpers overwrite bytes that must already exist, so space is reserved
// with grow first.
void put_i32(std::vector<unsigned char> &bytes, long at, int value) {
    const auto v = static_cast<unsigned>(value);
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(at + i)] = static_cast<unsigned char>(v >> (8 * i));
}

int get_i32(const std::vector<unsigned char> &bytes, long at) {
    unsigned v = 0;
    // Each byte is widened to unsigned before the shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    for (int i = 0; i < 4; ++i) v |= unsigned(bytes[static_cast<std::size_t>(at + i)]) << (8 * i);
    return static_cast<int>(v);
}

namespace {
// Keeps the low 16 bits, low byte first: 300 (0x012C) is stored as 2C 01.
void put_u16(std::vector<unsigned char> &bytes, long at, int value) {
    bytes[static_cast<std::size_t>(at)] = static_cast<unsigned char>(value);
    bytes[static_cast<std::size_t>(at + 1)] = static_cast<unsigned char>(value >> 8);
}

// Copies the characters without a terminator or a width check. The text ends at the zero bytes
// already there, so it must be shorter than its field or it runs into the next one.
void put_text(std::vector<unsigned char> &bytes, long at, const std::string &text) {
    std::memcpy(bytes.data() + at, text.data(), text.size());
}

// Returns the offset where the new zero bytes begin. Offsets are passed around instead of pointers
// because resize may move the storage.
long grow(std::vector<unsigned char> &bytes, std::size_t n) {
    const long at = static_cast<long>(bytes.size());
    bytes.resize(bytes.size() + n, 0);
    return at;
}

// A section head and its records; returns the section's offset.
long section(std::vector<unsigned char> &bytes, int type, int count, std::size_t record_size) {
    // Three records of 41 bytes take 12 + 123 = 135 bytes.
    const long at = grow(bytes, 12 + count * record_size);
    put_i32(bytes, at, type);
    put_i32(bytes, at + 4, 12);
    put_i32(bytes, at + 8, count);
    return at;
}

// Lays the elements back to back. The word at 4 receives the element's full size, final only now
// that its lists are appended, so adding it to an element's offset gives the next one. The list is
// taken by value, which keeps the plan's elements unpatched.
void chain(std::vector<unsigned char> &bytes, std::vector<Element> elements) {
    for (Element &e : elements) {
        const long at = grow(bytes, e.bytes.size());
        put_i32(e.bytes, 4, static_cast<int>(e.bytes.size()));
        std::memcpy(bytes.data() + at, e.bytes.data(), e.bytes.size());
    }
}

// Fills 24 bytes from at, ending with the number of dependencies. The caller must append the
// dependencies themselves after the fixed part, or the count will not match.
void scheduling(Element &e, const Scheduling &s, std::size_t at) {
    e.i32(at, s.iterations).i32(at + 4, s.weight).i32(at + 8, s.iteration_delay).i32(at + 12, s.method);
    e.i32(at + 16, s.wait).i32(at + 20, static_cast<int>(s.dependencies.size()));
}
}  // namespace

// size must be at least 8: the type takes the first word and chain fills the second. The zero fill
// also terminates the texts.
Element::Element(int type, std::size_t size) : bytes(size, 0) { i32(0, type); }
Element &Element::i32(std::size_t at, int value) {
    put_i32(bytes, static_cast<long>(at), value);
    return *this;
}
Element &Element::u16(std::size_t at, int value) {
    put_u16(bytes, static_cast<long>(at), value);
    return *this;
}
Element &Element::text(std::size_t at, const std::string &value) {
    put_text(bytes, static_cast<long>(at), value);
    return *this;
}
Element &Element::append_u16s(const std::vector<int> &values) {
    for (int v : values) put_u16(bytes, grow(bytes, 2), v);
    return *this;
}
Element &Element::append_texts(const std::vector<std::string> &values) {
    // The extra byte stays zero and ends the text, so an empty string still takes one byte.
    for (const std::string &v : values) put_text(bytes, grow(bytes, v.size() + 1), v);
    return *this;
}

namespace elements {
Element selector(int type, int iterations, int weight, const std::string &event) {
    return Element(102, 61).i32(8, type).i32(12, iterations).i32(16, weight).text(20, event);
}
Element selector_end() { return Element(103, 8); }
Element sync_point(const std::string &name) { return Element(104, 56).text(12, name); }
Element delay(int type, int seconds, int weight, const std::string &event) {
    return Element(105, 61).i32(8, type).i32(12, seconds).i32(16, weight).text(20, event);
}
Element script(const std::string &source_uid, const std::string &script_id, const std::string &display,
               const Scheduling &s, const std::string &event) {
    Element e(106, 644);
    scheduling(e, s, 8);
    // options alternates names and values, so pairs are counted: four strings are stored as 2.
    e.i32(32, s.flags).i32(36, static_cast<int>(s.options.size() / 2));
    e.text(40, display).text(301, script_id).text(562, source_uid).text(603, event);
    return e.append_u16s(s.dependencies).append_texts(s.options);
}
// Shares type 106 with script but not its layout: kind comes first and moves the scheduling words
// from 8 to 12, and the flags and options of s are not written.
Element old_script(int kind, const std::string &name, const Scheduling &s, const std::string &event) {
    Element e(106, 120);
    e.i32(8, kind);
    scheduling(e, s, 12);
    return e.text(36, name).text(77, event).append_u16s(s.dependencies);
}
Element scenario_ref(const std::string &scenario, int reference_type, int iterations, int weight,
                     const std::string &event) {
    return Element(107, 110)
        .i32(12, reference_type)
        .i32(20, iterations)
        .i32(24, weight)
        .text(28, scenario)
        .text(69, event);
}
// Bypasses scheduling because the words stand in another order and iterations, delay and flags are
// not stored. The wait argument goes to 8, separate from s.wait at 16.
Element executable(bool wait, const std::string &name, const std::string &path, const Scheduling &s,
                   const std::string &event) {
    Element e(114, 592);
    e.i32(8, wait ? 1 : 0).i32(12, s.method).i32(16, s.wait).i32(20, s.weight);
    e.i32(24, static_cast<int>(s.dependencies.size())).text(28, name).text(288, path).text(548, event);
    return e.append_u16s(s.dependencies);
}
Element transactor(int number, int duration_type, int duration, int weight, const std::string &event) {
    return Element(117, 65).i32(8, number).i32(12, duration_type).i32(16, duration).i32(20, weight).text(24, event);
}
Element suite_ref(int scenario, const std::string &name, const Scheduling &s, const std::string &event) {
    Element e(119, 168);
    scheduling(e, s, 8);
    // The word at 36, where script puts its option count, is 0 because the options of s are not
    // appended.
    e.i32(32, s.flags).i32(36, 0).i32(40, scenario).text(44, name).text(85, event);
    return e.append_u16s(s.dependencies);
}
// Both layouts agree up to the name at 85. The newer one gives the name 86 bytes instead of 41,
// which moves event from 126 to 171.
Element test_case(const std::string &uid, const std::string &name, int config_index, const Scheduling &s,
                  const std::string &event, bool old) {
    Element e(120, old ? 168 : 212);
    scheduling(e, s, 8);
    e.i32(32, s.flags).i32(36, 0).i32(40, config_index).text(44, uid).text(85, name).text(old ? 126 : 171, event);
    return e.append_u16s(s.dependencies);
}
Element test_case_end() { return Element(121, 8); }
Element end(int type) { return Element(type, 8); }
}  // namespace elements

// Offsets are appended to the vectors of layout without clearing them, so each build needs a fresh
// SuiteLayout.
std::vector<unsigned char> build_suite(const SuitePlan &plan, SuiteLayout *layout) {
    SuiteLayout local;
    SuiteLayout &out = layout ? *layout : local;
    const int rev = plan.revision;
    std::vector<unsigned char> b;
    // Before revision 10 the header ends at 60, so the words at 60 and 64 may be written only
    // under a revision test.
    const long header_length = rev < 10 ? 60 : 80;
    const long rti_length = rev == 12 ? 120 : 100;
    grow(b, static_cast<std::size_t>(header_length));
    b[0] = 'D';
    b[1] = 'S';
    b[2] = 0;
    put_i32(b, 4, rev);
    if (rev >= 11) put_i32(b, 64, plan.suite_type);
    out.runtime_info = grow(b, static_cast<std::size_t>(rti_length));
    put_i32(b, 12, static_cast<int>(out.runtime_info));
    // Defaults go in first so that plan.rti can replace them, even the counts, which may then
    // differ from what is laid out.
    std::map<int, int> rti = {{RTI_SEED, 1},
                              {RTI_RUN_INIT_TIME, 15},
                              {RTI_CLEANUP_TIME, 30},
                              {RTI_NUM_GROUPS, static_cast<int>(plan.groups.size())},
                              {RTI_NUM_COMPUTERS, static_cast<int>(plan.computers.size())},
                              {RTI_NUM_EVENTS, static_cast<int>(plan.events.size())},
                              {RTI_NUM_SYNC_POINTS, static_cast<int>(plan.syncs.size())},
                              {RTI_NUM_SCENARIOS, static_cast<int>(plan.scenarios.size())}};
    for (const auto &[at, value] : plan.rti) rti[at] = value;
    // A field that does not fit whole is dropped: RTI_NUM_TRANSACTORS at 100 needs 104 bytes, so
    // it is written in the 120-byte block of revision 12 and skipped in the 100-byte one.
    for (const auto &[at, value] : rti)
        if (at + 4 <= rti_length) put_i32(b, out.runtime_info + at, value);

    // From revision 11 a uid at 20 pushes the name and local_dir 41 bytes further on, and the type
    // is stored too.
    const bool new_computers = rev > 10;
    if (!plan.computers.empty() && plan.computers_section) {
        const std::size_t size = new_computers ? 364 : 324;
        const long at = section(b, 0, static_cast<int>(plan.computers.size()), size);
        put_i32(b, 16, static_cast<int>(at));
        for (std::size_t k = 0; k < plan.computers.size(); ++k) {
            const ComputerSpec &c = plan.computers[k];
            // Records follow the 12-byte head: with 364-byte records, the one with k = 2 starts at
            // at + 740.
            const long r = at + 12 + static_cast<long>(k * size);
            put_i32(b, r + 4, c.update);
            put_i32(b, r + 12, c.return_files);
            put_i32(b, r + 16, c.remove_files);
            if (new_computers) {
                put_i32(b, r + 8, c.type);
                put_text(b, r + 20, c.uid);
                put_text(b, r + 61, c.name);
                put_text(b, r + 102, c.local_dir);
            } else {
                put_text(b, r + 20, c.name);
                put_text(b, r + 61, c.local_dir);
            }
        }
    }
    if (!plan.syncs.empty()) {
        const long at = section(b, 113, static_cast<int>(plan.syncs.size()), 60);
        put_i32(b, 40, static_cast<int>(at));
        for (std::size_t k = 0; k < plan.syncs.size(); ++k) {
            const SyncSpec &s = plan.syncs[k];
            const long r = at + 12 + static_cast<long>(k * 60);
            put_i32(b, r, s.type);
            put_i32(b, r + 4, s.restart);
            put_i32(b, r + 8, s.max_time);
            put_i32(b, r + 12, s.timeout);
            put_text(b, r + 16, s.name);
        }
    }
    // events_section forces a head with count 0; without it an empty list leaves the header word
    // at 44 zero.
    if (!plan.events.empty() || plan.events_section) {
        const long at = section(b, 116, static_cast<int>(plan.events.size()), 41);
        put_i32(b, 44, static_cast<int>(at));
        for (std::size_t k = 0; k < plan.events.size(); ++k)
            put_text(b, at + 12 + static_cast<long>(k * 41), plan.events[k]);
    }
    // Older revisions leave the transactors out, since the word at 60 would already belong to the
    // runtime block.
    if (!plan.transactors.empty() && rev >= 10) {
        const long at = section(b, 118, static_cast<int>(plan.transactors.size()), 124);
        put_i32(b, 60, static_cast<int>(at));
        for (std::size_t k = 0; k < plan.transactors.size(); ++k) {
            const TransactorSpec &t = plan.transactors[k];
            const long r = at + 12 + static_cast<long>(k * 124);
            // The seventh word is a constant 1, with no field in TransactorSpec.
            const int fields[] = {t.type, t.rate, t.units, t.rate_type, t.distribution, t.range, 1, t.scenario};
            for (int f = 0; f < 8; ++f) put_i32(b, r + 4 * f, fields[f]);
            put_text(b, r + 81, t.name);
        }
    }
    if (!plan.shared.empty() || plan.shared_section) {
        // Up to revision 7 a record ends with its value at 44; later ones continue with a
        // description at 48.
        const std::size_t size = rev > 7 ? 92 : 48;
        const long at = section(b, 0, static_cast<int>(plan.shared.size()), size);
        put_i32(b, 48, static_cast<int>(at));
        for (std::size_t k = 0; k < plan.shared.size(); ++k) {
            const long r = at + 12 + static_cast<long>(k * size);
            put_text(b, r, plan.shared[k].name);
            put_i32(b, r + 44, plan.shared[k].value);
            if (rev > 7) put_text(b, r + 48, plan.shared[k].description);
        }
    }
    if (!plan.custom.empty()) {
        const long at = section(b, 0, static_cast<int>(plan.custom.size()), 6);
        put_i32(b, 56, static_cast<int>(at));
        for (std::size_t k = 0; k < plan.custom.size(); ++k) {
            const long r = at + 12 + static_cast<long>(k * 6);
            put_u16(b, r, plan.custom[k].group);
            put_u16(b, r + 2, plan.custom[k].start);
            put_u16(b, r + 4, plan.custom[k].end);
        }
    }
    if (!plan.user_data.empty()) {
        // Only the head is reserved, because these records vary in length and are grown one at a
        // time.
        const long at = section(b, 110, static_cast<int>(plan.user_data.size()), 0);
        put_i32(b, 36, static_cast<int>(at));
        const bool counts = rev > 8;
        for (const UserDataSpec &u : plan.user_data) {
            // Nine words make 36 bytes; from revision 9 two more follow, the first of them
            // counting vu_env.
            const long r = grow(b, counts ? 44 : 36);
            const int fields[] = {u.group,  u.user,       u.log,
                                  u.record, u.start,      u.limits,
                                  u.seed,   u.seed_flags, static_cast<int>(u.env.size())};
            for (int f = 0; f < 9; ++f) put_i32(b, r + 4 * f, fields[f]);
            if (counts) put_i32(b, r + 36, static_cast<int>(u.vu_env.size()));
            for (const std::string &text : u.env) put_text(b, grow(b, text.size() + 1), text);
            if (!counts) continue;
            for (const VuEnv &v : u.vu_env) {
                // The value takes the first four bytes, a and b the last two; the two between stay
                // zero.
                const long e = grow(b, 8);
                put_i32(b, e, v.value);
                b[static_cast<std::size_t>(e + 6)] = static_cast<unsigned char>(v.a);
                b[static_cast<std::size_t>(e + 7)] = static_cast<unsigned char>(v.b);
            }
        }
    }
    // Scenarios and groups: offset tables, then each record with its chain.
    const long scenario_table = grow(b, 4 * plan.scenarios.size());
    // The table is reserved ahead of the records, whose offsets are filled in as they are placed.
    // With no scenarios it takes no bytes, yet its position is still stored.
    put_i32(b, 32, static_cast<int>(scenario_table));
    for (std::size_t k = 0; k < plan.scenarios.size(); ++k) {
        const ScenarioSpec &s = plan.scenarios[k];
        const long r = grow(b, 112);
        out.scenarios.push_back(r);
        put_i32(b, scenario_table + 4 * static_cast<long>(k), static_cast<int>(r));
        // The record has a fixed size, so this is also the distance to its first element.
        put_i32(b, r + 4, 112);
        put_i32(b, r + 12, s.type);
        put_i32(b, r + 16, s.index_ref);
        put_text(b, r + 28, s.name);
        std::vector<Element> elements = s.chain;
        elements.push_back(elements::end(109));
        chain(b, elements);
    }
    const long group_table = grow(b, 4 * plan.groups.size());
    put_i32(b, 24, static_cast<int>(group_table));
    for (std::size_t k = 0; k < plan.groups.size(); ++k) {
        const GroupSpec &g = plan.groups[k];
        const long r = grow(b, 68);
        out.groups.push_back(r);
        put_i32(b, group_table + 4 * static_cast<long>(k), static_cast<int>(r));
        put_i32(b, r + 8, g.type);
        put_i32(b, r + 12, g.users);
        put_i32(b, r + 16, g.percentage);
        put_i32(b, r + 20, static_cast<int>(g.computers.size()));
        put_text(b, r + 24, g.name);
        // All the 16-bit computer numbers come before the 32-bit counts; the two lists are not
        // interleaved.
        for (int c : g.computers) put_u16(b, grow(b, 2), c);
        // Revision 6 has no counts. A counts list shorter than computers is filled up with 1.
        if (rev != 6)
            for (std::size_t i = 0; i < g.computers.size(); ++i)
                put_i32(b, grow(b, 4), i < g.counts.size() ? g.counts[i] : 1);
        // Distance from the group to its first element, so it is taken after the lists and before
        // the chain. Two computers at revision 12 give 68 + 4 + 8 = 80.
        put_i32(b, r + 4, static_cast<int>(b.size() - r));
        out.group_chains.push_back(static_cast<long>(b.size()));
        std::vector<Element> elements = g.chain;
        elements.push_back(elements::end(108));
        chain(b, elements);
    }
    // The total length is known only once everything has been appended.
    put_i32(b, 8, static_cast<int>(b.size()));
    return b;
}
