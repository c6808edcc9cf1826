// Emulation commands: the id pushed first (the empty string when
// omitted), the opcode and its inline words, SQL flag words and literal
// slot bitmaps, http_request forms, IIOP request forms, feature flags and
// the object-file lists.
#include <gtest/gtest.h>

#include <string>

#include "vucomp/grammar/tests/grammar_fixture.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/objfile/object_file_lists.h"
#include "vucomp/objfile/object_file_writer.h"

namespace {

// Compiles emulation commands and compares the emitted words, the feature flags and the collected
// object-file lists with expected values. Commands push their id and operands first, then the
// opcode with its inline words. A block ends in 7 0, which is why many checks count back from the
// end of the body.
class EmulationCode : public GrammarTest {};

TEST_F(EmulationCode, CommandWithoutIdPushesTheEmptyString) {
    EXPECT_EQ(compile("string s;\n{ send s; send [\"id\"] s; start_time; }\n"), "");
    uint32_t s = sym("s"), empty = static_cast<uint32_t>(empty_string_index());
    // Each command starts with 34 and its id: the empty string for the first send and for
    // start_time, "id" for the second send. start_time without an operand pushes the constant -1.
    EXPECT_EQ(body(), (std::vector<uint32_t>{34, empty, 41, s, 38, 7, 34, str("id"), 41, s, 38, 7, 34, empty, 13,
                                             num(-1), 76, 7, 0}));
}

TEST_F(EmulationCode, SqlexecWithSeventeenValuesCarriesSixteenBitmapWords) {
    std::string values;
    for (int i = 0; i < 17; ++i) values += ", 1";
    EXPECT_EQ(compile("{ sqlexec \"q\"" + values + "; }\n"), "");
    std::vector<uint32_t> w = body();
    // 34 e 34 q, then 17 x (13 c1), then 148 17 and 16 words; 7 0.
    ASSERT_EQ(w.size(), 4 + 34 + 2 + 16 + 2u);
    // Four words push the id and the statement and 17 pairs push the values, so the opcode sits at
    // index 4 + 34 = 38.
    EXPECT_EQ(w[38], 148u);
    EXPECT_EQ(w[39], 17u);
    // Each slot takes two bits and a word holds 16 of them; sixteen int kinds of binary 01 fill
    // the word as 0x55555555.
    EXPECT_EQ(w[40], 0x55555555u);  // slots 0-15: int expressions (1)
    EXPECT_EQ(w[41], 1u);           // slot 16
    // Indices 40 to 55 are the 16 bitmap words; with 17 values the last 14 stay zero.
    for (std::size_t k = 42; k < 56; ++k) EXPECT_EQ(w[k], 0u) << k;
    EXPECT_EQ(vuobj::compiled_feature_flags() & vuobj::FEATURE_SQL, vuobj::FEATURE_SQL);
}

TEST_F(EmulationCode, SqlFlagWordsAndSlotKinds) {
    // Each tail lists what follows the pushed operands. For the values int, string and NULL the
    // count is 3 and the bitmap is 1 | 2 << 2 = 9, the NULL slot adding nothing.
    struct Case {
        const char *command;
        std::vector<uint32_t> tail;  // the opcode and its inline words
    } cases[] = {
        // Statement as an id (151), values: int, string, NULL: slots 1, 2, 0.
        {"sqlexec 5, 1, \"a\", SQL_NULL", {151, 3, 1 | 2 << 2}},
        {"sqlexec EXPECT_ROWS 1, \"q\"", {171, 0x2000, 0, 0}},
        {"sqlexec \"q\"", {148, 0, 0}},
        {"sqlfetch_cursor 1 FETCH_NEXT, 5", {166, 256 | 2048}},
        {"sqlprepare \"q\"", {150}},
        {"sqlnrecv 3", {149}},
    };
    for (const Case &c : cases) {
        SetUp();
        EXPECT_EQ(compile(std::string("{ ") + c.command + "; }\n"), "") << c.command;
        std::vector<uint32_t> w = body();
        // Guards the iterator arithmetic below, which would step before the start of a body that
        // is too short.
        ASSERT_GE(w.size(), c.tail.size() + 2) << c.command;
        // Cuts off the closing 7 0 and takes as many words as the case lists, so the pushes in
        // front need no spelling out.
        std::vector<uint32_t> tail(w.end() - 2 - c.tail.size(), w.end() - 2);
        EXPECT_EQ(tail, c.tail) << c.command;
    }
}

TEST_F(EmulationCode, InlineWordsOfOtherCommands) {
    // The forms differ in their inline words: precv with two variables carries the count 2, and
    // http_precv with one carries 1. The sqlsysteminfo slots lie six bits apart, so int, string,
    // int gives 1 << 6 = 64.
    struct Case {
        const char *command;
        std::vector<uint32_t> tail;  // the opcode and its inline words
    } cases[] = {
        {"send_brk", {69, 1}},  // repeat 1: constant index 1
        {"set_line", {70}},
        {"precv \"a\", &s, &s", {14, 2}},
        {"precv \"a\", \"b\"", {94, 0}},
        {"http_precv \"a\", &s", {200, 1}},
        {"http_nrecv 5 %%", {199}},
        {"sqlsysteminfo \"q\", 1, \"x\", 2", {217, 0, 3, 0 | 1 << 6 | 0 << 12}},
        {"sqlposition_cursor CURSOR_LOCK, 1, \"t\"", {213, 0x4000}},
        {"iiop_invoke 7", {208, 2, 0}},
        {"iiop_invoke &i, \"op\", 1", {208, 1 | 4, 0}},
        {"iiop_locate 1", {216}},
    };
    for (const Case &c : cases) {
        SetUp();
        // The variables are declared for every case, whether its command uses them or not.
        EXPECT_EQ(compile(std::string("string s; int i;\n{ ") + c.command + "; }\n"), "") << c.command;
        std::vector<uint32_t> w = body();
        ASSERT_GE(w.size(), c.tail.size() + 2) << c.command;
        std::vector<uint32_t> tail(w.end() - 2 - c.tail.size(), w.end() - 2);
        EXPECT_EQ(tail, c.tail) << c.command;
    }
}

TEST_F(EmulationCode, HttpRequestForms) {
    EXPECT_EQ(compile("{ http_request \"h\", \"r\"; http_request \"h\", 1, \"r\"; }\n"), "");
    std::vector<uint32_t> w = body();
    // Three pushes of two words each (id, host, request text) come before the opcode, which is
    // therefore at index 6.
    std::vector<uint32_t> first(w.begin() + 6, w.begin() + 8);
    EXPECT_EQ(first, (std::vector<uint32_t>{196, 11}));
    // The number between host and text turns the inline word from 11 into 15; it stands just
    // before the closing 7 0.
    EXPECT_EQ(w[w.size() - 3], 15u);
    SetUp();
    // A number alone does not replace the request text, so this form is refused.
    std::string printed = compile("{ http_request \"h\", 1; }\n");
    EXPECT_NE(printed.find("http_request takes a request text"), std::string::npos) << printed;
}

TEST_F(EmulationCode, TuxedoSocketAndFeatureFlags) {
    EXPECT_EQ(compile("{ tux_tpcall \"s\", 1, 2, 3; sock_send \"x\"; tux_tpterm; }\n"), "");
    std::vector<uint32_t> w = body();
    EXPECT_EQ(w[10], 178u);  // 34 e 34 s 13 1 13 2 13 3 178
    uint32_t features = vuobj::compiled_feature_flags();
    EXPECT_EQ(features & (vuobj::FEATURE_TUXEDO | vuobj::FEATURE_SOCKET),
              vuobj::FEATURE_TUXEDO | vuobj::FEATURE_SOCKET);
    // Using other command families must not set the SQL bit.
    EXPECT_EQ(features & vuobj::FEATURE_SQL, 0u);
    // tux_tpterm comes last and has no inline words, so its opcode is directly before 7 0.
    EXPECT_EQ(w[w.size() - 3], 193u);
}

TEST_F(EmulationCode, IiopRequestFormsAndParameterSlots) {
    EXPECT_EQ(compile("string o;\n{ iiop_bind \"Repo\", \"obj\";"
                      " iiop_invoke \"op\", 1, \"n\" : \"in\", \"m\" :: &o; }\n"),
              "");
    std::vector<uint32_t> w = body();
    // bind: 34 e 34 Repo 34 obj 206 7; invoke: 34 e 34 op 13 1 34 n 34 in
    // 34 m 5 o 208 1 count 4 bitmap (0, 1, 0, 2).
    EXPECT_EQ(w[2], 34u);
    EXPECT_EQ(w[3], str("Repo"));
    EXPECT_EQ(w[6], 206u);
    std::vector<uint32_t> tail(w.end() - 6, w.end() - 2);
    // Four slots at two bits each: the names are 0, "in" is 1 at bit 2 and &o is 2 at bit 6, so
    // the bitmap is 4 + 128 = 132.
    EXPECT_EQ(tail, (std::vector<uint32_t>{208, 1, 4, 1u << 2 | 2u << 6}));
    vuobj::ObjectFileContents contents;
    vuobj::collect_object_file_lists(contents);
    // The repository name is pushed as an operand and also recorded in the object file's list.
    EXPECT_EQ(contents.idl_repositories, std::vector<std::string>{"Repo"});
}

TEST_F(EmulationCode, TestcaseBlocksPointAtTheirLogStrings) {
    EXPECT_EQ(compile("int a;\n{ testcase a, \"pass\"; }\n"), "");
    std::vector<uint32_t> w = body();
    // 34 e 160 log1 0 exit | 4 a 0 | 34 pass 0 | 7 0
    ASSERT_EQ(w.size(), 14u);
    EXPECT_EQ(w[2], 160u);
    // Targets are byte offsets that include 12 bytes ahead of the body. Word 9, where the "pass"
    // push begins, is at 12 + 36 = 48.
    EXPECT_EQ(w[3], 12u + 9 * 4);
    // No second log string was given, so its target stays 0.
    EXPECT_EQ(w[4], 0u);
    // The exit is word 12, the closing 7, at offset 60.
    EXPECT_EQ(w[5], 12u + 12 * 4);
}

TEST_F(EmulationCode, DatapoolConfigurationsAndTheirChecks) {
    // OVERRIDE makes the INCLUDE column count. Column c2 is reported and left out, yet the
    // configuration is still stored with c1.
    EXPECT_EQ(compile("DATAPOOL_CONFIG \"dp\" DP_WRAP OVERRIDE {\n"
                      "  INCLUDE, \"c1\", \"string\", \"v1\";\n"
                      "  EXCLUDE, \"c2\";\n}\n"),
              "t.s(3): VUC-35-014: datapool column c2 needs a value\n");
    vuobj::ObjectFileContents contents;
    vuobj::collect_object_file_lists(contents);
    ASSERT_EQ(contents.datapools.size(), 1u);
    EXPECT_EQ(contents.datapools[0].name, "dp");
    EXPECT_EQ(contents.datapools[0].flags, vuobj::DATAPOOL_WRAP | vuobj::DATAPOOL_OVERRIDE_EXCLUDE);
    ASSERT_EQ(contents.datapools[0].columns.size(), 1u);
    EXPECT_EQ(contents.datapools[0].columns[0].value, "v1");

    SetUp();
    // The flag conflict does not stop the first configuration from registering its name, so the
    // second one is a duplicate.
    std::string printed = compile(
        "DATAPOOL_CONFIG \"a\" DP_RANDOM DP_SHUFFLE { }\n"
        "DATAPOOL_CONFIG \"a\" { }\n");
    EXPECT_NE(printed.find("datapool flags DP_RANDOM and DP_SHUFFLE exclude each other"), std::string::npos) << printed;
    EXPECT_NE(printed.find("DATAPOOL_CONFIG a is given twice"), std::string::npos) << printed;
}

TEST_F(EmulationCode, CookieCachesAndServerLists) {
    EXPECT_EQ(compile("COOKIE_CACHE { \"n\" = \"v\", \"d\", \"p\"; \"m\" = \"w\", \"e\", \"q\", \"s\"; }\n"
                      "INFO SERVER \"l\" = \"x\";\n"),
              "");
    vuobj::ObjectFileContents contents;
    vuobj::collect_object_file_lists(contents);
    ASSERT_EQ(contents.cookie_caches.size(), 1u);
    ASSERT_EQ(contents.cookie_caches[0].cookies.size(), 2u);
    EXPECT_EQ(contents.cookie_caches[0].cookies[0].name, "m");  // newest first
    EXPECT_EQ(contents.cookie_caches[0].cookies[0].secure, std::optional<std::string>("s"));
    // Index 1 is the older cookie "n", which was given no fifth text.
    EXPECT_FALSE(contents.cookie_caches[0].cookies[1].secure.has_value());
    ASSERT_EQ(contents.servers.size(), 1u);
    EXPECT_EQ(contents.servers[0].label, "l");
    EXPECT_EQ(contents.servers[0].value, "x");
}

}  // namespace
