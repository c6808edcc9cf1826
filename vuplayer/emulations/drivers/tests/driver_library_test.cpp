// Driver paths, the SQL server types that need a driver, names that would
// leave the driver folder, the SQL cache, the per-line web slot, loading at
// user start, and the load errors with their notes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/install_root.h"
#include "platform/msgcat/msgcat.h"
#include "vuplayer/emulations/drivers/driver_library.h"
#include "vuplayer/emulations/drivers/null_sql_driver.h"
#include "vuplayer/engine/commands/user_frame_hooks.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "tests/fixtures/fatal_capture.h"

namespace fs = std::filesystem;

// The framework's installer (the player calls it through the emulations'
// installer list).
void install_driver_framework();

namespace {

using zrtest::FatalExit;

// Runs the driver library code against a temporary install root filled with small stub libraries,
// some good and some faulty. Each test starts from a fresh player state, and fatal errors are
// turned into exceptions whose printed text is then searched for message numbers and paths. The
// SQL cache, the line slots and the shutdown counter are not reset between tests, so tests sharing
// a process see what earlier ones loaded. For that reason counts are compared with a starting
// value, and only the last test shuts SQL down.
class DriverLibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("driver_root_" + std::to_string(getpid()));
        fs::create_directories(root_ / "shlib/sql");
        fs::create_directories(root_ / "shlib/web");
        fs::copy_file(fs::path(STUB_DIR) / "sql_good.so", root_ / "shlib/sql/libgood.so");
        // Lower-case "deferred" is an ordinary server type, unlike "DEFERRED", so it needs a
        // library of its own for the user start test.
        fs::copy_file(fs::path(STUB_DIR) / "sql_good.so", root_ / "shlib/sql/libdeferred.so");
        fs::copy_file(fs::path(STUB_DIR) / "sql_noentry.so", root_ / "shlib/sql/libnoentry.so");
        fs::copy_file(fs::path(STUB_DIR) / "web_good.so", root_ / "shlib/web/libhttp.so");
        // A loadable library without the web entry, which leads to error 151 instead of 150.
        fs::copy_file(fs::path(STUB_DIR) / "sql_noentry.so", root_ / "shlib/web/libhttpbare.so");
        // The file exists but is no shared object, so stat succeeds while opening fails; that is
        // the case with note 103.
        std::ofstream(root_ / "shlib/sql/libbroken.so") << "not a library\n";
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }
    void SetUp() override {
        mc_set_pid(12);
        // The handler throws instead of ending the process, so one test can go through several
        // fatal errors in a row.
        set_fatal_exit_handler(zrtest::throw_fatal_exit);
        setenv("VELM_ZRHOME", root_.c_str(), 1);
        // The install root is cached, so the cache must be reset after the variable changes or
        // paths would keep the former root.
        reset_install_root_cache_for_tests();
        player_state() = PlayerState{};
        player_state().phase = PHASE_RUNNING;
    }
    void add_line(uint16_t type, const char *argument) {
        DeviceLine line;
        line.type = type;
        line.argument = argument;
        player_state().lines.push_back(line);
    }
    // Runs the body and returns what it printed on stderr if it ended in a fatal error, else the
    // fixed text "(no error)".
    template <typename F>
    std::string fatal(F body) {
        ::testing::internal::CaptureStderr();
        bool ended = false;
        try {
            body();
        } catch (const FatalExit &) {
            ended = true;
        }
        // Fetched on both paths, because the capture has to end before the next call can start
        // one.
        std::string text = ::testing::internal::GetCapturedStderr();
        return ended ? text : std::string("(no error)");
    }
    static fs::path root_;
};
fs::path DriverLibraryTest::root_;

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST_F(DriverLibraryTest, PathsAndServerTypes) {
    EXPECT_EQ(driver_path("sql", "good"), root_.string() + "/shlib/sql/libgood.so");
    // With the variable unset the root is empty, so the path begins directly with "/shlib".
    unsetenv("VELM_ZRHOME");
    reset_install_root_cache_for_tests();
    EXPECT_EQ(driver_path("web", "http"), "/shlib/web/libhttp.so");

    for (const char *none : {"", "DEFERRED", "http", "socket"}) EXPECT_FALSE(is_driver_server_type(none)) << none;
    // Near misses of the four exempt words: another case, or one letter more, already makes a type
    // that needs a driver.
    for (const char *some : {"deferred", "HTTP", "https", "sockets", "Socket", "sqlite"})
        EXPECT_TRUE(is_driver_server_type(some)) << some;
    for (const char *bad : {"../web/libhttp", "a/b", "a\\b", "..", ""}) EXPECT_FALSE(is_driver_name_safe(bad)) << bad;
    EXPECT_TRUE(is_driver_name_safe("sqlite3.1"));
}

