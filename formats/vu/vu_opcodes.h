// The VU instruction set shared by the compiler and the player: every
// opcode's number, handler name, operand count and operand kinds, declared
// once in VU_OPCODE_LIST; the enum and the table are both made from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "formats/vu/vu_numberings.h"

// X(number, handler name, operand count, operand kinds...). Opcodes 96 to
// 133 are retired: the compiler never emits them, but the player still
// knows their operand shapes.
#define VU_OPCODE_LIST(X)                                                  \
    X(0, end, 0)                                                           \
    X(1, assign_int_var, 1, 1)                                             \
    X(2, assign_int_slot, 1, 8)                                            \
    X(3, push_slot, 1, 8)                                                  \
    X(4, push_int_var, 1, 1)                                               \
    X(5, push_word, 1, 1)                                                  \
    X(6, push_stack_word, 0)                                               \
    X(7, pop, 0)                                                           \
    X(8, return_value, 0)                                                  \
    X(9, return, 0)                                                        \
    X(10, call_proc, 2, 1, 6)                                              \
    X(11, while_loop, 2, 3, 3)                                             \
    X(12, if_else, 3, 3, 4, 3)                                             \
    X(13, push_constant, 1, 5)                                             \
    X(14, precv, 2, 21, 6)                                                 \
    X(15, call_builtin, 2, 1, 6)                                           \
    X(16, add, 0)                                                          \
    X(17, sub, 0)                                                          \
    X(18, mul, 0)                                                          \
    X(19, div, 0)                                                          \
    X(20, mod, 0)                                                          \
    X(21, to_bool, 0)                                                      \
    X(22, neg, 0)                                                          \
    X(23, gt, 0)                                                           \
    X(24, ge, 0)                                                           \
    X(25, lt, 0)                                                           \
    X(26, le, 0)                                                           \
    X(27, eq, 0)                                                           \
    X(28, ne, 0)                                                           \
    X(29, and_then, 1, 3)                                                  \
    X(30, or_else, 1, 3)                                                   \
    X(31, not, 0)                                                          \
    X(32, print_int, 0)                                                    \
    X(33, print_string, 0)                                                 \
    X(34, push_symbol, 1, 2)                                               \
    X(35, env_pop, 1, 1)                                                   \
    X(36, env_set, 1, 1)                                                   \
    X(37, env_push, 1, 1)                                                  \
    X(38, send, 1, 21)                                                     \
    X(39, recv, 1, 21)                                                     \
    X(40, assign_string_var, 1, 1)                                         \
    X(41, push_string_var, 1, 1)                                           \
    X(42, concat, 0)                                                       \
    X(43, str_gt, 0)                                                       \
    X(44, str_ge, 0)                                                       \
    X(45, str_lt, 0)                                                       \
    X(46, str_le, 0)                                                       \
    X(47, str_eq, 0)                                                       \
    X(48, str_ne, 0)                                                       \
    X(49, call_builtin_varargs, 3, 1, 6, 7)                                \
    X(50, op_assign_int_var, 2, 9, 1)                                      \
    X(51, op_assign_slot, 2, 9, 8)                                         \
    X(52, preinc_var, 1, 1)                                                \
    X(53, predec_var, 1, 1)                                                \
    X(54, postinc_var, 1, 1)                                               \
    X(55, postdec_var, 1, 1)                                               \
    X(56, preinc_slot, 1, 8)                                               \
    X(57, predec_slot, 1, 8)                                               \
    X(58, postinc_slot, 1, 8)                                              \
    X(59, postdec_slot, 1, 8)                                              \
    X(60, break, 1, 10)                                                    \
    X(61, continue, 1, 10)                                                 \
    X(62, for_loop, 4, 3, 3, 3, 3)                                         \
    X(63, do_while, 2, 3, 3)                                               \
    X(64, cond_expr, 2, 3, 3)                                              \
    X(65, env_show, 1, 1)                                                  \
    X(66, env_reset, 1, 1)                                                 \
    X(67, env_save, 1, 1)                                                  \
    X(68, env_restore, 1, 1)                                               \
    X(69, send_brk, 2, 21, 5)                                              \
    X(70, set_line, 1, 21)                                                 \
    X(71, push_int_readonly, 1, 12)                                        \
    X(72, push_string_readonly, 1, 13)                                     \
    X(73, msend, 1, 21)                                                    \
    X(74, nrecv, 1, 21)                                                    \
    X(75, grecv, 1, 21)                                                    \
    X(76, start_time, 1, 21)                                               \
    X(77, stop_time, 1, 21)                                                \
    X(78, bank_count, 1, 14)                                               \
    X(79, bank_int, 0)                                                     \
    X(80, bank_string, 0)                                                  \
    X(81, bank_concat, 0)                                                  \
    X(82, env_eval, 1, 1)                                                  \
    X(83, push_shared_var, 1, 1)                                           \
    X(84, incdec_shared_var, 2, 9, 1)                                      \
    X(85, op_assign_shared_var, 2, 9, 1)                                   \
    X(86, pop_string, 0)                                                   \
    X(87, erecv, 1, 21)                                                    \
    X(88, bit_and, 0)                                                      \
    X(89, bit_or, 0)                                                       \
    X(90, bit_xor, 0)                                                      \
    X(91, bit_not, 0)                                                      \
    X(92, shl, 0)                                                          \
    X(93, shr, 0)                                                          \
    X(94, precv_2, 2, 21, 6)                                               \
    X(95, assign_string_slot, 1, 8)                                        \
    X(96, retired_96, 1, 15)                                               \
    X(97, retired_97, 0)                                                   \
    X(98, retired_98, 1, 21)                                               \
    X(99, retired_99, 1, 21)                                               \
    X(100, retired_100, 1, 16)                                             \
    X(101, retired_101, 0)                                                 \
    X(102, retired_102, 1, 21)                                             \
    X(103, retired_103, 1, 21)                                             \
    X(104, retired_104, 1, 21)                                             \
    X(105, retired_105, 2, 21, 6)                                          \
    X(106, retired_106, 2, 21, 6)                                          \
    X(107, retired_107, 2, 21, 6)                                          \
    X(108, retired_108, 2, 21, 6)                                          \
    X(109, retired_109, 2, 21, 6)                                          \
    X(110, retired_110, 2, 21, 6)                                          \
    X(111, retired_111, 2, 21, 6)                                          \
    X(112, retired_112, 2, 21, 6)                                          \
    X(113, retired_113, 2, 21, 6)                                          \
    X(114, push_array, 1, 17)                                              \
    X(115, push_array_2, 1, 17)                                            \
    X(116, retired_116, 1, 21)                                             \
    X(117, retired_117, 1, 19)                                             \
    X(118, retired_118, 0)                                                 \
    X(119, retired_119, 1, 6)                                              \
    X(120, retired_120, 2, 21, 6)                                          \
    X(121, retired_121, 1, 1)                                              \
    X(122, retired_122, 1, 1)                                              \
    X(123, retired_123, 0)                                                 \
    X(124, retired_124, 0)                                                 \
    X(125, retired_125, 0)                                                 \
    X(126, retired_126, 2, 21, 6)                                          \
    X(127, retired_127, 2, 21, 6)                                          \
    X(128, retired_128, 1, 8)                                              \
    X(129, retired_129, 1, 1)                                              \
    X(130, retired_130, 1, 8)                                              \
    X(131, retired_131, 1, 1)                                              \
    X(132, retired_132, 0)                                                 \
    X(133, retired_133, 0)                                                 \
    X(134, push_array_3, 1, 17)                                            \
    X(135, push_slot_array, 1, 8)                                          \
    X(136, push_array_var, 1, 1)                                           \
    X(137, assign_element, 1, 10)                                          \
    X(138, op_assign_element, 2, 9, 10)                                    \
    X(139, push_element, 1, 10)                                            \
    X(140, array_concat, 0)                                                \
    X(141, limitof, 0)                                                     \
    X(142, call_external, 2, 1, 6)                                         \
    X(143, push_element_ref, 1, 10)                                        \
    X(144, preinc_element, 1, 10)                                          \
    X(145, predec_element, 1, 10)                                          \
    X(146, postinc_element, 1, 10)                                         \
    X(147, postdec_element, 1, 10)                                         \
    X(148, sqlexec, 3, 21, 6, 20)                                          \
    X(149, sqlnrecv, 1, 21)                                                \
    X(150, sqlprepare, 1, 21)                                              \
    X(151, sqlexec_2, 3, 21, 6, 20)                                        \
    X(152, retired_152, 1, 21)                                             \
    X(153, sqlprepare_2, 1, 21)                                            \
    X(154, retired_154, 2, 21, 0)                                          \
    X(155, http_request, 1, 21)                                            \
    X(156, http_connect, 1, 21)                                            \
    X(157, http_send, 1, 21)                                               \
    X(158, http_recv, 1, 21)                                               \
    X(159, http_nrecv, 1, 21)                                              \
    X(160, testcase, 4, 21, 4, 4, 3)                                       \
    X(161, sock_send, 1, 21)                                               \
    X(162, sock_recv, 1, 21)                                               \
    X(163, sock_nrecv, 1, 21)                                              \
    X(164, sqldeclare_cursor, 2, 21, 8)                                    \
    X(165, sqlopen_cursor, 4, 21, 8, 6, 20)                                \
    X(166, sqlfetch_cursor, 2, 21, 8)                                      \
    X(167, sqldelete_cursor, 2, 21, 8)                                     \
    X(168, sqlupdate_cursor, 4, 21, 8, 6, 20)                              \
    X(169, sqlclose_cursor, 2, 21, 8)                                      \
    X(170, sqlprepare_3, 2, 21, 8)                                         \
    X(171, sqlexec_3, 4, 21, 8, 6, 20)                                     \
    X(172, sqlnrecv_2, 2, 21, 8)                                           \
    X(173, emulate, 4, 21, 4, 4, 3)                                        \
    X(174, tux_bq, 1, 21)                                                  \
    X(175, tux_tpabort, 1, 21)                                             \
    X(176, tux_tpacall, 1, 21)                                             \
    X(177, tux_tpbroadcast, 1, 21)                                         \
    X(178, tux_tpcall, 1, 21)                                              \
    X(179, tux_tpcommit, 1, 21)                                            \
    X(180, tux_tpconnect, 1, 21)                                           \
    X(181, tux_tpdequeue, 1, 21)                                           \
    X(182, tux_tpdiscon, 1, 21)                                            \
    X(183, tux_tpenqueue, 1, 21)                                           \
    X(184, tux_tpgetrply, 1, 21)                                           \
    X(185, tux_tpinit, 1, 21)                                              \
    X(186, tux_tpnotify, 1, 21)                                            \
    X(187, tux_tppost, 1, 21)                                              \
    X(188, tux_tprecv, 1, 21)                                              \
    X(189, tux_tpresume, 1, 21)                                            \
    X(190, tux_tpsend, 1, 21)                                              \
    X(191, tux_tpsubscribe, 1, 21)                                         \
    X(192, tux_tpsuspend, 1, 21)                                           \
    X(193, tux_tpterm, 1, 21)                                              \
    X(194, tux_tpunsubscribe, 1, 21)                                       \
    X(195, sqllongrecv, 2, 21, 8)                                          \
    X(196, http_request_2, 2, 21, 8)                                       \
    X(197, http_recv_2, 1, 21)                                             \
    X(198, http_nrecv_2, 1, 21)                                            \
    X(199, http_nrecv_3, 1, 21)                                            \
    X(200, nop_200, 2, 21, 6) /* http_precv emits "200 n": n is a count */ \
    X(201, http_header_recv, 1, 21)                                        \
    X(202, http_header_recv_2, 1, 21)                                      \
    X(203, sync_point, 1, 11)                                              \
    X(204, source_file_line, 2, 2, 11)                                     \
    X(205, source_line, 1, 11)                                             \
    X(206, iiop_bind, 1, 21)                                               \
    X(207, iiop_bind_2, 1, 21)                                             \
    X(208, iiop_invoke, 4, 21, 8, 6, 22)                                   \
    X(209, iiop_send_oneway, 4, 21, 8, 6, 22)                              \
    X(210, iiop_send_deferred, 4, 21, 8, 6, 22)                            \
    X(211, iiop_get_response, 3, 21, 6, 22)                                \
    X(212, iiop_get_exception, 3, 21, 6, 22)                               \
    X(213, sqlposition_cursor, 2, 21, 8)                                   \
    X(214, sqlrefresh_cursor, 2, 21, 8)                                    \
    X(215, sqlinsert_cursor, 4, 21, 8, 6, 20)                              \
    X(216, iiop_locate, 1, 21)                                             \
    X(217, sqlsysteminfo, 4, 21, 8, 6, 7)                                  \
    X(218, sqlsessionbegin, 2, 21, 8)                                      \
    X(219, sqlsessioncontrol, 2, 21, 8)                                    \
    X(220, sqlsessionend, 2, 21, 8)

