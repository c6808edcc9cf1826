// Hand assembly of linked VU code for machine tests and benchmarks.
#include "vuplayer/engine/machine/tests/code_assembler.h"

#include <cstring>

#include "vuplayer/engine/machine/code_fusion.h"
#include "vuplayer/engine/machine/opcode_handlers.h"

// Appends cells to one growing code array: an opcode becomes a cell with its handler pointer, and
// each operand a raw word cell after it. Operands point at variables, routines and strings kept in
// deques, whose elements stay put as more are appended, while constants and shared records sit in
// vectors and are named by index. Forward jumps are emitted as holes and patched later. The
// context is taken after the last emission, because it borrows the vectors' storage and a later
// append may move it.
CodeAssembler &CodeAssembler::op(VuOpcode opcode, std::initializer_list<VuWord> operands) {
    VuCodeCell cell;
    cell.handler = opcode_handler(opcode);
    code.push_back(cell);
    // The resize also fills in false for the operand cells added since the last opcode: after a
    // push_constant with one operand, the next opcode turns {true} into {true, false, true}.
    instruction_start.resize(code.size());
    instruction_start.back() = true;
    for (VuWord w : operands) word(w);
    return *this;
}

CodeAssembler &CodeAssembler::word(VuWord w) {
    VuCodeCell cell;
    cell.word = w;
    code.push_back(cell);
    return *this;
}

CodeAssembler &CodeAssembler::end() {
    VuCodeCell cell;
    cell.handler = nullptr;
    code.push_back(cell);
    instruction_start.resize(code.size());
    instruction_start.back() = true;
    return *this;
}

void CodeAssembler::fuse() {
    std::vector<bool> starts = instruction_start;
    // Operand words after the last opcode leave the flags short of the code, so the copy is
    // padded, plus one entry that marks the position past the end as a start.
    starts.resize(code.size() + 1);
    starts.back() = true;
    fuse_code(code.data(), code.size(), starts, constants.data(), constants.size(), fused);
}

uint32_t CodeAssembler::hole() {
    word(0);
    return here() - 1;
}

CodeAssembler &CodeAssembler::constant(int32_t value) {
    // Equal values are not merged, so the index of the new entry is always size - 1.
    constants.push_back(value);
    return op(OP_push_constant, {static_cast<VuWord>(constants.size() - 1)});
}

CodeAssembler &CodeAssembler::string(const char *text) {
    names.emplace_back(text);
    strings.push_back(VuString{VU_STRING_CONSTANT, 0, names.back().data()});
    return op(OP_push_symbol).ptr(&strings.back());
}

VuVariable *CodeAssembler::int_var(const char *name, uint32_t flags) {
    names.emplace_back(name);
    variables.push_back(VuVariable{names.back().c_str(), VU_TYPE_INT, flags, 0});
    return &variables.back();
}

VuVariable *CodeAssembler::string_var(const char *name, uint32_t flags) {
    names.emplace_back(name);
    variables.push_back(VuVariable{names.back().c_str(), VU_TYPE_STRING, flags, 0});
    return &variables.back();
}

VuVariable *CodeAssembler::array_var(const char *name, VuArray *array) {
    names.emplace_back(name);
    variables.push_back(
        VuVariable{names.back().c_str(), array_of_type(array->dimension), VU_VAR_OWNED_INITIAL, vu_word_of(array)});
    array->parent = &variables.back();
    return &variables.back();
}

VuVariable *CodeAssembler::shared_var(const char *name) {
    names.emplace_back(name);
    VuSharedRecord record{};
    record.second = -1;
    shared.push_back(record);
    variables.push_back(
        VuVariable{names.back().c_str(), VU_TYPE_INT, VU_VAR_SHARED, static_cast<VuWord>(shared.size() - 1)});
    return &variables.back();
}

VuVariable *CodeAssembler::routine(const char *name, uint32_t flags, uint16_t type,
                                   std::initializer_list<uint32_t> arg_types) {
    // Five 6-bit type codes go into each word, and one spare zero word keeps the data non-empty
    // without arguments. Six arguments take three words, the sixth landing in word 1 at shift 0.
    std::vector<uint32_t> packed((arg_types.size() + 4) / 5 + 1, 0);
    uint32_t i = 0;
    for (uint32_t t : arg_types) {
        packed[i / 5] |= t << (6 * (i % 5));
        ++i;
    }
    types.push_back(packed);
    // The second count is the argument count rounded up to a multiple of five: 0 stays 0, 1 gives
    // 5, 6 gives 10.
    routines.push_back(VuRoutine{0, 0, nullptr, static_cast<uint16_t>(arg_types.size()),
                                 static_cast<uint16_t>((arg_types.size() + 4) / 5 * 5), types.back().data()});
    names.emplace_back(name);
    variables.push_back(VuVariable{names.back().c_str(), type, flags, vu_word_of(&routines.back())});
    return &variables.back();
}

void CodeAssembler::enter(VuVariable *routine, uint32_t cell) { vu_ptr<VuRoutine>(routine->value)->code = cell; }

// For a fixed built-in argc is the exact argument count; with varargs it is the minimum.
VuVariable *CodeAssembler::builtin(const char *name, int argc, BuiltinHandler handler, bool varargs) {
    routines.push_back(VuRoutine{0, 1, handler, static_cast<uint16_t>(argc), 0, nullptr});
    names.emplace_back(name);
    variables.push_back(VuVariable{names.back().c_str(), VU_TYPE_INT, varargs ? VU_VAR_BUILTIN_VARARGS : VU_VAR_BUILTIN,
                                   vu_word_of(&routines.back())});
    return &variables.back();
}

VuScriptContext CodeAssembler::context(uint32_t entry) {
    VuScriptContext c;
    c.code = code.data();
    c.code_cells = static_cast<uint32_t>(code.size());
    c.entry = entry;
    c.constants = constants.data();
    c.constant_count = static_cast<uint32_t>(constants.size());
    c.shared = shared.data();
    c.shared_count = static_cast<uint32_t>(shared.size());
    c.sync_points = sync_names.data();
    c.sync_point_count = static_cast<uint32_t>(sync_names.size());
    return c;
}
