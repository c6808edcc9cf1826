// Datapool and regular-expression built-ins as a script sees them: VU
// sources compiled by the staged vucomp and run by the staged vuplayer,
// each with the output or the error it must give.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/file_text.h"
#include "tests/vuplayer/builtins/script_cases.h"

namespace {

// In each case the third text is the whole expected output and the fourth is nullptr or part of
// the expected error. A number after "$" picks the variable that receives the group: in "two
// captures" $0 fills k with "key" and $1 fills v with "42", while $3 with two variables passed
// ends in an error. The output texts end in a blank because print puts one after each item.
TEST(DataScripts, MatchCapturesAndErrors) {
    VuScriptRunner runner;
    const VuScriptCase cases[] = {
        {"capture", "{ string a;\n  print match(\"(a+)$0b\", \"xaab\", &a), \"[\", a, \"]\";\n}\n", "1 [ aa ] ",
         nullptr},
        {"two captures",
         "{ string k, v;\n  if (match(\"([a-z]+)$0=([0-9]+)$1\", \"x: key=42;\", &k, &v)) print k, \"/\", v;\n}\n",
         "key / 42 ", nullptr},
        {"anchor", "{ print match(\"^ab\", \"cab\"), match(\"ab\", \"cab\");\n}\n", "0 1 ", nullptr},
        {"class and counts",
         "{ string s;\n  match(\"([^0-9]+)$0\", \"12ab34\", &s); print s;\n"
         "  match(\"(a{2,3})$0\", \"aaaa\", &s); print s;\n  print match(\"ab|cd\", \"xcd\");\n}\n",
         "ab aaa 1 ", nullptr},
        {"star first", "{ print match(\"*a\", \"*a\"), match(\"*a\", \"a\");\n}\n", "1 0 ", nullptr},
        {"array element", "{ string e[3];\n  match(\"(b+)$0\", \"abbc\", &e[1]); print e[1];\n}\n", "bb ", nullptr},
        {"no match keeps", "{ string s;\n  s = \"old\";\n  print match(\"(z)$0\", \"abc\", &s), s;\n}\n", "0 old ",
         nullptr},
        {"too few variables", "{ string a, b;\n  match(\"(x)$3\", \"x\", &a, &b);\n}\n", "", "VUP-36-192"},
        {"bad counts", "{ print match(\"a{3,2}\", \"aaa\");\n}\n", "", "VUP-36-206"},
        {"not a variable", "{ print match(\"a\", \"a\", \"t\");\n}\n", "", "VUP-36-033"},
    };
    run_script_cases(runner, cases, std::size(cases));
}

TEST(DataScripts, DatapoolsOverCsvFiles) {
    VuScriptRunner runner;
    // Three rows let the first script walk off the end: the fourth fetch gives 0 and ends the
    // loop, the next still gives 0, and after the rewind a fetch gives 1 and "ann" again.
    std::ofstream(runner.dir() + "/people.csv") << "name,age\nann,31\nbob,42\ncid,53\n";
    // The flags here matter to the error cases below: opening "loop" with DP_NOWRAP contradicts
    // its DP_WRAP, and "people" is sequential, so DP_SHUFFLE is refused. "over" replaces the
    // file's age 31 by 99.
    const std::string config =
        "DATAPOOL_CONFIG \"people\" DP_SEQUENTIAL DP_NOWRAP { }\n"
        "DATAPOOL_CONFIG \"loop\" DP_WRAP { }\n"
        "DATAPOOL_CONFIG \"over\" OVERRIDE {\n  OVERRIDE, \"age\", \"string\", \"99\";\n}\n";
    std::ofstream(runner.dir() + "/loop.csv") << "n\n1\n2\n";
    // With a single row, the DP_RANDOM fetch must return "ann" whatever the seed draws.
    std::ofstream(runner.dir() + "/over.csv") << "name,age\nann,31\n";
    // Line ends of old Macintosh files; a NUL byte, which no VU text from
    // the services can carry, refuses the file.
    std::ofstream(runner.dir() + "/crs.csv") << "name,age\rann,31\rbob,42\r";
    // The length is given because a plain literal would end at the NUL. The octal escape takes
    // three digits, so the "1" after it is a character of its own: 9 bytes of header line, 5 of
    // "ann,3", the NUL at offset 14, then "1" and the line end make 17.
    std::ofstream(runner.dir() + "/nul.csv") << std::string("name,age\nann,3\0001\n", 17);
    // The "too many arguments" case also contradicts the DP_NOWRAP of "people", yet expects 046,
    // so the argument count must be refused ahead of the 042 conflict. The same third argument is
    // accepted in the override case, where the flag is DP_RANDOM.
    const VuScriptCase cases[] = {
        {"sequential no wrap",
         config + "{ int h;\n  h = datapool_open(\"people\");\n"
                  "  while (datapool_fetch(h)) print datapool_value(h, \"name\"), datapool_value(h, \"age\"), \";\";\n"
                  "  print datapool_fetch(h), datapool_rewind(h), datapool_fetch(h), datapool_value(h, \"name\");\n"
                  "  print datapool_close(h);\n}\n",
         "ann 31 ; bob 42 ; cid 53 ; 0 1 1 ann 1 ", nullptr},
        {"wrap goes round",
         config + "{ int h, i;\n  h = datapool_open(\"loop\", DP_SEQUENTIAL);\n"
                  "  for (i = 0; i < 5; i++) { datapool_fetch(h); print datapool_value(h, \"n\"); }\n}\n",
         "1 2 1 2 1 ", nullptr},
        {"override configuration",
         config + "{ int h;\n  h = datapool_open(\"over\", DP_RANDOM, 7);\n  datapool_fetch(h);\n"
                  "  print datapool_value(h, \"name\"), datapool_value(h, \"age\"), datapool_close(h);\n}\n",
         "ann 99 1 ", nullptr},
        {"CR line ends",
         "DATAPOOL_CONFIG \"crs\" DP_NOWRAP { }\n{ int h;\n  h = datapool_open(\"crs\");\n"
         "  while (datapool_fetch(h)) print datapool_value(h, \"name\"), datapool_value(h, \"age\"), \";\";\n}\n",
         "ann 31 ; bob 42 ; ", nullptr},
        {"NUL byte", "DATAPOOL_CONFIG \"nul\" { }\n{ datapool_open(\"nul\");\n}\n", "",
         "/nul.csv: a NUL byte on line 2 (byte offset 14)"},
        {"no configuration", config + "{ datapool_open(\"absent\");\n}\n", "", "VUP-36-041"},
        {"random with persistent", config + "{ datapool_open(\"loop\", DP_RANDOM | DP_PERSISTENT);\n}\n", "",
         "VUP-36-043"},
        {"shuffle on sequential", config + "{ datapool_open(\"people\", DP_SHUFFLE);\n}\n", "", "VUP-36-044"},
        {"flags not an int", config + "{ datapool_open(\"loop\", \"x\");\n}\n", "", "VUP-36-031"},
        {"wrap in both", config + "{ datapool_open(\"loop\", DP_NOWRAP);\n}\n", "", "VUP-36-042"},
        {"too many arguments", config + "{ datapool_open(\"people\", DP_WRAP, 1);\n}\n", "", "VUP-36-046"},
        {"missing file", "DATAPOOL_CONFIG \"nofile\" { }\n{ datapool_open(\"nofile\");\n}\n", "", "VUP-36-047"},
        {"unknown column",
         config + "{ int h;\n  h = datapool_open(\"people\");\n  datapool_fetch(h);\n"
                  "  print datapool_value(h, \"zip\");\n}\n",
         "", "VUP-36-230"},
    };
    run_script_cases(runner, cases, std::size(cases));
}

TEST(DataScripts, EndOfDatapoolIsLoggedOncePerFetch) {
    VuScriptRunner runner;
    // One row and three fetches: the first succeeds and the other two meet the end, so the log
    // must hold exactly two messages.
    std::ofstream(runner.dir() + "/one.csv") << "c\nx\n";
    VuScriptRun r = runner.run(
        "DATAPOOL_CONFIG \"one\" DP_NOWRAP { }\n"
        "{ int h;\n  h = datapool_open(\"one\");\n"
        "  print datapool_fetch(h), datapool_fetch(h), datapool_fetch(h);\n}\n");
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 0 0 ");
    std::string logged = file_text(r.dir + "/u000");  // the user's event log
    std::size_t first = logged.find("end of datapool one reached");
    ASSERT_NE(first, std::string::npos);
    std::size_t second = logged.find("end of datapool one reached", first + 1);
    EXPECT_NE(second, std::string::npos);
    // Should the second message be absent, npos + 1 wraps to 0, the search finds the first one
    // again and this check fails too.
    EXPECT_EQ(logged.find("end of datapool one reached", second + 1), std::string::npos);
}

// The services' random stream as documented with its calls: the minimal
// standard generator feeding a 32-value Bays-Durham table.
class ReferenceStream {
public:
    explicit ReferenceStream(long seed) {
        // Negative seeds count by their absolute value. A state of 0 would stay 0 under
        // multiplication, so it becomes 1.
        x_ = static_cast<int64_t>(seed < 0 ? -seed : seed) % MODULUS;
        if (x_ == 0) x_ = 1;
        // The order of steps is part of the stream: 8 values are dropped, 32 fill the table from
        // slot 0 up, and the 41st picks the first slot to be read.
        for (int k = 0; k < 8; ++k) step();
        for (int64_t &slot : table_) slot = step();
        last_ = step();
    }
    long uniform(long n) {
        // The previous output chooses the slot. Its value is returned as the new output and the
        // slot is refilled with one fresh step, so each call advances the generator once.
        int64_t &slot = table_[static_cast<std::size_t>(last_ % 32)];
        int64_t out = slot;
        slot = step();
        last_ = out;
        // out lies between 1 and MODULUS - 1, so u starts at 0 and stays below 1. Truncating u * 6
        // therefore gives a row from 0 to 5.
        double u = static_cast<double>(out - 1) / static_cast<double>(MODULUS - 1);
        return static_cast<long>(u * static_cast<double>(n));
    }

private:
    static constexpr int64_t MODULUS = 2147483647;
    // The product stays below 2^46, so it cannot overflow 64 bits. From state 1 the next values
    // are 16807 and 282475249.
    int64_t step() { return x_ = x_ * 16807 % MODULUS; }
    int64_t x_;
    int64_t table_[32] = {};
    int64_t last_ = 0;
};

// A datapool's seed: FNV-1a of its name mixed with the given seed times
// 19170, kept positive and never 0.
long datapool_seed(const std::string &name, long seed) {
    uint32_t hash = 2166136261u;
    // Bytes are taken as unsigned, so one above 127 is not sign-extended into the upper bits of
    // the hash.
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 16777619u;
    }
    // Unsigned arithmetic wraps modulo 2^32, which the result depends on. A seed of 0 leaves the
    // hash of the name unchanged.
    hash ^= static_cast<uint32_t>(seed) * 19170u;
    long value = static_cast<long>(hash & 0x7FFFFFFFu);
    return value == 0 ? 1 : value;
}

