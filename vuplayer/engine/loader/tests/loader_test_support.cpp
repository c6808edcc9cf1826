// The loader tests' folder, fatal handler and load helpers.
#include "vuplayer/engine/loader/tests/loader_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/msgcat/msgcat.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/loader/persistent_variables.h"
#include "tests/fixtures/fatal_capture.h"

namespace {}  // namespace

// Gives a test a new temporary folder and an empty persistent list, and clears both away
// afterwards. load calls build_script directly, so its scripts do not become current; they are
// gathered in scripts_ for TearDown to discard, while a failure is left in error_ for the helpers
// that return its text.
void LoaderTest::SetUp() {
    char pattern[] = "/tmp/vuplayer_loader_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    mc_set_pid(12);
    set_fatal_exit_handler(zrtest::throw_fatal_exit);
    clear_persistent_variables();
}

void LoaderTest::TearDown() {
    for (LoadedScript *script : scripts_) discard_script(script);
    scripts_.clear();
    free_image();
    // Cleared after free_image, which may itself put values into the list.
    clear_persistent_variables();
    std::string command = dir_;
    for (const char *name : {"a.vux", "b.vux", "c.vux", "t.vux"}) unlink((dir_ + "/" + name).c_str());
    // rmdir removes only an empty folder, so a new file name used by a test must join the names
    // above.
    rmdir(dir_.c_str());
}

LoadedScript *LoaderTest::load(const std::string &file) {
    try {
        ObjectImage image = read_object_image(path(file).c_str());
        LoadedScript *script = build_script(image, resolver_);
        scripts_.push_back(script);
        return script;
    } catch (const LoadError &e) {
        error_ = e;
        return nullptr;
    }
}

LoadedScript *LoaderTest::load_bytes(const std::vector<uint8_t> &bytes) {
    write_file_bytes(path("t.vux"), bytes);
    return load("t.vux");
}

std::string LoaderTest::load_error_of(const std::string &file) {
    return load(file) == nullptr ? error_.describe() : "";
}

std::string LoaderTest::load_error_of_bytes(const std::vector<uint8_t> &bytes) {
    return load_bytes(bytes) == nullptr ? error_.describe() : "";
}

std::string kind_and_number(const std::string &described) {
    // Cuts at the second space, so "program 202 ..." gives "program 202"; an empty text stays
    // empty because npos + 1 wraps to 0.
    return described.substr(0, described.find(' ', described.find(' ') + 1));
}
