// Reading the test script and tool options files, writing "tso.csv".
#include "runmaster/workload/csv/option_files.h"

#include <climits>
#include <cstdlib>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/csv/csv_file.h"
#include "runmaster/workload/registry/install_registry.h"

namespace {

// Handles option sets held as CSV fields: a head that names the target, a count N, then N name and
// value pairs. Script option sets are kept in memory, attached to their source or type unless they
// belong to one script, and later written to "tso.csv". Tool option sets are checked, and their
// byte offset in the input is recorded instead of the pairs. Both readers pull fields in sequence
// through OptionReader, which closes the handle before it reports a fatal error. The two sizes
// here hold the totals of the last pass.
long tool_file_size = 0;
long tso_file_size = 0;

// Reads the options files' fields, naming each in its fatal errors.
class OptionReader {
public:
    OptionReader(CsvHandle *h, const std::string &path, int expected) : h_(h), path_(path), expected_(expected) {}

    // A field that must be read: fatal error 152 when the file ended, else
    // 147.
    std::string field(int set, const char *name) {
        CsvField f;
        if (csv_read_field(h_, &f) != 0) {
            // Taken before the close, which frees the handle.
            int state = csv_state(h_);
            csvfclose(h_);
            // End of file is reported when the input stops at the start of a record, so set - 1 is
            // the number of sets read before it. Input that stops inside a quoted field keeps the
            // quoted state and gets error 147.
            if (state == CSV_END_OF_FILE) master_fatal_user(152, path_.c_str(), set - 1, expected_, name);
            master_fatal_user(147, path_.c_str(), set, name, state);
        }
        last_column_ = f.column;
        // Copied because the reader reuses its field buffer on the next read.
        return std::string(f.text, f.length);
    }

    // The first field of a set; an empty field at column 0 (an empty line)
    // is passed over once.
    std::string first_field(int set, const char *name, const char *retry_name) {
        std::string text = field(set, name);
        // The column check tells an empty line from an empty field further along a record. A
        // second empty field is returned as it is, so two empty lines in a row are not skipped.
        if (text.empty() && last_column_ == 0) text = field(set, retry_name);
        return text;
    }

    // An option name or value: fatal error 177 when the file ended, else 178.
    std::string option(int set, int pair, const char *which) {
        CsvField f;
        if (csv_read_field(h_, &f) != 0) {
            int state = csv_state(h_);
            csvfclose(h_);
            master_fatal_user(state == CSV_END_OF_FILE ? 177 : 178, path_.c_str(), set, pair, which);
        }
        return std::string(f.text, f.length);
    }

private:
    CsvHandle *h_;
    // A reference, so the caller's path must outlive the reader.
    const std::string &path_;
    int expected_;
    int last_column_ = 0;
};

// The option count N of a set: a number of 1 or more, else the error.
int option_count(CsvHandle *h, const std::string &text, const std::string &path, int set, int error) {
    char *end = nullptr;
    // When no digits are found, end stays at the start of the text, which tells "abc" from a real
    // 0; both are refused.
    long n = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || n < 1 || n > INT_MAX) {
        csvfclose(h);
        master_fatal_user(error, path.c_str(), set, text.c_str());
    }
    return static_cast<int>(n);
}

}  // namespace

// The record type selects the head: 'a' is followed by a source uid, a script id and N, while 's'
// and 't' are followed by a uid and N. For example, the records "s,U,2", "A,1" and "B,2" form one
// set of two pairs for source U.
void read_test_script_options(const std::string &path, int count) {
    CsvHandle *h = csvfopen(path.c_str(), CSV_READ, 0, nullptr);
    if (h == nullptr) master_fatal_system(1, 205, path.c_str());
    master_debug("opened input test script options file with csvfopen(): %s\n", path.c_str());
    OptionReader in(h, path, count);
    for (int set = 1; set <= count; ++set) {
        std::string type = in.first_field(set, "record type", "retry record type");
        if (type.size() > 1) {
            csvfclose(h);
            master_fatal_user(175, path.c_str(), set, type.c_str());
        }
        // An empty type becomes NUL, which matches no case and ends in error 149.
        const char letter = type.empty() ? '\0' : type[0];
        std::string uid, script_id, n_text;
        // Stays null for 'a', which needs no more than proof that the source exists. The cases 's'
        // and 't' leave the switch with a source found, so the later dereference relies on them.
        ScriptSource *source = nullptr;
        switch (letter) {
        case 'a':
            uid = in.field(set, "testscript asset source uid");
            if (find_source(uid) == nullptr) {
                csvfclose(h);
                master_fatal_user(179, path.c_str(), set, uid.c_str());
            }
            script_id = in.field(set, "testscript asset script id");
            n_text = in.field(set, "testscript asset n_options");
            break;
        case 's':
            uid = in.field(set, "testscript source uid");
            source = find_source(uid);
            if (source == nullptr) {
                csvfclose(h);
                master_fatal_user(176, path.c_str(), set, uid.c_str());
            }
            n_text = in.field(set, "testscript source n_options");
            break;
        case 't':
            uid = in.field(set, "testscript type uid");
            // Any source of the type will do here, since it supplies the type name while the set
            // is attached by the type uid.
            source = first_source_of_type(uid);
            if (source == nullptr) {
                csvfclose(h);
                master_fatal_user(150, path.c_str(), set, uid.c_str());
            }
            n_text = in.field(set, "testscript type n_options");
            break;
        default: csvfclose(h); master_fatal_user(149, path.c_str(), set, letter);
        }
        const int n = option_count(h, n_text, path, set, 151);
        if (letter == 'a')
            master_debug("Setting %d TS Options for Test Script Asset Source '%s' Script '%s'\n", n, uid.c_str(),
                         script_id.c_str());
        else if (letter == 's')
            master_debug("Setting %d TS Options for Test Script Source '%s'\n", n, uid.c_str());
        else
            master_debug("Setting %d TS Options for Test Script Type '%s'\n", n, uid.c_str());
        std::vector<OptionPair> pairs;
        for (int pair = 1; pair <= n; ++pair) {
            OptionPair p;
            p.name = in.option(set, pair, "name");
            p.value = in.option(set, pair, "value");
            master_debug("%s=%s\n", p.name.c_str(), p.value.c_str());
            pairs.push_back(std::move(p));
        }
        // The set is added once all its pairs have been read, so a fatal read error leaves no
        // partly filled entry.
        const int tso = add_option_set(n);
        TestScriptOptions &options = *tso_entry(tso);
        options.pairs = std::move(pairs);
        // A set for one script is not attached here; it carries the source uid and script id that
        // identify it.
        if (letter == 'a') {
            options.source_uid = uid;
            options.script_id = script_id;
        } else {
            options.ts_type_name = source->ts_type_name;
            if (letter == 's')
                attach_source_option_set(*source, tso);
            else
                attach_type_option_set(uid, tso);
        }
    }
    csvfclose(h);
}

