// The CSV reader of the datapools (one pass, offsets kept for the run
// master's offset file).
#include "platform/vusvc/csv_table.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vusvc {

bool parse_csv(const std::string &data, CsvTable *table, std::string *reason) {
    table->records.clear();
    CsvRecord record;
    std::size_t i = 0, n = data.size();
    bool record_has_content = false;
    while (i <= n) {
        CsvField field{std::string(), i};
        if (i < n && data[i] == '"') {
            ++i;
            for (;;) {
                if (i >= n) {
                    *reason = "a quoted field does not end (record " +
                              std::to_string(table->records.size() + 1) + ")";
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
            record_has_content = true;
        }
        while (i < n && data[i] != ',' && data[i] != '\n' && !(data[i] == '\r' && i + 1 < n && data[i + 1] == '\n')) {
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
        if (record_has_content)
            table->records.push_back(record);
        record.clear();
        record_has_content = false;
        if (i >= n)
            break;
        i += data[i] == '\r' ? 2 : 1;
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