TEST_F(DriverLibraryTest, SqlDriversAreLoadedOncePerPathAndReplacedByTheNullDriverUnderQ) {
    int before = sql_driver_cache_size();
    vu_driver_entry first = get_sql_driver("good");
    ASSERT_NE(first, nullptr);
    // The stub's entry ignores its block and returns 42, so this shows that the right function was
    // found, not just some address.
    EXPECT_EQ(first(nullptr), 42);
    EXPECT_EQ(get_sql_driver("good"), first);
    EXPECT_EQ(sql_driver_cache_size(), before + 1);

    player_state().no_device_io = true;
    // There is no libanything.so in the root; the null driver is returned before any path is
    // built, so the cache does not grow.
    EXPECT_EQ(get_sql_driver("anything"), &null_sql_driver);
    EXPECT_EQ(sql_driver_cache_size(), before + 1);
}

TEST_F(DriverLibraryTest, LoadFailuresAreUserErrorsWithTheirNotes) {
    // No such file exists, so the error text carries the path and note 106.
    std::string missing = fatal([] { get_sql_driver("absent"); });
    EXPECT_TRUE(has(missing, "VUP-36-101")) << missing;
    EXPECT_TRUE(has(missing, "libabsent.so")) << missing;
    EXPECT_TRUE(has(missing, "VUP-36-106")) << "no such file: the not-installed note\n" << missing;

    std::string broken = fatal([] { get_sql_driver("broken"); });
    EXPECT_TRUE(has(broken, "VUP-36-101")) << broken;
    EXPECT_TRUE(has(broken, "VUP-36-103")) << broken;
    EXPECT_TRUE(has(broken, "server type broken")) << broken;

    // This library opens, but the lookup of the SQL entry in it gives null, hence 107 and not 101.
    std::string no_entry = fatal([] { get_sql_driver("noentry"); });
    EXPECT_TRUE(has(no_entry, "VUP-36-107")) << no_entry;

    for (const char *escape : {"../web/libhttp", "x/y", "x\\y"}) {
        // The SQL and web loaders share the name check, so both must give error 92 before trying
        // to open anything.
        std::string climbed = fatal([&] { get_sql_driver(escape); });
        EXPECT_TRUE(has(climbed, "VUP-36-092")) << climbed;
        climbed = fatal([&] { load_web_driver(0, escape); });
        EXPECT_TRUE(has(climbed, "VUP-36-092")) << climbed;
    }
    std::string web_missing = fatal([] { load_web_driver(0, "httpnone"); });
    EXPECT_TRUE(has(web_missing, "VUP-36-150")) << web_missing;
    EXPECT_TRUE(has(web_missing, "libhttpnone.so")) << web_missing;
    std::string web_bare = fatal([] { load_web_driver(0, "httpbare"); });
    EXPECT_TRUE(has(web_bare, "VUP-36-151")) << web_bare;
    // The root has no tuxedo or jolt folder, so opening fails and the first number of each pair is
    // reported.
    std::string tuxedo = fatal([] { load_tuxedo_driver(0); });
    EXPECT_TRUE(has(tuxedo, "VUP-36-207")) << tuxedo;
    std::string jolt = fatal([] { load_jolt_driver(0); });
    EXPECT_TRUE(has(jolt, "VUP-36-170")) << jolt;
}

