// The datapool built-ins over the services' datapools. datapool_open finds
// the script's DATAPOOL_CONFIG by name, combines the flags and hands the
// column overrides to TSSDatapoolOpen; the open datapools are kept (newest
// first) with a copy of what their configuration said, since a datapool
// may stay open after its script's image is freed.
#include "vuplayer/engine/datapools/datapool_builtins.h"

#include <cstdio>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "platform/vusvc/vusvc.h"
#include "formats/vu/builtin_table.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/datapools/datapool_flags.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/loader/loaded_script.h"
#include "vuplayer/engine/machine/builtin_table.h"

namespace {

// Lets a script open, rewind, step through, read and close datapools held by the services. The
// handle that datapool_open returns is the key to the other four calls, which look it up in one
// shared list of open datapools. A handle missing from that list makes close, rewind and fetch
// return 0 without a services call, while datapool_value ends the user. Only a successful open
// adds an entry and only a close removes one.
constexpr int END_OF_DATAPOOL = -2;
constexpr uint32_t ARG_INT = 0;

struct OpenDatapool {
    int handle;
    uint32_t flags;  // the effective flags
    std::string name;
    // Close and rewind test DATAPOOL_CONFIG_FLAGS_ONLY in this copy to decide whether the services
    // are called at all.
    uint32_t config_flags;
};

// Newest first.
std::list<OpenDatapool> &open_datapools() {
    static std::list<OpenDatapool> list;
    return list;
}

// The pointer stays valid while other datapools are opened, since list nodes do not move, but not
// after datapool_close erases the entry.
OpenDatapool *find_open(int handle) {
    for (OpenDatapool &d : open_datapools())
        if (d.handle == handle) return &d;
    return nullptr;
}

// Never returns null, so the result can go straight into a message format; the text belongs to the
// list entry.
const char *name_of(int handle) {
    const OpenDatapool *d = find_open(handle);
    return d != nullptr ? d->name.c_str() : "?";
}

struct ErrorDetail {
    int code;
    std::string text;
};
ErrorDetail services_error() {
    // One byte more than the services' text size, with the last byte forced to zero below, so the
    // text ends even if the whole size was filled.
    char buffer[TSS_ERROR_TEXT_SIZE + 1] = {};
    int size = 0;
    int code = TSSErrorDetail(buffer, &size);
    buffer[TSS_ERROR_TEXT_SIZE] = '\0';
    return {code, buffer};
}

void release_argument(VuWord w) {
    if (auto *s = vu_ptr<VuString>(w)) release_string(s);
}

// Null covers both no current script and no configuration of that name; datapool_open turns either
// into user error 41.
const VuDatapoolConfig *find_config(const char *name) {
    LoadedScript *script = current_script();
    if (script == nullptr) return nullptr;
    for (const VuDatapoolConfig &c : script->datapools)
        if (c.name == name) return &c;
    return nullptr;
}

// The current text of a column override's string variable.
const char *variable_text(const VuVariable *v) {
    if (v == nullptr) program_error(213, -1);
    if (v->type != VU_TYPE_STRING) user_error(63, v->name);
    // A reference takes its text from the external address and returns before the not-assigned
    // check, which therefore applies to ordinary variables only.
    if ((v->flags & VU_VAR_REFERENCE) != 0) return static_cast<const char *>(vu_ptr<VuExternalData>(v->value)->address);
    if ((v->flags & VU_VAR_NOT_ASSIGNED) != 0) user_error(62, v->name);
    return string_text(vu_ptr<VuString>(v->value));
}

VuWord datapool_open(VuBuiltinCall &call) {
    auto *name_value = vu_ptr<VuString>(call.arg(0));
    std::string name = string_text(name_value);
    const VuDatapoolConfig *config = find_config(name.c_str());
    if (config == nullptr) user_error(41, name.c_str());
    uint32_t flags = config->flags;
    // With one argument, or with DATAPOOL_CONFIG_FLAGS_ONLY set, the configuration's flags are
    // used as they are and combine_datapool_flags is not called. In the second case even a surplus
    // or wrongly typed argument goes unnoticed.
    if ((config->flags & DATAPOOL_CONFIG_FLAGS_ONLY) == 0 && call.count > 1) {
        if (call.count > 2) user_error(46, static_cast<int>(call.count));
        // Argument types are counted from 1 here but values from 0, so type 2 describes
        // call.arg(1).
        if (call.types == nullptr || packed_arg_type(call.types, 2) != ARG_INT) user_error(31, "datapool_open", 2);
        flags = combine_datapool_flags(static_cast<uint32_t>(vu_int(call.arg(1))), config->flags);
    }
    // The pairs only borrow their texts from the configuration and the script's variables, so
    // neither may change before TSSDatapoolOpen has returned.
    std::vector<tss_dp_pair> pairs;
    pairs.reserve(config->columns.size());
    for (const VuDatapoolColumn &column : config->columns)
        pairs.push_back(
            {column.name.c_str(), column.from_variable ? variable_text(column.variable) : column.value.c_str()});
    int handle = TSSDatapoolOpen(name.c_str(), static_cast<int>(flags), static_cast<int>(pairs.size()), pairs.data());
    if (handle < 0) {
        ErrorDetail e = services_error();
        user_error(47, name.c_str(), e.code, e.text.c_str());
    }
    open_datapools().push_front({handle, flags, name, config->flags});
    // Released last, and only on success: the error paths above do not return, and the list entry
    // holds its own copy of the name.
    release_argument(call.arg(0));
    return vu_word(handle);
}

VuWord datapool_close(VuBuiltinCall &call) {
    int handle = vu_int(call.arg(0));
    std::list<OpenDatapool> &list = open_datapools();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->handle != handle) continue;
        // With DATAPOOL_CONFIG_FLAGS_ONLY the services' close is skipped and the script gets 1;
        // otherwise 1 means that TSSDatapoolClose returned 0.
        int closed = (it->config_flags & DATAPOOL_CONFIG_FLAGS_ONLY) != 0 || TSSDatapoolClose(handle) == 0;
        // The entry goes even when the services' close failed, so a second close of the same
        // handle returns 0.
        list.erase(it);
        return vu_word(closed);
    }
    return vu_word(0);  // not a datapool this user opened
}

