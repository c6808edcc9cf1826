// The CSV reader of the datapools (one pass, offsets kept for the run
// master's offset file).
#include "platform/vusvc/csv_table.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vusvc {

namespace {

// Turns the bytes of a CSV file into records of fields in a single forward pass. read_csv_file
// loads the whole file in binary mode, so that offsets match the bytes on disk, and hands it to
// parse_csv, which first refuses NUL bytes and then walks one index over the data. A record is
// gathered field by field and copied to the table at a line end or at the end of the data.
bool line_end(const std::string &data, std::size_t i) { return data[i] == '\n' || data[i] == '\r'; }

// The 1-based line of a byte, counting LF, CR LF and a lone CR as line ends.
std::size_t line_of(const std::string &data, std::size_t at) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at; ++i)
        if (data[i] == '\n' || (data[i] == '\r' && (i + 1 >= data.size() || data[i + 1] != '\n'))) ++line;
    return line;
}

}  // namespace

bool parse_csv(const std::string &data, CsvTable *table, std::string *reason) {
    table->records.clear();
    const std::size_t nul = data.find('\0');
    if (nul != std::string::npos) {
        *reason =
            "a NUL byte on line " + std::to_string(line_of(data, nul)) + " (byte offset " + std::to_string(nul) + ")";
        return false;
    }
    CsvRecord record;
    std::size_t i = 0, n = data.size();
    bool record_has_content = false;
    // Runs once more at i == n so that a last field without a line end is kept: "a," gives two
    // fields, the second empty. After a final line end the extra pass yields a record without
    // content, which is dropped.
    while (i <= n) {
        CsvField field{std::string(), i};
        if (i < n && data[i] == '"') {
            ++i;
            for (;;) {
                if (i >= n) {
                    *reason = "a quoted field does not end (record " + std::to_string(table->records.size() + 1) + ")";
                    return false;
                }
                if (data[i] == '"') {
                    if (i + 1 < n && data[i + 1] == '"') {
                        field.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.text += data[i++];
            }
            // Even "" counts as content, so a line holding just a pair of quotes is a record with
            // one empty field, not an empty line.
            record_has_content = true;
        }
        while (i < n && data[i] != ',' && !line_end(data, i)) {
            field.text += data[i++];
            record_has_content = true;
        }
        record.push_back(field);
        if (i < n && data[i] == ',') {
            ++i;
            record_has_content = true;
            continue;
        }
        // The end of a record (a line end or the end of the data).
        if (record_has_content) table->records.push_back(record);
        record.clear();
        record_has_content = false;
        if (i >= n) break;
        // CR LF is stepped over as one line end: in "a\r\nb" the index goes from 1 to 3.
        i += data[i] == '\r' && i + 1 < n && data[i + 1] == '\n' ? 2 : 1;
    }
    return true;
}

int read_csv_file(const std::string &path, CsvTable *table, std::string *reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *reason = std::strerror(errno != 0 ? errno : ENOENT);
        return CSV_CANNOT_READ;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return parse_csv(content.str(), table, reason) ? CSV_OK : CSV_BAD_FORMAT;
}

}  // namespace vusvc
