// Shared set-up of the loader tests: a private folder for object files, a
// fatal-exit handler that turns the player's fatal path into an exception,
// and loading that gives back either the script or the LoadError.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/vu_object_builder.h"
#include "formats/vu/vu_opcodes.h"
#include "vuplayer/engine/loader/image_loading.h"
#include "tests/fixtures/fatal_capture.h"

// Thrown by the fatal-exit handler the tests install.
using zrtest::FatalExit;

// Resolves external names from a table the test fills.
struct TableResolver : ExternalResolver {
    std::vector<std::pair<std::string, void *>> names;
    void *resolve(VuLibrary &, const char *name, bool, std::string *error) override {
        for (auto &entry : names)
            if (entry.first == name) return entry.second;
        *error = "not in the table";
        return nullptr;
    }
};

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // Loads the file into a script that the test owns (freed at tear-down),
    // or returns null with the error in error_.
    LoadedScript *load(const std::string &file);
    LoadedScript *load_bytes(const std::vector<uint8_t> &bytes);
    // The error of loading: "user 175 (...)" style, or "" when it loaded.
    std::string load_error_of(const std::string &file);
    std::string load_error_of_bytes(const std::vector<uint8_t> &bytes);

    std::string dir_;
    LoadError error_;
    TableResolver resolver_;
    std::vector<LoadedScript *> scripts_;
};

// "user 175", "program 197": the kind and number alone.
std::string kind_and_number(const std::string &described);
