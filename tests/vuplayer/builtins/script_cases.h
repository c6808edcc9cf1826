// A table of whole VU scripts with the output each must print and,
// optionally, a text its error output must hold (the user then ends with
// an error); each case compiles and runs through one VuScriptRunner.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "tests/vuplayer/builtins/vu_script_runner.h"

struct VuScriptCase {
    const char *name;
    std::string source;
    std::string out;    // expected standard output (exact)
    const char *error;  // a text the error output holds, null: a clean run
};

inline void run_script_cases(VuScriptRunner &runner, const VuScriptCase *cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const VuScriptCase &c = cases[i];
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
