// link_code: the pass that turns the file's code words into threaded code.
// Each opcode word becomes its handler and each operand is relocated by
// its kind; every index is checked against its area, every instruction
// must end inside the code and every code address must name the start of
// an instruction (or the code's end), and an integer must not be handed to
// an instruction that takes a string where the code shows it (see
// string_operands.h). Common sequences are then fused (see code_fusion.h),
// which keeps every cell's place and meaning.
#include <vector>

#include "formats/vu/vu_numberings.h"
#include "formats/vu/vu_opcodes.h"
#include "vuplayer/engine/loader/image_loading.h"
#include "vuplayer/engine/loader/string_operands.h"
#include "vuplayer/engine/machine/code_fusion.h"
#include "vuplayer/engine/machine/opcode_handlers.h"

using namespace load_errors;

namespace {

// What the symbol operand of these opcodes must be: the machine takes its
// value word for a routine, a built-in, an external routine, an environment
// number or an array without asking again.
struct SymbolRule {
    uint32_t opcode;
    uint32_t any_of;   // one of these flags must be set
    uint32_t none_of;  // none of these
    bool array;        // an array variable
};
constexpr uint32_t ROUTINE = VU_VAR_FUNCTION | VU_VAR_PROCEDURE;
constexpr uint32_t BUILTIN = VU_VAR_BUILTIN | VU_VAR_BUILTIN_VARARGS;
constexpr SymbolRule SYMBOL_RULES[] = {
    {OP_call_proc, ROUTINE, VU_VAR_REFERENCE | BUILTIN, false},
    {OP_call_builtin, BUILTIN, 0, false},
    {OP_call_builtin_varargs, BUILTIN, 0, false},
    {OP_call_external, ROUTINE, 0, false},
    {OP_env_pop, VU_VAR_ENVIRONMENT, 0, false},
    {OP_env_set, VU_VAR_ENVIRONMENT, 0, false},
    {OP_env_push, VU_VAR_ENVIRONMENT, 0, false},
    {OP_env_show, VU_VAR_ENVIRONMENT, 0, false},
    {OP_env_reset, VU_VAR_ENVIRONMENT, 0, false},
    {OP_env_save, VU_VAR_ENVIRONMENT, 0, false},
    {OP_env_restore, VU_VAR_ENVIRONMENT, 0, false},
    {OP_env_eval, VU_VAR_ENVIRONMENT, 0, false},
    {OP_push_array_var, 0, ROUTINE | BUILTIN | VU_VAR_ENVIRONMENT | VU_VAR_SHARED, true},
};

bool symbol_fits(uint32_t opcode, const VuVariable &v) {
    for (const SymbolRule &rule : SYMBOL_RULES) {
        if (rule.opcode != opcode) continue;
        if (rule.any_of != 0 && (v.flags & rule.any_of) == 0) return false;
        if ((v.flags & rule.none_of) != 0) return false;
        if (opcode == OP_call_external && (v.flags & VU_VAR_REFERENCE) == 0) return false;
        if (rule.array && vu_type_levels(v.type) == 0) return false;
    }
    return true;
}

struct PendingTarget {
    std::size_t cell;  // the operand cell that holds the target
    uint32_t offset;   // the file's code offset, for the message
};

class CodeLinker {
public:
    CodeLinker(const ObjectImage &image, LoadedScript &script)
        : image_(image), script_(script), words_(image.code.size() / 4) {}

    void run() {
        script_.code.assign(words_, VuCodeCell{});
        instruction_start_.assign(words_ + 1, false);
        instruction_start_[words_] = true;  // the code's end: a loop may leave to it
        std::size_t at = 0;
        while (at < words_) at = link_instruction(at);
        for (const PendingTarget &t : targets_)
            if (!instruction_start_[script_.code[t.cell].word]) outside_code(script_, "code address", t.offset);
        for (const VuRoutine &routine : script_.routines)
            if (routine.builtin_number == 0 && !instruction_start_[routine.code])
                outside_code(script_, "routine entry", static_cast<long>(routine.code) * 4);
        if (!instruction_start_[script_.entry]) outside_code(script_, "entry", static_cast<long>(script_.entry) * 4);
        check_string_operands(script_, starts_, opcodes_, entered());
        fuse_code(script_.code.data(), words_, instruction_start_, script_.constants.data(), script_.constants.size(),
                  script_.fused);
    }

private:
    uint32_t word(std::size_t at) const { return image_word(image_.code, 4 * at); }
    long signed_word(std::size_t at) const { return static_cast<int32_t>(word(at)); }

    // The next operand cell; an instruction running past the code's end is
    // refused.
    std::size_t operand_cell(std::size_t at, std::size_t start) {
        if (at >= words_) outside_code(script_, "instruction end", static_cast<long>(start) * 4);
        return at;
    }