// The fixed uint32_t base lets an enumerator pass straight to functions here that take a uint32_t
// number, and gives any 32-bit code word cast to VuOpcode a defined value, even one that names no
// opcode. The enum itself accepts two names with the same number; a repeated or skipped number is
// caught by table_is_consistent, which reads the same list.
enum VuOpcode : uint32_t {
// The OP_ prefix makes every handler name a legal identifier, as several are C++ words by
// themselves: X(9, return, 0) becomes OP_return = 9, and break, continue and not work the same
// way. The operand kinds fall into the unused variadic part, which is empty for a row such as X(7,
// pop, 0).
#define VU_OPCODE_ENUM(number, name, count, ...) OP_##name = number,
    VU_OPCODE_LIST(VU_OPCODE_ENUM)
#undef VU_OPCODE_ENUM
};

// Sizes VU_OPCODES and bounds opcode_info, so it has to grow with the list. Adding opcode 221
// takes a row at the end, 222 here, and a new last name in the assert on OP_sqlsessionend. With
// more rows than this the table does not compile; with fewer, the leftover entries are zero-filled
// and fail table_is_consistent.
constexpr uint32_t VU_OPCODE_COUNT = 221;  // opcodes 0 to 220
// Highest valid number, 220, derived so that it cannot drift from the count.
constexpr uint32_t VU_OPCODE_LAST = VU_OPCODE_COUNT - 1;
// Both bounds belong to the range, which covers 133 - 96 + 1 = 38 numbers. Moving either one
// changes the retired flag of the table rows concerned, without any edit to the list.
constexpr uint32_t VU_RETIRED_FIRST = 96;
constexpr uint32_t VU_RETIRED_LAST = 133;
// Length of the kinds array in every table row. The longest rows, such as for_loop with 3, 3, 3,
// 3, fill it exactly; a row listing a fifth kind would not compile until this is raised.
constexpr std::size_t VU_MAX_OPERANDS = 4;

