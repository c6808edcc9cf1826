// Dynamic loading for external_C names: the ERP path rewrite, the name
// list, and the lookup of routines and data.
#include "vuplayer/engine/external/external_library.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/install_root.h"
#include "vuplayer/engine/loader/load_error.h"
#include "vuplayer/engine/loader/loaded_script.h"

namespace {

// Exercises the external library support in four independent tests: recognising and rebuilding the
// ERP library path, giving library names stable numbers, finding symbols in a real shared library,
// and reporting one that cannot be opened. The lookup test starts with a null handle and lets the
// first lookup open the library, then reuses that handle for the later lookups.
TEST(ExternalLibraryTest, ErpLibraryIsFoundUnderThisInstallRoot) {
    setenv("VELM_ZRHOME", "/opt/here", 1);
    // The root is cached, so it is reset after the variable changes and again at the end, to keep
    // this root out of later tests.
    reset_install_root_cache_for_tests();
    EXPECT_TRUE(is_erp_player_path("d:/other/root/shlib/SAP/ZeRevIzoruv"));
    EXPECT_FALSE(is_erp_player_path("/shlib/SAP/ZeRevIzoruv.so"));
    EXPECT_FALSE(is_erp_player_path("ZeRevIzoruv"));
    EXPECT_EQ(erp_player_path(), "/opt/here/shlib/SAP/ZeRevIzoruv");
    reset_install_root_cache_for_tests();
}

TEST(ExternalLibraryTest, NamesAreInternedOnce) {
    int first = register_library("lib_one_for_test");
    int second = register_library("lib_two_for_test");
    EXPECT_NE(first, second);
    EXPECT_EQ(register_library("lib_one_for_test"), first);
}

TEST(ExternalLibraryTest, LookupOfRoutinesAndData) {
    VuLibrary library{EXTERNAL_TEST_LIB, nullptr};
    std::string error;
    void *routine = lookup_external_symbol("ext_add", library, false, &error);
    ASSERT_NE(routine, nullptr) << error;
    EXPECT_NE(library.handle, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)(int, int)>(routine)(2, 3), 5);
    auto *datum = static_cast<int *>(lookup_external_symbol("ext_value", library, true, &error));
    ASSERT_NE(datum, nullptr) << error;
    EXPECT_EQ(*datum, 7);
    // A missing symbol is an ordinary result, null plus a message, whereas a library that cannot
    // be opened throws.
    EXPECT_EQ(lookup_external_symbol("ext_missing", library, false, &error), nullptr);
    EXPECT_FALSE(error.empty());
    // A datum without an accessor is not found, even when the name exists.
    EXPECT_EQ(lookup_external_symbol("ext_add", library, true, &error), nullptr);
    // Closing comes last because routine and datum point into the loaded library.
    close_library(library.handle);
}

TEST(ExternalLibraryTest, LibraryThatCannotBeOpenedIsUserError131) {
    VuLibrary library{"/nonexistent/libnothing", nullptr};
    std::string error;
    try {
        lookup_external_symbol("x", library, false, &error);
        FAIL() << "no error";
    } catch (const LoadError &e) {
        EXPECT_EQ(e.kind, LoadErrorKind::user);
        EXPECT_EQ(e.number, 131);
        // The size is asserted first because the next line indexes the second argument.
        ASSERT_EQ(e.arguments.size(), 2u);
        EXPECT_EQ(std::get<std::string>(e.arguments[1]), "/nonexistent/libnothing");
    }
}

}  // namespace
