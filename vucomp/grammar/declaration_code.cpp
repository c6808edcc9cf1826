// Declarations and routine definitions: the grammar's side of declaring a
// name (the checks of its declaration form) before declare_name gives it
// its type, flags and value.
#include "vucomp/grammar/declaration_code.h"

#include <utility>

#include "vucomp/calls/call_check.h"
#include "vucomp/calls/declarations.h"
#include "vucomp/calls/routine_descriptors.h"
#include "vucomp/code/code_buffer.h"
#include "vucomp/code/line_markers.h"
#include "formats/vu/vu_opcodes.h"
#include "vucomp/constants/array_constants.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/grammar/array_literal_code.h"
#include "vucomp/grammar/code_emit.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/objfile/object_file_writer.h"
#include "vucomp/symbols/symbol_table.h"

namespace {

// Turns parsed declarations into declare_name calls and keeps the state they share in
// grammar_state(). set_declaration stores the type, flags and string length that every name in the
// list then copies, while array shapes wait in a pool and are passed by index. A routine goes
// through set_routine_header, which clears the routine record, then declare_routine, the argument
// functions, begin_routine_body and end_routine. The shape and literal pools are emptied at the
// end of a list, except in a routine header, where begin_routine_body does it.
constexpr int ERROR_ARGUMENT_TWICE = 1;
constexpr int WARNING_REFERENCE_ARRAY = 3;
constexpr int ERROR_STRING_LENGTH = 16;
constexpr int ERROR_SHARED_NOT_INT = 17;
constexpr int ERROR_SHARED_INITIALISER = 18;
constexpr int ERROR_SHARED_ARRAY = 19;
constexpr int ERROR_EXTERNAL_BODY = 21;
constexpr int ERROR_PERSISTENT_FUNCTION = 23;
constexpr int ERROR_SHARED_FUNCTION = 24;

// Index 0 stands for no array, so it gives null, as does an index outside the pool. A slot whose
// level add_array_shape has moved into a chain also holds null.
Dimension *shape(int32_t index) {
    GrammarState &s = grammar_state();
    if (index <= 0 || static_cast<std::size_t>(index) >= s.shapes.size()) return nullptr;
    return s.shapes[static_cast<std::size_t>(index)].get();
}

// The chain, its scalar elements of the name's base type; a chain too
// large for 32-bit sizes stops the compilation with the name.
const Dimension *typed_chain(int32_t shape_index, int type, const std::string &name) {
    Dimension *chain = shape(shape_index);
    // new_array_shape creates each level as int because the element type is not known inside the
    // brackets; the real type is set here.
    if (chain != nullptr)
        init_dimension(chain, type_base(type) == TYPE_STRING ? VU_TYPE_STRING : VU_TYPE_INT, name.c_str());
    return chain;
}

void reset_current_declaration() {
    GrammarState &s = grammar_state();
    s.declaration_type = TYPE_NONE;
    s.declaration_flags = SYM_DECLARED;
    s.string_length = 0;
    set_declaration_type(TYPE_NONE);
}

// Copies the current declaration, so a caller may alter its Declaration for one name without
// affecting the next name in the list.
Declaration name_declaration() {
    const GrammarState &s = grammar_state();
    Declaration d;
    d.expected_type = s.declaration_type;
    d.expected_flags = SYM_UNDEFINED;
    d.type = s.declaration_type;
    d.flags = s.declaration_flags;
    d.string_length = s.string_length;
    return d;
}

}  // namespace

GrammarValue set_declaration(int type, int flags, int32_t string_length) {
    GrammarState &s = grammar_state();
    // A fixed string length is accepted only together with SYM_EXTERNAL_C. Otherwise it is
    // reported and dropped, and the declaration goes on with its type and flags.
    if (string_length != 0 && !(flags & SYM_EXTERNAL_C)) {
        report_error(ERROR_STRING_LENGTH);
        string_length = 0;
    }
    if ((flags & SYM_SHARED) && type != TYPE_INT) {
        report_error(ERROR_SHARED_NOT_INT);
        // Falling back to a plain declaration also keeps the shared checks in declare_scalar and
        // declare_array_name from reporting the same declaration again.
        flags = SYM_DECLARED;
    }
    s.declaration_type = type;
    s.declaration_flags = flags;
    s.string_length = string_length;
    set_declaration_type(type);
    return {type, flags, string_length};
}

