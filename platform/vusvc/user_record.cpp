// The per-user record, the run state, the context names (user folder, log and
// data file names, datapool folder) and the script position of one user.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/run_attach.h"
#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

namespace vusvc {
namespace {

tss_tee_record record{};
int run_state = 0;

std::string user_dir = ".";
std::string log_name;   // empty: "/u%03d" of _uid
std::string data_name;  // empty: "/d%03d" of _uid
std::string pool_dir;   // empty: the user folder

std::string position_file;
bool has_position_file = false;
int position_line = 0;

constexpr std::size_t max_path = 4096;

std::string uid_name(char letter) {
    char name[32];
    std::snprintf(name, sizeof name, "/%c%03d", letter, tss_ivget_int(6));
    return name;
}

// A context file name is "/" and one plain name: it must not leave the folder.
bool plain_file_name(const char *text) {
    if (text[0] != '/' || text[1] == '\0') return false;
    const char *name = text + 1;
    return std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

}  // namespace

tss_tee_record &tee() { return record; }

std::string user_log_path() { return user_dir + (log_name.empty() ? uid_name('u') : log_name); }

std::string user_data_path() { return user_dir + (data_name.empty() ? uid_name('d') : data_name); }

std::string datapool_dir() { return pool_dir.empty() ? user_dir : pool_dir; }

}  // namespace vusvc

using namespace vusvc;

extern "C" tss_tee_record *tee_data(void) { return &record; }

extern "C" int TSSRunStateSet(int state) {
    run_state = state;
    if (attached()) set_run_state_byte(state);  // the monitor shows it
    return succeed();
}

extern "C" int TSSRunStateGet(void) { return run_state; }

extern "C" int tss_runstate(void) { return run_state; }

extern "C" int TSSContext(int which, const char *text) {
    if (text == nullptr || std::strlen(text) >= max_path)
        return fail(Error::CONTEXT, which, text == nullptr ? "(null)" : text);
    switch (which) {
    case TSS_CTX_USER_DIR:
        if (text[0] == '\0') return fail(Error::CONTEXT, which, text);
        user_dir = text;
        break;
    case TSS_CTX_LOG_NAME:
    case TSS_CTX_DATA_NAME:
        if (!plain_file_name(text)) return fail(Error::CONTEXT, which, text);
        (which == TSS_CTX_LOG_NAME ? log_name : data_name) = text;
        break;
    case TSS_CTX_DATAPOOL_DIR: pool_dir = text; break;
    default: return fail(Error::CONTEXT, which, text);
    }
    return succeed();
}

extern "C" int TSSPositionSet(const char *file, int line) {
    if (line < 0 || (file != nullptr && std::strlen(file) > 1023))
        return fail(Error::POSITION, file != nullptr ? file : position_file.c_str(), line);
    if (file != nullptr) {
        position_file = file;
        has_position_file = true;
    }
    position_line = line;
    return succeed();
}

extern "C" int TSSPositionGet(char **file, int *line) {
    if (file != nullptr) *file = has_position_file ? position_file.data() : nullptr;
    if (line != nullptr) *line = position_line;
    return succeed();
}
