// A fixture for script information tests: a fresh workload and install
// registry, a private folder, VU scripts compiled there by the staged
// vucomp, and the diagnostics one examination printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runmaster/workload/grammar/tests/wdl_test_fixture.h"
#include "runmaster/workload/registry/install_registry.h"

class ScriptInfoTest : public WdlTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Compiles `source` as "<dir>/<id>.vux"; returns the object file's path.
    std::string compile(const std::string &id, const std::string &source);
    // The VU source (datapath: the folder) and a test script of it.
    int vu_script(const std::string &id, const std::string &name = "");
    // Examines script n; returns what went to standard error (and keeps
    // standard output in out_). A fatal error throws FatalStop.
    std::string examine(int n);
    // Starts afresh: workload, registry and script information.
    void start_over();
    std::string read_text(const std::string &path) const;
    std::string dir_, out_, cwd_;
};

std::vector<uint8_t> file_bytes(const std::string &path);
void put_bytes(const std::string &path, const std::vector<uint8_t> &bytes);
uint32_t word_of(const std::vector<uint8_t> &bytes, std::size_t at);
void set_word(std::vector<uint8_t> &bytes, std::size_t at, uint32_t value);
