// The VU machine against Lua 5.4 on three loops: integer arithmetic,
// string building and procedure calls. The VU loops are the cells the loader
// makes from compiled code (line markers included, fused as the loader
// fuses); the Lua loops run in lua5.4, which times its own loop so that
// start-up is not counted. Both sides are timed in the CPU time of their
// process (os.clock is that for Lua), so that other work on the computer
// does not count for either.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/msgcat/msgcat.h"
#include "vuplayer/engine/machine/tests/code_assembler.h"
#include "vuplayer/engine/machine/vu_machine.h"

extern char **environ;

namespace {

constexpr int32_t LOOP_COUNT = 1000000;

// Lua loop bodies, each timed inside the interpreter with os.clock.
const char *const LUA_INTEGER = R"(local n = ... ; local s, i = 0, 0
while i < n do s = s + i * 3 % 7 ; i = i + 1 end
return s)";
const char *const LUA_STRING = R"(local n = ... ; local s, i = "", 0
while i < n do s = s .. "ab" ; i = i + 1 ; if i % 100 == 0 then s = "" end end
return s)";
const char *const LUA_CALLS = R"(local n = ... ; local function add(a, b) return a + b end
local s, i = 0, 0
while i < n do s = add(s, i) ; i = i + 1 end
return s)";

// Runs the loop in lua5.4 and returns the seconds it reported.
double run_lua(const char *body, int32_t n) {
    std::string program = "local f = load([==[" + std::string(body) + "]==]) ; local t = os.clock() ; f(" +
                          std::to_string(n) + ") ; io.write(os.clock() - t)";
    int out[2];
    if (pipe(out) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char *argv[] = {const_cast<char *>("lua5.4"), const_cast<char *>("-e"), program.data(), nullptr};
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, "lua5.4", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char text[64] = {};
    ssize_t got = failed ? 0 : read(out[0], text, sizeof text - 1);
    close(out[0]);
    if (!failed) waitpid(pid, nullptr, 0);
    return got > 0 ? std::atof(text) : 0;
}

// while (i < n) { <body> } with the markers the compiler emits: one before
// the condition, one before each statement.
template <typename Body>
void build_loop(CodeAssembler &a, VuVariable *i, int32_t n, Body body) {
    a.op(OP_while_loop);
    uint32_t body_hole = a.hole(), end_hole = a.hole();
    a.op(OP_source_line, {2}).op(OP_push_int_var).ptr(i).constant(n).op(OP_lt).end();
    a.patch(body_hole, a.here());
    body();
    a.op(OP_source_line, {4}).op(OP_preinc_var).ptr(i).op(OP_pop).end();
    a.patch(end_hole, a.here());
}

void start(CodeAssembler &a, VuVariable *v, int32_t value) {
    a.op(OP_source_line, {1}).constant(value).op(OP_assign_int_var).ptr(v).op(OP_pop);
}

// Each builder returns the entry cell.
uint32_t build_integer_loop(CodeAssembler &a, int32_t n) {
    VuVariable *s = a.int_var("s"), *i = a.int_var("i");
    start(a, s, 0);
    start(a, i, 0);
    build_loop(a, i, n, [&] {
        a.op(OP_source_line, {3}).op(OP_push_int_var).ptr(s).op(OP_push_int_var).ptr(i);
        a.constant(3).op(OP_mul).constant(7).op(OP_mod).op(OP_add).op(OP_assign_int_var).ptr(s).op(OP_pop);
    });
    a.end();
    return 0;
}

uint32_t build_string_loop(CodeAssembler &a, int32_t n) {
    VuVariable *s = a.string_var("s"), *i = a.int_var("i");
    a.op(OP_source_line, {1}).string("").op(OP_assign_string_var).ptr(s).op(OP_pop);
    start(a, i, 0);
    build_loop(a, i, n, [&] {
        // s = s + "ab"; if (i % 100 == 99) s = "";
        a.op(OP_source_line, {3}).op(OP_push_string_var).ptr(s).string("ab").op(OP_concat);
        a.op(OP_assign_string_var).ptr(s).op(OP_pop);
        a.op(OP_source_line, {3}).op(OP_push_int_var).ptr(i).constant(100).op(OP_mod).constant(99).op(OP_eq);
        a.op(OP_if_else);
        uint32_t then_hole = a.hole();
        a.word(0);
        uint32_t end_hole = a.hole();
        a.end();
        a.patch(then_hole, a.here());
        a.op(OP_source_line, {3}).string("").op(OP_assign_string_var).ptr(s).op(OP_pop).end();
        a.patch(end_hole, a.here());
    });
    a.end();
    return 0;
}

uint32_t build_call_loop(CodeAssembler &a, int32_t n) {
    VuVariable *s = a.int_var("s"), *i = a.int_var("i");
    VuVariable *add = a.routine("add", VU_VAR_FUNCTION, VU_TYPE_INT, {0, 0});
    a.string("calls.s");
    VuString *file = &a.strings.back();
    a.code.resize(a.code.size() - 2);
    // func add(a, b) { return a + b; }
    a.enter(add, a.here());
    a.op(OP_source_file_line).ptr(file).word(1);
    a.op(OP_push_slot, {1}).op(OP_push_slot, {2}).op(OP_add).op(OP_return_value);
    a.op(OP_return).end();
    uint32_t entry = a.here();
    a.op(OP_source_file_line).ptr(file).word(2);
    start(a, s, 0);
    start(a, i, 0);
    build_loop(a, i, n, [&] {
        a.op(OP_source_line, {3}).op(OP_push_int_var).ptr(s).op(OP_push_int_var).ptr(i);
        a.op(OP_call_proc).ptr(add).word(2).op(OP_assign_int_var).ptr(s).op(OP_pop);
        a.op(OP_source_file_line).ptr(file).word(3);  // a marker is due after a call
    });
    a.end();
    return entry;
}

double process_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <uint32_t (*Build)(CodeAssembler &, int32_t)>
void vu_loop(benchmark::State &state) {
    mc_set_pid(12);
    CodeAssembler a;
    uint32_t entry = Build(a, LOOP_COUNT);
    a.fuse();  // what the loader does after linking
    for (auto _ : state) {
        double start = process_seconds();
        run_script(vu_machine(), a.context(entry));
        state.SetIterationTime(process_seconds() - start);
    }
    state.SetItemsProcessed(state.iterations() * LOOP_COUNT);
}

void lua_loop(benchmark::State &state, const char *body) {
    for (auto _ : state) {
        double seconds = run_lua(body, LOOP_COUNT);
        if (seconds <= 0) {
            state.SkipWithError("lua5.4 did not run");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * LOOP_COUNT);
}

}  // namespace

BENCHMARK_TEMPLATE(vu_loop, build_integer_loop)
    ->Name("integer_loop/vu")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lua_loop, integer, LUA_INTEGER)
    ->Name("integer_loop/lua")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(vu_loop, build_string_loop)->Name("string_loop/vu")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lua_loop, string, LUA_STRING)
    ->Name("string_loop/lua")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(vu_loop, build_call_loop)->Name("call_loop/vu")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lua_loop, calls, LUA_CALLS)->Name("call_loop/lua")->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
