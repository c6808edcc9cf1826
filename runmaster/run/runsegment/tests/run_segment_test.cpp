// Filling the run segment: a small workload read from WDL text goes through
// initipc1 and initipc2 into a real segment, and every area is read back:
// hdr_info, users, sync points with their shared-variable records,
// transactors with their rates, declared shared variables, userlists with
// the user-number array and string pool, the registry's sources, scripts
// and test cases, the master's host record, and the datapools with their
// cursor files and transfer lists.
#include <gtest/gtest.h>

#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vusvc/vusvc.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/run/runsegment/tests/run_segment_fixture.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/registry/install_registry.h"
#include "runmaster/workload/symbols/shared_variables.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

using namespace upshm;

namespace {

// The workload is built so that mix-ups show. Users run in the order 5 to 1, so a user's index
// never equals its number minus one except for user 3. Users 1 to 3 meet at the sync point while 4
// and 5 run the transactors, and the userlists are declared out of alphabetical order.
const char *const kWorkload =
    "N_users = 5\n"
    "Cleanup_time = 45\n"
    "ASSIGN lines TO users: 1 THRU 5 = 1, 2, 3, 4, 5\n"
    "ASSIGN trans_type TO transactors: \"t\" = \"COORDINATED_PERUSERRATE\"\n"
    "ASSIGN trans_rate TO transactors: \"t\" = 120\n"
    "ASSIGN trans_rate_unit TO transactors: \"t\" = \"MINUTES\"\n"
    "ASSIGN trans_type TO transactors: \"u\" = \"INDEPENDENT\"\n"
    "ASSIGN iat_dist TO transactors: \"u\" = \"UNIFORM\"\n"
    "ASSIGN iat_pct_range TO transactors: \"u\" = 10\n"
    "ASSIGN trans_rate TO transactors: \"u\" = 1\n"
    "ASSIGN rendezvous_timeout TO sync_points: \"s\" = 9000\n"
    "ASSIGN min_release_delay TO sync_points: \"s\" = 0\n"
    "ASSIGN max_release_delay TO sync_points: \"s\" = 250\n"
    "ASSIGN tasks TO users: {\n"
    "  1 THRU 3 = [SYC(\"s\") ; DELAY(1)]\n"
    "  4 THRU 5 = [TRANSACTOR \"t\" (DELAY(1) ; DELAY(3)) ; TRANSACTOR \"u\" (DELAY(2) ; DELAY(4))]\n"
    "}\n"
    "ASSIGN GUIs TO users: 2 = \"desk\"\n"
    "Execution_list = 5, 4, 3, 2, 1\n"
    "ASSIGN users TO userlists: zeta = 1, 3\n"
    "ASSIGN users TO userlists: alpha = 4, 9\n"
    "ASSIGN users TO userlists: mid = 2\n";

// name_offset counts bytes from the start of the string pool, not from the segment base, so it has
// to be added to string_pool().
const char *pool_name(const RunSegment &s, const Upshm_ulst &list) { return s.string_pool() + list.name_offset; }

}  // namespace

