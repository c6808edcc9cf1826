// The whole corpus scripts (scripts/*.s), which between them use every
// statement, operator, declaration form and emulation command, compile
// through the preprocessor without a diagnostic into a readable object
// file whose feature flags name the families each uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/vucomp/corpus/compile_run.h"
#include "formats/vu/object_file_layout.h"

namespace corpus {
namespace {

struct ScriptCase {
    const char *file;
    uint32_t features;  // feature flags besides "always"
};

class CorpusScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(CorpusScript, CompilesCleanly) {
    std::filesystem::path path = std::filesystem::path(CORPUS_SCRIPT_DIR) / GetParam().file;
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    Compilation result = compile_script(text.str());
    EXPECT_EQ(result.status, 0) << result.diagnostics;
    EXPECT_TRUE(diagnostic_lines(result.diagnostics).empty()) << result.diagnostics;
    ASSERT_TRUE(result.object) << result.read_error;
    ASSERT_FALSE(result.object->code.empty());
    EXPECT_EQ(result.object->code.back(), 0u);  // the main statement's end
    EXPECT_EQ(result.object->prefix.datapools.feature_flags, vuobj::FEATURE_ALWAYS | GetParam().features);
}

const ScriptCase SCRIPTS[] = {
    {"expressions.s", 0},
    {"statements.s", 0},
    {"routines.s", 0},
    {"declarations.s", 0},
    {"terminal.s", 0},
    {"sql.s", vuobj::FEATURE_SQL},
    {"http_sockets.s", vuobj::FEATURE_HTTP | vuobj::FEATURE_SOCKET},
    {"tuxedo.s", vuobj::FEATURE_TUXEDO},
    {"iiop.s", vuobj::FEATURE_IIOP},
};
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusScript, ::testing::ValuesIn(SCRIPTS),
                         [](const ::testing::TestParamInfo<ScriptCase> &info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

TEST(CorpusScriptList, EveryScriptIsInTheTable) {
    std::size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(CORPUS_SCRIPT_DIR))
        files += entry.path().extension() == ".s";
    EXPECT_EQ(files, std::size(SCRIPTS));
}

}  // namespace
}  // namespace corpus
