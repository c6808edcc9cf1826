// Datapools over CSV files "<datapool folder>/<name>.csv": the first record
// names the columns, each further record is a row. A user's datapool keeps
// its rows in memory and moves a cursor: in file order, in a shuffled order
// (the same for every run of a name), or to a random row at each fetch.
// Standalone a shared datapool behaves as a private one; attached to a run
// its cursor is the run's (kept in the run segment), and a persistent
// cursor is the run master's (its ".cur" file). The run master's helpers
// (offset file, columns, shuffled record file, seed) follow.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/full_io.h"
#include "platform/vusvc/csv_table.h"
#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/run_sync.h"
#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

namespace {

struct Datapool {
    std::string name;
    int flags = 0;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::map<std::string, std::string> overrides;
    std::vector<std::size_t> order;
    long cursor = -1;   // place in `order`
    long current = -1;  // row of the last fetch, -1 none
    tss_rand_stream *random = nullptr;
    ~Datapool() { free_rand(random); }
};

std::map<int, std::unique_ptr<Datapool>> pools;
int next_handle = 1;
constexpr int end_of_datapool = -2;

bool plain_name(const char *name) {
    return name != nullptr && name[0] != '\0' && std::strlen(name) <= 255 && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Fisher-Yates over 0..count-1 with the stream's uniform draws.
std::vector<std::size_t> shuffled(std::size_t count, tss_rand_stream *stream) {
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    for (std::size_t i = count; i > 1; --i) {
        std::size_t j = static_cast<std::size_t>(next_uniform(stream, static_cast<long>(i)));
        std::swap(order[i - 1], order[j]);
    }
    return order;
}

Datapool *find_pool(int handle) {
    auto it = pools.find(handle);
    if (it == pools.end()) {
        vusvc::fail(vusvc::Error::DP_HANDLE, handle);
        return nullptr;
    }
    return it->second.get();
}

// Writes a whole text to a new file created 0660; false on failure.
bool write_file(const char *path, const std::string &text) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd < 0) return false;
    if (!zr::write_all(fd, text.data(), text.size())) {
        close(fd);
        return false;
    }
    return close(fd) == 0;
}

}  // namespace

using namespace vusvc;

extern "C" int TSSDatapoolOpen(const char *name, int flags, int count, const tss_dp_pair *pairs) {
    if (!plain_name(name)) return fail(Error::DP_NAME, name != nullptr ? name : "(null)");
    if ((flags & TSS_DP_WRAP && flags & TSS_DP_NOWRAP) ||
        (flags & TSS_DP_RANDOM && flags & (TSS_DP_SHUFFLE | TSS_DP_SEQUENTIAL)) ||
        (flags & TSS_DP_SHUFFLE && flags & TSS_DP_SEQUENTIAL) || (flags & TSS_DP_SHARED && flags & TSS_DP_PRIVATE))
        return fail(Error::DP_FLAGS, name, flags);
    if (count < 0 || (count > 0 && pairs == nullptr)) return fail(Error::DP_OVERRIDE, name, count);
    auto pool = std::make_unique<Datapool>();
    pool->name = name;
    pool->flags = flags;
    for (int i = 0; i < count; ++i) {
        if (pairs[i].column == nullptr || pairs[i].column[0] == '\0') return fail(Error::DP_OVERRIDE, name, i + 1);
        pool->overrides[pairs[i].column] = pairs[i].text != nullptr ? pairs[i].text : "";
    }
    std::string path = datapool_dir() + "/" + name + ".csv";
    CsvTable table;
    std::string reason;
    int read = read_csv_file(path, &table, &reason);
    if (read == CSV_CANNOT_READ) return fail(Error::DP_OPEN, path.c_str(), reason.c_str());
    if (read != CSV_OK) return fail(Error::DP_FORMAT, path.c_str(), reason.c_str());
    if (table.records.empty()) return fail(Error::DP_FORMAT, path.c_str(), "no column names");
    for (const CsvField &f : table.records[0]) pool->columns.push_back(f.text);
    for (std::size_t r = 1; r < table.records.size(); ++r) {
        if (table.records[r].size() != pool->columns.size()) {
            std::string why = "record " + std::to_string(r + 1) + " has " + std::to_string(table.records[r].size()) +
                              " fields for " + std::to_string(pool->columns.size()) + " columns";
            return fail(Error::DP_FORMAT, path.c_str(), why.c_str());
        }
        std::vector<std::string> row;
        for (const CsvField &f : table.records[r]) row.push_back(f.text);
        pool->rows.push_back(std::move(row));
    }
    pool->random = alloc_rand(32);
    if (pool->random == nullptr) return fail(Error::DP_FORMAT, path.c_str(), "no memory for its random stream");
    if (flags & TSS_DP_SHUFFLE) {
        seed_rand(pool->random, get_dp_seed(name, 0));
        pool->order = shuffled(pool->rows.size(), pool->random);
    } else {
        for (std::size_t i = 0; i < pool->rows.size(); ++i) pool->order.push_back(i);
    }
    seed_rand(pool->random, get_dp_seed(name, tss_ivget_int(6)));
    int handle = next_handle++;
    pools[handle] = std::move(pool);
    succeed();
    return handle;
}

extern "C" int TSSDatapoolClose(int handle) {
    if (find_pool(handle) == nullptr) return error_code(Error::DP_HANDLE);
    pools.erase(handle);
    return succeed();
}

