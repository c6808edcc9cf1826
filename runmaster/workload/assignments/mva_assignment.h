// Applying one multi-valued assignment item: the statement header, the
// selector and value lists the grammar collects, the type and group checks,
// and the distribution of values over the objects the selectors pick.
#pragma once

#include <cstdint>

struct WdlSymbol;
struct MvaOperand;

struct MvaSelector {
    int32_t type;
    long first;   // number, low end, text or symbol (as a word)
    long second;  // high end of a RANGE
};

struct MvaValue {
    int32_t type;
    long first;
    long second;
    uint16_t low;  // userlist slice of an IDENTIFIER
    uint16_t high;
};

// The collecting state of one item (filled by the grammar).
struct MvaItemState {
    MvaSelector *selectors;
    int selector_count;
    MvaValue *values;
    int value_count;
    int group_opens;
    int group_closes;
    int group_first;  // 1-based value count when the group opened, 0 none
    int group_last;   // value count when it closed
    int ellipsis_marks;
    bool in_index;  // inside a userlist index
    int end_value;  // what "END" stands for there
    bool reported_122;
    bool reported_123;
};
MvaItemState &mva_item();

void begin_mva_selectors();
void begin_mva_values();
void add_mva_selector(int type, long first, long second);
// Returns the position of the value added (0-based), or -1 when dropped.
int add_mva_value(int type, long first, long second, int low = 0, int high = 0);
void mva_open_group();
void mva_close_group();
void mva_mark_ellipsis();

// The statement being applied.
struct MvaStatement {
    MvaOperand *assign;
    MvaOperand *to;
    const char *assign_name;
    const char *to_name;
    bool valid;
    bool gui_tasks;
    int force;
    MvaSelector current;
    int selector_number;
    int value_index;
    int served;  // objects served so far (several selectors)
};
MvaStatement &mva_statement();

// Opens an assignment (error 2 when the field does not belong to the
// structure); invalidates it (rules whose header is in error).
void assign_header(WdlSymbol *assign, WdlSymbol *to);
void invalidate_assign_header();
// Applies the collected item.
void assign_mva_item(int force);

// Distribution helpers for the per-object routines: the number of values,
// the next value for one object (null when exhausted: the count mismatch
// is reported), and whether several selectors are in force.
int mva_value_count();
const MvaValue *mva_next_value(int objects_left);
bool mva_several_selectors();
// Reports error 13 (one selector) or 14 (several).
void report_count_mismatch(int objects, int values);

int check_range(const char *name, long low, long high, long minimum, long maximum);
// Line_suffix: "%<optional digits><douxX>"; returns the width (4 at least)
// or 0 after error 15.
int check_format(const char *text);
// "OFF" "o", "ON" "w", "APPEND" "W", else "i" (error 65 when report is set).
char on_off_append_code(const char *text, int report);

// Empties the statement and item state.
void clear_mva_state();