// Tests the number alone, with both ends included: 96 and 133 give true, 95 and 134 give false.
// The handler name plays no part, and a number beyond the last opcode simply gives false. It must
// stay constexpr because the table calls it while being built at compile time.
constexpr bool is_retired_opcode(uint32_t number) { return number >= VU_RETIRED_FIRST && number <= VU_RETIRED_LAST; }

// One row of VU_OPCODES. The rows are filled by position, so the order of these fields must match
// the order of values in VU_OPCODE_INFO; a field added or moved here needs the same change there.
struct VuOpcodeInfo {
    // Repeats the row's own index. Lookup goes by index and never searches for this value; it is
    // stored so that table_is_consistent can prove that the two agree.
    uint32_t number;
    // Views a string literal made from the list, so the text lives as long as the program and
    // nobody frees it. An empty name marks an entry that no list row filled.
    std::string_view name;                       // the player's handler name
    // Says how many entries of kinds are meaningful. It is written by hand in the list, apart from
    // the kinds themselves, which is why listed_kinds exists to confirm it.
    uint8_t operand_count;                       // operands as declared, a source position included
    // Entries from operand_count onwards are zero filler. Zero cannot serve as an end marker,
    // because opcode 154 lists kind 0 as a real operand; loops must therefore stop at
    // operand_count.
    std::array<uint8_t, VU_MAX_OPERANDS> kinds;  // VuOperandKind of each operand
    // Catches a row whose count and kinds disagree. If call_proc were written with count 2 but
    // only kind 1, its second entry would be filled with 0, which passes as a known kind; only the
    // comparison of 1 listed kind with a count of 2 would reveal the slip.
    uint8_t listed_kinds;                        // how many kinds the list gave: checked against the count
    // Worked out from the number by is_retired_opcode, not stated in the list. A retired row is
    // still complete: its count and kinds are checked and can be used like those of any other row.
    bool retired;
};

