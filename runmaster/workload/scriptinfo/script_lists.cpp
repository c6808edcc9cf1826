// The lists of the script information and its shared-variable files.
#include "runmaster/workload/scriptinfo/script_lists.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/named_pipe.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/symbols/shared_variables.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"
#include "runmaster/diagnostics/master_setting_table.h"

namespace {

// Keeps, for the whole process, the names that scripts use, plus two temporary files and a FIFO
// whose paths are remembered so that they can be removed. Each shared variable passes through
// enter_script_shared_variable, which settles its symbol, writes its name line when due and
// appends its number to the index file. The add functions append without looking for duplicates,
// so a caller wanting one entry per name searches first. Both files are written through stdio
// buffers, so flush_shv_files has to run before anything reads them by path.
struct Lists {
    std::vector<DatapoolUse> datapools;
    std::vector<ServerUse> servers;
    std::vector<IdlUse> idls;
    std::FILE *index_file = nullptr;
    std::FILE *names_file = nullptr;
    std::string index_path, names_path, fifo_path;
    int name_lines = 0;
};
// Never freed, so no destructor runs at exit and late callers still find valid lists; the files go
// away only through remove_script_info_files.
Lists &lists = *new Lists;

// A private temporary file opened for update; null (errno set) on failure.
std::FILE *make_temporary(const char *stem, std::string *path) {
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + stem + "XXXXXX";
    // mkostemp writes the chosen name over the X's in pattern, which is why it needs the writable
    // buffer.
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE *f = fdopen(fd, "w+");
    if (f == nullptr) {
        // close and unlink can overwrite errno, and the caller needs the value fdopen left.
        int saved = errno;
        close(fd);
        unlink(pattern.c_str());
        errno = saved;
        return nullptr;
    }
    *path = pattern;
    return f;
}

// Both arguments are cleared through their references, so a second call does nothing and a later
// request makes a fresh file.
void close_and_remove(std::FILE *&f, std::string &path) {
    if (f != nullptr) std::fclose(f);
    f = nullptr;
    if (!path.empty()) unlink(path.c_str());
    path.clear();
}

}  // namespace

const std::vector<DatapoolUse> &datapool_list() { return lists.datapools; }
const std::vector<ServerUse> &server_list() { return lists.servers; }
const std::vector<IdlUse> &idl_list() { return lists.idls; }

// The pointer goes into the vector: a later add_datapool_use may move the elements and leave it
// dangling. The same holds for the server and IDL searches.
DatapoolUse *find_datapool_use(const std::string &name) {
    for (DatapoolUse &d : lists.datapools)
        if (d.name == name) return &d;
    return nullptr;
}

ServerUse *find_server_use(const std::string &name) {
    for (ServerUse &s : lists.servers)
        if (s.name == name) return &s;
    return nullptr;
}

IdlUse *find_idl_use(const std::string &name) {
    for (IdlUse &i : lists.idls)
        if (i.name == name) return &i;
    return nullptr;
}

void add_datapool_use(const std::string &name, const std::string &first_script, uint32_t flags) {
    lists.datapools.push_back({name, first_script, flags});
}
void add_server_use(const std::string &name, const std::string &address) { lists.servers.push_back({name, address}); }
void add_idl_use(const std::string &name, const ScriptFileRecord &file) { lists.idls.push_back({name, file}); }

std::FILE *shv_index_file() {
    if (lists.index_file == nullptr) {
        lists.index_file = make_temporary("zrshvidx", &lists.index_path);
        if (lists.index_file == nullptr) master_fatal_system(1, 155);
    }
    return lists.index_file;
}

std::FILE *shv_names_file() {
    if (lists.names_file == nullptr) {
        lists.names_file = make_temporary("zrshvnam", &lists.names_path);
        if (lists.names_file == nullptr) master_fatal_system(1, 156);
    }
    return lists.names_file;
}

const std::string &shv_index_path() { return lists.index_path; }
const std::string &shv_names_path() { return lists.names_path; }

