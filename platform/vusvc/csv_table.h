// A datapool's CSV file read whole: records of fields separated by commas,
// a field in double quotes may hold commas, line ends and "" for a quote;
// records end at LF, CR LF or a lone CR; empty lines are skipped. A file
// holding a NUL byte is refused: a field value is a C text, which would
// end there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vusvc {

struct CsvField {
    std::string text;
    std::size_t offset;  // where the field begins in the file
};

using CsvRecord = std::vector<CsvField>;

struct CsvTable {
    std::vector<CsvRecord> records;  // the first is the column names
};

// Parses the text; false with a reason for an unterminated quote or a NUL
// byte.
bool parse_csv(const std::string &data, CsvTable *table, std::string *reason);
// Reads and parses a file: 0, or 1 when it cannot be read and 2 for its
// format, with a reason.
enum { CSV_OK = 0, CSV_CANNOT_READ = 1, CSV_BAD_FORMAT = 2 };
int read_csv_file(const std::string &path, CsvTable *table, std::string *reason);

}  // namespace vusvc
