// Environment statements: the operand is the environment variable's symbol
// (its value the services' number); values travel as the services' int,
// text or list forms, and every refusal of the services stops the user.
#include "vuplayer/engine/builtins/environment_statements.h"

#include <string>
#include <vector>

#include "platform/vusvc/vusvc.h"
#include "formats/vu/vu_opcodes.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/loader/loaded_script.h"
#include "vuplayer/engine/machine/opcode_handlers.h"
#include "vuplayer/engine/machine/opcode_support.h"

static_assert(VU_ENV_TYPE_INT == TSS_ENV_INT && VU_ENV_TYPE_TEXT == TSS_ENV_TEXT && VU_ENV_TYPE_LIST == TSS_ENV_LIST);

namespace {

// Images of release 1 keep list settings as one text.
constexpr uint32_t RELEASE_LIST_AS_TEXT = 1;

bool lists_are_texts() {
    const LoadedScript *script = current_script();
    return script != nullptr && script->release == RELEASE_LIST_AS_TEXT;
}

// The statement's variable; its type must be an environment type.
VuVariable *environment_operand(VuMachine &m) {
    VuVariable *v = next_operand_ptr<VuVariable>(m);
    if (v->type != VU_ENV_TYPE_INT && v->type != VU_ENV_TYPE_TEXT && v->type != VU_ENV_TYPE_LIST)
        program_error(133, v->name, static_cast<int>(v->type));
    return v;
}

int services_number(const VuVariable *v) { return vu_int(v->value); }

// A non-zero code of the last services call stops the user.
void check_environment_call() {
    char detail[TSS_ERROR_TEXT_SIZE] = {0};
    int size = 0;
    int code = TSSErrorDetail(detail, &size);
    if (code != 0) {
        detail[TSS_ERROR_TEXT_SIZE - 1] = 0;
        user_error(236, code, detail);
    }
}

// Pops the value of a push or set and hands it to the services call.
void hand_over_value(VuMachine &m, int (*call)(int, const tss_env_value *)) {
    VuVariable *v = environment_operand(m);
    VuWord w = pop_value(m);
    tss_env_value value{static_cast<int>(v->type), 0, nullptr, nullptr};
    tss_env_list list{0, 0, nullptr, nullptr};
    std::vector<char *> texts;
    VuString *string_value = nullptr;
    VuBank *bank = nullptr;
    switch (v->type) {
    case VU_ENV_TYPE_INT: value.number = vu_int(w); break;
    case VU_ENV_TYPE_TEXT:
        string_value = vu_ptr<VuString>(w);
        value.text = string_text(string_value);
        break;
    default:
        if (lists_are_texts()) {
            // One text, wrapped as a list of one string.
            string_value = vu_ptr<VuString>(w);
            texts.push_back(const_cast<char *>(string_text(string_value)));
            list.string_count = 1;
        } else {
            bank = vu_ptr<VuBank>(w);
            if (bank != nullptr) {
                for (uint16_t i = 0; i < bank->string_count; ++i)
                    texts.push_back(const_cast<char *>(string_text(bank->strings[i])));
                list.string_count = bank->string_count;
                list.int_count = bank->int_count;
                list.ints = bank->ints;
            }
        }
        list.texts = texts.empty() ? nullptr : texts.data();
        value.list = &list;
    }
    call(services_number(v), &value);
    if (string_value != nullptr) release_string(string_value);
    if (bank != nullptr) free_bank(bank);
    check_environment_call();
}

void op_env_push(VuMachine &m) { hand_over_value(m, tss_env_push); }
void op_env_set(VuMachine &m) { hand_over_value(m, tss_env_set); }

template <int (*Call)(int)>
void simple_statement(VuMachine &m) {
    VuVariable *v = environment_operand(m);
    Call(services_number(v));
    check_environment_call();
}

// The current value as a VU value: an int, a new string, or a new bank of
// string copies and integers (one string for images that keep lists as text).
void op_env_eval(VuMachine &m) {
    VuVariable *v = environment_operand(m);
    tss_env_value slot{0, 0, nullptr, nullptr};
    tss_env_eval(services_number(v), &slot);
    check_environment_call();
    switch (slot.kind) {
    case TSS_ENV_INT: push_int(m, slot.number); return;
    case TSS_ENV_TEXT: push_string(m, new_string_copy(slot.text)); return;
    default: break;
    }
    const tss_env_list *list = slot.list;
    if (lists_are_texts()) {
        const char *first = list != nullptr && list->string_count > 0 ? list->texts[0] : "";
        push_string(m, new_string_copy(first));
        return;
    }
    uint16_t strings = list != nullptr ? list->string_count : 0;
    uint16_t ints = list != nullptr ? list->int_count : 0;
    VuBank *bank = new_bank(strings, ints);
    for (uint16_t i = 0; i < strings; ++i) {
        bank->strings[i] = new_string_copy(list->texts[i]);
        retain_string(bank->strings[i]);
    }
    for (uint16_t i = 0; i < ints; ++i) bank->ints[i] = list->ints[i];
    push_value(m, vu_word_of(bank));
}

}  // namespace

void install_environment_statements() {
    set_opcode_handler(OP_env_push, op_env_push);
    set_opcode_handler(OP_env_set, op_env_set);
    set_opcode_handler(OP_env_pop, simple_statement<tss_env_pop>);
    set_opcode_handler(OP_env_show, simple_statement<tss_env_show>);
    set_opcode_handler(OP_env_reset, simple_statement<tss_env_reset>);
    set_opcode_handler(OP_env_save, simple_statement<tss_env_save>);
    set_opcode_handler(OP_env_restore, simple_statement<tss_env_restore>);
    set_opcode_handler(OP_env_eval, op_env_eval);
}