TEST_F(RunSegmentTest, HeaderUsersSyncPointsTransactorsAndHostAreFilled) {
    read_wdl(kWorkload);
    // Parsing errors stop the test here, so that a later mismatch points at the filling of the
    // segment and not at the WDL text.
    ASSERT_EQ(master_error_count(), 0) << last_output_;
    RunSegmentInputs in = inputs();
    // The three descriptors get different numbers, so two swapped fields in the header would fail
    // the checks below. They are plain values here; the test opens nothing for them.
    in.treq_write_fd = 17;
    in.vhost_request_fd = 18;
    in.vhost_reply_fd = 19;
    in.computer_configurations = 3;
    build(in);
    const RunSegment &s = run_segment();
    // A null base must end the test, because every accessor used from here on is read through the
    // segment.
    ASSERT_NE(s.base, nullptr);
    const Upshm_hdr &h = *s.hdr();

    EXPECT_EQ(h.users, 5);
    EXPECT_EQ(h.users_again, 5);
    EXPECT_EQ(h.run_state, RUN_INIT);
    EXPECT_EQ(h.master_pid, getpid());
    EXPECT_EQ(h.cleanup_time, 45);
    EXPECT_EQ(h.reserved68, -1);
    EXPECT_EQ(h.treq_write_fd, 17);
    EXPECT_EQ(h.vhost_request_fd, 18);
    EXPECT_EQ(h.vhost_reply_fd, 19);
    EXPECT_EQ(h.computer_configurations, 3);
    EXPECT_EQ(h.agents, -1);
    EXPECT_EQ(h.accounting_servers, -1);
    // The keys sit at fixed distances from the fixture's key base. The cast makes the comparison
    // unsigned, so a key with its top bit set still matches the sum.
    EXPECT_EQ(static_cast<uint32_t>(h.user_semaphore_key), key_base_ + 0x10000);
    EXPECT_EQ(static_cast<uint32_t>(h.shv_semaphore_key), key_base_ + 0x20000);
    EXPECT_EQ(static_cast<uint32_t>(h.vhost_mutex_key), key_base_ + 0x40000);
    EXPECT_STREQ(h.results_dir, ".");
    EXPECT_STREQ(h.attached_results_dir, ".");
    EXPECT_STREQ(h.datapools_dir, ".");
    EXPECT_STREQ(h.tso_file, "");
    EXPECT_STREQ(h.shv_fifo, "");

    // Users in run order: index k is the k-th user of Execution_list.
    const int numbers[] = {5, 4, 3, 2, 1};
    // The segment is indexed by run position and not by user number: with k = 0 the record is that
    // of user 5, with k = 3 that of user 2. Both index fields must hold k, while user_number holds
    // the number from the workload. The -1 fields mark what is not set before the run starts.
    for (int k = 0; k < 5; ++k) {
        const Upshm_usr &u = s.usr()[k];
        EXPECT_EQ(u.state, kUserStateNotStarted);
        EXPECT_EQ(u.error_offset, -1);
        EXPECT_EQ(u.delay, -1);
        EXPECT_EQ(u.shv_wait_next, -1);
        EXPECT_EQ(u.test_script, -1);
        EXPECT_EQ(u.test_case, -1);
        EXPECT_EQ(u.transactor, -1);
        EXPECT_EQ(u.user_index, k);
        EXPECT_EQ(u.user_index2, k);
        EXPECT_EQ(u.user_number, numbers[k]);
        // User 2 is the one given a GUI in the workload, so its record at index 3 is expected to
        // hold 1 and the other four 0.
        EXPECT_EQ(u.script_host, numbers[k] == 2 ? 1 : 0) << "user " << numbers[k];
    }

    // The sync point "s" and its shared-variable record after the declared ones.
    const SyncPoint *sp = find_sync_point("s");
    ASSERT_NE(sp, nullptr);
    ASSERT_EQ(h.sync_points, wdl_objects().sync_point_count);
    // The number held by the sync point object is its index in the segment's array, which is why
    // the record can be picked without a search by name.
    const Upshm_syc &syc = s.syc()[sp->number];
    EXPECT_STREQ(syc.name, "s");
    EXPECT_EQ(syc.timeout, 9000);
    EXPECT_EQ(syc.min_release_delay, 0);
    EXPECT_EQ(syc.max_release_delay, 250);
    // Three users have SYC("s") in their tasks, 1 THRU 3; users 4 and 5 do not add to the count.
    EXPECT_EQ(syc.users, 3);
    EXPECT_EQ(syc.transactor, -1);
    // Sync points take the shared-variable records straight after the declared variables, and
    // datapools follow them. A sync point's record is therefore its own number plus the declared
    // count, and the total is the sum of the three groups.
    EXPECT_EQ(syc.shv_index, sp->number + h.declared_shared_variables);
    EXPECT_EQ(h.shv_records, h.declared_shared_variables + h.sync_points + h.datapools);
    const Upshm_shv &shv = s.shv()[syc.shv_index];
    EXPECT_EQ(shv.value, 0);
    EXPECT_EQ(shv.word4, -1);
    EXPECT_EQ(shv.word8, -1);

    // Transactors: 120 a minute per user for two users is a mean of 250 ms;
    // the uniform one at 1 a minute has a mean of 60 s and a half range of 10%.
    ASSERT_EQ(h.transactors, 2);
    const Transactor *t = find_transactor("t");
    const Transactor *u = find_transactor("u");
    ASSERT_TRUE(t != nullptr && u != nullptr);
    // As with sync points, the transactor's number is its index in the segment, so the checks do
    // not depend on whether "t" or "u" was numbered first.
    const Upshm_trn &tr = s.trn()[t->number];
    EXPECT_STREQ(tr.name, "t");
    EXPECT_EQ(tr.type, TRN_COORDINATED);
    EXPECT_EQ(tr.rate_type, TRN_RATE_PER_USER);
    EXPECT_EQ(tr.rate_unit, 2);
    EXPECT_EQ(tr.distribution, 1);
    EXPECT_EQ(tr.users, 2);
    EXPECT_DOUBLE_EQ(tr.target_rate, 120);
    // The rate is per user, so it is multiplied by the two users first: 120 x 2 = 240 a minute,
    // and 60000 ms / 240 = 250 ms.
    EXPECT_DOUBLE_EQ(tr.mean_iat_ms, 250);
    EXPECT_DOUBLE_EQ(tr.half_range_ms, 0);
    const Upshm_trn &ur = s.trn()[u->number];
    EXPECT_EQ(ur.type, TRN_INDEPENDENT);
    EXPECT_EQ(ur.distribution, 3);
    // "u" names no rate unit, so this value also pins the default: 1 a minute gives 60000 ms,
    // whereas a rate per second would give 1000. Ten percent of 60000 is the 6000 of the half
    // range.
    EXPECT_DOUBLE_EQ(ur.mean_iat_ms, 60000);
    EXPECT_DOUBLE_EQ(ur.half_range_ms, 6000);
    EXPECT_EQ(ur.state, TRN_STATE_INITIAL);

    // The master's host record; no agents, so one record.
    EXPECT_STREQ(s.hst()[0].name, "Local computer");
    EXPECT_EQ(s.hst()[0].state, HOST_CONNECTED);
    EXPECT_EQ(s.counts.hosts, 1u);
}

