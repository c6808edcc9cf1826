// The external_C library file name: ".dll" only when the last part of the
// path has no extension, backslashes read as slashes.
#include <gtest/gtest.h>

#include "common/library_file_name.h"

namespace {

TEST(LibraryFileName, DllIsAppendedOnlyWithoutAnExtension) {
    struct Case {
        const char *path;
        const char *file;
    } cases[] = {
        {"lib", "lib.dll"},
        {"x.so", "x.so"},
        {"libx.dll", "libx.dll"},
        {"dir.d/x", "dir.d/x.dll"},  // the only dot is in a folder
        {"dir/x.so.1", "dir/x.so.1"},
        {"c:\\lib.d\\libx", "c:/lib.d/libx.dll"},
        {"c:\\lib\\libx.so", "c:/lib/libx.so"},
        {"/r/shlib/SAP/ZeRevIzoruv", "/r/shlib/SAP/ZeRevIzoruv.dll"},
        {"", ".dll"},
    };
    for (const Case &c : cases) EXPECT_EQ(library_file_name(c.path), c.file) << c.path;
}

}  // namespace
