// One compilation: the state the compiler keeps while it reads every
// source of one object file, created by the driver and passed down to
// what compiles the sources. A test compiles into a fresh one.
#pragma once

struct Compilation {
    // Top-level statements across the sources: a script has one.
    int top_level_statements = 0;
};
