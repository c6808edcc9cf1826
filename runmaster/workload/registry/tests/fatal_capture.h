// Test support for the launch-mode modules: runs a piece of code that is
// expected to end the program with a numbered diagnostic, and tells which
// one it printed ("16-048" for fatal error 48, "19-287" for internal error
// 287, "18-135" for system error 135). Works in and outside launch mode by
// reading the master log, where every diagnostic goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_log.h"
#include "runmaster/diagnostics/master_settings.h"

namespace launch_test {

struct Ended {
    int reason;
};

inline void throwing_handler(int reason) { throw Ended{reason}; }

// A master log in a private temporary file, read back after each call.
class DiagnosticCapture {
public:
    DiagnosticCapture() {
        mc_set_pid(1);
        reset_master_settings_for_tests();
        reset_master_diagnostics_for_tests();
        set_termination_handler(throwing_handler);
        char pattern[] = "/tmp/launch-diag-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        log_ = pattern;
        open_master_log(log_.c_str(), false);
    }
    ~DiagnosticCapture() {
        close_master_log();
        std::remove(log_.c_str());
        reset_master_diagnostics_for_tests();
    }
    std::string log_text() const {
        std::FILE *f = master_log_stream();
        if (f != nullptr)
            std::fflush(f);
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The identity of the first diagnostic printed by code that must end
    // the program ("" when it returned or printed none); the full line in
    // *line when asked.
    std::string fatal_of(const std::function<void()> &code, std::string *line = nullptr) {
        std::size_t start = log_text().size();
        bool ended = false;
        testing::internal::CaptureStderr();
        try {
            code();
        } catch (const Ended &) {
            ended = true;
        }
        testing::internal::GetCapturedStderr();
        if (!ended)
            return "";
        std::string text = log_text().substr(start);
        if (line != nullptr)
            *line = text;
        // The identity "RMA-1S-NNN": set 1, subset S, number NNN.
        std::size_t at = text.find("RMA-1");
        if (at == std::string::npos || text.size() < at + 10)
            return "?";
        return text.substr(at + 4, 6);
    }

private:
    std::string log_;
};

}  // namespace launch_test
