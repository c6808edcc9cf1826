// Code of emulation commands: the id (the empty string when omitted), the
// command's expressions in source order, then the opcode and its inline
// words; each family also sets its feature flag in the object file.
#include "tests/vucomp/corpus/corpus_case.h"

#include <string>
#include <vector>

#include "formats/vu/object_file_layout.h"

namespace corpus {
namespace {

// One command and the words it adds. The pattern leaves out what is common to all rows, the
// statement's opening words and its pop, which the test puts around it.
struct EmulationCase {
    const char *name;
    const char *source;
    const char *pattern;  // the command's words, before the statement's pop
    uint32_t feature;     // the family's feature flag (0: none)
};

std::string emulation_name(const ::testing::TestParamInfo<EmulationCase> &info) { return info.param.name; }

class CorpusEmulationCode : public ::testing::TestWithParam<EmulationCase> {};

// Runs for every row of the four tables below. The code is checked first, then the feature word of
// the same object file, so each row covers both the words and the flag of its family.
TEST_P(CorpusEmulationCode, MatchesCodeAndSetsFeature) {
    const EmulationCase &c = GetParam();
    // The first row becomes "204 F 2 34 '' 34 'abc' 38 7 0". The 2 is the source line, as
    // main_statement puts the snippet after one line of declarations; 7 is the statement's pop and
    // 0 ends the main statement.
    Compilation result = expect_code(main_statement(c.source), std::string("204 F 2 ") + c.pattern + " 7 0");
    // expect_code returns without an object file when the compilation failed, so this has to stop
    // the test before the optional is read.
    ASSERT_TRUE(result.object);
    uint32_t flags = result.object->prefix.datapools.feature_flags;
    // Two checks: no bit outside the family's own and the common ones is set, and the family's own
    // is. For a row with feature 0 the second holds trivially, and the first then proves that no
    // family flag is set.
    EXPECT_EQ(flags & ~(vuobj::FEATURE_ALWAYS | c.feature), 0u) << std::hex << flags;
    EXPECT_EQ(flags & c.feature, c.feature) << std::hex << flags;
}

// Omitted parts still leave words: a missing id is '', a missing time is #-1 and a missing repeat
// count is #1. After 160 or 173 come three code offsets, two for the logs and one for the end,
// with 0 for a missing log. In "TestcaseWithoutLogs" the end label names word 12, as 204 is word
// 0, so >x is 48 bytes.
const EmulationCase TERMINAL[] = {
    {"SendWithoutId", "send \"abc\";", "34 '' 34 'abc' 38", 0},
    {"SendWithId", "send [\"id1\"] \"abc\";", "34 'id1' 34 'abc' 38", 0},
    {"Msend", "msend \"abc\";", "34 '' 34 'abc' 73", 0},
    {"Recv", "recv \"abc\";", "34 '' 34 'abc' 39", 0},
    {"Erecv", "erecv \"abc\";", "34 '' 34 'abc' 87", 0},
    {"Nrecv", "nrecv 5;", "34 '' 13 #5 74", 0},
    {"Grecv", "grecv 5;", "34 '' 13 #5 75", 0},
    {"PrecvAlone", "precv \"x\";", "34 '' 34 'x' 14 0", 0},
    {"PrecvWithAddresses", "precv \"x\", &s, &t;", "34 '' 34 'x' 5 @s 5 @t 14 2", 0},
    {"PrecvWithResponse", "precv \"x\", \"y\";", "34 '' 34 'x' 34 'y' 94 0", 0},
    {"SendBreakOnce", "send_brk;", "69 #1", 0},
    {"SendBreakRepeated", "send_brk 3;", "69 #3", 0},
    {"SetLine", "set_line;", "70", 0},
    {"StartTime", "start_time [\"t1\"] 5;", "34 't1' 13 #5 76", 0},
    {"StartTimeWithoutTime", "start_time;", "34 '' 13 #-1 76", 0},
    {"StopTime", "stop_time [\"t1\"];", "34 't1' 13 #-1 77", 0},
    {"TestcaseWithLogs", "testcase [\"tc\"] a, \"log1\", \"log2\";",
     "34 'tc' 160 >l1 >l2 >x 4 @a 0 :l1 34 'log1' 0 :l2 34 'log2' 0 :x", 0},
    {"TestcaseWithoutLogs", "testcase a;", "34 '' 160 0 0 >x 4 @a 0 :x", 0},
    {"Emulate", "emulate a, \"log1\";", "34 '' 173 >l1 0 >x 4 @a 0 :l1 34 'log1' 0 :x", 0},
};
// The four tables share one test class, and the prefix given here keeps their tests apart. Names
// such as "Recv" and "Nrecv" may therefore occur in more than one table.
INSTANTIATE_TEST_SUITE_P(Terminal, CorpusEmulationCode, ::testing::ValuesIn(TERMINAL), emulation_name);

// SQL flag words: expect error 0x1000, expect rows 0x2000, lock 0x4000,
// unlock 0x8000, statement id 2; value lists are a slot count and 2-bit
// slots (1 int, 2 string, 0 SQL_NULL, 3 bind or indicator), 16 a word.
constexpr uint32_t SQL = vuobj::FEATURE_SQL;
// Slots fill a bitmap word from its low bits: a, "y", SQL_NULL gives 1 + 2*4 + 0*16 = 9, and
// s:&t:&b gives 2 + 3*4 + 3*16 = 62. Without values there is still a count of 0 and one zero word.
// A plain statement id changes the opcode, 148 to 151, but under EXPECT_ROWS the opcode stays 171
// and flag 2 is added: 8192 + 2 = 8194. Array literals are constant -5 because the shared
// declarations use up -1 to -4.
const EmulationCase SQL_COMMANDS[] = {
    {"ExecText", "sqlexec \"select\";", "34 '' 34 'select' 148 0 0", SQL},
    {"ExecStatementId", "sqlexec 5;", "34 '' 13 #5 151 0 0", SQL},
    {"ExecValues", "sqlexec \"x\", a, \"y\", SQL_NULL;", "34 '' 34 'x' 4 @a 34 'y' 148 3 9", SQL},
    {"ExecBindVariable", "sqlexec \"x\", a:&b;", "34 '' 34 'x' 4 @a 5 @b 148 2 13", SQL},
    {"ExecBindAndIndicator", "sqlexec \"x\", s:&t:&b;", "34 '' 34 'x' 41 @s 5 @t 5 @b 148 3 62", SQL},
    {"ExecExpectRows", "sqlexec EXPECT_ROWS 3, \"x\";", "34 '' 13 #3 34 'x' 171 8192 0 0", SQL},
    {"ExecExpectRowsStatementId", "sqlexec EXPECT_ROWS 3, 7;", "34 '' 13 #3 13 #7 171 8194 0 0", SQL},
    {"ExecExpectErrorAndRows", "sqlexec EXPECT_ERROR {1}, EXPECT_ROWS 2, \"x\";",
     "34 '' 134 -5 13 #2 34 'x' 171 12288 0 0", SQL},
    {"SeventeenValuesTakeSixteenBitmapWords", "sqlexec \"x\", 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1;",
     "34 '' 34 'x' 13 #1 13 #1 13 #1 13 #1 13 #1 13 #1 13 #1 13 #1 13 #1 13 #1 13 #1 13 #1 13 #1 13 #1 "
     "13 #1 13 #1 13 #1 148 17 1431655765 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
     SQL},
    {"Prepare", "sqlprepare \"x\";", "34 '' 34 'x' 150", SQL},
    {"PrepareWithSizes", "sqlprepare \"x\", {1, 2};", "34 '' 34 'x' 134 -5 153", SQL},
    {"PrepareExpectRows", "sqlprepare EXPECT_ROWS 1, \"x\";", "34 '' 13 #1 34 'x' 170 8192", SQL},
    {"Nrecv", "sqlnrecv 5;", "34 '' 13 #5 149", SQL},
    {"NrecvExpectRows", "sqlnrecv EXPECT_ROWS 1, 5;", "34 '' 13 #1 13 #5 172 8192", SQL},
    {"Longrecv", "sqllongrecv a, b, c, 1;", "34 '' 4 @a 4 @b 4 @c 13 #1 195 0", SQL},
    {"DeclareCursor", "sqldeclare_cursor \"c1\", \"select\";", "34 '' 34 'c1' 34 'select' 164 0", SQL},
    {"DeclareReadOnlyCursor", "sqldeclare_cursor \"c1\", \"select\" READ_ONLY_CURSOR;",
     "34 '' 34 'c1' 34 'select' 164 16", SQL},
    {"DeclareUpdateCursor", "sqldeclare_cursor \"c1\", \"select\" UPDATE_CURSOR;", "34 '' 34 'c1' 34 'select' 164 32",
     SQL},
    {"DeclareUpdateCursorColumns", "sqldeclare_cursor \"c1\", \"select\" UPDATE_CURSOR {\"k\"};",
     "34 '' 34 'c1' 34 'select' 134 -5 164 48", SQL},
    {"OpenCursor", "sqlopen_cursor \"c\", \"sel\", a;", "34 '' 34 'c' 34 'sel' 4 @a 165 0 1 1", SQL},
    {"FetchNextWithCount", "sqlfetch_cursor a FETCH_NEXT, 10;", "34 '' 4 @a 13 #10 166 2304", SQL},
    {"FetchAbsolute", "sqlfetch_cursor a FETCH_ABSOLUTE 5;", "34 '' 4 @a 13 #5 166 1280", SQL},
    {"FetchPlain", "sqlfetch_cursor a;", "34 '' 4 @a 166 0", SQL},
    {"DeleteCursor", "sqldelete_cursor a, \"tbl\", \"tag\";", "34 '' 4 @a 34 'tbl' 34 'tag' 167 0", SQL},
    {"UpdateCursorLocked", "sqlupdate_cursor CURSOR_LOCK, a, \"t\", \"set\", \"tag\", b;",
     "34 '' 4 @a 34 't' 34 'set' 34 'tag' 4 @b 168 16384 1 1", SQL},
    {"CloseCursor", "sqlclose_cursor a;", "34 '' 4 @a 169 0", SQL},
    {"PositionCursorUnlocked", "sqlposition_cursor CURSOR_UNLOCK, a, \"tag\";", "34 '' 4 @a 34 'tag' 213 32768", SQL},
    {"RefreshCursor", "sqlrefresh_cursor a, \"tag\";", "34 '' 4 @a 34 'tag' 214 0", SQL},
    {"InsertCursor", "sqlinsert_cursor a, \"t\", \"tag\", \"v\";", "34 '' 4 @a 34 't' 34 'tag' 34 'v' 215 0 1 2", SQL},
    {"SystemInfo", "sqlsysteminfo \"x\", a, \"y\";", "34 '' 34 'x' 4 @a 34 'y' 217 0 2 64", SQL},
    {"SessionBegin", "sqlsessionbegin \"u\", \"p\";", "34 '' 34 'u' 34 'p' 218 0", SQL},
    {"SessionControl", "sqlsessioncontrol 1, 2;", "34 '' 13 #1 13 #2 219 0", SQL},
    {"SessionEnd", "sqlsessionend 1;", "34 '' 13 #1 220 0", SQL},
};
// The seventeen-value row covers the step to the larger bitmap: sixteen int slots fill the first
// word with 1431655765 (0x55555555), the seventeenth puts 1 in the second, and fourteen zero words
// follow.
INSTANTIATE_TEST_SUITE_P(Sql, CorpusEmulationCode, ::testing::ValuesIn(SQL_COMMANDS), emulation_name);

constexpr uint32_t HTTP = vuobj::FEATURE_HTTP;
constexpr uint32_t SOCKET = vuobj::FEATURE_SOCKET;
// The word after 196 tells the request forms apart, as the operands alone would be ambiguous. An
// integer option adds 4, so 11 becomes 15 and, through a proxy, 3 becomes 7. The receive commands
// use separate opcodes instead: http_header_recv is 201 for a string and 202 for a count, and `%%`
// turns http_nrecv from 198 into 199. The word after 200 counts the addresses.
const EmulationCase HTTP_AND_SOCKETS[] = {
    {"RequestTwoStrings", "http_request \"a\", \"b\";", "34 '' 34 'a' 34 'b' 196 11", HTTP},
    {"RequestStringIntString", "http_request \"a\", 1, \"b\";", "34 '' 34 'a' 13 #1 34 'b' 196 15", HTTP},
    {"RequestAloneReusesTheConnection", "http_request \"b\";", "34 '' 34 'b' 196 8", HTTP},
    {"RequestThroughAProxy", "http_request \"a\", \"p\", \"b\";", "34 '' 34 'a' 34 'p' 34 'b' 196 3", HTTP},
    {"RequestThroughAProxyWithOption", "http_request \"a\", \"p\", 1, \"b\";", "34 '' 34 'a' 34 'p' 13 #1 34 'b' 196 7",
     HTTP},
    {"HeaderRecvResponse", "http_header_recv \"x\";", "34 '' 34 'x' 201", HTTP},
    {"HeaderRecvCount", "http_header_recv 5;", "34 '' 13 #5 202", HTTP},
    {"Recv", "http_recv \"x\";", "34 '' 34 'x' 197", HTTP},
    {"Nrecv", "http_nrecv 5;", "34 '' 13 #5 198", HTTP},
    {"NrecvPercent", "http_nrecv 5 %%;", "34 '' 13 #5 199", HTTP},
    {"Precv", "http_precv \"x\", &s;", "34 '' 34 'x' 5 @s 200 1", HTTP},
    {"SockSend", "sock_send \"x\";", "34 '' 34 'x' 161", SOCKET},
    {"SockRecv", "sock_recv \"x\";", "34 '' 34 'x' 162", SOCKET},
    {"SockNrecv", "sock_nrecv 5;", "34 '' 13 #5 163", SOCKET},
};
// Both families share this table, so the feature of each row also proves that an HTTP command does
// not set the socket flag, or the other way round.
INSTANTIATE_TEST_SUITE_P(HttpAndSockets, CorpusEmulationCode, ::testing::ValuesIn(HTTP_AND_SOCKETS), emulation_name);

// IIOP flags: 1 operation and object, 2 an earlier request's id, +4 a
// variable for the request id first; parameters are a count and 2-bit
// slots (0 name, 1 in value, 2 out variable), no bitmap words for none.
constexpr uint32_t IIOP = vuobj::FEATURE_IIOP;
// Slots again start at the low bits. "p1":"v1", "p2"::&s is name, in value, name, out variable: 0
// + 1*4 + 0*16 + 2*64 = 132 with a count of 4. "p":"v":&s has three slots and gives 0 + 1*4 + 2*16
// = 36. A double colon leaves out the in value, and with it its slot. Keeping the request id makes
// the flags 1 + 4 = 5. iiop_get_exception is the one command here without an id, so its pattern
// does not begin with 34 ''.
const EmulationCase IIOP_COMMANDS[] = {
    {"Bind", "iiop_bind \"repo\", \"obj\";", "34 '' 34 'repo' 34 'obj' 206", IIOP},
    {"BindWithIor", "iiop_bind \"repo\", \"obj\", \"ior\";", "34 '' 34 'repo' 34 'obj' 34 'ior' 207", IIOP},
    {"InvokeByOperation", "iiop_invoke \"op\", a;", "34 '' 34 'op' 4 @a 208 1 0", IIOP},
    {"InvokeWithParameters", "iiop_invoke \"op\", a, \"p1\":\"v1\", \"p2\"::&s;",
     "34 '' 34 'op' 4 @a 34 'p1' 34 'v1' 34 'p2' 5 @s 208 1 4 132", IIOP},
    {"InvokeInOutParameter", "iiop_invoke \"op\", a, \"p\":\"v\":&s;",
     "34 '' 34 'op' 4 @a 34 'p' 34 'v' 5 @s 208 1 3 36", IIOP},
    {"InvokeKeepingRequestId", "iiop_invoke &b, \"op\", a;", "34 '' 5 @b 34 'op' 4 @a 208 5 0", IIOP},
    {"InvokeEarlierRequest", "iiop_invoke a;", "34 '' 4 @a 208 2 0", IIOP},
    {"SendOneway", "iiop_send_oneway \"op\", a;", "34 '' 34 'op' 4 @a 209 1 0", IIOP},
    {"SendDeferred", "iiop_send_deferred a;", "34 '' 4 @a 210 2 0", IIOP},
    {"GetResponse", "iiop_get_response a;", "34 '' 4 @a 211 0", IIOP},
    {"GetResponseOutputs", "iiop_get_response a, \"r\"::&s;", "34 '' 4 @a 34 'r' 5 @s 211 2 8", IIOP},
    {"GetException", "iiop_get_exception();", "212 0", IIOP},
    {"GetExceptionOutputs", "iiop_get_exception(\"e\"::&s);", "34 'e' 5 @s 212 2 8", IIOP},
    {"Locate", "iiop_locate 1;", "34 '' 13 #1 216", IIOP},
};
INSTANTIATE_TEST_SUITE_P(Iiop, CorpusEmulationCode, ::testing::ValuesIn(IIOP_COMMANDS), emulation_name);

// The Tuxedo commands take 174 to 194 in keyword order; their operands are
// string ('s') and int ('e') expressions in the order of their rules.
struct TuxedoCommand {
    // Also used as the trace text, so a failure tells which command of the loop it belongs to.
    const char *keyword;
    // One letter per operand, so the length of the string is the operand count; an empty string
    // stands for a command without operands.
    const char *operands;
};
// The position of a row is its meaning: the opcode is 174 plus the index, so tux_tpacall at index
// 2 is 176 and tux_tpterm at index 19 is 193. A row put in the wrong place shifts the expected
// opcode of those after it.
constexpr TuxedoCommand TUXEDO_COMMANDS[] = {
    {"tux_bq", "s"},
    {"tux_tpabort", "e"},
    {"tux_tpacall", "see"},
    {"tux_tpbroadcast", "sssee"},
    {"tux_tpcall", "seee"},
    {"tux_tpcommit", "e"},
    {"tux_tpconnect", "see"},
    {"tux_tpdequeue", "sseee"},
    {"tux_tpdiscon", "e"},
    {"tux_tpenqueue", "sseee"},
    {"tux_tpgetrply", "eee"},
    {"tux_tpinit", "e"},
    {"tux_tpnotify", "eee"},
    {"tux_tppost", "see"},
    {"tux_tprecv", "eeee"},
    {"tux_tpresume", "ee"},
    {"tux_tpsend", "eeee"},
    {"tux_tpsubscribe", "ssee"},
    {"tux_tpsuspend", "ee"},
    {"tux_tpterm", ""},
    {"tux_tpunsubscribe", "ee"},
};
// Keeps the table at 21 rows, one for each opcode from 174 to 194, so that a dropped or doubled
// row stops the build instead of only shifting numbers.
static_assert(std::size(TUXEDO_COMMANDS) == 194 - 174 + 1);

// Builds source and pattern side by side from the operand letters. For tux_tpacall with "see" the
// source is `tux_tpacall "v1", 2, 3;` and the pattern "204 F 2 34 '' 34 'v1' 13 #2 13 #3 176 7 0".
TEST(CorpusEmulationCodeTuxedo, EveryCommandInKeywordOrder) {
    for (std::size_t i = 0; i < std::size(TUXEDO_COMMANDS); ++i) {
        const TuxedoCommand &command = TUXEDO_COMMANDS[i];
        std::string source = command.keyword;
        std::string pattern = "204 F 2 34 ''";
        for (std::size_t k = 0; command.operands[k] != '\0'; ++k) {
            // Operands are numbered by position, which makes each one different; equal values
            // would hide two operands that changed places.
            std::string n = std::to_string(k + 1);
            // The first operand follows the keyword after a space, the later ones after a comma.
            // With no operands the loop does not run and the source is the bare keyword and its
            // semicolon.
            source += (k == 0 ? " " : ", ");
            if (command.operands[k] == 's') {
                source += "\"v" + n + "\"";
                pattern += " 34 'v" + n + "'";
            } else {
                source += n;
                pattern += " 13 #" + n;
            }
        }
        // The opcode comes after the operands, followed by the pop and the end of the main
        // statement. No inline words are expected after the opcode, unlike the SQL and IIOP
        // commands that carry flags.
        pattern += " " + std::to_string(174 + i) + " 7 0";
        SCOPED_TRACE(command.keyword);
        Compilation result = expect_code(main_statement(source + ";"), pattern);
        ASSERT_TRUE(result.object);
        // An exact comparison, stricter than the table test above: the common flags must be
        // present too, and nothing else may be.
        EXPECT_EQ(result.object->prefix.datapools.feature_flags, vuobj::FEATURE_ALWAYS | vuobj::FEATURE_TUXEDO);
    }
}

// With the vocabulary of release 5 (four release groups installed) the
// HTTP commands are the first forms, 155 to 159.
TEST(CorpusEmulationHttpRelease5, FirstHttpForms) {
    // The setting is passed to this one compilation only. The same two-string http_request that
    // gives 196 and a form word in the table above gives 155 without any inline word here. The
    // five commands stand on one source line, so the opening 204 F 2 appears once, while each
    // command still ends with its own pop 7.
    Compilation result = expect_code(main_statement("http_request [\"h\"] \"GET\", \"host\"; http_connect \"host\"; "
                                                    "http_send \"x\"; http_recv \"y\"; http_nrecv 5;"),
                                     "204 F 2 34 'h' 34 'GET' 34 'host' 155 7 34 '' 34 'host' 156 7 "
                                     "34 '' 34 'x' 157 7 34 '' 34 'y' 158 7 34 '' 13 #5 159 7 0",
                                     {"VU_symbols=5.0"});
    ASSERT_TRUE(result.object);
    // The older opcodes set the same family flag as the newer ones.
    EXPECT_EQ(result.object->prefix.datapools.feature_flags, vuobj::FEATURE_ALWAYS | vuobj::FEATURE_HTTP);
}

// Each iiop_bind adds its repository name to the IDL list of the info
// section.
TEST(CorpusEmulationCodeIiop, BindListsRepositoryNames) {
    // Two binds with different repository names but the same object name, so the list below shows
    // that only the first string of each command is collected.
    Compilation result = expect_code(main_statement("iiop_bind \"r1\", \"o\"; iiop_bind \"r2\", \"o\";"),
                                     "204 F 2 34 '' 34 'r1' 34 'o' 206 7 34 '' 34 'r2' 34 'o' 206 7 0");
    ASSERT_TRUE(result.object);
    ByteCursor info(result.object->info);
    EXPECT_EQ(info.word(), vuobj::INFO_IDL_LIST);
    // The size in bytes, counted as for the server list in the declaration tests: seven for each
    // two-character name, so 14 for two.
    EXPECT_EQ(info.word(), 2u * (4 + 3));
    // The list runs from the newest name to the oldest, so the second bind comes first although
    // its code comes last.
    EXPECT_EQ(info.string(), "r2");
    EXPECT_EQ(info.string(), "r1");
    // Nothing may follow: the object name "o" is not listed, and no other kind of entry is in the
    // section.
    EXPECT_TRUE(info.at_end());
}

}  // namespace
}  // namespace corpus