// The symbol must already hold its shared variable value, because the number is printed from it. A
// variable counter with number 3 gives the line "counter 3".
void write_shv_name_line(WdlSymbol *symbol) {
    std::fprintf(shv_names_file(), "%s %d\n", symbol->name,
                 static_cast<int>(symbol_value<SharedVarValue>(symbol)->number));
    ++lists.name_lines;
}

int shv_name_lines_written() { return lists.name_lines; }

bool enter_script_shared_variable(const char *name, const char *script_name) {
    WdlSymbol *symbol = find_symbol(name);
    if (symbol != nullptr && symbol->kind == wdl_token::NEW_NAME) {
        // A word the workload mentions but never declared: it becomes the
        // script's variable.
        symbol->kind = wdl_token::SCRIPT_SHARED_VAR;
        // Must come before the name line, which prints the number held in this value.
        set_shared_variable(symbol, 0, SHV_NEW);
        write_shv_name_line(symbol);
    } else if (symbol == nullptr) {
        symbol = insert_symbol(name, wdl_token::SCRIPT_SHARED_VAR);
        set_shared_variable(symbol, 0, SHV_NEW);
        write_shv_name_line(symbol);
    } else if (symbol->kind == wdl_token::SHARED_VAR || symbol->kind == wdl_token::SCRIPT_SHARED_VAR) {
        SharedVarValue *value = symbol_value<SharedVarValue>(symbol);
        // Set on the first listing, so later uses by this or other scripts skip the name line.
        if (value->name_line == 0) {
            value->name_line = 1;
            write_shv_name_line(symbol);
        }
    } else {
        // Nothing has been written at this point, so a refused name leaves no number in the index
        // file.
        workload_error(163, name, script_name, wdl_kind_name(symbol->kind));
        return false;
    }
    // All accepted branches meet here. The number is written on each use, not once per variable:
    // two scripts using variable 3 put "3 " into the index file twice.
    symbol_value<SharedVarValue>(symbol)->used = 1;
    std::fprintf(shv_index_file(), "%d ", static_cast<int>(symbol_value<SharedVarValue>(symbol)->number));
    return true;
}

// The base folder has to exist before "fifos", since mkdir makes just one level. An existing
// folder is no error here, and it keeps the mode it has.
std::string posix_fifo_folder() {
    const char *root = master_setting_value(MasterSetting::ZR_POSIX_ROOT);
    std::string base = root != nullptr && *root != '\0' ? root : pipe_folder();
    std::string ignored;
    if (root == nullptr || *root == '\0')
        ensure_pipe_folder(&ignored);
    else
        mkdir(base.c_str(), 0700);
    std::string folder = base + "/fifos";
    mkdir(folder.c_str(), 0700);
    return folder;
}

std::string make_shv_fifo() {
    std::string name = "M" + std::to_string(static_cast<long>(getpid()));
    std::string path = posix_fifo_folder() + "/" + name;
    // mkfifo fails on an existing path, so a FIFO left by an earlier process with the same pid is
    // removed first.
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0660) != 0) master_fatal_system(1, 160, path.c_str());
    // The full path is kept for removal, while the caller gets the bare name.
    lists.fifo_path = path;
    return name;
}

// A file not yet made is skipped rather than created.
void flush_shv_files() {
    if (lists.index_file != nullptr) std::fflush(lists.index_file);
    if (lists.names_file != nullptr) std::fflush(lists.names_file);
}

// The datapool, server and IDL lists and the line count stay as they are; both path functions
// return "" afterwards.
void remove_script_info_files() {
    close_and_remove(lists.index_file, lists.index_path);
    close_and_remove(lists.names_file, lists.names_path);
    if (!lists.fifo_path.empty()) unlink(lists.fifo_path.c_str());
    lists.fifo_path.clear();
}

void reset_script_lists_for_tests() {
    // Has to precede the assignment, which would overwrite the open file pointers and the paths
    // needed to remove the files.
    remove_script_info_files();
    lists = Lists{};
}