void end_declaration_list() {
    GrammarState &s = grammar_state();
    reset_current_declaration();
    // While a routine header is being read, the kind is set but the body has not begun, and the
    // routine may still hold a shape_index into the pool, so the pools must stay. Resizing to 1
    // keeps the reserved slot 0.
    if (s.routine.kind == ROUTINE_NONE || s.routine.in_body) {
        s.shapes.resize(1);
        release_literals();
    }
    clear_literal_target();
}

int32_t new_array_shape(GrammarValue size, int32_t growth) {
    int32_t initial = size.v;
    int32_t limit = size.a;
    // With a limit of 10, a single number and no growth step, the level is stored as initial -1,
    // limit 10; with a growth step of 5 the initial size is kept.
    if (size.b == 1 && growth == DIM_NOT_GIVEN) initial = DIM_NOT_GIVEN;  // a single number: a fixed size
    GrammarState &s = grammar_state();
    s.shapes.push_back(new_dimension(initial, limit, growth, nullptr, VU_TYPE_INT));
    return static_cast<int32_t>(s.shapes.size() - 1);
}

int32_t add_array_shape(int32_t chain, int32_t level) {
    GrammarState &s = grammar_state();
    Dimension *head = shape(chain);
    // The level's ownership passes to the chain. Its pool slot remains, now null, so the indices
    // of later shapes do not shift.
    if (head != nullptr && shape(level) != nullptr)
        add_array_level(head, std::move(s.shapes[static_cast<std::size_t>(level)]));
    return chain;
}

void declare_scalar(int32_t symbol, bool has_initialiser, int32_t initialiser) {
    Declaration d = name_declaration();
    if (has_initialiser && (d.flags & SYM_SHARED)) {
        // Only the initialiser is lost: the shared name is still declared, so its later uses
        // resolve.
        report_error(ERROR_SHARED_INITIALISER);
        has_initialiser = false;
    }
    d.has_initialiser = has_initialiser;
    d.initialiser = initialiser;
    declare_name(symbol, d);
}

void declare_array_name(int32_t symbol, int32_t shape_index, int32_t literal) {
    Declaration d = name_declaration();
    // Done before the shared check, so that the target set by target_declared_array does not
    // outlive this name on the early return.
    clear_literal_target();
    if (d.flags & SYM_SHARED) {
        report_error(ERROR_SHARED_ARRAY);
        return;
    }
    const SymbolNode *node = get_symbol(symbol);
    d.array_shape = typed_chain(shape_index, node->type, node->name);
    d.array_initialiser = literal_array(literal);
    declare_name(symbol, d);
}

// Must run before the literal is parsed. The target stays set until declare_array_name or
// end_declaration_list clears it.
void target_declared_array(int32_t symbol, int32_t shape_index) {
    const SymbolNode *node = get_symbol(symbol);
    set_literal_target(typed_chain(shape_index, node->type, node->name), node->name.c_str());
}

void set_routine_header(RoutineKind kind, int type, int flags, int32_t shape_index) {
    RoutineState &r = grammar_state().routine;
    // Both errors leave the routine usable: r.flags is built from the kind below, and of the
    // caller's flags only SYM_EXTERNAL_C is taken over.
    if (flags & SYM_PERSISTENT) report_error(ERROR_PERSISTENT_FUNCTION);
    if (flags & SYM_SHARED) report_error(ERROR_SHARED_FUNCTION);
    r = RoutineState{};
    r.kind = kind;
    r.shape_index = shape_index;
    // A function without a type returns int. Procedures get int here too, but declare_routine
    // declares them with TYPE_NONE.
    r.type = type == TYPE_NONE ? TYPE_INT : type;
    if (kind == ROUTINE_PROC)
        r.flags = SYM_PROCEDURE;
    else if (kind == ROUTINE_EXTERNAL_PROC)
        r.flags = SYM_PROCEDURE | SYM_EXTERNAL_C;
    else
        r.flags = SYM_FUNCTION | (flags & SYM_EXTERNAL_C);
}

void declare_routine(int32_t symbol) {
    GrammarState &s = grammar_state();
    RoutineState &r = s.routine;
    Declaration d = name_declaration();
    // Only the base type goes into d.type; the dimensions travel separately in d.array_shape.
    d.type = r.kind == ROUTINE_FUNC ? type_base(r.type) : TYPE_NONE;
    d.flags = r.flags;
    d.array_shape = typed_chain(r.shape_index, r.type, get_symbol(symbol)->name);
    // On success the symbol's type word replaces the header's; after a failed declaration the
    // header's type stays.
    if (declare_name(symbol, d)) r.type = get_symbol(symbol)->type;
    r.symbol = symbol;
    // Taken before the body emits code; end_routine stores it in the descriptor as the routine's
    // entry.
    r.entry = code_size();
    reset_current_declaration();
}

