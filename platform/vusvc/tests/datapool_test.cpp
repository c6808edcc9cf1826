// Datapools over CSV files: rows in order, wrap and end, overrides, shuffled
// and random orders, refused names and files, and the run master's helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vusvc/vusvc.h"

namespace {

// Each test gets a fresh temporary folder, registered as the datapool folder, writes CSV files
// into it and reads them through handles. An open gives a handle, a fetch moves it to a row and a
// value call reads a column of that row, so results depend on the calls before them. The last test
// leaves the handles aside and runs the helpers that take a CSV by its path. Refusals are checked
// by their negative codes, at times with the stored error detail.
class VusvcDatapools : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/vusvc-dp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(TSSContext(TSS_CTX_DATAPOOL_DIR, dir.c_str()), 0);
        // The header and three records take six physical lines: ends are mixed, one line is blank,
        // and cid's note holds a quoted line feed.
        write("people",
              "name,city,note\r\nann,Oslo,\"says \"\"hi\"\", twice\"\nbob,Rome,plain\n\ncid,Bonn,\"two\nlines\"\n");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void write(const std::string &base, const std::string &text) {
        // Binary mode keeps CR and LF bytes as given. The temporary stream closes at the end of
        // the statement, so the file is complete before a test opens it.
        std::ofstream(dir + "/" + base + ".csv", std::ios::binary) << text;
    }
    // Collects the "name" of each fetched row, and the code as text when a fetch fails, so one
    // comparison covers rows and end. The file needs a "name" column, since a null value cannot
    // become a std::string.
    std::vector<std::string> names(int handle, int fetches) {
        std::vector<std::string> out;
        for (int i = 0; i < fetches; ++i) {
            int r = TSSDatapoolFetch(handle);
            out.push_back(r == 0 ? TSSDatapoolValue(handle, "name") : std::to_string(r));
        }
        return out;
    }
    std::string dir;
};

TEST_F(VusvcDatapools, RowsInFileOrderThenTheEnd) {
    int h = TSSDatapoolOpen("people", TSS_DP_SEQUENTIAL | TSS_DP_NOWRAP, 0, nullptr);
    ASSERT_GT(h, 0);
    EXPECT_EQ(TSSDatapoolValue(h, "name"), nullptr);  // no row yet
    ASSERT_EQ(TSSDatapoolFetch(h), 0);
    EXPECT_STREQ(TSSDatapoolValue(h, "note"), "says \"hi\", twice");
    // The fetch above already used ann, so two rows remain; the end is then reported again on a
    // further fetch.
    EXPECT_EQ(names(h, 4), (std::vector<std::string>{"bob", "cid", "-2", "-2"}));
    EXPECT_EQ(TSSDatapoolRewind(h), 0);
    ASSERT_EQ(TSSDatapoolFetch(h), 0);
    EXPECT_STREQ(TSSDatapoolValue(h, "city"), "Oslo");
    ASSERT_EQ(TSSDatapoolFetch(h), 0);
    ASSERT_EQ(TSSDatapoolFetch(h), 0);
    EXPECT_STREQ(TSSDatapoolValue(h, "note"), "two\nlines");
    EXPECT_EQ(TSSDatapoolValue(h, "zip"), nullptr);
    char text[TSS_ERROR_TEXT_SIZE];
    // The null for "zip" carries no reason by itself; the code is read from the detail before
    // another call can replace it.
    EXPECT_EQ(TSSErrorDetail(text, nullptr), -25);
    EXPECT_EQ(TSSDatapoolClose(h), 0);
    EXPECT_EQ(TSSDatapoolFetch(h), -23);
    EXPECT_EQ(TSSDatapoolClose(h), -23);
}

TEST_F(VusvcDatapools, WrapAndOverrides) {
    // One pair replaces a column of the file, the other adds a column the file lacks.
    tss_dp_pair pairs[] = {{"city", "Paris"}, {"extra", "x"}};
    int h = TSSDatapoolOpen("people", TSS_DP_WRAP, 2, pairs);
    ASSERT_GT(h, 0);
    // An override has a value before the first fetch, where a column of the file still gives null.
    EXPECT_STREQ(TSSDatapoolValue(h, "extra"), "x");
    EXPECT_EQ(names(h, 5), (std::vector<std::string>{"ann", "bob", "cid", "ann", "bob"}));
    // The current row is bob's, whose city in the file is Rome, so the override wins over the row.
    EXPECT_STREQ(TSSDatapoolValue(h, "city"), "Paris");
    TSSDatapoolClose(h);
}