TEST_F(DriverLibraryTest, UserStartLoadsByDeviceTypeAndPrefix) {
    // SQLDB "DEFERRED" and SERVER "socket" need nothing; SERVER "httpx" is a
    // web driver named after the argument, and only the prefix counts.
    add_line(DEVICE_SQLDB, "DEFERRED");
    add_line(DEVICE_SERVER, "http");
    add_line(DEVICE_SERVER, "socket");
    // Loads libdeferred.so; without that copy in the root the start below would end in error 101.
    add_line(DEVICE_SQLDB, "deferred");
    EXPECT_EQ(fatal([] { init_driver_lines(); }), "(no error)");
    ASSERT_NE(driver_slot(DriverFamily::web, 1), nullptr);
    EXPECT_EQ(driver_slot(DriverFamily::web, 1)(nullptr), 7);
    // A SERVER line with "socket" falls through to the SQL branch, which loads nothing and never
    // touches the web slot.
    EXPECT_EQ(driver_slot(DriverFamily::web, 2), nullptr);

    // Clearing makes the next line index 0 again and keeps the earlier lines from being loaded a
    // second time.
    player_state().lines.clear();
    add_line(DEVICE_SERVER, "httpnone");
    std::string text = fatal([] { init_driver_lines(); });
    EXPECT_TRUE(has(text, "libhttpnone.so")) << text;
    player_state().lines.clear();
    add_line(DEVICE_SERVER, "joltish");
    text = fatal([] { init_driver_lines(); });
    EXPECT_TRUE(has(text, "VUP-36-170")) << text;
    player_state().lines.clear();
    // "oracle" matches none of the prefixes, so the path in the error must lie in the sql folder.
    add_line(DEVICE_SERVER, "oracle");
    text = fatal([] { init_driver_lines(); });
    EXPECT_TRUE(has(text, "shlib/sql/liboracle.so")) << text;

    // Under -q nothing loads at start, but a web command still finds "http".
    player_state().no_device_io = true;
    EXPECT_EQ(fatal([] { init_driver_lines(); }), "(no error)");
    vu_driver_entry on_demand = web_driver_of_line(3);
    ASSERT_NE(on_demand, nullptr);
    EXPECT_EQ(on_demand(nullptr), 7);
}

// These live outside the test because the closer is a plain function pointer and cannot capture
// local variables.
int closes = 0;
std::vector<std::string> exit_calls;
void count_close() {
    ++closes;
    exit_calls.push_back("sql");
}

// The framework's installer puts the SQL shutdown in its place of the
// user's exit: after the line modes are restored, before the user's files
// are closed. A second exit (an error during the exit) closes nothing again.
TEST_F(DriverLibraryTest, SqlShutdownRunsOnceInItsPlaceOfTheExit) {
    set_sql_connection_closer(count_close);
    // Puts at least one node in the cache, so the size of 0 at the end shows that the shutdown
    // emptied it.
    get_sql_driver("good");
    add_exit_hook(ExitStep::line_modes, [] { exit_calls.push_back("line modes"); });
    // Registered before the installer adds the SQL step, so the expected order can only come from
    // the steps, not from the order of registration.
    add_exit_hook(ExitStep::vu_files, [] { exit_calls.push_back("files"); });
    install_driver_framework();
    // Installing only registers the shutdown; nothing may be closed until the exit steps run.
    EXPECT_TRUE(exit_calls.empty());
    const ExitStep sequence[] = {ExitStep::line_receivers, ExitStep::line_modes, ExitStep::sql_shutdown,
                                 ExitStep::vu_files};
    for (ExitStep step : sequence) run_exit_hooks(step);
    // Both repeated calls must return early on the shutdown counter, leaving closes at 1 and "sql"
    // in the list once.
    run_exit_hooks(ExitStep::sql_shutdown);
    sql_shutdown();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(exit_calls, (std::vector<std::string>{"line modes", "sql", "files"}));
    EXPECT_EQ(sql_driver_cache_size(), 0);
}

}  // namespace