    void code_address(std::size_t cell, bool zero_allowed) {
        uint32_t offset = word(cell);
        if (offset == 0 && zero_allowed) {
            script_.code[cell].word = 0;
            return;
        }
        if (offset % 4 != 0 || offset / 4 > words_) outside_code(script_, "code address", offset);
        script_.code[cell].word = offset / 4;
        targets_.push_back({cell, offset});
    }

    // Where control may come other than from the instruction before: the
    // code addresses (blocks and jumps), the routines' entries, the entry.
    std::vector<bool> entered() const {
        std::vector<bool> at(words_ + 1, false);
        for (const PendingTarget &t : targets_) at[script_.code[t.cell].word] = true;
        for (const VuRoutine &routine : script_.routines)
            if (routine.builtin_number == 0) at[routine.code] = true;
        at[script_.entry] = true;
        return at;
    }

    std::size_t link_instruction(std::size_t start) {
        uint32_t opcode = word(start);
        const VuOpcodeInfo *info = opcode_info(opcode);
        if (info == nullptr) load_program_error(BAD_OPCODE, {static_cast<long>(opcode)});
        instruction_start_[start] = true;
        starts_.push_back(static_cast<uint32_t>(start));
        opcodes_.push_back(opcode);
        script_.code[start].handler = opcode_handler(opcode);

        std::size_t at = start + 1;
        uint32_t count = 0;
        for (int i = 0; i < info->operand_count; ++i) {
            int kind = info->kinds[i];
            std::size_t cells = operand_cells(kind, count);
            for (std::size_t c = 0; c < cells; ++c) {
                std::size_t cell = operand_cell(at + c, start);
                link_operand(kind, cell, c, &count);
                if (kind == KIND_GLOBAL_SYMBOL &&
                    !symbol_fits(opcode, *static_cast<VuVariable *>(script_.code[cell].pointer)))
                    outside_area(script_, "symbol of this kind", signed_word(cell));
            }
            at += cells;
        }
        return at;
    }

    std::size_t operand_cells(int kind, uint32_t count) const {
        switch (kind) {
        case KIND_SOURCE_POSITION: return script_.source_positions ? 2 : 0;
        case KIND_PACKED_ARG_TYPES: return script_.old_format ? 1 : operand_word_count(kind, count);
        default: return operand_word_count(kind, count);
        }
    }

    void link_operand(int kind, std::size_t cell, std::size_t part, uint32_t *count) {
        VuCodeCell &out = script_.code[cell];
        long value = signed_word(cell);
        switch (kind) {
        case KIND_GLOBAL_SYMBOL: {
            VuVariable *variable = script_.variable(value);
            if (variable == nullptr) outside_area(script_, "global symbol", value);
            out.pointer = variable;
            return;
        }
        case KIND_STRING_INDEX: out.pointer = string_constant(script_, value, "string index"); return;
        case KIND_SOURCE_POSITION:
            if (part == 0)
                out.pointer = string_constant(script_, value, "source file symbol");
            else
                out.word = value;
            return;
        case KIND_CODE_OFFSET: code_address(cell, false); return;
        case KIND_CODE_OFFSET_OR_ZERO: code_address(cell, true); return;
        case KIND_CONSTANT_INDEX:
            if (value < 0 || static_cast<std::size_t>(value) >= script_.constants.size())
                outside_area(script_, "constant index", value);
            out.word = value;
            return;
        case KIND_COUNT:
            *count = word(cell);
            out.word = value;
            return;
        case KIND_INT_READONLY: {
            int number = int_readonly_runtime_number(static_cast<int>(value));
            if (value > INT_READONLY_COMPILER_COUNT || number < 0) load_program_error(INT_READONLY, {value});
            out.word = number;
            return;
        }
        case KIND_STRING_READONLY: {
            int number = string_readonly_runtime_number(static_cast<int>(value));
            if (value > STRING_READONLY_COMPILER_COUNT || number < 0) load_program_error(STRING_READONLY, {value});
            out.word = number;
            return;
        }
        case KIND_ARRAY:
            if (value < 0) {
                out.pointer = array_constant(script_, value, "array index");
            } else {
                VuVariable *variable = script_.variable(value);
                if (variable == nullptr || vu_type_levels(variable->type) == 0 || variable->value == 0 ||
                    (variable->flags & VU_VAR_REFERENCE) != 0)
                    outside_area(script_, "array symbol", value);
                out.word = variable->value;
            }
            return;
        default: out.word = value; return;
        }
    }

    const ObjectImage &image_;
    LoadedScript &script_;
    std::size_t words_;
    std::vector<bool> instruction_start_;
    std::vector<PendingTarget> targets_;
    std::vector<uint32_t> starts_;   // the instructions in order
    std::vector<uint32_t> opcodes_;  // and their opcodes
};

}  // namespace

void link_code(const ObjectImage &image, LoadedScript &script) { CodeLinker(image, script).run(); }