void add_routine_argument(int32_t symbol) {
    RoutineState &r = grammar_state().routine;
    SymbolNode *node = get_symbol(symbol);
    // Locals have negative indices, so a negative symbol here is a name already in the argument
    // list. Returning before the increment leaves the slot numbers without a gap.
    if (symbol < 0) {
        report_error(ERROR_ARGUMENT_TWICE, node->name.c_str());
        return;
    }
    int slot = ++r.argument_count;
    // A name that is last in the global table and still undefined is turned into the argument
    // itself; any other name gets a separate local. Slots count from 1, so the third argument is
    // reached as get_symbol(-3). Its type is int until declare_argument changes it.
    if (symbol == global_count() && (node->flags & SYM_UNDEFINED))
        make_local(node, TYPE_INT, SYM_ARGUMENT, slot);
    else
        define_local(node->name.c_str(), TYPE_INT, SYM_ARGUMENT, slot);
}

void set_argument_declaration(int type, bool by_reference) {
    RoutineState &r = grammar_state().routine;
    r.argument_type = type;
    r.by_reference = by_reference;
}

void declare_argument(int32_t symbol, int32_t shape_index) {
    RoutineState &r = grammar_state().routine;
    int type = r.argument_type;
    if (r.by_reference) {
        // An array declared by reference gets the warning and keeps its plain type; only a scalar
        // receives TYPE_INT_REF.
        if (shape_index != 0)
            report_warning(WARNING_REFERENCE_ARRAY, get_symbol(symbol)->name.c_str());
        else
            type |= TYPE_INT_REF;
    }
    Declaration d;
    // These match what add_routine_argument gave the name, so that an int argument not yet
    // declared is what declare_name expects to find.
    d.expected_type = TYPE_INT;
    d.expected_flags = SYM_ARGUMENT;
    d.type = type;
    // Declared arguments keep the argument flag and gain 0x40, so that a
    // second declaration of the same argument is reported.
    d.flags = SYM_ARGUMENT | SYM_DECLARED;
    d.array_shape = typed_chain(shape_index, type, get_symbol(symbol)->name);
    declare_name(symbol, d);
}

void begin_routine_body() {
    GrammarState &s = grammar_state();
    RoutineState &r = s.routine;
    ArgDescriptor args;
    // The codes are read from the argument symbols, so this has to follow the last
    // declare_argument. Going from slot 1 upwards keeps them in argument order.
    if (r.argument_count > 0) {
        alloc_arg_codes(args, r.argument_count);
        for (int slot = 1; slot <= r.argument_count; ++slot)
            append_arg_code(args, get_symbol(-slot)->type & ARG_CODE_MASK);
    }
    make_routine_descriptor(*get_symbol(r.symbol), std::move(args));
    set_file_marker_due();
    r.in_body = true;
    // end_routine compares this offset with the code size to tell whether an external routine's
    // body emitted code.
    r.body_start = code_size();
    s.shapes.resize(1);
    release_literals();
    reset_current_declaration();
}

void end_routine(int32_t) {
    GrammarState &s = grammar_state();
    RoutineState &r = s.routine;
    SymbolNode *node = get_symbol(r.symbol);
    if (r.flags & SYM_EXTERNAL_C) {
        if (code_size() != r.body_start) report_error(ERROR_EXTERNAL_BODY, node->name.c_str());
    } else {
        // Added whatever the body ends with, so control that reaches the end of the body does not
        // run on into the code that follows.
        emit_op0(OP_return);
        // The node's value serves as a descriptor number from 1 to the count; the range test skips
        // a symbol that has no such descriptor.
        if (node->flags & (SYM_FUNCTION | SYM_PROCEDURE) && node->value > 0 &&
            node->value <= routine_descriptor_count())
            routine_descriptor(node->value).entry_offset = r.entry;
        // The object file's entry offset moves past this routine's return, so each further routine
        // with a body moves it on again.
        vuobj::set_entry_offset(code_size());
    }
    abandon_routine();
}

void abandon_routine() {
    GrammarState &s = grammar_state();
    // The locals are freed while kind still shows that a routine is open; the assignment below
    // erases that.
    if (s.routine.kind != ROUTINE_NONE) free_locals();
    s.routine = RoutineState{};
    reset_current_declaration();
}