TEST_F(RunSegmentTest, UserlistsAreSortedByNameOutsideLaunchModeAndUsersLearnTheirList) {
    read_wdl(kWorkload);
    ASSERT_EQ(master_error_count(), 0) << last_output_;
    build(inputs());
    const RunSegment &s = run_segment();
    const Upshm_hdr &h = *s.hdr();
    // The run order, _MASTER and the three userlists.
    ASSERT_GE(h.userlists, 5);
    const Upshm_ulst *lists = s.ulst();
    // Slot 0 is reserved for the run order and its name opens the string pool, hence offset 0. It
    // stays out of the sorting, so the order check below starts at slot 1.
    EXPECT_STREQ(pool_name(s, lists[0]), "Execution_list");
    EXPECT_EQ(lists[0].start, 0);
    EXPECT_EQ(lists[0].name_offset, 0);
    ASSERT_EQ(lists[0].entries, 5);
    const uint16_t *numbers = s.user_numbers();
    EXPECT_EQ(std::vector<uint16_t>(numbers, numbers + 5), (std::vector<uint16_t>{5, 4, 3, 2, 1}));
    std::vector<std::string> names;
    for (int l = 1; l < h.userlists; ++l) names.push_back(pool_name(s, lists[l]));
    // The comparison is by bytes, so the underscore of _MASTER sorts ahead of the lower-case
    // names: _MASTER, alpha, mid, zeta.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << testing::PrintToString(names);
    const Upshm_ulst *alpha = nullptr;
    for (int l = 1; l < h.userlists; ++l)
        if (std::string(pool_name(s, lists[l])) == "alpha") alpha = &lists[l];
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(alpha->entries, 2);
    // start is an index into the one user-number array that all lists share, counted in entries
    // and not in bytes. Slot 0 fills the first five entries, so the numbers of alpha lie behind
    // those.
    EXPECT_EQ(numbers[alpha->start], 4);
    EXPECT_EQ(numbers[alpha->start + 1], 9);  // a user outside the run stays listed
    // The string pool ends the areas before it on a multiple of 8.
    EXPECT_EQ((s.offsets.string_pool + static_cast<uint64_t>(h.string_pool_bytes)) % 8, 0u);
    // The padding counts as part of string_pool_bytes, so the next area begins right at the end of
    // the pool with no gap to work out.
    EXPECT_EQ(s.offsets.ts, s.offsets.string_pool + static_cast<uint64_t>(h.string_pool_bytes));

    // User 4 (index 1) is first in alpha; user 3 (index 2) second in zeta;
    // user 5 (index 0) is in no userlist.
    EXPECT_STREQ(s.string_pool() + s.usr()[1].userlist_name, "alpha");
    EXPECT_EQ(s.usr()[1].userlist_position, 0);
    EXPECT_STREQ(s.string_pool() + s.usr()[2].userlist_name, "zeta");
    EXPECT_EQ(s.usr()[2].userlist_position, 1);
    // 0xFFFF means no list, since 0 is a real offset and a real position. Being in Execution_list
    // does not count as membership, or user 5 would have a name here.
    EXPECT_EQ(s.usr()[0].userlist_name, 0xFFFF);
    EXPECT_EQ(s.usr()[0].userlist_position, 0xFFFF);
}

