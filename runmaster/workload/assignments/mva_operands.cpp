// The MVA operand descriptor table: letter, accepted fields, selector and
// value types of every structure and field, and the names that stand for
// each record (help listing order; "tasks" and "gui_tasks" share 'C').
#include "runmaster/workload/assignments/mva_operands.h"

#include <string>

#include "runmaster/diagnostics/master_diagnostics.h"

namespace {
// Keeps one record per operand letter, built from a constant table that gives the fields and item
// types the letter accepts. init_mva_operands copies that table into the shared records and has to
// run first: before it every record holds letter 0, so mva_operand finds nothing and
// set_mva_structure_routines has no record to fill. Afterwards the object lists hang their
// routines on the structure records, and lookups go from a name to its letter and from the letter
// to its record. type_text turns the type masks of these records into words for messages.
struct OperandDescriptor {
    char letter;
    const char *allowed_fields;
    uint16_t selector_types;
    uint16_t value_types;
};

// One-letter aliases keep each row below on one line. They are bits to be joined with |, so N | A
// | R is 1 + 4 + 8 = 13.
constexpr uint16_t N = ITEM_NUMBER, S = ITEM_STRING, A = ITEM_ALL, R = ITEM_RANGE, I = ITEM_IDENTIFIER,
                   T = ITEM_TASKLIST, U = ITEM_UNION, M = ITEM_MASTER;

// A structure has a field string and selector types; a plain field has a null string and no
// selectors. The string holds letters of other records and is case-sensitive: 'h' accepts "A",
// which is itself a structure. A value mask of 0 means the row accepts no value type of its own.
constexpr OperandDescriptor descriptors[] = {
    // Structures.
    {'b', "cdego", S | A, S | M},
    {'s', "pqr", S | A, 0},
    {'v', "wxyz0", S | A, 0},
    {'A', "FBCDELMORSTUVZabfQWXijklmtu", N | A | R, N | R | I | U},
    {'D', "GHIJKLMNPQUWXfijklu", N | S | A | R, N | S | R},
    {'B', "C", I, I},
    {'h', "A", I, 0},
    // Fields.
    {'C', nullptr, 0, T},
    {'E', nullptr, 0, N | S | R},
    {'F', nullptr, 0, S},
    {'G', nullptr, 0, S},
    {'H', nullptr, 0, S},
    {'L', nullptr, 0, S},
    {'M', nullptr, 0, S},
    {'N', nullptr, 0, S},
    {'P', nullptr, 0, S},
    {'Q', nullptr, 0, S},
    {'R', nullptr, 0, S},
    {'U', nullptr, 0, S},
    {'V', nullptr, 0, S},
    {'W', nullptr, 0, S},
    {'X', nullptr, 0, S},
    {'a', nullptr, 0, S},
    {'c', nullptr, 0, S},
    {'d', nullptr, 0, S},
    {'e', nullptr, 0, S},
    {'f', nullptr, 0, S},
    {'g', nullptr, 0, S},
    {'i', nullptr, 0, S},
    {'j', nullptr, 0, S},
    {'k', nullptr, 0, S},
    {'l', nullptr, 0, S},
    {'m', nullptr, 0, S},
    {'o', nullptr, 0, S},
    {'t', nullptr, 0, S},
    {'u', nullptr, 0, S},
    {'w', nullptr, 0, S},
    {'y', nullptr, 0, S},
    {'z', nullptr, 0, S},
    {'I', nullptr, 0, N},
    {'J', nullptr, 0, N},
    {'K', nullptr, 0, N},
    {'O', nullptr, 0, N},
    {'S', nullptr, 0, N},
    {'T', nullptr, 0, N},
    {'Z', nullptr, 0, N},
    {'r', nullptr, 0, N},
    {'p', nullptr, 0, N},
    {'q', nullptr, 0, N},
    {'x', nullptr, 0, N},
    {'0', nullptr, 0, N},
};
constexpr int descriptor_count = sizeof descriptors / sizeof descriptors[0];
// Adding an operand means a new row above and a new count here, plus a name row and its count
// below.
static_assert(descriptor_count == 51, "one record per operand letter (tasks and gui_tasks share one)");

MvaOperand records[descriptor_count];

// Indexed by bit position, so the order must follow the ITEM_ enumeration: ITEM_MASTER is 128, bit
// 7, and takes the eighth text.
const char *const item_type_texts[] = {"NUMBER", "STRING", "ALL", "RANGE", "IDENTIFIER", "TASKLIST", "UNION", "MASTER"};
}  // namespace