// Indexed directly by opcode number, so list order is part of the contract. X(12, if_else, 3, 3,
// 4, 3) becomes {12, "if_else", 3, {3, 4, 3}, 3, false}, with the fourth kind set to 0. Being
// inline, the table is one object shared by every source file that includes the header, so
// pointers to its rows compare equal across them. The outer braces are for std::array, the inner
// ones for the array it wraps.
inline constexpr std::array<VuOpcodeInfo, VU_OPCODE_COUNT> VU_OPCODES = {{
#define VU_OPCODE_INFO(number, name, count, ...)                           \
    {number,                                                               \
     #name,                                                                \
     count,                                                                \
     {__VA_ARGS__},                                                        \
     static_cast<uint8_t>(std::initializer_list<int>{__VA_ARGS__}.size()), \
     is_retired_opcode(number)},
    VU_OPCODE_LIST(VU_OPCODE_INFO)
#undef VU_OPCODE_INFO
}};

// Null for a word that is no opcode.
constexpr const VuOpcodeInfo *opcode_info(uint32_t number) {
    // The bound must be tested first, as std::array's operator[] need not check its index. The
    // argument is unsigned, so one comparison is enough: 220 gives the last row, 221 gives null,
    // and a negative int passed in turns into a huge value and also gives null. Retired numbers
    // are found like others. The pointer refers to the static table, so it stays valid and must
    // not be freed.
    return number < VU_OPCODE_COUNT ? &VU_OPCODES[number] : nullptr;
}

