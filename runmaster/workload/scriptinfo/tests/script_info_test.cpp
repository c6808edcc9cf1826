// Script information of VU scripts compiled by the staged vucomp: the
// sections read, the lists and shared-variable files they fill, the
// header and release rules (checked on patched copies of real object
// files), the info-section readers on crafted bytes, "-I", the copy lists
// and the schedule hooks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/schedule/schedule_tree.h"
#include "runmaster/workload/scriptinfo/script_info.h"
#include "runmaster/workload/scriptinfo/script_lists.h"
#include "runmaster/workload/scriptinfo/tests/script_info_fixture.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/shared_variables.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"
#include "formats/vu/object_file_layout.h"

namespace {

// Offsets of the descriptor words the tests patch.
constexpr std::size_t kWord0 = offsetof(vuobj::FilePrefix, header);
constexpr std::size_t kGlobalCount = offsetof(vuobj::FileHeader, global_count);
constexpr std::size_t kSharedCount = offsetof(vuobj::FilePrefix, shared) + offsetof(vuobj::SharedBlock, shared_count);
constexpr std::size_t kSharedOffset = offsetof(vuobj::FilePrefix, shared) + offsetof(vuobj::SharedBlock, s19_offset);
constexpr std::size_t kDatapoolOffset =
    offsetof(vuobj::FilePrefix, datapools) + offsetof(vuobj::DatapoolBlock, s10_offset);
constexpr std::size_t kSyncOffset = offsetof(vuobj::FilePrefix, datapools) + offsetof(vuobj::DatapoolBlock, s11_offset);
constexpr std::size_t kFeatureFlags =
    offsetof(vuobj::FilePrefix, datapools) + offsetof(vuobj::DatapoolBlock, feature_flags);

const char *const kFullScript =
    "shared int hits, misses;\n"
    "int obj;\n"
    "INFO SERVER \"db\" = \"host1\";\n"
    "DATAPOOL_CONFIG \"orders\" DP_SHARED DP_WRAP { INCLUDE, \"c1\", \"string\", \"v1\"; }\n"
    "DATAPOOL_CONFIG \"skipped\" EXCLUDE { }\n"
    "{\n"
    "    hits = hits + misses;\n"
    "    sync_point \"sp_a\";\n"
    "    sync_point \"sp_b\";\n"
    "    obj = iiop_bind \"IDL:Bank/Account:1.0\", \"corbaloc::host:1050/Bank\";\n"
    "}\n";

SharedVarValue *shv(const char *name) {
    WdlSymbol *symbol = find_symbol(name);
    return symbol != nullptr ? symbol_value<SharedVarValue>(symbol) : nullptr;
}

class ScriptInfo : public ScriptInfoTest {};

TEST_F(ScriptInfo, SectionsOfACompiledScriptFillTheLists) {
    std::string object = compile("full", kFullScript);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    mkdir("idl", 0700);
    std::ofstream("idl/Bank-Account.csv") << "table\n";
    launch_settings().acct_update_rate = 5;  // resource monitoring: servers are read
    const int n = vu_script("full", "Full Script");
    EXPECT_EQ(examine(n), "");

    const TestScript *script = testscript_entry(n);
    ASSERT_EQ(script->files.size(), 1u);
    EXPECT_EQ(script->files[0].local_path, object);
    struct stat st;
    ASSERT_EQ(stat(object.c_str(), &st), 0);
    EXPECT_EQ(script->files[0].size, st.st_size);

    ASSERT_NE(shv("hits"), nullptr);
    ASSERT_NE(shv("misses"), nullptr);
    EXPECT_EQ(find_symbol("hits")->kind, wdl_token::SCRIPT_SHARED_VAR);
    EXPECT_EQ(shv("hits")->used, 1);
    flush_shv_files();
    const int hits = shv("hits")->number, misses = shv("misses")->number;
    const std::string names = read_text(shv_names_path());
    EXPECT_NE(names.find("hits " + std::to_string(hits) + "\n"), std::string::npos);
    EXPECT_NE(names.find("misses " + std::to_string(misses) + "\n"), std::string::npos);
    EXPECT_EQ(shv_name_lines_written(), 2);
    EXPECT_EQ(script->shv_index_offset, 0);
    const std::string index = read_text(shv_index_path());
    EXPECT_TRUE(index == std::to_string(hits) + " " + std::to_string(misses) + " " ||
                index == std::to_string(misses) + " " + std::to_string(hits) + " ")
        << index;
    struct stat file_mode;
    ASSERT_EQ(stat(shv_index_path().c_str(), &file_mode), 0);
    EXPECT_EQ(file_mode.st_mode & 0777, 0600u);

    ASSERT_EQ(datapool_list().size(), 1u);  // "skipped" carries EXCLUDE
    EXPECT_EQ(datapool_list()[0].name, "orders");
    EXPECT_EQ(datapool_list()[0].flags, vuobj::DATAPOOL_SHARED | vuobj::DATAPOOL_WRAP);
    EXPECT_EQ(datapool_list()[0].first_script, "Full Script");

    ASSERT_NE(find_sync_point("sp_a"), nullptr);
    ASSERT_NE(find_sync_point("sp_b"), nullptr);
    ASSERT_EQ(script->sync_points.size(), 2u);

    ASSERT_EQ(server_list().size(), 1u);
    EXPECT_EQ(server_list()[0].name, "db");
    EXPECT_EQ(server_list()[0].address, "host1");
    ASSERT_EQ(idl_list().size(), 1u);
    EXPECT_EQ(idl_list()[0].name, "IDL:Bank/Account:1.0");
    EXPECT_EQ(idl_list()[0].file.local_path, "idl/Bank-Account.csv");
    EXPECT_EQ(idl_list()[0].file.size, 6);

    // Examined once: a second call adds nothing.
    examine(n);
    EXPECT_EQ(script->sync_points.size(), 2u);
}

TEST_F(ScriptInfo, SecondScriptSharesVariablesAndMustAgreeOnDatapoolFlags) {
    compile("one",
            "shared int total;\nDATAPOOL_CONFIG \"pool\" DP_SHARED { }\nDATAPOOL_CONFIG \"both\" DP_WRAP { }\n"
            "{ total = 1; sync_point \"meet\"; }\n");
    compile("two",
            "shared int total, extra;\nDATAPOOL_CONFIG \"pool\" DP_PRIVATE { }\n"
            "DATAPOOL_CONFIG \"both\" OVERRIDE DP_SHARED { }\n{ total = extra; sync_point \"meet\"; }\n");
    const int one = vu_script("one"), two = vu_script("two");
    EXPECT_EQ(examine(one), "");
    const std::string second = examine(two);
    EXPECT_EQ(count(second, werr(156)), 1) << second;
    EXPECT_NE(second.find("datapool pool has flags 0x40, but was listed with flags 0x4 by script one"),
              std::string::npos)
        << second;
    // The same variable keeps its number; the names file lists it once.
    flush_shv_files();
    EXPECT_EQ(shv_name_lines_written(), 2);
    EXPECT_EQ(testscript_entry(one)->shv_index_offset, 0);
    EXPECT_EQ(testscript_entry(two)->shv_index_offset, 2);
    EXPECT_EQ(testscript_entry(one)->sync_points, testscript_entry(two)->sync_points);
    EXPECT_EQ(wdl_objects().sync_point_count, 1);
}

TEST_F(ScriptInfo, SharedVariableNamesAgainstTheSymbolTable) {
    insert_symbol("clerks", wdl_token::USERLIST_NAME);
    WdlSymbol *assigned = insert_symbol("quota", wdl_token::SHARED_VAR);
    set_shared_variable(assigned, 12, SHV_NEW | SHV_ASSIGNED);
    compile("s", "shared int clerks, quota;\n{ clerks = quota; }\n");
    const std::string output = examine(vu_script("s"));
    EXPECT_EQ(count(output, werr(163)), 1) << output;
    EXPECT_NE(output.find("shared variable clerks of script s is already a wdf userlist"), std::string::npos);
    // A variable a SHARED statement made is listed when a script first uses it.
    flush_shv_files();
    EXPECT_EQ(read_text(shv_names_path()), "quota 0\n");
    EXPECT_EQ(shv("quota")->value, 12);
    EXPECT_EQ(find_symbol("quota")->kind, wdl_token::SHARED_VAR);
}

// One patched copy of a compiled script, examined in a fresh run.
struct PatchCase {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> patch;
    const char *identity;  // the one diagnostic expected, "" for none
    bool shared_read;      // its shared variables were entered
    bool datapools_read;
    bool servers_read;
};

TEST_F(ScriptInfo, HeaderAndReleaseRulesOnPatchedFiles) {
    const std::string object = compile("base", kFullScript);
    const std::vector<uint8_t> original = file_bytes(object);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    mkdir("idl", 0700);
    std::ofstream("idl/Bank-Account.csv") << "table\n";
    auto release = [](uint32_t r) {
        return [r](std::vector<uint8_t> &b) { set_word(b, kWord0, (word_of(b, kWord0) & ~0x3Fu) | r); };
    };
    const PatchCase cases[] = {
        {"as compiled", [](std::vector<uint8_t> &) {}, "", true, true, true},
        {"byte-swapped header word", [](std::vector<uint8_t> &b) { set_word(b, kWord0, 0x210000a0u); }, "RMA-15-147",
         false, false, false},
        {"bit outside the release mask",
         [](std::vector<uint8_t> &b) { set_word(b, kWord0, word_of(b, kWord0) | 0x40u); }, "RMA-15-147", false, false,
         false},
        {"file shorter than a word", [](std::vector<uint8_t> &b) { b.resize(2); }, "RMA-15-166", false, false, false},
        {"file shorter than the header", [](std::vector<uint8_t> &b) { b.resize(20); }, "RMA-15-165", false, false,
         false},
        {"global count 0", [](std::vector<uint8_t> &b) { set_word(b, kGlobalCount, 0); }, "RMA-15-148", false, false,
         false},
        {"negative descriptor word", [](std::vector<uint8_t> &b) { set_word(b, kSharedOffset, 0x80000000u); },
         "RMA-15-148", false, false, false},
        {"shared names beyond the file", [](std::vector<uint8_t> &b) { set_word(b, kSharedOffset, 0x7fff0000u); },
         "RMA-15-165", false, false, false},
        {"more shared names counted than present", [](std::vector<uint8_t> &b) { set_word(b, kSharedCount, 5); },
         "RMA-15-164", true, true, true},
        {"datapool name length 50", [](std::vector<uint8_t> &b) { set_word(b, word_of(b, kDatapoolOffset), 50); },
         "RMA-15-155", true, false, true},
        {"datapool name length 0", [](std::vector<uint8_t> &b) { set_word(b, word_of(b, kDatapoolOffset), 0); },
         "RMA-15-155", true, false, true},
        {"sync point name length 41", [](std::vector<uint8_t> &b) { set_word(b, word_of(b, kSyncOffset), 41); },
         "RMA-15-157", true, true, true},
        {"release 1: no descriptors", release(1), "", false, false, false},
        {"release 23: shared variables only", release(23), "", true, false, false},
        {"release 30: no info section", release(30), "", true, true, false},
    };
    for (const PatchCase &c : cases) {
        SCOPED_TRACE(c.what);
        start_over();
        launch_settings().acct_update_rate = 5;
        std::vector<uint8_t> bytes = original;
        c.patch(bytes);
        put_bytes(object, bytes);
        const int errors = master_error_count();
        const std::string output = examine(vu_script("base"));
        if (*c.identity == '\0') {
            EXPECT_EQ(output, "");
        } else {
            EXPECT_EQ(count(output, c.identity), 1) << output;
            EXPECT_EQ(master_error_count(), errors + 1) << output;
        }
        EXPECT_EQ(shv("hits") != nullptr, c.shared_read);
        EXPECT_EQ(!datapool_list().empty(), c.datapools_read);
        EXPECT_EQ(!server_list().empty(), c.servers_read);
    }
}

TEST_F(ScriptInfo, OtherByteOrderFlagFromRelease24IsFatal) {
    const std::string object = compile("flag", kFullScript);
    std::vector<uint8_t> bytes = file_bytes(object);
    set_word(bytes, kWord0, (word_of(bytes, kWord0) & ~0x3Fu) | 24u | 0x8000u);
    put_bytes(object, bytes);
    EXPECT_THROW(examine(vu_script("flag")), FatalStop);
    EXPECT_EQ(count(last_output_, "RMA-16-121"), 1) << last_output_;
}

TEST_F(ScriptInfo, AuthenticationDatapoolJoinsHttpAndSqlScripts) {
    const std::string object = compile("web", "{ ; }\n");
    std::vector<uint8_t> bytes = file_bytes(object);
    set_word(bytes, kFeatureFlags, word_of(bytes, kFeatureFlags) | vuobj::FEATURE_HTTP);
    put_bytes(object, bytes);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    std::ofstream("ZRAuthentication.csv") << "user,password\nname,secret\n";
    const int n = vu_script("web");
    EXPECT_EQ(examine(n), "");
    ASSERT_EQ(datapool_list().size(), 1u);
    EXPECT_EQ(datapool_list()[0].name, "ZRAuthentication");
    EXPECT_EQ(datapool_list()[0].flags, 0u);
    EXPECT_EQ(testscript_entry(n)->datapool_flags & vuobj::FEATURE_HTTP, vuobj::FEATURE_HTTP);
}

TEST_F(ScriptInfo, StopLettersPrintTasksAndOpenNothing) {
    set_stop_letters("tT");
    const int a = vu_script("missing_a", "first"), b = vu_script("missing_b", "second");
    EXPECT_EQ(examine(a), "");
    const std::string first_out = out_;
    EXPECT_EQ(examine(b), "");
    EXPECT_EQ(first_out + out_, std::string("Task_dir=") +
                                    (str_param(StrParam::Task_dir).value ? str_param(StrParam::Task_dir).value : "") +
                                    "\ntask=first\ntask=second\n");
    EXPECT_EQ(master_error_count(), 0);
}

TEST_F(ScriptInfo, MissingFilesByScriptType) {
    // A VU object file is optional (145); a GUI script must exist (144).
    const int vu = vu_script("absent");
    EXPECT_EQ(count(examine(vu), werr(145)), 1) << last_output_;
    ScriptSource &gui = add_source("gui-src", "", "gui-type", "GUI", "", 1, "");
    gui.datapath = dir_;
    const int missing = add_test_script(gui.number, "nothere", "nothere", -1, -1, false);
    EXPECT_EQ(count(examine(missing), werr(144)), 1) << last_output_;
    std::ofstream(dir_ + "/present.rec") << "x";
    const int present = add_test_script(gui.number, "present", "present", -1, -1, false);
    EXPECT_EQ(examine(present), "");
    EXPECT_TRUE(testscript_entry(present)->files.empty());
}

TEST_F(ScriptInfo, CopyListsBecomeFileRecordsWithRemotePaths) {
    compile("app/main", "{ ; }\n");
    ScriptSource *source = find_source("vu-src");
    const int n = vu_script("app/main");
    source = find_source("vu-src");
    source->copy_to_filelist = "$SCRIPT_FILE_BASE.dat";
    testscript_entry(n)->copy_to_filelist = "{SCRIPT_ID}.cfg,absent.txt";
    std::ofstream(dir_ + "/main.dat") << "12345";
    std::ofstream(dir_ + "/app/main.cfg") << "1";
    const std::string output = examine(n);
    EXPECT_EQ(output, "");
    const TestScript *script = testscript_entry(n);
    ASSERT_EQ(script->files.size(), 3u);  // the object file, then the copies that exist
    EXPECT_EQ(script->files[1].local_path, dir_ + "/main.dat");
    EXPECT_EQ(script->files[1].remote_path, "vu-src/main.dat");
    EXPECT_EQ(script->files[1].size, 5);
    EXPECT_EQ(script->files[2].remote_path, "vu-src/app/main.cfg");

    ScriptFileRecord outside;
    outside.local_path = "/elsewhere/file";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(remote_path_of(outside, *source, *script));
    EXPECT_EQ(count(testing::internal::GetCapturedStderr(), werr(171)), 1);
    ScriptFileRecord slash;
    ScriptSource trailing = *source;
    trailing.datapath = dir_ + "/";
    slash.local_path = dir_ + "/x/y";
    EXPECT_TRUE(remote_path_of(slash, trailing, *script));
    EXPECT_EQ(slash.remote_path, "vu-src/x/y");
}

TEST_F(ScriptInfo, ScheduleHooksExamineInstalledScripts) {
    compile("hooked", "DATAPOOL_CONFIG \"p\" { }\n{ sync_point \"s1\"; }\n");
    const int n = vu_script("hooked", "Hooked");
    install_script_info_hooks();
    testing::internal::CaptureStderr();
    EXPECT_EQ(schedule_script_index_ok(n), 1);
    EXPECT_EQ(schedule_script_index_ok(n + 1), 0);  // not installed: workload error 901
    EXPECT_EQ(schedule_test_case_index_ok(0), 0);   // no test case installed
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(output, werr(901)), 1) << output;
    EXPECT_TRUE(testscript_entry(n)->examined);
    EXPECT_EQ(testscript_entry(n)->sync_points.size(), 1u);
    set_script_info_hooks(ScriptInfoHooks{[](int) { return 1; }, [](int) { return 0u; }, [](int) { return ""; },
                                          [](int, const uint8_t **i) {
                                              *i = nullptr;
                                              return 0;
                                          },
                                          [](int) { return 1; }});
}