TEST_F(RunSegmentTest, LaunchModeKeepsSymbolOrderAndFillsTheLaunchPaths) {
    read_wdl(kWorkload);
    RunSegmentInputs in = inputs();
    in.launch_mode = true;
    in.tso_file = dir_ + "/tso.csv";
    in.tc_cfg_file = dir_ + "/tc.cfg";
    in.tto_file = dir_ + "/tto.txt";
    in.datapools_dir = dir_;
    in.computer_suite = true;
    std::vector<int> asked;
    // The callback notes each index it is asked for, so the test can check both the calls and
    // their order: first -1 for the directory without an index, then 0. The path returned for 0 is
    // the one that ends up in attached_results_dir.
    in.attached_files_dir = [&](int index) {
        asked.push_back(index);
        return index < 0 ? dir_ + "/attached" : dir_ + "/attached/" + std::to_string(index);
    };
    build(in);
    const RunSegment &s = run_segment();
    const Upshm_hdr &h = *s.hdr();
    EXPECT_EQ(asked, (std::vector<int>{-1, 0}));
    EXPECT_EQ(std::string(h.attached_results_dir), dir_ + "/attached/0");
    EXPECT_EQ(std::string(h.tso_file), dir_ + "/tso.csv");
    EXPECT_EQ(std::string(h.tc_cfg_file), dir_ + "/tc.cfg");
    EXPECT_EQ(std::string(h.tto_file), dir_ + "/tto.txt");
    EXPECT_EQ(std::string(h.datapools_dir), dir_);
    // Launch mode replaces the datapools and attached directories, but results_dir keeps the value
    // it has outside launch mode.
    EXPECT_STREQ(h.results_dir, ".");
    EXPECT_EQ(h.computer_suite, 1);
    // Newest symbol first: mid, alpha, zeta come before _MASTER.
    std::vector<std::string> names;
    for (int l = 1; l < h.userlists; ++l) names.push_back(s.string_pool() + s.ulst()[l].name_offset);
    // This must be a fatal check, because begin() + 3 below would run past the end of a shorter
    // vector.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"mid", "alpha", "zeta"}));
}