// Code words the instruction's operands take in files of this release
// when no operand's size depends on a count (no kinds 7, 20 or 22): the
// source-position operand takes none. -1 when the size varies.
constexpr int fixed_operand_words(uint32_t number) {
    // Going through opcode_info lets this function take any code word, not just known opcodes.
    const VuOpcodeInfo *info = opcode_info(number);
    // An unknown number gives the same -1 as a varying size, so a caller that must tell the two
    // apart has to ask opcode_info itself. An opcode without operands, such as pop, gives 0, so 0
    // is a real answer and not a failure.
    if (info == nullptr) return -1;
    int words = 0;
    // Stops at operand_count because the entries after it are filler that would otherwise be
    // measured as operands of kind 0.
    for (int i = 0; i < info->operand_count; ++i) {
        int kind = info->kinds[i];
        // One such operand settles the answer, and words added so far are dropped. For
        // call_builtin_varargs, with kinds 1, 6, 7, the first two are added and then kind 7 makes
        // the result -1. A new kind sized by a count must be added here and to the matching test
        // in table_is_consistent.
        if (kind == KIND_PACKED_ARG_TYPES || kind == KIND_LITERAL_WORDS || kind == KIND_LITERAL_WORDS_PACKED) return -1;
        // The count is passed as 0 because the kinds whose size depends on it have already
        // returned above.
        words += static_cast<int>(operand_word_count(kind, 0));
    }
    // Covers the operands only; the word holding the opcode itself is not included, so a caller
    // stepping through code has to add it.
    return words;
}

