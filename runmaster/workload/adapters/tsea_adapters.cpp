// Loading and asking test script execution adapters (see tsea_adapters.h).
#include "runmaster/workload/adapters/tsea_adapters.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"

namespace {

// Loaded adapters in order of first loading; a deque keeps the records
// where they are while the list grows.
std::deque<LoadedAdapter> &adapters = *new std::deque<LoadedAdapter>;
// Holds the load error after stTaskGetInfo has returned, since the caller gets a pointer into this
// string. The next failed load overwrites it.
std::string last_error;

constexpr std::size_t kErrorTextSize = 2048;

// Gives a pointer the integer type that the %lx of the trace lines expects.
unsigned long address_of(const void *p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }
template <typename F>
unsigned long address_of_fn(F f) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(f));
}

// Compares the name exactly as given, so "test_adapter" and "test_adapter.so" become two records
// even though both lead to the same file.
LoadedAdapter *find_adapter(const std::string &name) {
    for (LoadedAdapter &a : adapters)
        if (a.name == name) return &a;
    return nullptr;
}

// A name that stays inside the TSEA folder: no separator, no "..", not empty.
bool plain_file_name(const std::string &name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

// dlerror returns null when no error is pending; the empty string keeps a null from reaching a %s.
// Reading the error also clears it, so it can be fetched only once.
const char *loader_error() {
    const char *text = dlerror();
    return text != nullptr ? text : "";
}

// The adapter being loaded before it joins the list.
LoadedAdapter &pending = *new LoadedAdapter;

}  // namespace

// The format comes from the message catalogue, so the arguments must match the conversions of
// message `number` in order and type; the compiler cannot check them.
std::string adapter_error_text(int number, ...) {
    std::string text = mc_get_msg_identity(0, 1, 5, number);
    text += ' ';
    const std::string format = mc_get_msg_text(1, 5, number);
    char body[kErrorTextSize];
    va_list args;
    va_start(args, number);
    std::vsnprintf(body, sizeof body, format.c_str(), args);
    va_end(args);
    text += body;
    // vsnprintf limits only the body. An identity of 10 characters, a space and a full body of
    // 2047 make 2058, which is cut back to 2047 here.
    if (text.size() >= kErrorTextSize) text.resize(kErrorTextSize - 1);
    return text;
}

// The result is either a record in the list or `pending`. The next new load overwrites `pending`,
// so a caller that wants to keep such a record must copy it first.
LoadedAdapter *load_tsea(const std::string &name, std::string *error) {
    master_debug("load_tsea(%s)\n", name.c_str());
    // The lookup comes before the root and name checks, so a loaded adapter is still found after
    // VELM_ZRHOME has been unset.
    if (LoadedAdapter *known = find_adapter(name)) {
        master_debug("re-using tsea: 0x%lx\n", address_of(known));
        return known;
    }
    // The install root of this moment, not the cached one.
    const char *root = std::getenv("VELM_ZRHOME");
    if (root == nullptr) {
        *error = adapter_error_text(202);
        return nullptr;
    }
    std::string path = std::string(root) + "/TSEA/" + name;
    if (name.find('.') == std::string::npos) path += ".so";
    master_debug("loading tsea: '%s'\n", path.c_str());
    // Checked after the path is built, so that the message can show it, but before dlopen, because
    // opening a library already runs its initialisers.
    if (!plain_file_name(name)) {
        *error = adapter_error_text(203, path.c_str(), "the adapter name must be a plain file name");
        return nullptr;
    }
    // Lazy binding leaves an unresolved function unnoticed until its first call. RTLD_GLOBAL
    // offers the adapter's symbols to libraries loaded later.
    void *library = dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (library == nullptr) {
        *error = adapter_error_text(203, path.c_str(), loader_error());
        return nullptr;
    }
    pending = LoadedAdapter{};
    pending.name = name;
    pending.library = library;
    // A null from this lookup or the next is kept as it is, and the callers test for it before
    // they call.
    pending.InitTaskGetInfo = reinterpret_cast<InitTaskGetInfoFn>(dlsym(library, "InitTaskGetInfo"));
    pending.CloseTaskGetInfo = reinterpret_cast<CloseTaskGetInfoFn>(dlsym(library, "CloseTaskGetInfo"));
    // Clears what the two optional lookups may have left, so that message 204 carries the error of
    // the TaskGetInfo lookup alone.
    dlerror();
    pending.TaskGetInfo = reinterpret_cast<TaskGetInfoFn>(dlsym(library, "TaskGetInfo"));
    if (pending.TaskGetInfo == nullptr) {
        *error = adapter_error_text(204, path.c_str(), loader_error());
        dlclose(library);
        pending = LoadedAdapter{};
        return nullptr;
    }
    master_debug("new tsea: 0x%lx\n", address_of(&pending));
    master_debug("\tsea->InitTaskGetInfo: 0x%lx\n", address_of_fn(pending.InitTaskGetInfo));
    master_debug("\tsea->CloseTaskGetInfo: 0x%lx\n", address_of_fn(pending.CloseTaskGetInfo));
    master_debug("\tsea->TaskGetInfo: 0x%lx\n", address_of_fn(pending.TaskGetInfo));
    return &pending;
}