TEST_F(RunSegmentTest, DeclaredSharedVariablesComeFirstWithTheirFiles) {
    // A variable a script declared, and a WDL one no script uses.
    WdlSymbol *counter = insert_symbol("counter", wdl_token::SCRIPT_SHARED_VAR);
    set_shared_variable(counter, 0, SHV_NEW);
    read_wdl(
        "N_users = 1\nASSIGN lines TO users: 1 = 1\nASSIGN tasks TO users: ALL = [SYC(\"meet\")]\n"
        "SHARED hits = 7\n");
    RunSegmentInputs in = inputs();
    in.shv_index_file = write_file("shv.idx", "0 ");
    in.shv_names_file = write_file("shv.names", "counter 0\n");
    // The names file has one line, for counter. hits is declared in the WDL but not listed there,
    // so the header is expected to show two declared variables and one named.
    in.shv_name_lines = 1;
    build(in);
    const RunSegment &s = run_segment();
    const Upshm_hdr &h = *s.hdr();
    ASSERT_EQ(h.declared_shared_variables, 2);
    EXPECT_EQ(h.named_shared_variables, 1);
    // Two declared variables, one sync point and no datapools make 3 records.
    EXPECT_EQ(h.shv_records, 3);
    EXPECT_STREQ(s.shv()[0].name, "counter");
    EXPECT_EQ(s.shv()[0].value, 0);
    EXPECT_STREQ(s.shv()[1].name, "hits");
    EXPECT_EQ(s.shv()[1].value, 7);
    EXPECT_EQ(s.shv()[1].word4, -1);
    EXPECT_EQ(s.syc()[0].shv_index, 2);
    EXPECT_EQ(std::string(h.shv_index_file), in.shv_index_file);
    EXPECT_EQ(std::string(h.shv_names_file), in.shv_names_file);
    // One SH_VAR semaphore per record, all 1.
    ASSERT_GE(s.shv_semaphore_set, 0);
    // semctl returns -1 on failure, so a missing semaphore fails this check too. A semaphore left
    // at 0 would make the first process that takes it wait.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(semctl(s.shv_semaphore_set, i, GETVAL), 1);
}

TEST_F(RunSegmentTest, RegistrySourcesScriptsAndTestCasesAreCopied) {
    read_wdl("N_users = 1\n");
    add_source("vu-src", "/scripts", "vu-type", "VU Script", "", 2, "");
    // The flag marks an adapter that has been called, and close_adapter is then expected once with
    // its name. The VU source has neither the flag nor an adapter, so nothing is closed for it.
    add_source("java-src", "/java", "j-type", "Java Test", "beanbridge", 64, "jar").called_TaskGetInfo = true;
    int options = add_option_set(2);
    // The set holds two pairs and an offset of 120, which must come back as option_count 2 and
    // option_offset 120 in the script that refers to it. Scripts and sources without a set get the
    // offset -1.
    tso_entry(options)->pairs = {{"a", "1"}, {"b", "2"}};
    tso_entry(options)->csv_offset = 120;
    // The first argument is the index of the source. The scripts are added in the opposite order
    // to their sources, so a script that took its own index as source would be caught.
    add_test_script(1, "com.x.Test", "Login test", options, -1, false);
    add_test_script(0, "order", "Order entry", -1, -1, false);
    add_test_case("Checkout", "tc-uid-1", -1);
    RunSegmentInputs in = inputs();
    std::vector<std::string> closed;
    in.close_adapter = [&](const std::string &adapter) { closed.push_back(adapter); };
    build(in);
    const RunSegment &s = run_segment();
    const Upshm_hdr &h = *s.hdr();
    ASSERT_EQ(h.sources, 2);
    ASSERT_EQ(h.test_scripts, 2);
    ASSERT_EQ(h.test_cases, 1);
    EXPECT_STREQ(s.source()[0].name, "vu-src");
    EXPECT_STREQ(s.source()[0].suffix, "vux");
    EXPECT_STREQ(s.source()[0].datapath, "win32");
    EXPECT_EQ(s.source()[0].type, SCRIPT_VU);
    EXPECT_EQ(s.source()[0].option_offset, -1);
    EXPECT_STREQ(s.source()[1].adapter, "beanbridge");
    EXPECT_EQ(s.source()[1].type, SCRIPT_ADAPTER_256);
    EXPECT_EQ(closed, (std::vector<std::string>{"beanbridge"}));
    EXPECT_STREQ(s.ts()[0].name, "Login test");
    EXPECT_STREQ(s.ts()[0].script_id, "com.x.Test");
    EXPECT_EQ(s.ts()[0].source, 1);
    EXPECT_EQ(s.ts()[0].option_count, 2);
    EXPECT_EQ(s.ts()[0].option_offset, 120);
    EXPECT_EQ(s.ts()[0].tool_option_offset, -1);
    EXPECT_EQ(s.ts()[1].source, 0);
    EXPECT_EQ(s.ts()[1].option_offset, -1);
    EXPECT_STREQ(s.tcase()[0].name, "Checkout");
    EXPECT_STREQ(s.tcase()[0].uid, "tc-uid-1");
    EXPECT_EQ(s.tcase()[0].has_config, 0);
}