TEST_F(VusvcDatapools, ShuffleIsAPermutationTheSameEachOpen) {
    write("many", [] {
        std::string t = "name\n";
        for (int i = 0; i < 30; ++i) t += "n" + std::to_string(i) + "\n";
        return t;
    }());
    int a = TSSDatapoolOpen("many", TSS_DP_SHUFFLE, 0, nullptr);
    int b = TSSDatapoolOpen("many", TSS_DP_SHUFFLE, 0, nullptr);
    std::vector<std::string> first = names(a, 30), second = names(b, 30);
    // Both handles are open at once and still agree, so neither open disturbs the order of the
    // other.
    EXPECT_EQ(first, second);
    // Thirty distinct names in thirty fetches mean that no record repeats and none is left out.
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), 30u);
    EXPECT_NE(first[0] + first[1] + first[2], "n0n1n2");
    EXPECT_EQ(TSSDatapoolFetch(a), -2);
    int r = TSSDatapoolOpen("many", TSS_DP_RANDOM, 0, nullptr);
    // Random order may repeat records and runs past the file's 30 rows. The bound of 15 only asks
    // for a fair spread among 200 draws.
    std::vector<std::string> random = names(r, 200);
    EXPECT_GT(std::set<std::string>(random.begin(), random.end()).size(), 15u);
    for (int h : {a, b, r}) TSSDatapoolClose(h);
}

TEST_F(VusvcDatapools, RefusedNamesFilesAndFlags) {
    // Three kinds of bad content: a record with one field under two columns, a quote that never
    // closes, and a file without a header.
    write("short", "a,b\n1,2\n3\n");
    write("quote", "a\n\"open\n");
    write("empty", "");
    // A malformed name (-20) is told apart from a good name without a file (-21). Bad content
    // shares -22, and flags that contradict each other give -26 even for a good file.
    struct Case {
        const char *name;
        int flags;
        int code;
    } cases[] = {
        {"../people", 0, -20},
        {"", 0, -20},
        {"missing", 0, -21},
        {"short", 0, -22},
        {"quote", 0, -22},
        {"empty", 0, -22},
        {"people", TSS_DP_WRAP | TSS_DP_NOWRAP, -26},
        {"people", TSS_DP_RANDOM | TSS_DP_SHUFFLE, -26},
    };
    for (const Case &c : cases) EXPECT_EQ(TSSDatapoolOpen(c.name, c.flags, 0, nullptr), c.code) << c.name;
    tss_dp_pair nameless[] = {{nullptr, "x"}};
    EXPECT_EQ(TSSDatapoolOpen("people", 0, 1, nameless), -27);
}

// Records end at LF, CR LF or a lone CR alike; a CR inside quotes is text.
TEST_F(VusvcDatapools, LineEndsOfEveryKind) {
    // The texts hold the same three records. The first and third add a blank line after bob, the
    // first also lacks a final line end, and in the third "\r\r\n" reads as a lone CR followed by
    // CR LF.
    struct Case {
        const char *what;
        std::string text;
    } cases[] = {
        {"CR only", "name,city\rann,Oslo\rbob,\"Ro\rme\"\r\rcid,Bonn"},
        {"CR only, CR at the end", "name,city\rann,Oslo\rbob,\"Ro\rme\"\rcid,Bonn\r"},
        {"mixed", "name,city\r\nann,Oslo\nbob,\"Ro\rme\"\r\r\ncid,Bonn\n"},
    };
    for (const Case &c : cases) {
        write("ends", c.text);
        int h = TSSDatapoolOpen("ends", TSS_DP_SEQUENTIAL | TSS_DP_NOWRAP, 0, nullptr);
        ASSERT_GT(h, 0) << c.what;
        // The -2 in fourth place shows that neither a blank line nor the final line end became a
        // record.
        EXPECT_EQ(names(h, 4), (std::vector<std::string>{"ann", "bob", "cid", "-2"})) << c.what;
        ASSERT_EQ(TSSDatapoolRewind(h), 0);
        ASSERT_EQ(TSSDatapoolFetch(h), 0);
        ASSERT_EQ(TSSDatapoolFetch(h), 0);
        EXPECT_STREQ(TSSDatapoolValue(h, "city"), "Ro\rme") << c.what;
        ASSERT_EQ(TSSDatapoolFetch(h), 0);
        EXPECT_STREQ(TSSDatapoolValue(h, "city"), "Bonn") << c.what;
        TSSDatapoolClose(h);
    }
}