// ---- info section readers on crafted bytes ----
std::vector<uint8_t> words_and_text(std::initializer_list<std::pair<int32_t, std::string>> items) {
    std::vector<uint8_t> out;
    for (const auto &[word, text] : items) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(word) >> (8 * k)));
        out.insert(out.end(), text.begin(), text.end());
    }
    return out;
}
std::string with_nul(const std::string &s) { return s + std::string(1, '\0'); }

TEST_F(ScriptInfo, InfoSectionReadersCheckEveryLength) {
    struct Case {
        const char *what;
        void (*reader)(TestScript &, const unsigned char *, std::size_t);
        std::vector<uint8_t> bytes;
        const char *identity;
        bool fatal;
    };
    const std::string big(49, 'n');
    const Case cases[] = {
        {"info shorter than a record", info_process, {1, 0, 0, 0}, "RMA-19-222", true},
        {"info record of type 3", info_process, words_and_text({{3, ""}, {0, ""}}), "RMA-15-154", false},
        {"info bytes left over", info_process, words_and_text({{2, ""}, {0, ""}, {0, "abc"}}), "RMA-19-223", true},
        {"info length past the end", info_process, words_and_text({{2, ""}, {100, "ab"}}), "RMA-19-223", true},
        {"server name length 1", server_process, words_and_text({{1, with_nul("")}, {4, with_nul("abc")}}),
         "RMA-15-150", false},
        {"server name length 50", server_process, words_and_text({{50, with_nul(big)}, {4, with_nul("abc")}}),
         "RMA-15-151", false},
        {"server name length past the block", server_process, words_and_text({{900, "ab"}, {0, "abcde"}}), "RMA-15-150",
         false},
        {"server address length 1", server_process, words_and_text({{3, with_nul("db")}, {1, with_nul("")}, {0, ""}}),
         "RMA-15-152", false},
        {"server bytes left over", server_process, words_and_text({{3, with_nul("db")}, {3, with_nul("h1")}, {0, "x"}}),
         "RMA-19-221", true},
        {"IDL negative length", idl_process, words_and_text({{-1, "abcd"}}), "RMA-15-149", false},
        {"IDL length past the block", idl_process, words_and_text({{40, "abcd"}}), "RMA-15-149", false},
        {"IDL empty interface", idl_process, words_and_text({{3, with_nul("::")}}), "RMA-15-158", false},
        {"IDL without interface", idl_process, words_and_text({{4, with_nul("IDL")}}), "RMA-15-159", false},
        {"IDL file missing", idl_process, words_and_text({{11, with_nul("IDL:Nope:1")}}), "RMA-15-160", false},
        {"IDL empty name skipped", idl_process, words_and_text({{1, with_nul("")}}), "", false},
        {"IDL bytes left over", idl_process, words_and_text({{1, with_nul("")}, {0, ""}}), "RMA-19-220", true},
    };
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    TestScript script;
    script.name = "crafted";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start_over();
        testing::internal::CaptureStderr();
        bool stopped = false;
        try {
            c.reader(script, c.bytes.data(), c.bytes.size());
        } catch (const FatalStop &) {
            stopped = true;
        }
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(stopped, c.fatal);
        if (*c.identity == '\0')
            EXPECT_EQ(output, "");
        else
            EXPECT_EQ(count(output, c.identity), 1) << output;
    }
}

TEST_F(ScriptInfo, ServersKeepTheirFirstAddress) {
    TestScript script;
    script.name = "srv";
    const std::vector<uint8_t> first = words_and_text({{3, with_nul("db")}, {3, with_nul("h1")}});
    const std::vector<uint8_t> second = words_and_text({{3, with_nul("db")}, {3, with_nul("h2")}});
    testing::internal::CaptureStderr();
    server_process(script, first.data(), first.size());
    server_process(script, first.data(), first.size());
    server_process(script, second.data(), second.size());
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(output, werr(153)), 1) << output;
    ASSERT_EQ(server_list().size(), 1u);
    EXPECT_EQ(server_list()[0].address, "h1");
}

}  // namespace
