// Launched runs of HTTP users (see launched_http_run.h) on the launched-run
// fixture: its private folder, IPC key base and host stand-in session.
#include "tests/http/launched_http_run.h"

#include "formats/run/run_segment_layout.h"

// Wraps an already compiled script in a one-group suite, has the base fixture run it, and keeps
// the error text of the latest launch. A caller compiles a script first, for instance the text
// http_loop_script builds, and then launches it under the same name. The wait for delaying users
// reads the live run segment, so it belongs in the `during` callback of a launch.
LaunchedHttpRun::LaunchedHttpRun() : LaunchedRun("http-run") {}

int LaunchedHttpRun::launch(const std::string &name, int users, int delay_seconds, const std::function<void()> &during,
                            int timeout_seconds) {
    launched_run::Suite suite;
    suite.run_lines = "run RunInitTimeSeconds=60 CleanupTimeSeconds=30 RunDurationSeconds=600\n";
    // The script name is also its command id and the stem of the test log, so "web_loop" writes
    // web_loop.tlg. The delay follows the script, which keeps users in the run after their
    // requests are done.
    suite.body = "group name=Web users=" + std::to_string(users) + " computers=0\n" + "  script name=" + name +
                 " id=" + name + " source=vu-scripts\n" + "  delay seconds=" + std::to_string(delay_seconds) + "\n";
    suite.test_log = name + ".tlg";
    suite.uid = "web";
    // The suite's conversion gives every user the null server: a SERVER
    // line of its own, on which the web driver is loaded on demand.
    launched_run::LaunchSettings settings;
    settings.users = users;
    settings.timeout_seconds = timeout_seconds;
    settings.during = during;
    const host_standin::LaunchRunResult r = LaunchedRun::launch(suite, settings);
    error_ = r.error;
    return r.error.empty() ? r.status : -1;
}

std::vector<pid_t> LaunchedHttpRun::wait_for_delaying_users(int users, int seconds) const {
    // Both conditions must hold at once; a user matching only one of them is not counted.
    return ipc().wait_for_users(
        users, [](const upshm::Upshm_usr &u) { return u.state == 3 && u.assignment == upshm::ASSIGN_DELAY; }, seconds);
}

std::string http_loop_script(const std::string &address, const std::string &path, int body_bytes, int loops) {
    // The doubled backslashes leave \r\n as escapes in the VU source, for the VU compiler to turn
    // into bytes.
    const std::string request = "\"GET " + path + " HTTP/1.1\\r\\nHost: localhost\\r\\n\\r\\n\"";
    // With `loops` 25 the script sends one "first" and 24 "again" requests. `ok` is and-ed with
    // each result, so one failed receive keeps it 0 to the end.
    return "{\n"
           "    int conn, i, r, ok, start;\n"
           "    ok = 1;\n"
           "    start = time();\n"
           "    conn = http_request [\"first\"] \"" +
           address + "\", " + request +
           ";\n"
           "    set Server_connection = conn;\n"
           "    i = 0;\n"
           "    while (i < " +
           std::to_string(loops) +
           ") {\n"
           "        if (i > 0)\n"
           "            http_request [\"again\"] " +
           request +
           ";\n"
           "        i = i + 1;\n"
           "        r = http_header_recv [\"head\"] 200;\n"
           "        ok = ok && r;\n"
           "        r = http_nrecv [\"body\"] " +
           std::to_string(body_bytes) +
           ";\n"
           "        ok = ok && r;\n"
           "    }\n"
           "    printf(\"requests %d ok %d loop %d %d\\n\", " +
           std::to_string(loops) +
           ", ok, start, time());\n"
           "}\n";
}