TEST(DataScripts, RandomAndShuffleOrdersFollowTheDatapoolSeed) {
    VuScriptRunner runner;
    const char *letters[] = {"a", "b", "c", "d", "e", "f"};
    std::ofstream csv(runner.dir() + "/deck.csv");
    csv << "v\n";
    for (const char *l : letters) csv << l << "\n";
    // The rows must be on disk before the player opens the file. The other files are written
    // through temporaries, which close at the end of their statement.
    csv.close();
    std::ofstream(runner.dir() + "/dice.csv") << "v\na\nb\nc\nd\ne\nf\n";

    // Shuffled: one Fisher-Yates pass seeded by the name alone, then the
    // rows in that order, ending without wrap.
    VuScriptRun shuffle = runner.run(
        "DATAPOOL_CONFIG \"deck\" DP_SHUFFLE DP_NOWRAP { }\n"
        "{ int h, i;\n  h = datapool_open(\"deck\");\n"
        "  for (i = 0; i < 6; i++) { datapool_fetch(h); print datapool_value(h, \"v\"); }\n"
        "  print datapool_fetch(h);\n}\n");
    ASSERT_EQ(shuffle.compile_status, 0) << shuffle.compile_err;
    EXPECT_EQ(shuffle.status, 0) << shuffle.err;
    // The script passes no seed, which counts as 0 here.
    ReferenceStream deck(datapool_seed("deck", 0));
    std::vector<int> order = {0, 1, 2, 3, 4, 5};
    // Five draws, with i from 6 down to 2, each swap position i - 1 with one from 0 to i - 1,
    // possibly itself. Another direction or an extra draw would give a different order from the
    // same stream.
    for (long i = 6; i > 1; --i)
        std::swap(order[static_cast<std::size_t>(i - 1)], order[static_cast<std::size_t>(deck.uniform(i))]);
    std::string want;
    for (int row : order) want += std::string(letters[row]) + " ";
    // The closing "0 " is the seventh fetch, which finds the six rows used up.
    EXPECT_EQ(shuffle.out, want + "0 ");

    // Random: each fetch a uniform row from a stream seeded by the name and
    // the user's id; rows repeat, and the pool never ends.
    VuScriptRun random = runner.run(
        "DATAPOOL_CONFIG \"dice\" DP_RANDOM { }\n"
        "{ int h, i;\n  print _uid, \":\";\n  h = datapool_open(\"dice\");\n"
        "  for (i = 0; i < 12; i++) { datapool_fetch(h); print datapool_value(h, \"v\"); }\n}\n");
    ASSERT_EQ(random.compile_status, 0) << random.compile_err;
    EXPECT_EQ(random.status, 0) << random.err;
    // The script prints its id first, and stol stops at the blank after it, so the expected stream
    // can be seeded without assuming which id the player gives.
    long uid = std::stol(random.out);
    ReferenceStream dice(datapool_seed("dice", uid));
    want = std::to_string(uid) + " : ";
    // One draw per fetch, in the script's order. Twelve draws from six rows must repeat some.
    for (int i = 0; i < 12; ++i) want += std::string(letters[dice.uniform(6)]) + " ";
    EXPECT_EQ(random.out, want);
}

}  // namespace
