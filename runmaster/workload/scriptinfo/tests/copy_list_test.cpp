// var_sub, the expansion of copy lists and IDL file names, as tables.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "runmaster/workload/scriptinfo/copy_list.h"
#include "runmaster/workload/scriptinfo/tests/script_info_fixture.h"

namespace {

// Checks three steps of naming files: replacing variables in a copy list, splitting the list into
// paths under a datapath, and turning an IDL interface name into a table file name. The first two
// depend on the text and the script's id and name, while the third also looks in the working
// directory. Faulty variables produce a diagnostic and leave the text unexpanded.
class CopyList : public ScriptInfoTest {};

TEST_F(CopyList, VarSubTable) {
    // With this id, SCRIPT_FILE drops the folders (c.vus), SCRIPT_ID_BASE drops the extension
    // (a/b/c) and SCRIPT_FILE_BASE drops both (c).
    const CopyListScript script{"a/b/c.vus", "Order Entry"};
    struct Case {
        const char *text;
        const char *expected;
        const char *identity;  // the diagnostic, "" for none
    } cases[] = {
        {"$SCRIPT_FILE_BASE.dat", "c.dat", ""},
        {"{SCRIPT_ID}", "a/b/c.vus", ""},
        {"${SCRIPT_ID}.x", "a/b/c.vus.x", ""},
        {"$testscript", "a/b/c.vus", ""},
        {"${SCRIPT_ID_BASE}.log,$testscriptbase", "a/b/c.log,a/b/c", ""},
        {"$SCRIPT_FILE", "c.vus", ""},
        {"$SCRIPT_NAME/x", "Order Entry/x", ""},
        {"cost $5 and $-1", "cost $5 and $-1", ""},
        {"ends with $", "ends with $", ""},
        {"no variables", "no variables", ""},
        {"keep ${SCRIPT_ID", "keep ${SCRIPT_ID", "RMA-15-200"},
        {"a,{SCRIPT ID}", "a,{SCRIPT ID}", "RMA-15-200"},
        {"$UNKNOWN.txt,$SCRIPT_ID", "$UNKNOWN.txt,$SCRIPT_ID", "RMA-15-201"},
        {"{}", "{}", "RMA-15-201"},
    };
    // One faulty variable keeps the whole list as it was: in the $UNKNOWN row the valid $SCRIPT_ID
    // stays unexpanded too. A dollar sign before a digit, a minus sign or the end is plain text
    // and gives no diagnostic.
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(var_sub(c.text, script), c.expected) << c.text;
        const std::string output = testing::internal::GetCapturedStderr();
        if (*c.identity == '\0')
            EXPECT_EQ(output, "") << c.text;
        else
            EXPECT_EQ(count(output, c.identity), 1) << c.text << ": " << output;
    }
    // The text of error 200 is the rest of the list from the variable.
    testing::internal::CaptureStderr();
    var_sub("x,${SCRIPT_ID,y", script);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("${SCRIPT_ID,y"), std::string::npos);
    // A variable's value is not scanned again.
    EXPECT_EQ(var_sub("$SCRIPT_NAME", CopyListScript{"id", "$SCRIPT_ID"}), "$SCRIPT_ID");
}

TEST_F(CopyList, ExpansionJoinsEntriesToTheDatapath) {
    const CopyListScript script{"dir/s.vus", "S"};
    using Paths = std::vector<std::string>;
    // An empty list gives no paths, whereas the empty entry after a trailing comma below gives the
    // datapath with its separator. The blank after a comma stays part of the name.
    EXPECT_EQ(expand_file_list("", "/data", script), Paths{});
    EXPECT_EQ(expand_file_list("$SCRIPT_FILE_BASE.dat, b,", "/data", script),
              (Paths{"/data/s.dat", "/data/ b", "/data/"}));
    // A datapath already ending in a slash or backslash gets no second separator.
    EXPECT_EQ(expand_file_list("x", "/data/", script), Paths{"/data/x"});
    EXPECT_EQ(expand_file_list("x", "C:\\data\\", script), Paths{"C:\\data\\x"});
    testing::internal::CaptureStderr();
    // After the error the unexpanded text is still split at its comma, giving two paths.
    EXPECT_EQ(expand_file_list("${SCRIPT_ID,y", "/d", script), (Paths{"/d/${SCRIPT_ID", "/d/y"}));
    testing::internal::GetCapturedStderr();
}

TEST_F(CopyList, IdlFileNames) {
    // The expected paths are relative, so the idl folder must lie in the working directory.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    mkdir("idl", 0700);
    std::ofstream("idl/Bank-Account.csv") << "x";
    // The part between the colons becomes the file name, with either kind of slash turned into a
    // hyphen: Bank/Account gives idl/Bank-Account.csv. A missing file still yields its path.
    struct Case {
        const char *name;
        IdlNameStatus status;
        const char *path;
    } cases[] = {
        {"IDL:Bank/Account:1.0", IDL_FILE_EXISTS, "idl/Bank-Account.csv"},
        {"IDL::Bank\\Account::1.0", IDL_FILE_EXISTS, "idl/Bank-Account.csv"},
        {"IDL:Teller:1.0", IDL_FILE_MISSING, "idl/Teller.csv"},
        {"Account", IDL_NO_INTERFACE, ""},
        {"", IDL_NAME_EMPTY, ""},
        {":::", IDL_NAME_EMPTY, ""},
    };
    for (const Case &c : cases) {
        // The preset value shows that the path is cleared, not left alone, when no name can be
        // formed.
        std::string path = "unset";
        EXPECT_EQ(idl_file_name(c.name, &path), c.status) << c.name;
        EXPECT_EQ(path, c.path) << c.name;
    }
}

}  // namespace
