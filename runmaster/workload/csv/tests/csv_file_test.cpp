// The CSV reader's states and numbering, the writer's quoting, and
// multibyte text through both.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "runmaster/workload/csv/config_pairs.h"
#include "runmaster/workload/csv/csv_file.h"

namespace {

// Puts exact bytes in a temporary file and checks what the CSV reader makes of them, as (record,
// column, text) triples plus the state the reader stops in. The writer is checked the other way
// round: returned byte counts, position and raw file bytes first, then its output is read back.
// The file-based tests share one path per fixture object, and every read_all call overwrites that
// file. The last test needs no file and checks name/value pairs taken from a memory block.
struct Read {
    int record, column;
    std::string text;
    bool operator==(const Read &o) const { return record == o.record && column == o.column && text == o.text; }
};

// Must stay in the same namespace as Read: GoogleTest finds it by argument lookup and then prints
// readable triples when two vectors differ.
std::ostream &operator<<(std::ostream &os, const Read &r) {
    return os << "(" << r.record << "," << r.column << ",\"" << r.text << "\")";
}

class CsvFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkstemp replaces the X's in place, so the pattern has to be a writable array rather than
        // a pointer to a literal.
        char pattern[] = "/tmp/csvtest-XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        // The descriptor only served to create the file; everything later opens it by path.
        close(fd);
        path_ = pattern;
    }
    void TearDown() override {
        std::remove(path_.c_str());
        // The locale is process-wide and the multibyte test changes it, so it is put back to the
        // startup value for the tests that follow.
        std::setlocale(LC_CTYPE, "C");
    }
    // Replaces the previous contents. The stream closes on return, so the bytes are on file before
    // a reader opens it.
    void write_file(const std::string &bytes) {
        std::ofstream out(path_, std::ios::binary);
        out << bytes;
    }
    std::string file_bytes() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every field until the reader stops; the state it stopped in.
    std::vector<Read> read_all(const std::string &bytes, std::uint32_t mode = CSV_READ, int *state = nullptr,
                               const CsvSpecials *specials = nullptr) {
        write_file(bytes);
        std::vector<Read> fields;
        CsvHandle *h = csvfopen(path_.c_str(), mode, 0, specials);
        EXPECT_NE(h, nullptr);
        // EXPECT_NE does not stop the function and ASSERT_NE cannot be used where a value is
        // returned, so the null handle is caught here.
        if (h == nullptr) return fields;
        CsvField f;
        while (csv_read_field(h, &f) == 0) fields.push_back({f.record, f.column, std::string(f.text, f.length)});
        if (state != nullptr) *state = csv_state(h);
        EXPECT_EQ(csv_read_field(h, &f), -1);  // stays stopped
        csvfclose(h);
        return fields;
    }
    std::string path_;
};

// An empty line is a record with one empty field, here {2, 0, ""}, while the final line end starts
// no further record. The third text mixes both line ends within one file.
TEST_F(CsvFile, RecordAndColumnNumbersWithCrLfAndLfLineEnds) {
    const std::vector<Read> expected = {{0, 0, "a"}, {0, 1, "b"}, {1, 0, "c"}, {1, 1, ""},
                                        {1, 2, "d"}, {2, 0, ""},  {3, 0, "e"}};
    for (const char *text : {"a,b\r\nc,,d\r\n\r\ne\r\n", "a,b\nc,,d\n\ne\n", "a,b\r\nc,,d\n\ne\r\n"}) {
        int state = -1;
        EXPECT_EQ(read_all(text, CSV_READ, &state), expected) << text;
        EXPECT_EQ(state, CSV_END_OF_FILE);
    }
}

TEST_F(CsvFile, QuotedFieldsKeepSeparatorsAndSingleQuotes) {
    // In the first field each doubled quote gives one quote, and of the three at its end the last
    // one closes the field. The second field, just two quotes, is empty.
    EXPECT_EQ(read_all("\"x,\"\"y\"\"\",\"\"\r\n"), (std::vector<Read>{{0, 0, "x,\"y\""}, {0, 1, ""}}));
}

