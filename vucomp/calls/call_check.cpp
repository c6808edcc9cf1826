// Call checking: a call's actual argument codes against the declared
// descriptor (count, then each argument's 6-bit code), and the call
// instruction that follows the arguments' code.
#include "vucomp/calls/call_check.h"

#include <utility>

#include "vucomp/calls/routine_descriptors.h"
#include "vucomp/code/code_buffer.h"
#include "formats/vu/vu_opcodes.h"
#include "vucomp/driver/diagnostics.h"

namespace {

constexpr uint16_t BUILTIN_FLAGS = SYM_FIXED_BUILTIN | SYM_VARIABLE_BUILTIN;
constexpr uint16_t ROUTINE_FLAGS = SYM_FUNCTION | SYM_PROCEDURE;

}  // namespace

// For external_C, symbol.value must already be the index of a declaration record, as
// declare_external leaves it; it is used here and not replaced. For other symbols the old value is
// overwritten.
int make_routine_descriptor(SymbolNode &symbol, ArgDescriptor args) {
    if (args.argc > MAX_CALL_ARGUMENTS) {
        report_error(5, symbol.name.c_str(), static_cast<int>(args.argc), MAX_CALL_ARGUMENTS);
    }
    if (symbol.flags & SYM_EXTERNAL_C) {
        ExternalDeclaration &record = external_declaration(symbol.value);
        record.args = std::move(args);
        record.has_args = true;
        return 0;
    }
    int index = add_routine_descriptor(std::move(args));
    symbol.value = index;
    return index;
}

void check_call_args(const SymbolNode &symbol, const ArgDescriptor &actual) {
    const char *name = symbol.name.c_str();
    int count = actual.argc;
    if (count > MAX_CALL_ARGUMENTS) report_error(5, name, count, MAX_CALL_ARGUMENTS);

    const ArgDescriptor *declared = declared_arguments(symbol);
    // Neither error call below may return, because declared is dereferenced right after this
    // block.
    if (declared == nullptr) {
        // After earlier errors a name may never have become a routine; then
        // it is the script's fault, otherwise the compiler's.
        if (error_count() > 0 && !(symbol.flags & BUILTIN_FLAGS)) user_error(3, 16, name);
        program_error(3, 6, name);
    }

    int expected = declared->argc;
    bool variable = (symbol.flags & SYM_VARIABLE_BUILTIN) != 0;
    // For a variable built-in the declared count is a minimum: with 2 declared, 5 actual arguments
    // pass and 1 does not.
    bool count_ok = variable ? count >= expected : count == expected;
    if (!count_ok) {
        if (symbol.flags & SYM_FIXED_BUILTIN) {
            report_error(3, name, count, expected);
        } else if (variable) {
            report_error(2, name, count, expected);
        } else {
            report_warning(1, name, count, expected);
        }
    }
    // Only positions present on both sides are compared. With 2 declared and 5 actual, arguments 2
    // and 1 are checked and the extra three have no declared code to match.
    int checked = count < expected ? count : expected;
    for (int i = checked; i >= 1; --i) {
        // The whole code must match, dimensions included: an int (0x00) differs from a
        // one-dimensional int array (0x10).
        if (arg_code(actual, i) != arg_code(*declared, i)) report_error(4, name, i);
    }
}

// The word count follows argc rather than the capacity, so 6 arguments emit two words. A word that
// was never allocated is emitted as 0, which keeps the length in line with the count.
void emit_arg_codes(const ArgDescriptor &descriptor) {
    int words = arg_code_words(descriptor.argc);
    for (int w = 0; w < words; ++w) {
        emit_word(w < static_cast<int>(descriptor.argt.size()) ? descriptor.argt[w] : 0);
    }
}

void emit_call(const SymbolNode &symbol, int index, ArgDescriptor &actual) {
    check_call_args(symbol, actual);
    uint32_t opcode;
    // External_C is tested first because such a symbol can also carry a function or procedure
    // flag, and would otherwise get the ordinary call opcode.
    if (symbol.flags & SYM_EXTERNAL_C) {
        opcode = OP_call_external;
    } else if (symbol.flags & ROUTINE_FLAGS) {
        opcode = OP_call_proc;
    } else if (symbol.flags & SYM_FIXED_BUILTIN) {
        opcode = OP_call_builtin;
    } else if (symbol.flags & SYM_VARIABLE_BUILTIN) {
        opcode = OP_call_builtin_varargs;
    } else {
        program_error(3, 221, symbol.name.c_str());
    }
    emit_word(opcode);
    emit_word(static_cast<uint32_t>(index));
    emit_word(actual.argc);
    // The codes must be emitted before the descriptor is freed, since freeing resets argc to 0 and
    // no words would follow.
    if (opcode == OP_call_builtin_varargs) emit_arg_codes(actual);
    free_arg_codes(actual);
}
