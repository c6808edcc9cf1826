// Emulation command code: opcodes, inline words and feature flags.
#include "vucomp/grammar/emulation_code.h"

#include <algorithm>
#include <initializer_list>

#include "vucomp/code/code_buffer.h"
#include "formats/vu/vu_opcodes.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/grammar/code_emit.h"
#include "vucomp/grammar/open_construct_scope.h"
#include "vucomp/objfile/object_file_lists.h"
#include "vucomp/objfile/object_file_writer.h"

namespace {

// Emits the instruction that ends each emulation command, after its operands have been pushed.
// begin_command opens a construct, the add functions and set_test_block_opcode store what cannot
// be emitted yet in the innermost one, and an emit function closes it, writes the opcode with its
// inline words and sets the feature flag of its family. The add functions therefore need an open
// command, and nested commands keep separate lists.
constexpr int ERROR_HTTP_REQUEST_FORM = 15;
// The operand-form word of http_request. "server, request" is 11 and
// "server, option, request" 15, the words every compiled image carries.
// The other forms are written in the player's bit reading (1 a server,
// 2 a proxy, 4 an option; the request is always last): the request alone
// reuses the line's current connection, and a proxy follows the server.
constexpr uint32_t HTTP_FORM_TWO_STRINGS = 11;
constexpr uint32_t HTTP_FORM_STRING_INT_STRING = 15;
constexpr uint32_t HTTP_FORM_REQUEST_ONLY = 8;
constexpr uint32_t HTTP_FORM_SERVER_PROXY = 3;
// The sum of server 1, proxy 2 and option 4.
constexpr uint32_t HTTP_FORM_SERVER_PROXY_OPTION = 7;
constexpr std::size_t SLOTS_PER_WORD = 16;
constexpr std::size_t SQL_MIDDLE_SLOTS = 256;
constexpr std::size_t SQL_MIDDLE_WORDS = 16;

void finish(uint32_t feature) {
    if (feature != 0) vuobj::set_feature_flag(feature);
}

}  // namespace

// The word count depends on the rule. Twenty slots give the count 20 and then 16 words for SQL, 14
// of them zero, but 2 words for IIOP. An empty list gives a count of 0 and one zero word for SQL,
// and the count alone for IIOP. Above 256 slots both rules round up: 300 slots take 19 words.
void emit_slot_words(const std::vector<uint8_t> &slots, bool sql_rule) {
    std::size_t count = slots.size();
    std::size_t words = (count + SLOTS_PER_WORD - 1) / SLOTS_PER_WORD;
    if (sql_rule) {
        if (count <= SLOTS_PER_WORD)
            words = 1;
        else if (count <= SQL_MIDDLE_SLOTS)
            words = SQL_MIDDLE_WORDS;
    }
    emit_word(static_cast<uint32_t>(count));
    for (std::size_t w = 0; w < words; ++w) {
        uint32_t word = 0;
        // The first slot takes the lowest two bits: slots 1, 2, 3 give 1 + 8 + 48 = 57. The test
        // against count leaves the padding words zero, and the mask keeps a slot from spilling
        // into its neighbour.
        for (std::size_t i = w * SLOTS_PER_WORD; i < count && i < (w + 1) * SLOTS_PER_WORD; ++i)
            word |= static_cast<uint32_t>(slots[i] & 3u) << (2 * (i % SLOTS_PER_WORD));
        emit_word(word);
    }
}

int32_t begin_command() {
    open_scope();
    return static_cast<int32_t>(code_size());
}

void emit_command(uint32_t opcode) {
    close_scope();
    emit_op0(opcode);
}

void emit_send_break(int32_t repeat_constant) {
    close_scope();
    emit_op1(OP_send_brk, repeat_constant);
}

void emit_precv(uint32_t opcode, GrammarValue list) {
    close_scope();
    // Only precv has a second opcode for a following response expression; other opcodes are
    // emitted as given. The address count is inline in both cases.
    if (list.a != 0 && opcode == OP_precv)
        emit_op1(OP_precv_2, list.v);
    else
        emit_op1(opcode, list.v);
}

// Kept in the open construct because the opcode is emitted later, by begin_test_block; a nested
// testcase or emulate cannot overwrite it.
void set_test_block_opcode(uint32_t opcode) { open_construct().test_opcode = opcode; }

int32_t begin_test_block() {
    int32_t at = emit_op0(open_construct().test_opcode);
    // Reserves the words that end_test_block fills in, since the block offsets are not known yet.
    // The returned offset must be handed back to it.
    for (int i = 0; i < 3; ++i) emit_word(0);
    return at;
}

void end_test_block(int32_t at, int32_t log1, int32_t log2) {
    close_scope();
    patch_word(static_cast<uint32_t>(at), 1, static_cast<uint32_t>(log1));
    patch_word(static_cast<uint32_t>(at), 2, static_cast<uint32_t>(log2));
    // The third word is the offset just past the last block, so this must run after all the blocks
    // have been emitted.
    patch_word(static_cast<uint32_t>(at), 3, code_size());
}

void add_sql_slot(uint8_t slot) { open_construct().slots.push_back(slot); }

void add_sysinfo_argument(uint32_t code) { append_arg_code(open_construct().args, code); }

void emit_sqlprepare(int32_t expect_flags, int32_t has_sizes) {
    close_scope();
    // Expect flags decide first: when they are present the opcode is OP_sqlprepare_3, whatever
    // has_sizes says.
    if (expect_flags != 0)
        emit_op1(OP_sqlprepare_3, expect_flags);
    else
        emit_op0(has_sizes ? OP_sqlprepare_2 : OP_sqlprepare);
    finish(vuobj::FEATURE_SQL);
}

