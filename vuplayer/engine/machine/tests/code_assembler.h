// Assembles linked VU code cells by hand, with the variables, routines and
// constants they refer to, so machine tests and benchmarks can run code
// without an object file. Cells are what the loader would leave.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "formats/vu/vu_opcodes.h"
#include "vuplayer/engine/machine/code_fusion.h"
#include "vuplayer/engine/machine/vu_machine.h"
#include "vuplayer/engine/values/vu_array.h"

class CodeAssembler {
public:
    uint32_t here() const { return static_cast<uint32_t>(code.size()); }
    // An opcode cell followed by its operand words.
    CodeAssembler &op(VuOpcode opcode, std::initializer_list<VuWord> operands = {});
    CodeAssembler &word(VuWord w);
    CodeAssembler &ptr(const void *p) { return word(reinterpret_cast<VuWord>(p)); }
    CodeAssembler &end();  // the zero word
    // An operand cell to patch with a cell index later.
    uint32_t hole();
    void patch(uint32_t hole, uint32_t target) { code[hole].word = target; }

    // Pushes an integer through the constant table.
    CodeAssembler &constant(int32_t value);
    CodeAssembler &string(const char *text);  // push_symbol of a constant string

    VuVariable *int_var(const char *name, uint32_t flags = VU_VAR_NOT_ASSIGNED);
    VuVariable *string_var(const char *name, uint32_t flags = VU_VAR_NOT_ASSIGNED);
    VuVariable *array_var(const char *name, VuArray *array);
    VuVariable *shared_var(const char *name);
    // A VU routine (flags 0x100 function or 0x200 procedure) with its
    // argument type codes; the entry is set later with `enter`.
    VuVariable *routine(const char *name, uint32_t flags, uint16_t type, std::initializer_list<uint32_t> arg_types);
    void enter(VuVariable *routine, uint32_t cell);
    VuVariable *builtin(const char *name, int argc, BuiltinHandler handler, bool varargs = false);
    void sync_point(const char *name) { sync_names.push_back(name); }

    VuScriptContext context(uint32_t entry = 0);
    // Fuses the code as the loader does after linking.
    void fuse();

    std::vector<VuCodeCell> code;
    std::vector<bool> instruction_start;  // one per cell, true at opcode cells
    std::vector<int32_t> constants;
    std::deque<VuVariable> variables;
    std::deque<VuRoutine> routines;
    std::deque<std::vector<uint32_t>> types;
    std::deque<std::string> names;
    std::deque<VuString> strings;
    std::vector<VuSharedRecord> shared;
    std::vector<const char *> sync_names;
    FusedCode fused;  // what the fused cells refer to
};
