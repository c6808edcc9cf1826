// Datapool and regular-expression built-ins as a script sees them: VU
// sources compiled by the staged vucomp and run by the staged vuplayer,
// each with the output or the error it must give.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/vuplayer/builtins/vu_script_runner.h"

namespace {

struct ScriptCase {
    const char *name;
    std::string source;
    std::string out;      // expected standard output (exact)
    const char *error;    // a text the error output holds, null: a clean run
};

void run_cases(VuScriptRunner &runner, const ScriptCase *cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const ScriptCase &c = cases[i];
        VuScriptRun r = runner.run(c.source);
        ASSERT_EQ(r.compile_status, 0) << c.name << ": " << r.compile_err;
        if (c.error == nullptr) {
            EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
            EXPECT_EQ(r.err, "") << c.name;
        } else {
            EXPECT_NE(r.status, 0) << c.name;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << c.name << ": " << r.err;
        }
        EXPECT_EQ(r.out, c.out) << c.name;
    }
}

std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DataScripts, MatchCapturesAndErrors) {
    VuScriptRunner runner;
    const ScriptCase cases[] = {
        {"capture", "{ string a;\n  print match(\"(a+)$0b\", \"xaab\", &a), \"[\", a, \"]\";\n}\n", "1 [ aa ] ", nullptr},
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
        {"no match keeps", "{ string s;\n  s = \"old\";\n  print match(\"(z)$0\", \"abc\", &s), s;\n}\n",
         "0 old ", nullptr},
        {"too few variables", "{ string a, b;\n  match(\"(x)$3\", \"x\", &a, &b);\n}\n", "", "VUP-36-192"},
        {"bad counts", "{ print match(\"a{3,2}\", \"aaa\");\n}\n", "", "VUP-36-206"},
        {"not a variable", "{ print match(\"a\", \"a\", \"t\");\n}\n", "", "VUP-36-033"},
    };
    run_cases(runner, cases, std::size(cases));
}

TEST(DataScripts, DatapoolsOverCsvFiles) {
    VuScriptRunner runner;
    std::ofstream(runner.dir() + "/people.csv") << "name,age\nann,31\nbob,42\ncid,53\n";
    const std::string config = "DATAPOOL_CONFIG \"people\" DP_SEQUENTIAL DP_NOWRAP { }\n"
                               "DATAPOOL_CONFIG \"loop\" DP_WRAP { }\n"
                               "DATAPOOL_CONFIG \"over\" OVERRIDE {\n  OVERRIDE, \"age\", \"string\", \"99\";\n}\n";
    std::ofstream(runner.dir() + "/loop.csv") << "n\n1\n2\n";
    std::ofstream(runner.dir() + "/over.csv") << "name,age\nann,31\n";
    const ScriptCase cases[] = {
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
        {"no configuration", config + "{ datapool_open(\"absent\");\n}\n", "", "VUP-36-041"},
        {"random with persistent", config + "{ datapool_open(\"loop\", DP_RANDOM | DP_PERSISTENT);\n}\n", "",
         "VUP-36-043"},
        {"shuffle on sequential", config + "{ datapool_open(\"people\", DP_SHUFFLE);\n}\n", "", "VUP-36-044"},
        {"flags not an int", config + "{ datapool_open(\"loop\", \"x\");\n}\n", "", "VUP-36-031"},
        {"wrap in both", config + "{ datapool_open(\"loop\", DP_NOWRAP);\n}\n", "", "VUP-36-042"},
        {"too many arguments", config + "{ datapool_open(\"people\", DP_WRAP, 1);\n}\n", "", "VUP-36-046"},
        {"missing file", "DATAPOOL_CONFIG \"nofile\" { }\n{ datapool_open(\"nofile\");\n}\n", "", "VUP-36-047"},
        {"unknown column", config + "{ int h;\n  h = datapool_open(\"people\");\n  datapool_fetch(h);\n"
                                    "  print datapool_value(h, \"zip\");\n}\n",
         "", "VUP-36-230"},
    };
    run_cases(runner, cases, std::size(cases));
}

TEST(DataScripts, EndOfDatapoolIsLoggedOncePerFetch) {
    VuScriptRunner runner;
    std::ofstream(runner.dir() + "/one.csv") << "c\nx\n";
    VuScriptRun r = runner.run("DATAPOOL_CONFIG \"one\" DP_NOWRAP { }\n"
                               "{ int h;\n  h = datapool_open(\"one\");\n"
                               "  print datapool_fetch(h), datapool_fetch(h), datapool_fetch(h);\n}\n");
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 0 0 ");
    std::string logged = file_bytes(r.dir + "/u000");   // the user's event log
    std::size_t first = logged.find("end of datapool one reached");
    ASSERT_NE(first, std::string::npos);
    std::size_t second = logged.find("end of datapool one reached", first + 1);
    EXPECT_NE(second, std::string::npos);
    EXPECT_EQ(logged.find("end of datapool one reached", second + 1), std::string::npos);
}

}  // namespace