void emit_sqlexec(int32_t expect_flags, int32_t statement_flags) {
    // The closed construct is kept because its slots are written only after the opcode.
    OpenConstruct command = close_scope();
    // With expect flags, the statement flags share their word: 0x1000 with SQL_STATEMENT_ID gives
    // 0x1002. Without them there is no flag word, and the opcode itself tells whether a statement
    // id was given.
    if (expect_flags != 0)
        emit_op1(OP_sqlexec_3, expect_flags | statement_flags);
    else
        emit_op0(statement_flags & SQL_STATEMENT_ID ? OP_sqlexec_2 : OP_sqlexec);
    emit_slot_words(command.slots, true);
    finish(vuobj::FEATURE_SQL);
}

void emit_sqlnrecv(int32_t expect_flags) {
    close_scope();
    if (expect_flags != 0)
        emit_op1(OP_sqlnrecv_2, expect_flags);
    else
        emit_op0(OP_sqlnrecv);
    finish(vuobj::FEATURE_SQL);
}

void emit_sql_flagged(uint32_t opcode, int32_t flags) {
    close_scope();
    emit_op1(opcode, flags);
    finish(vuobj::FEATURE_SQL);
}

void emit_sql_with_values(uint32_t opcode, int32_t flags) {
    OpenConstruct command = close_scope();
    emit_op1(opcode, flags);
    emit_slot_words(command.slots, true);
    finish(vuobj::FEATURE_SQL);
}

void emit_sqlsysteminfo(int32_t flags) {
    OpenConstruct command = close_scope();
    emit_op2(OP_sqlsysteminfo, flags, command.args.argc);
    // The number of words follows from argc alone; a word absent from argt is written as 0, so the
    // instruction's length always agrees with its count.
    for (int w = 0; w < arg_code_words(command.args.argc); ++w)
        emit_word(w < static_cast<int>(command.args.argt.size()) ? command.args.argt[w] : 0);
    finish(vuobj::FEATURE_SQL);
}

void set_feature_http() { finish(vuobj::FEATURE_HTTP); }

void emit_http(uint32_t opcode) {
    close_scope();
    emit_op0(opcode);
    finish(vuobj::FEATURE_HTTP);
}

void add_http_request_argument(uint32_t code) { open_construct().http_forms.push_back(code); }

void emit_http_request() {
    OpenConstruct command = close_scope();
    const std::vector<uint32_t> &f = command.http_forms;
    uint32_t form = 0;
    // The sizes are compared first, as std::equal reads as many elements from f as codes has.
    const auto shape = [&f](std::initializer_list<uint32_t> codes) {
        return f.size() == codes.size() && std::equal(codes.begin(), codes.end(), f.begin());
    };
    // Number, order and types must all match: string, string, int, string is server, proxy,
    // option, request and gives 7. For any other list the error is reported and the instruction is
    // still emitted, with form 0.
    if (shape({ARG_STRING}))
        form = HTTP_FORM_REQUEST_ONLY;
    else if (shape({ARG_STRING, ARG_STRING}))
        form = HTTP_FORM_TWO_STRINGS;
    else if (shape({ARG_STRING, ARG_INT, ARG_STRING}))
        form = HTTP_FORM_STRING_INT_STRING;
    else if (shape({ARG_STRING, ARG_STRING, ARG_STRING}))
        form = HTTP_FORM_SERVER_PROXY;
    else if (shape({ARG_STRING, ARG_STRING, ARG_INT, ARG_STRING}))
        form = HTTP_FORM_SERVER_PROXY_OPTION;
    else
        report_error(ERROR_HTTP_REQUEST_FORM);
    emit_op1(OP_http_request_2, static_cast<int32_t>(form));
    finish(vuobj::FEATURE_HTTP);
}

void emit_socket(uint32_t opcode) {
    close_scope();
    emit_op0(opcode);
    finish(vuobj::FEATURE_SOCKET);
}

void emit_tuxedo(uint32_t opcode) {
    close_scope();
    emit_op0(opcode);
    finish(vuobj::FEATURE_TUXEDO);
}

void add_iiop_slot(uint8_t slot) { open_construct().slots.push_back(slot); }

void emit_iiop_bind(int32_t repository_text, int32_t has_ior) {
    close_scope();
    emit_op0(has_ior ? OP_iiop_bind_2 : OP_iiop_bind);
    // The repository text goes to the object file's list and is not an inline word of the
    // instruction.
    vuobj::add_idl_repository(pooled_text(repository_text));
    finish(vuobj::FEATURE_IIOP);
}

void emit_iiop_request(uint32_t opcode, int32_t form) {
    OpenConstruct command = close_scope();
    emit_op1(opcode, form);
    // Passing false selects the IIOP word count, which adds no padding words.
    emit_slot_words(command.slots, false);
    finish(vuobj::FEATURE_IIOP);
}

void emit_iiop_parameters(uint32_t opcode) {
    OpenConstruct command = close_scope();
    emit_op0(opcode);
    emit_slot_words(command.slots, false);
    finish(vuobj::FEATURE_IIOP);
}

void emit_iiop_exception() { emit_iiop_parameters(OP_iiop_get_exception); }

void emit_iiop(uint32_t opcode) {
    close_scope();
    emit_op0(opcode);
    finish(vuobj::FEATURE_IIOP);
}