VuWord datapool_rewind(VuBuiltinCall &call) {
    int handle = vu_int(call.arg(0));
    const OpenDatapool *d = find_open(handle);
    if (d == nullptr) return vu_word(0);
    // Reports success without moving the datapool: under this flag a rewind has no effect.
    if ((d->config_flags & DATAPOOL_CONFIG_FLAGS_ONLY) != 0) return vu_word(1);
    return vu_word(TSSDatapoolRewind(handle) == 0 ? 1 : 0);
}

// A tab and the catalog note (3, 4, number) about the datapool, as a
// script message of datapool_fetch.
void fetch_message(int number, const char *name) {
    const char *format = mc_get_msg_text(CATALOG_SET_VU, 4, number);
    // The first pass only measures. A message of 20 characters gets a string of 21 to hold the
    // terminating zero, which pop_back then drops; a negative length counts as 0.
    int length = std::snprintf(nullptr, 0, format, name);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, name);
    text.pop_back();
    log_script_message(("\t" + text).c_str(), "datapool_fetch");
}

VuWord datapool_fetch(VuBuiltinCall &call) {
    int handle = vu_int(call.arg(0));
    if (find_open(handle) == nullptr) return vu_word(0);
    int result = TSSDatapoolFetch(handle);
    if (result == 0) return vu_word(1);
    // The script sees 0 for the end of the datapool and for a failure alike; only the logged note
    // differs, 6 for a result of -2 and 7 for other non-zero results.
    fetch_message(result == END_OF_DATAPOOL ? 6 : 7, name_of(handle));
    return vu_word(0);
}

VuWord datapool_value(VuBuiltinCall &call) {
    int handle = vu_int(call.arg(0));
    std::string column = string_text(vu_ptr<VuString>(call.arg(1)));
    // An unknown handle skips the services and joins the null case below, where the datapool's
    // name is printed as "?".
    const char *value = find_open(handle) != nullptr ? TSSDatapoolValue(handle, column.c_str()) : nullptr;
    if (value == nullptr) {
        ErrorDetail e = services_error();
        user_error(230, name_of(handle), column.c_str(), e.code, e.text.c_str());
    }
    VuString *result = new_string_copy(value);
    release_argument(call.arg(1));
    return vu_word_of(result);
}

struct Installed {
    const char *name;
    BuiltinHandler handler;
};
constexpr Installed DATAPOOL_BUILTINS[] = {
    {"datapool_open", &datapool_open},   {"datapool_close", &datapool_close}, {"datapool_rewind", &datapool_rewind},
    {"datapool_fetch", &datapool_fetch}, {"datapool_value", &datapool_value},
};

}  // namespace

void install_datapools_builtins() {
    // Built-ins are matched by name, so the numbers live only in BUILTIN_TABLE. Removed entries
    // are skipped, and a name without a live entry is passed over silently.
    for (const Installed &b : DATAPOOL_BUILTINS)
        for (const BuiltinEntry &e : BUILTIN_TABLE)
            if (e.result != BUILTIN_REMOVED && std::string_view(b.name) == e.name)
                set_builtin_handler(e.number, b.handler);
}