TEST_F(RunSegmentTest, DatapoolsAreCountedAndTheirPersistentCursorsKept) {
    read_wdl("N_users = 1\nSeed = 3\n");
    // The first line holds the column names and is not counted: plain.csv has four lines and 3
    // records.
    write_file("plain.csv", "name,id\nann,1\nbob,2\ncy,3\n");
    write_file("kept.csv", "v\n1\n2\n3\n4\n");
    write_file("kept.cur", "0\n");
    write_file("shuf.csv", "v\n1\n2\n");
    RunSegmentInputs in = inputs();
    in.launch_mode = true;  // so the datapools directory is the test's own
    in.datapools_dir = dir_;
    in.attached_files_dir = [&](int index) { return index < 0 ? dir_ : dir_ + "/0"; };
    in.datapools = {
        {"plain", 0x1}, {"kept", TSS_DP_PERSISTENT | TSS_DP_SHARED}, {"shuf", TSS_DP_SHUFFLE | TSS_DP_SHARED}};
    // The count is taken before the build so that the cursor message can be shown to leave it
    // unchanged: the message is printed but does not count as an error.
    const int errors = master_error_count();
    std::string err = build(in);
    // The cursor file held 0: message 38, and the cursor starts at 1.
    EXPECT_NE(err.find("persistent cursor 0 in " + dir_ + "/kept.cur is below 1"), std::string::npos) << err;
    EXPECT_EQ(master_error_count(), errors) << err;
    const RunSegment &s = run_segment();
    ASSERT_EQ(s.hdr()->datapools, 3);
    const Upshm_dpl *d = s.dpl();
    EXPECT_STREQ(d[0].name, "plain");
    EXPECT_STREQ(d[0].file_base, "plain");
    EXPECT_EQ(d[0].record_count, 3);
    EXPECT_EQ(d[1].record_count, 4);
    EXPECT_EQ(d[2].record_count, 2);
    // The seed depends on the datapool's name as well as on the workload's Seed = 3.
    EXPECT_EQ(d[0].seed, get_dp_seed("plain", 3));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d[i].shv_index, s.hdr()->declared_shared_variables + s.hdr()->sync_points + i);
    // A shared-variable value is the cursor minus 2, so a datapool that starts at cursor 1 holds
    // -1.
    EXPECT_EQ(s.shv()[d[0].shv_index].value, -1);
    EXPECT_EQ(s.shv()[d[1].shv_index].value, -1);  // cursor 1, kept as cursor - 2
    // The shuffled shared datapool has its private record order; the plain one none.
    EXPECT_EQ(read_file(dir_ + "/shuf.pro").size(), 4u);
    EXPECT_NE(access((dir_ + "/plain.pro").c_str(), F_OK), 0);
    // No agents: nothing to transfer.
    EXPECT_TRUE(datapool_csv_transfers().empty());

    // At exit the shared cursor plus 2 goes back, ten digits; flag 8 is cleared.
    s.shv()[d[1].shv_index].value = 40;
    update_datapool_cursors();
    EXPECT_EQ(read_file(dir_ + "/kept.cur"), "0000000042\n");
    // d points into the segment, which is still attached after the update, so the cleared flag can
    // be read through it.
    EXPECT_EQ(d[1].access_flags & TSS_DP_PERSISTENT, 0);
}