// A field value is handed out as a C text, which a NUL byte would cut
// short: a file holding one is refused with its place, wherever it stands.
TEST_F(VusvcDatapools, NulBytesAreRefusedWithTheirPlace) {
    // The lengths are given because a plain literal would stop at its NUL. Lines count from 1 and
    // offsets from 0: "name,city\n" is 10 bytes and "ann,Os" 6, which puts the first NUL at 16.
    struct Case {
        std::string text;
        const char *place;
    } cases[] = {
        {std::string("name,city\nann,Os\0lo\n", 20), "on line 2 (byte offset 16)"},
        {std::string("name,city\rann,\"Os\0lo\"\r", 22), "on line 2 (byte offset 17)"},
        {std::string("na\0me\n", 6), "on line 1 (byte offset 2)"},
        {std::string("name\n\0\n", 7), "on line 2 (byte offset 5)"},
    };
    for (const Case &c : cases) {
        write("nul", c.text);
        EXPECT_EQ(TSSDatapoolOpen("nul", 0, 0, nullptr), -22) << c.place;
        char text[TSS_ERROR_TEXT_SIZE];
        EXPECT_EQ(TSSErrorDetail(text, nullptr), -22);
        EXPECT_EQ(std::string(text), "datapool file " + dir + "/nul.csv: a NUL byte " + c.place) << c.place;
        const std::string csv = dir + "/nul.csv", offsets = dir + "/nul.off";
        EXPECT_EQ(create_offset_file(csv.c_str(), offsets.c_str()), -1) << c.place;
    }
}

TEST_F(VusvcDatapools, RunMasterHelpers) {
    std::string csv = dir + "/people.csv", offsets = dir + "/people.off";
    int lines = create_offset_file(csv.c_str(), offsets.c_str());
    tss_column_info *info = nullptr;
    int columns = get_column_info(csv.c_str(), &info);
    ASSERT_EQ(columns, 3);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->names[2], "note");
    free_column_info(info);
    // The division works with one offset for the header and one per field: 1 + 3 * 3 = 10 lines,
    // and (10 - 1) / 3 = 3 records.
    EXPECT_EQ((lines - 1) / columns, 3);  // the record count
    std::ifstream in(offsets);
    std::vector<long> at;
    for (std::string line; std::getline(in, line);) {
        // With a fixed width of ten characters and a line feed, entry k starts at byte 11 * k.
        EXPECT_EQ(line.size(), 10u);
        at.push_back(std::stol(line));
    }
    ASSERT_EQ(static_cast<int>(at.size()), lines);
    EXPECT_EQ(at[0], 0);
    EXPECT_EQ(at[1], 16);  // "ann" after "name,city,note\r\n"
    EXPECT_EQ(create_offset_file((dir + "/none.csv").c_str(), offsets.c_str()), -1);
    EXPECT_EQ(get_column_info((dir + "/none.csv").c_str(), &info), -1);

    std::string pro = dir + "/people.pro";
    tss_rand_stream *stream = alloc_rand(97);
    ASSERT_EQ(create_pro_file(pro.c_str(), 20, stream, get_dp_seed("people", 1)), 0);
    std::ifstream order(pro);
    std::set<int> records;
    for (int n; order >> n;) records.insert(n);
    // Twenty distinct numbers with 1 the smallest and 20 the largest leave no gap, so the order
    // names records from 1, not 0.
    EXPECT_EQ(records.size(), 20u);
    EXPECT_EQ(*records.begin(), 1);
    EXPECT_EQ(*records.rbegin(), 20);
    free_rand(stream);
    EXPECT_EQ(get_dp_seed("people", 1), get_dp_seed("people", 1));
    EXPECT_NE(get_dp_seed("people", 1), get_dp_seed("people", 2));
    EXPECT_GT(get_dp_seed("", 0), 0);
}

}  // namespace
