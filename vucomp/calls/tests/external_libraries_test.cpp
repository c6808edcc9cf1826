// resolve_external against a small library built for the tests: routines by
// symbol, data through addr_<name>(), the "-e" search order, the ".dll"
// suffix of a name without extension, the ZeRevIzoruv library of the install
// root, and fatal errors 131, 132 and 133.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/install_root.h"
#include "vucomp/calls/external_libraries.h"

namespace {

class ExternalLibraries : public testing::Test {
protected:
    void SetUp() override { reset_external_libraries(); }
    void TearDown() override { reset_external_libraries(); }
};

TEST_F(ExternalLibraries, ExternListIsSplitAndInterned) {
    parse_extern_libs("a.so, b.so\tc,,a.so ");
    ASSERT_EQ(library_count(), 3);
    EXPECT_STREQ(library_name(0), "a.so");
    EXPECT_STREQ(library_name(1), "b.so");
    EXPECT_STREQ(library_name(2), "c");
    EXPECT_EQ(register_library("b.so"), 1);
    EXPECT_EQ(library_name(3), nullptr);
}

TEST_F(ExternalLibraries, RoutinesAndDataInCommandLineOrder) {
    parse_extern_libs(EXTERN_TEST_LIB "," EXTERN_TEST_DLL_STEM);
    EXPECT_EQ(resolve_external("ext_routine", 0), 0);
    EXPECT_EQ(resolve_external("ext_value", RESOLVE_DATA), 0);
    EXPECT_EQ(resolve_external("only_in_second", 0), 1) << "opened as " EXTERN_TEST_DLL_STEM ".dll";
    EXPECT_EQ(library_count(), 2);
}

TEST_F(ExternalLibraries, NamesNoLibraryHasAreUserError133) {
    parse_extern_libs(EXTERN_TEST_LIB);
    EXPECT_EXIT(resolve_external("no_such_routine", 0), testing::ExitedWithCode(255),
                "fatal 3/6/133: .*no_such_routine");
    // A datum needs its accessor, and the accessor must give an address.
    EXPECT_EXIT(resolve_external("ext_routine", RESOLVE_DATA), testing::ExitedWithCode(255), "fatal 3/6/133");
    EXPECT_EXIT(resolve_external("missing_value", RESOLVE_DATA), testing::ExitedWithCode(255), "fatal 3/6/133");
}

TEST_F(ExternalLibraries, NoExternLibraryIsUserError132) {
    EXPECT_EXIT(resolve_external("ext_routine", 0), testing::ExitedWithCode(255), "fatal 3/6/132");
}

TEST_F(ExternalLibraries, UnopenableLibraryIsUserError131) {
    parse_extern_libs("/nonexistent/libnothing.so," EXTERN_TEST_LIB);
    EXPECT_EXIT(resolve_external("ext_routine", 0), testing::ExitedWithCode(255),
                "fatal 3/6/131: .*cannot open external library /nonexistent/libnothing.so");
}

TEST_F(ExternalLibraries, VuErpNamesAreSearchedInTheInstallRootFirst) {
    char folder[] = "/tmp/vucomp_erp_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::filesystem::path sap = std::filesystem::path(folder) / "shlib" / "SAP";
    std::filesystem::create_directories(sap);
    std::filesystem::copy_file(EXTERN_TEST_LIB, sap / "ZeRevIzoruv.dll");
    const char *saved = getenv("VELM_ZRHOME");
    std::string saved_root = saved ? saved : "";
    setenv("VELM_ZRHOME", folder, 1);
    reset_install_root_cache_for_tests();

    EXPECT_EQ(erp_player_path(), std::string(folder) + "/shlib/SAP/ZeRevIzoruv");
    // Found there without any "-e" library; registered after the "-e" ones.
    EXPECT_EQ(resolve_external("VuErpLogon", RESOLVE_ERP_FIRST), 0);
    reset_external_libraries();
    parse_extern_libs(EXTERN_TEST_DLL_STEM);
    EXPECT_EQ(resolve_external("VuErpLogon", RESOLVE_ERP_FIRST), 1);
    EXPECT_STREQ(library_name(1), erp_player_path().c_str());
    EXPECT_EQ(resolve_external("only_in_second", RESOLVE_ERP_FIRST), 0);

    std::filesystem::remove_all(folder);
    reset_external_libraries();
    // Without the library in the root the name falls to the "-e" list.
    EXPECT_EXIT(resolve_external("VuErpLogon", RESOLVE_ERP_FIRST), testing::ExitedWithCode(255), "fatal 3/6/132");
    if (saved) {
        setenv("VELM_ZRHOME", saved_root.c_str(), 1);
    } else {
        unsetenv("VELM_ZRHOME");
    }
    reset_install_root_cache_for_tests();
}

}  // namespace