// Passes through the whole file to check it and to register where the options of each set begin.
// The pairs themselves are not stored.
long read_tool_options(const std::string &path, int count) {
    CsvHandle *h = csvfopen(path.c_str(), CSV_READ, 0, nullptr);
    if (h == nullptr) master_fatal_system(1, 326, path.c_str());
    master_debug("opened input test tool options file with csvfopen(): %s\n", path.c_str());
    OptionReader in(h, path, count);
    for (int set = 1; set <= count; ++set) {
        std::string uid = in.first_field(set, "tool source uid", "retry tool source uid");
        std::string script_id = in.field(set, "tool script id");
        std::string n_text = in.field(set, "tool n_options");
        // Must be taken right after the count is read and before the first option. The position
        // counts bytes consumed, including the line end: a first record "u,s,2" with CR LF gives
        // offset 7, the start of the first option name.
        const long offset = csv_position(h);
        const int n = option_count(h, n_text, path, set, 185);
        if (find_source(uid) == nullptr) {
            csvfclose(h);
            master_fatal_user(186, path.c_str(), set, uid.c_str());
        }
        master_debug("Setting %d Test Tool Options for Source '%s' Script '%s'\n", n, uid.c_str(), script_id.c_str());
        add_tool_option_set(n, offset, uid, script_id);
        // The values are dropped, but reading them moves the position to the next set and proves
        // that the pairs are present.
        for (int pair = 1; pair <= n; ++pair) {
            in.field(set, "tool option name");
            in.field(set, "tool option value");
        }
    }
    // This is the position after the last expected set; anything behind it in the file is not
    // counted.
    tool_file_size = csv_position(h);
    csvfclose(h);
    return tool_file_size;
}

long tool_options_file_size() { return tool_file_size; }

// Writes one record per pair and stores in each set the offset where its records start. No file is
// created when there are no sets.
long write_tso_csv(const std::string &results_dir) {
    if (tso_count() == 0) return 0;
    const std::string path = results_dir + "/tso.csv";
    CsvHandle *h = csvfopen(path.c_str(), CSV_WRITE, 0, nullptr);
    if (h == nullptr) master_fatal_system(1, 320, path.c_str());
    master_debug("opened tso file via csvfopen(): %s\n", path.c_str());
    auto put = [h](const std::string &text, bool last) {
        // Besides failed writes, this catches texts with a carriage return or a line feed, which
        // the writer refuses because the file is not opened in multiline mode.
        if (csv_write_field(h, text.c_str(), last) < 0) {
            csvfclose(h);
            master_fatal_internal(1, 327, text.c_str());
        }
    };
    for (int i = 0; i < tso_count(); ++i) {
        TestScriptOptions &set = *tso_entry(i);
        // Recorded before the set's first record is written. If the first set holds the single
        // record "T,A,1" with CR LF, the second set gets offset 7.
        set.csv_offset = csv_position(h);
        for (const OptionPair &p : set.pairs) {
            // Records have three fields when the set has a type name and two otherwise, so a
            // reader must know which kind of set it is reading.
            if (!set.ts_type_name.empty()) put(set.ts_type_name, false);
            put(p.name, false);
            put(p.value, true);
        }
    }
    tso_file_size = csv_position(h);
    // Closing flushes the buffered output, so a full disk may show up here for the first time.
    if (csvfclose(h) != 0) master_fatal_internal(1, 327, path.c_str());
    return tso_file_size;
}

long tso_csv_size() { return tso_file_size; }

void reset_option_files() { tool_file_size = tso_file_size = 0; }