extern "C" int TSSDatapoolRewind(int handle) {
    Datapool *pool = find_pool(handle);
    if (pool == nullptr) return error_code(Error::DP_HANDLE);
    pool->cursor = -1;
    pool->current = -1;
    return succeed();
}

extern "C" int TSSDatapoolFetch(int handle) {
    Datapool *pool = find_pool(handle);
    if (pool == nullptr) return error_code(Error::DP_HANDLE);
    succeed();
    long count = static_cast<long>(pool->rows.size());
    if (count == 0) {
        pool->current = -1;
        return end_of_datapool;
    }
    if (pool->flags & TSS_DP_RANDOM) {
        pool->current = next_uniform(pool->random, count);
        return 0;
    }
    if (pool->flags & TSS_DP_SHARED) {
        // In a run the cursor of a shared datapool is the run's.
        long row = -1;
        int shared = shared_cursor_next(pool->name.c_str(), count, (pool->flags & TSS_DP_WRAP) != 0, &row);
        if (shared < 0) return shared;
        if (shared == 2) {
            pool->current = -1;
            return end_of_datapool;
        }
        if (shared == 1) {
            pool->cursor = row;
            pool->current = static_cast<long>(pool->order[static_cast<std::size_t>(row)]);
            return 0;
        }
    }
    if (pool->cursor + 1 >= count) {
        if (!(pool->flags & TSS_DP_WRAP)) {
            pool->cursor = count;
            pool->current = -1;
            return end_of_datapool;
        }
        pool->cursor = -1;
    }
    ++pool->cursor;
    pool->current = static_cast<long>(pool->order[static_cast<std::size_t>(pool->cursor)]);
    return 0;
}

extern "C" const char *TSSDatapoolValue(int handle, const char *column) {
    Datapool *pool = find_pool(handle);
    if (pool == nullptr) return nullptr;
    if (column == nullptr) {
        fail(Error::DP_COLUMN, pool->name.c_str(), "(null)");
        return nullptr;
    }
    auto override = pool->overrides.find(column);
    if (override != pool->overrides.end()) {
        succeed();
        return override->second.c_str();
    }
    if (pool->current < 0) {
        fail(Error::DP_NO_ROW, pool->name.c_str());
        return nullptr;
    }
    for (std::size_t c = 0; c < pool->columns.size(); ++c)
        if (pool->columns[c] == column) {
            succeed();
            return pool->rows[static_cast<std::size_t>(pool->current)][c].c_str();
        }
    fail(Error::DP_COLUMN, pool->name.c_str(), column);
    return nullptr;
}

// One line for the header record, then one per data field: the byte offset
// where it begins in the CSV file, as "%010lu\n".
extern "C" int create_offset_file(const char *csv_path, const char *offset_path) {
    if (csv_path == nullptr || offset_path == nullptr) return -1;
    CsvTable table;
    std::string reason;
    if (read_csv_file(csv_path, &table, &reason) != CSV_OK || table.records.empty()) return -1;
    std::string text;
    int lines = 0;
    char line[32];
    std::snprintf(line, sizeof line, "%010lu\n", static_cast<unsigned long>(table.records[0][0].offset));
    text += line;
    ++lines;
    for (std::size_t r = 1; r < table.records.size(); ++r)
        for (const CsvField &f : table.records[r]) {
            std::snprintf(line, sizeof line, "%010lu\n", static_cast<unsigned long>(f.offset));
            text += line;
            ++lines;
        }
    return write_file(offset_path, text) ? lines : -1;
}

extern "C" int get_column_info(const char *csv_path, tss_column_info **info) {
    if (csv_path == nullptr || info == nullptr) return -1;
    *info = nullptr;
    CsvTable table;
    std::string reason;
    if (read_csv_file(csv_path, &table, &reason) != CSV_OK || table.records.empty()) return -1;
    const CsvRecord &header = table.records[0];
    auto *result = new tss_column_info;
    result->count = static_cast<int>(header.size());
    result->names = new char *[header.size()];
    for (std::size_t c = 0; c < header.size(); ++c) {
        result->names[c] = new char[header[c].text.size() + 1];
        std::memcpy(result->names[c], header[c].text.c_str(), header[c].text.size() + 1);
    }
    *info = result;
    return result->count;
}

extern "C" void free_column_info(tss_column_info *info) {
    if (info == nullptr) return;
    for (int c = 0; c < info->count; ++c) delete[] info->names[c];
    delete[] info->names;
    delete info;
}

// The record numbers 1..count in the stream's shuffled order, one "%d\n" a line.
extern "C" int create_pro_file(const char *path, int count, tss_rand_stream *stream, long seed) {
    if (path == nullptr || count < 0 || stream == nullptr) return -1;
    seed_rand(stream, seed);
    std::string text;
    for (std::size_t record : shuffled(static_cast<std::size_t>(count), stream))
        text += std::to_string(record + 1) + "\n";
    return write_file(path, text) ? 0 : -1;
}

// FNV-1a (32 bits) of the name, mixed with the run's seed times 19170, kept
// positive and never 0.
extern "C" long get_dp_seed(const char *name, long seed) {
    unsigned int hash = 2166136261u;
    for (const char *p = name != nullptr ? name : ""; *p != '\0'; ++p) {
        hash ^= static_cast<unsigned char>(*p);
        hash *= 16777619u;
    }
    hash ^= static_cast<unsigned int>(seed) * 19170u;
    long value = static_cast<long>(hash & 0x7FFFFFFFu);
    return value == 0 ? 1 : value;
}