TEST_F(CsvFile, BadInputStopsWithTheErrorState) {
    struct Case {
        const char *text;
        std::uint32_t mode;
        // Fields returned before the stop. The field in which the fault lies is not among them:
        // "a,b" with a bare LF in multiline mode gives 1, since b's own line end is bad.
        std::size_t fields_before;
        int state;
    } cases[] = {
        {"ab\"c,d\r\n", CSV_READ, 0, CSV_ERROR},            // quote inside an unquoted field
        {"ok,\"a\nb\"\r\n", CSV_READ, 1, CSV_ERROR},        // line feed inside quotes
        {"\"a\rb\"\r\n", CSV_READ, 0, CSV_ERROR},           // carriage return inside quotes
        {"\"a\"b\r\n", CSV_READ, 0, CSV_ERROR},             // text after the closing quote
        {"a\rb\n", CSV_READ, 0, CSV_ERROR},                 // CR not followed by LF
        {"a,b\n", CSV_READ | CSV_MULTILINE, 1, CSV_ERROR},  // bare LF in multiline mode
        {"a,\"open\r\n", CSV_READ, 1, CSV_ERROR},
        {"a,\"never closed", CSV_READ, 1, CSV_QUOTED},  // input ends inside quotes
    };
    // csv_read_field returns -1 at a normal end and on bad input alike, so only the state tells
    // them apart. An open quote followed by CR LF is CSV_ERROR because the CR is met first;
    // CSV_QUOTED needs the input to run out inside the quotes.
    for (const Case &c : cases) {
        int state = -1;
        EXPECT_EQ(read_all(c.text, c.mode, &state).size(), c.fields_before) << c.text;
        EXPECT_EQ(state, c.state) << c.text;
    }
}

TEST_F(CsvFile, MultilineModeKeepsLineFeedsInsideQuotes) {
    // The line feed is data here and does not advance the record number: c is still record 0,
    // column 1.
    EXPECT_EQ(read_all("\"a\nb\",c\r\n", CSV_READ | CSV_MULTILINE), (std::vector<Read>{{0, 0, "a\nb"}, {0, 1, "c"}}));
}

TEST_F(CsvFile, LastRecordWithoutLineEndIsStillReturned) {
    int state = -1;
    EXPECT_EQ(read_all("a,b\r\nc,\"d\"", CSV_READ, &state),
              (std::vector<Read>{{0, 0, "a"}, {0, 1, "b"}, {1, 0, "c"}, {1, 1, "d"}}));
    EXPECT_EQ(state, CSV_END_OF_FILE);
    // A separator at the very end promises one more field, so "a," gives an empty second one.
    // Input of no bytes gives no field, unlike an empty line.
    EXPECT_EQ(read_all("a,"), (std::vector<Read>{{0, 0, "a"}, {0, 1, ""}}));
    EXPECT_TRUE(read_all("").empty());
}

TEST_F(CsvFile, OtherSpecialCharactersAndLongFields) {
    // The separator comes first, then the quote. Doubling works for the replaced quote too, so ''c
    // inside quotes reads as 'c.
    CsvSpecials semicolon{";", "'"};
    EXPECT_EQ(read_all("a;'b;''c'\r\n", CSV_READ, nullptr, &semicolon),
              (std::vector<Read>{{0, 0, "a"}, {0, 1, "b;'c"}}));
    // Fields longer than the read buffer and the field buffer's first size.
    std::string big(5000, 'x');
    EXPECT_EQ(read_all(big + "," + big + "\r\n"), (std::vector<Read>{{0, 0, big}, {0, 1, big}}));
}

TEST_F(CsvFile, MultibyteTextIsKeptWholeInEitherLocale) {
    // "é" is 2 bytes of UTF-8, "€" 3; a 2-byte character also straddles the
    // end of the 1024-byte read buffer.
    std::string text = std::string(1023, 'p') + "\xc3\xa9,\xe2\x82\xac\"q\"\r\n";
    const char *bad_quote = "a\xe2\x82\xac\"b\r\n";
    for (const char *locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        // A null result means the system lacks this locale; that pass is skipped rather than
        // failed.
        if (std::setlocale(LC_CTYPE, locale) == nullptr) continue;
        std::vector<Read> fields = read_all(text);
        ASSERT_EQ(fields.size(), 1u);  // the quote after "€" makes the rest bad
        EXPECT_EQ(fields[0].text, std::string(1023, 'p') + "\xc3\xa9");
        EXPECT_EQ(read_all("\xc3\xa9,\"\xe2\x82\xac,\"\r\n"),
                  (std::vector<Read>{{0, 0, "\xc3\xa9"}, {0, 1, "\xe2\x82\xac,"}}));
        int state = -1;
        EXPECT_TRUE(read_all(bad_quote, CSV_READ, &state).empty());
        EXPECT_EQ(state, CSV_ERROR);
    }
}