namespace vu_opcode_checks {
// Proves at compile time what the rest of the header relies on: index equals number, each row's
// count matches its kinds, and each kind is known. It returns at the first bad row without saying
// which, so after a failed build look at the rows edited last.
constexpr bool table_is_consistent() {
    // Runs over the array's size, not the list's rows, so entries left zero-filled by a missing
    // row are visited too. If the row for 220 were absent, index 220 would hold number 0 and fail.
    for (uint32_t n = 0; n < VU_OPCODE_COUNT; ++n) {
        const VuOpcodeInfo &op = VU_OPCODES[n];
        // The number test catches gaps, duplicates and swapped rows, which would make opcode_info
        // return the wrong instruction. The test against VU_MAX_OPERANDS has to come before the
        // loops below, since they use operand_count to index the four-entry kinds array.
        if (op.number != n || op.name.empty() || op.operand_count > VU_MAX_OPERANDS ||
            op.listed_kinds != op.operand_count)
            return false;
        // Checks declared operands only. A mistyped kind number in the list stops the build here
        // instead of reaching operand_word_count.
        for (int i = 0; i < op.operand_count; ++i)
            if (!is_known_operand_kind(op.kinds[i])) return false;
        // A count-sized operand always follows the count that sizes it.
        for (int i = 0; i < op.operand_count; ++i) {
            // These are the same three kinds for which fixed_operand_words gives -1; the two lists
            // must be kept alike.
            int kind = op.kinds[i];
            if (kind == KIND_PACKED_ARG_TYPES || kind == KIND_LITERAL_WORDS || kind == KIND_LITERAL_WORDS_PACKED) {
                bool counted = false;
                // Looks strictly before position i, so an operand cannot rely on a count that
                // comes later. In iiop_invoke, with kinds 21, 8, 6, 22, the operand at index 3 is
                // accepted because of the count at index 2. The count may stand anywhere earlier,
                // not just next to the operand.
                for (int j = 0; j < i; ++j) counted = counted || op.kinds[j] == KIND_COUNT;
                // Without an earlier count, a reader taking the operands from left to right would
                // reach this one before knowing its length.
                if (!counted) return false;
            }
        }
    }
    return true;
}
// Both sides come from VU_OPCODE_COUNT, so this guards the link between the array size and
// VU_OPCODE_LAST. It says nothing about how many rows the list has; the next assert covers that.
static_assert(VU_OPCODES.size() == VU_OPCODE_LAST + 1);
// Must stand after the function and the table, as both have to be defined before they can be used
// in a constant expression. A failure stops the build of each source file that includes this
// header.
static_assert(table_is_consistent(), "VU_OPCODE_LIST: numbers, counts or kinds out of order");
// Ties names to numbers at both ends of the list. The last name has to change whenever an opcode
// is appended, which makes it a reminder to raise VU_OPCODE_COUNT as well.
static_assert(OP_end == 0 && OP_sqlsessionend == VU_OPCODE_LAST);
// Pins three name and number pairs because table_is_consistent cannot: it checks that names are
// present, not which number they belong to. Exchanging the names of 204 and 205 while leaving
// their operands in place would pass there and fail here.
static_assert(OP_source_file_line == 204 && OP_source_line == 205 && OP_sync_point == 203);
}  // namespace vu_opcode_checks