int stTaskGetInfo(const char *adapter, const char *datapath, const char *script_id, TaskInfo *info,
                  const char **error_text) {
    master_debug("Entered stTaskGetInfo(%s,...)\n", adapter);
    *error_text = nullptr;
    *info = TaskInfo{};
    LoadedAdapter *tsea = load_tsea(adapter, &last_error);
    if (tsea == nullptr) {
        *error_text = last_error.c_str();
        return -1;
    }
    master_debug("return from load_tsea() successful:tsea = 0x%lx\n", address_of(tsea));
    // The first query moves the record into the list, which then holds the library handle. tsea
    // must be pointed at the list's copy, because `pending` is emptied for the next load and
    // changes to `active` would be lost.
    if (tsea == &pending) {
        adapters.push_back(pending);
        pending = LoadedAdapter{};
        tsea = &adapters.back();
    }
    char *text = nullptr;
    if (tsea->InitTaskGetInfo != nullptr) {
        master_debug("Calling InitTaskGetInfo()\n");
        int ready = tsea->InitTaskGetInfo(&text);
        // Zero counts as a refusal as well as a negative result. The adapter stays in the list, so
        // a later query tries the initialisation again without loading the library.
        if (ready <= 0) {
            tsea->active = false;
            master_debug("InitTaskGetInfo() failed\n");
            *error_text = text;
            return ready;
        }
    }
    tsea->active = true;
    master_debug("Calling TaskGetInfo()\n");
    // Drops any text that a successful initialisation left, so that the caller gets only the
    // query's own.
    text = nullptr;
    int result = tsea->TaskGetInfo(datapath, script_id, &info->n_datapools, &info->n_syncpoints, &info->n_sharedvars,
                                   &info->datapool_names, &info->datapool_flags, &info->syncpoint_names,
                                   &info->sharedvar_names, &text);
    *error_text = text;
    return result;
}

void stCloseTaskGetInfo(const char *adapter) {
    master_debug("Entered stCloseTaskGetInfo()\n");
    // An unknown name is ignored. Closing leaves the library loaded and the record listed, and the
    // next query initialises it again.
    if (LoadedAdapter *tsea = find_adapter(adapter)) {
        master_debug("Found adaptor,active=%d,pCloseTaskGetInfo=0x%lx\n", tsea->active ? 1 : 0,
                     address_of_fn(tsea->CloseTaskGetInfo));
        if (tsea->active && tsea->CloseTaskGetInfo != nullptr) {
            // Cleared before the call, so a repeated close does nothing until a query makes the
            // adapter active again.
            tsea->active = false;
            master_debug("Calling CloseTaskGetInfo()\n");
            tsea->CloseTaskGetInfo();
        }
    }
    master_debug("Returning from stCloseTaskGetInfo()\n");
}

void reset_tsea_adapters_for_tests() {
    for (LoadedAdapter &a : adapters)
        if (a.library != nullptr) dlclose(a.library);
    adapters.clear();
    pending = LoadedAdapter{};
    last_error.clear();
}