const MvaOperandName mva_operand_names[] = {
    {"iat_pct_range", '0'},
    {"iat_dist", 'z'},
    {"trans_rate_unit", 'y'},
    {"trans_rate", 'x'},
    {"trans_type", 'w'},
    {"transactors", 'v'},
    {"VU_env_vars", 'u'},
    {"gui_options", 't'},
    {"rendezvous_timeout", 'r'},
    {"max_release_delay", 'q'},
    {"min_release_delay", 'p'},
    {"sync_points", 's'},
    {"address", 'o'},
    {"gui_tasks", 'C'},
    {"GUIs", 'm'},
    {"GPDs", 'l'},
    {"SERVERs", 'k'},
    {"SATELLITEs", 'j'},
    {"SQLDBs", 'i'},
    {"userlists", 'h'},
    {"task_transfers", 'g'},
    {"screenview", 'f'},
    {"remove_files", 'e'},
    {"return_files", 'd'},
    {"working_dir", 'c'},
    {"hosts", 'b'},
    {"watch_modes", 'a'},
    {"buf_sizes", 'Z'},
    {"environment", 'V'},
    {"Emulation", 'U'},
    {"start_tasks", 'T'},
    {"rand_seeds", 'S'},
    {"rand_flags", 'R'},
    {"XPSEUDOSERVERs", 'X'},
    {"XSERVERs", 'W'},
    {"NPIs", 'Q'},
    {"Modem_control", 'P'},
    {"tasklimits", 'O'},
    {"Flow_control", 'N'},
    {"Record_level", 'M'},
    {"Log_level", 'L'},
    {"Charsize", 'K'},
    {"Stopbits", 'J'},
    {"Baud", 'I'},
    {"Parity", 'H'},
    {"line_info", 'G'},
    {"logins", 'F'},
    {"multilines", 'E'},
    {"lines", 'D'},
    {"tasks", 'C'},
    {"jobclasses", 'B'},
    {"users", 'A'},
};
const int mva_operand_name_count = sizeof mva_operand_names / sizeof mva_operand_names[0];
// One more than the descriptors, because letter 'C' has two name rows.
static_assert(sizeof mva_operand_names / sizeof mva_operand_names[0] == 52, "52 operand names");

MvaOperand *mva_operand(char letter) {
    // Letters are unique in the table, so the first match is the only one.
    for (MvaOperand &record : records)
        if (record.letter == letter) return &record;
    return nullptr;
}

void init_mva_operands() {
    for (int i = 0; i < descriptor_count; ++i) {
        // The routines come from the object lists, not from the table, so they are saved before
        // the whole record is overwritten. A repeated call therefore keeps them, while symbol and
        // name go back to null.
        const MvaObjectRoutine per_object = records[i].per_object;
        const MvaPrepareRoutine prepare = records[i].prepare;
        records[i] = MvaOperand{descriptors[i].letter,
                                descriptors[i].allowed_fields,
                                descriptors[i].selector_types,
                                descriptors[i].value_types,
                                per_object,
                                prepare,
                                nullptr,
                                nullptr};
    }
}

void set_mva_structure_routines(char letter, MvaObjectRoutine per_object, MvaPrepareRoutine prepare) {
    // The letter must be one of the table's, since the record is used without a null check.
    MvaOperand *record = mva_operand(letter);
    record->per_object = per_object;
    record->prepare = prepare;
}

// The result stays valid until the next call whose which has the same lowest bit. Passing 0 and 1
// lets one message show two type sets.
const char *type_text(unsigned types, int which) {
    static std::string buffers[2];
    if (types == 0) master_fatal_internal(1, 2);
    std::string &text = buffers[which & 1];
    text.clear();
    // Bits are taken from low to high, so the mask 137 (1 + 8 + 128) gives "NUMBER, RANGE,
    // MASTER". Bits above 7 add no text.
    for (int bit = 0; bit < 8; ++bit)
        if (types & (1u << bit)) {
            if (!text.empty()) text += ", ";
            text += item_type_texts[bit];
        }
    return text.c_str();
}