TEST_F(RunSegmentTest, CursorFilesAreReadOrMade) {
    // A null content and an empty one are separate cases: without a file one is made silently,
    // while an empty file gives a message. "17" becomes 15, and each rejected content falls back
    // to cursor 1, stored as -1. "-4" is a number but below 1, while the fourteen digits are too
    // large and count as no number.
    struct Case {
        const char *content;  // null: no file
        int expected_value;   // the shared-variable value (cursor - 2)
        const char *message;  // expected text, or null for none
    } cases[] = {
        {nullptr, -1, nullptr},
        {"17\n", 15, nullptr},
        {"", -1, "holds no number"},
        {"x9", -1, "holds no number"},
        {"-4", -1, "persistent cursor -4 in "},
        {"99999999999999", -1, "holds no number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content != nullptr ? c.content : "(none)");
        // gtest calls SetUp before the body and TearDown after it. Calling TearDown first and
        // SetUp second inside the loop keeps the pairs matched and gives each row a fresh fixture.
        TearDown();
        SetUp();
        read_wdl("N_users = 1\n");
        write_file("p.csv", "v\n1\n");
        if (c.content != nullptr) write_file("p.cur", c.content);
        RunSegmentInputs in = inputs();
        in.launch_mode = true;
        in.datapools_dir = dir_;
        in.attached_files_dir = [&](int index) { return index < 0 ? dir_ : dir_ + "/0"; };
        in.datapools = {{"p", TSS_DP_PERSISTENT | TSS_DP_SHARED}};
        std::string err = build(in);
        const RunSegment &s = run_segment();
        EXPECT_EQ(s.shv()[s.dpl()[0].shv_index].value, c.expected_value);
        if (c.message != nullptr)
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
        struct stat st;
        // The cursor file must exist after the build in every case, including the one that started
        // without it.
        ASSERT_EQ(stat((dir_ + "/p.cur").c_str(), &st), 0);
        // The mode is checked just for the file the build made; the others got theirs from
        // write_file.
        if (c.content != nullptr) continue;
        // A new cursor file is not world-writable.
        mode_t mask = umask(0);
        // umask cannot be read without setting it, so the old mask is put back at once. It belongs
        // to the whole process, and a mask left at 0 would affect files made later.
        umask(mask);
        // With a mask of 022, for example, the expected mode is 0640.
        EXPECT_EQ(st.st_mode & 0777, 0660u & ~mask);
    }
}

TEST_F(RunSegmentTest, AgentsReceiveTheDatapoolFilesWithTheForcedTime) {
    read_wdl("N_users = 2\n");
    write_file("p.csv", "v\n1\n2\n");
    RunSegmentInputs in = inputs();
    in.launch_mode = true;
    in.datapools_dir = dir_;
    in.attached_files_dir = [&](int index) { return index < 0 ? dir_ : dir_ + "/0"; };
    in.agents = 2;
    in.shv_fifo = "M1234";
    in.datapools = {{"p", 0}};
    build(in);
    const RunSegment &s = run_segment();
    EXPECT_STREQ(s.hdr()->shv_fifo, "M1234");
    // The master's own record plus one for each of the two agents.
    EXPECT_EQ(s.counts.hosts, 3u);
    // With shared-variable records and agents the monitor has a slot.
    EXPECT_EQ(s.user_semaphore_total, 3);
    // Both lists must have their entry before it is indexed below.
    ASSERT_EQ(datapool_csv_transfers().size(), 1u);
    ASSERT_EQ(datapool_spc_transfers().size(), 1u);
    EXPECT_EQ(datapool_csv_transfers()[0].path, dir_ + "/p.csv");
    // The size is in bytes: "v", "1" and "2", each with its newline, make 6.
    EXPECT_EQ(datapool_csv_transfers()[0].size, 6);
    // The file was written a moment ago, so its own modification time would differ; the list has
    // to carry the forced one.
    EXPECT_EQ(datapool_csv_transfers()[0].mtime, kForcedDatapoolMtime);
    EXPECT_EQ(datapool_spc_transfers()[0].path, dir_ + "/p.spc");
    // The transfer lists live outside the segment and are released by their own call.
    free_datapool_transfer_lists();
    EXPECT_TRUE(datapool_csv_transfers().empty());
}
