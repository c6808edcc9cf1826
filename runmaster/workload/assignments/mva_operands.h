// The operands of multi-valued assignments: one record per structure or
// field, filled once from the descriptor table, with its letter, the fields
// it accepts and the item types it accepts as selectors and as values.
#pragma once

#include <cstdint>

struct WdlSymbol;

// Item types of selectors and values (a bit each).
enum : uint16_t {
    ITEM_NUMBER = 1,
    ITEM_STRING = 2,
    ITEM_ALL = 4,
    ITEM_RANGE = 8,
    ITEM_IDENTIFIER = 16,
    ITEM_TASKLIST = 32,
    ITEM_UNION = 64,
    ITEM_MASTER = 128
};

// Serves one selector of an item for a structure (the object lists own
// these routines); 0 ends the item.
using MvaObjectRoutine = int (*)();
using MvaPrepareRoutine = void (*)();

struct MvaOperand {
    char letter;
    const char *allowed_fields;  // structures only, else null
    uint16_t selector_types;
    uint16_t value_types;
    MvaObjectRoutine per_object;
    MvaPrepareRoutine prepare;
    WdlSymbol *symbol;  // the first name entered (tasks: "tasks")
    const char *name;
};

// One row per operand name, in the help listing's order; "tasks" and
// "gui_tasks" share the record of letter 'C'.
struct MvaOperandName {
    const char *name;
    char letter;
};
extern const MvaOperandName mva_operand_names[];
extern const int mva_operand_name_count;

// The record of a letter (null when no operand has it).
MvaOperand *mva_operand(char letter);
// Sets every record from the descriptor table (routines from the object
// lists); called at start-up.
void init_mva_operands();
// Fills the per-object and prepare routines of a structure.
void set_mva_structure_routines(char letter, MvaObjectRoutine per_object, MvaPrepareRoutine prepare);

// The texts of the set bits joined with ", " (two rotating buffers).
const char *type_text(unsigned types, int which);
