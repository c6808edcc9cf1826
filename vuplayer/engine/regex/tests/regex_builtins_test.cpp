// The `match` built-in and its glue: subexpressions handed to string
// variables and array elements, and the fatal errors of the script side
// (argument kinds, too few variables, pattern errors, a foreign pattern).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "formats/vu/builtin_table.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/machine/builtin_table.h"
#include "vuplayer/engine/machine/vu_machine.h"
#include "vuplayer/engine/regex/regex_builtins.h"
#include "tests/fixtures/fatal_capture.h"

namespace {

using zrtest::FatalExit;

int match_number() {
    for (const BuiltinEntry &e : BUILTIN_TABLE)
        if (std::string(e.name) == "match") return e.number;
    return 0;
}

class MatchBuiltin : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(12);
        set_fatal_exit_handler(zrtest::throw_fatal_exit);
        player_state().phase = PHASE_RUNNING;
        install_regex_builtins();
        reset_stack(vu_machine());
    }
    void TearDown() override { vu_machine().top = 0; }

    VuVariable string_var(const char *name) { return VuVariable{name, VU_TYPE_STRING, VU_VAR_NOT_ASSIGNED, 0}; }

    // match(pattern, subject, args...) with the given packed type codes of
    // the extra arguments (3 = string variable by reference).
    int call(const char *pattern, const char *subject, const std::vector<VuWord> &extra,
             const std::vector<uint32_t> &extra_types) {
        VuMachine &m = vu_machine();
        uint32_t base = m.top;
        push_value(m, vu_word_of(new_string_copy(pattern)));
        push_value(m, vu_word_of(new_string_copy(subject)));
        for (VuWord w : extra) push_value(m, w);
        uint32_t count = 2 + static_cast<uint32_t>(extra.size());
        std::vector<uint32_t> types((count + 4) / 5, 0);
        auto set_type = [&](uint32_t i, uint32_t t) { types[(i - 1) / 5] |= t << (6 * ((i - 1) % 5)); };
        set_type(1, 1);
        set_type(2, 1);
        for (uint32_t i = 0; i < extra_types.size(); ++i) set_type(3 + i, extra_types[i]);
        VuBuiltinCall c{m, nullptr, base, count, types.data()};
        VuWord r = builtin_handler(match_number())(c);
        m.top = base;
        return vu_int(r);
    }

    template <typename F>
    std::string fatal(F f) {
        ::testing::internal::CaptureStderr();
        bool ended = false;
        try {
            f();
        } catch (const FatalExit &) {
            ended = true;
        }
        std::string text = ::testing::internal::GetCapturedStderr();
        return ended ? text : std::string("(no fatal error)");
    }
};

std::string text_of(const VuVariable &v) { return string_text(vu_ptr<VuString>(v.value)); }

TEST_F(MatchBuiltin, SubexpressionsGoToTheirVariables) {
    VuVariable a = string_var("a"), b = string_var("b");
    EXPECT_EQ(call("([a-z]+)$0=([0-9]+)$1", "x: key=42;", {vu_word_of(&a), vu_word_of(&b)}, {3, 3}), 1);
    EXPECT_EQ(text_of(a), "key");
    EXPECT_EQ(text_of(b), "42");
    EXPECT_EQ(a.flags & VU_VAR_NOT_ASSIGNED, 0u);
    // No match leaves the variables as they are.
    EXPECT_EQ(call("([a-z]+)$0=([0-9]+)$1", "nothing", {vu_word_of(&a), vu_word_of(&b)}, {3, 3}), 0);
    EXPECT_EQ(text_of(a), "key");
    // A string element reference gets its text too.
    VuString *element = nullptr;
    VuVariable ref{"e[0]", VU_TYPE_STRING | VU_VAR_ELEMENT_POINTER, 0, vu_word_of(&element)};
    EXPECT_EQ(call("(b+)$0", "abbc", {vu_word_of(&ref)}, {3}), 1);
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(string_text(element), "bb");
    drop_string(element);
    drop_string(vu_ptr<VuString>(a.value));
    drop_string(vu_ptr<VuString>(b.value));
}

TEST_F(MatchBuiltin, FatalErrorsOfTheScriptSide) {
    VuVariable a = string_var("a"), b = string_var("b");
    // $3 needs four variables.
    std::string line = fatal([&] { call("(x)$3", "x", {vu_word_of(&a), vu_word_of(&b)}, {3, 3}); });
    EXPECT_NE(line.find("VUP-36-192"), std::string::npos) << line;
    EXPECT_NE(line.find("4"), std::string::npos) << line;
    // A string expression where a variable is needed.
    line = fatal([&] { call("x", "x", {vu_word_of(new_string_copy("t"))}, {1}); });
    EXPECT_NE(line.find("VUP-36-033"), std::string::npos) << line;
    // A pattern error carries the engine's number.
    line = fatal([&] { call("a{3,2}", "aaa", {}, {}); });
    EXPECT_NE(line.find("VUP-36-206"), std::string::npos) << line;
    EXPECT_NE(line.find("46"), std::string::npos) << line;
    // Matching with another value than the one compiled.
    VuString *compiled = new_string_copy("x");
    VuString *other = new_string_copy("x");
    compile_for_command(compiled, "precv", 0);
    line = fatal([&] { match_for_command(other, "x"); });
    EXPECT_NE(line.find("VUP-39-212"), std::string::npos) << line;
    EXPECT_EQ(match_for_command(compiled, "axb"), 1);
    store_subexpressions(0, nullptr);
    release_string(other);
}

}  // namespace