// Each result counts the bytes written, including quotes and the separator or line end: say "hi"
// becomes 12 bytes with its quotes, plus CR LF, 14. The flag true ends the record.
TEST_F(CsvFile, WriterQuotesWhereNeededAndRefusesLineEnds) {
    CsvHandle *h = csvfopen(path_.c_str(), CSV_WRITE, 0, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(csv_write_field(h, "plain", false), 6);
    EXPECT_EQ(csv_write_field(h, "a,b", false), 6);
    EXPECT_EQ(csv_write_field(h, "say \"hi\"", true), 14);
    // A refused field writes nothing and ends no record, so the position below is 6 + 6 + 14 + 5 =
    // 31 and the euro sign starts record 1.
    EXPECT_EQ(csv_write_field(h, "cr\rhere", true), -1);
    EXPECT_EQ(csv_write_field(h, "lf\nhere", true), -1);
    EXPECT_EQ(csv_write_field(h, "\xe2\x82\xac", true), 5);
    EXPECT_EQ(csv_position(h), 31);
    EXPECT_EQ(csvfclose(h), 0);
    EXPECT_EQ(file_bytes(), "plain,\"a,b\",\"say \"\"hi\"\"\"\r\n\xe2\x82\xac\r\n");
    // The argument is read in full before read_all truncates the same file, so the round trip sees
    // the writer's bytes.
    EXPECT_EQ(read_all(file_bytes()),
              (std::vector<Read>{{0, 0, "plain"}, {0, 1, "a,b"}, {0, 2, "say \"hi\""}, {1, 0, "\xe2\x82\xac"}}));

    h = csvfopen(path_.c_str(), CSV_WRITE | CSV_MULTILINE, 0, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(csv_write_field(h, "two\nlines", true), 13);  // quoted
    csvfclose(h);
    EXPECT_EQ(read_all(file_bytes(), CSV_READ | CSV_MULTILINE), (std::vector<Read>{{0, 0, "two\nlines"}}));
}

TEST_F(CsvFile, OpenChecksModeAndStartsAtTheOffset) {
    write_file("skip,this\r\nx,y\r\n");
    // Exactly one of reading and writing must be asked for; both together, or multiline alone,
    // give a null handle.
    EXPECT_EQ(csvfopen(path_.c_str(), CSV_READ | CSV_WRITE, 0, nullptr), nullptr);
    EXPECT_EQ(csvfopen(path_.c_str(), CSV_MULTILINE, 0, nullptr), nullptr);
    EXPECT_EQ(csvfopen("/nonexistent/file.csv", CSV_READ, 0, nullptr), nullptr);
    // "skip,this" and its CR LF take 11 bytes, so reading starts at x. Records are numbered from
    // the offset, not from the start of the file.
    CsvHandle *h = csvfopen(path_.c_str(), CSV_READ, 11, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(csv_position(h), 11);
    CsvField f;
    ASSERT_EQ(csv_read_field(h, &f), 0);
    EXPECT_EQ(std::string(f.text), "x");
    EXPECT_EQ(f.record, 0);
    EXPECT_EQ(csv_position(h), 13);  // after the separator
    csvfclose(h);
}

TEST(ConfigFromPairs, TakesPairsWithinTheLength) {
    // The literal is split because \0512 would be read as the octal escape \051 followed by 2. The
    // array's own terminator ends the last value, giving 17 bytes in all.
    const char block[] =
        "os\0Linux\0mem\0"
        "512";
    auto c = config_from_pairs(block, sizeof block, 2);
    ASSERT_TRUE(c.has_value());
    ASSERT_EQ(c->pairs.size(), 2u);
    EXPECT_EQ(c->pairs[1].name, "mem");
    EXPECT_EQ(c->pairs[1].value, "512");
    // A third pair would lie past the length, and one byte less cuts off the terminator of "512";
    // both are refused. No pairs in no bytes is a valid, empty configuration.
    EXPECT_FALSE(config_from_pairs(block, sizeof block, 3).has_value());
    EXPECT_FALSE(config_from_pairs(block, sizeof block - 1, 2).has_value());
    EXPECT_TRUE(config_from_pairs(block, 0, 0).has_value());
}

}  // namespace
