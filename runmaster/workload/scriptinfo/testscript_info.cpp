// testscript_info: examines one installed test script once, by the script
// type of its source: the VU object file or the GUI script file, the
// compiled outputs of adapter-driven scripts and the adapter's answers,
// then the files to copy to agents. Also the schedule hooks of the WDL
// grammar in launch mode.
#include <cstring>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/adapters/tsea_adapters.h"
#include "runmaster/workload/assignments/mva_assignment.h"
#include "runmaster/workload/schedule/schedule_tree.h"
#include "runmaster/workload/scriptinfo/copy_list.h"
#include "runmaster/workload/scriptinfo/script_info.h"
#include "runmaster/workload/scriptinfo/script_info_internal.h"
#include "runmaster/workload/scriptinfo/script_lists.h"

namespace {

constexpr std::size_t kMaxAdapterDatapoolName = 41;
constexpr std::size_t kMaxAdapterSyncPointName = 40;

BeanbridgeHook beanbridge_hook = nullptr;
bool beanbridge_asked = false;

bool adapter_type(int type) {
    return type == SCRIPT_ADAPTER_64 || type == SCRIPT_ADAPTER_128 || type == SCRIPT_ADAPTER_256;
}

void compiled_outputs(TestScript &script, const ScriptSource &source, int type) {
    if (script_info_verbose()) master_verbose("\tn_outputs = %d\n", static_cast<int>(script.compiled_outputs.size()));
    int k = 0;
    for (const std::string &output : script.compiled_outputs) {
        std::optional<ScriptFileRecord> record = tp_process(output, script, type, false);
        if (record && remote_path_of(*record, source, script))
            script.files.push_back(*record);
        else
            record.reset();
        if (script_info_verbose()) {
            master_verbose("\tCompiled Output %d\n", k);
            master_verbose("\t\tlocal path = <%s>\n", record ? record->local_path.c_str() : "NULL");
            master_verbose("\t\tremote path = <%s>\n", record ? record->remote_path.c_str() : "NULL");
        }
        ++k;
    }
    script.compiled_outputs.clear();
    script.compiled_outputs.shrink_to_fit();
}

// The adapter's answer about an adapter-driven script.
void ask_adapter(TestScript &script, ScriptSource &source, int type) {
    if (source.tsea == "beanbridge" && !beanbridge_asked) {
        beanbridge_asked = true;
        if (beanbridge_hook != nullptr) beanbridge_hook();
    }
    source.called_TaskGetInfo = true;
    master_debug("calling stTaskGetInfo(%s, %s, %s)\n", source.tsea.c_str(), source.datapath.c_str(),
                 script.script_id.c_str());
    TaskInfo info;
    const char *text = nullptr;
    const int result =
        stTaskGetInfo(source.tsea.c_str(), source.datapath.c_str(), script.script_id.c_str(), &info, &text);
    master_debug("stTaskGetInfo() returns %d (%d, %d, %d): %s\n", result, info.n_datapools, info.n_syncpoints,
                 info.n_sharedvars, text != nullptr ? text : "OK");
    switch (result) {
    case -1:
        if (type == SCRIPT_ADAPTER_256) break;
        if (text != nullptr)
            workload_error(172, source.tsea.c_str(), script.script_id.c_str(), source.datapath.c_str(), text);
        else
            workload_error(173, source.tsea.c_str(), script.script_id.c_str(), source.datapath.c_str());
        break;
    case 1: {
        // The arrays belong to the adapter: a count without its array, or a
        // missing name, contributes nothing.
        const int n_shv = info.sharedvar_names != nullptr ? info.n_sharedvars : 0;
        master_debug("n_sharedvars = %d\n", info.n_sharedvars);
        if (n_shv > 0) script.shv_index_offset = std::ftell(shv_index_file());
        for (int k = 0; k < n_shv; ++k)
            if (info.sharedvar_names[k] != nullptr)
                enter_script_shared_variable(info.sharedvar_names[k], script.name.c_str());
        master_debug("n_datapools = %d\n", info.n_datapools);
        const int n_dp = info.datapool_names != nullptr && info.datapool_flags != nullptr ? info.n_datapools : 0;
        for (int k = 0; k < n_dp; ++k) {
            const char *name = info.datapool_names[k];
            if (name == nullptr) continue;
            const std::size_t length = std::strlen(name);
            if (length > kMaxAdapterDatapoolName) {
                workload_error(174, script.name.c_str(), static_cast<int>(length), name,
                               static_cast<int>(kMaxAdapterDatapoolName));
                continue;
            }
            enter_datapool(script, name, static_cast<uint32_t>(info.datapool_flags[k]));
        }
        master_debug("n_syncpoints = %d\n", info.n_syncpoints);
        const int n_sync = info.syncpoint_names != nullptr ? info.n_syncpoints : 0;
        for (int k = 0; k < n_sync; ++k) {
            const char *name = info.syncpoint_names[k];
            if (name == nullptr) continue;
            const std::size_t length = std::strlen(name);
            if (length > kMaxAdapterSyncPointName) {
                workload_error(175, script.name.c_str(), static_cast<int>(length), name,
                               static_cast<int>(kMaxAdapterSyncPointName));
                continue;
            }
            enter_sync_point(script, name);
        }
        break;
    }
    case 0: break;
    default:
        master_fatal_internal(1, 318, source.tsea.c_str(), source.datapath.c_str(), script.script_id.c_str(), result);
    }
}

void copy_files(TestScript &script, const ScriptSource &source, const std::string &list, const char *label) {
    const std::vector<std::string> paths =
        expand_file_list(list, source.datapath, CopyListScript{script.script_id, script.name});
    if (script_info_verbose()) master_verbose("\t# %s COPY To Files = %d\n", label, static_cast<int>(paths.size()));
    int k = 0;
    for (const std::string &path : paths) {
        std::optional<ScriptFileRecord> record = tp_process(path, script, 0, true);
        if (record && remote_path_of(*record, source, script)) {
            script.files.push_back(*record);
            if (script_info_verbose())
                master_verbose("\tCopy To File %d\n\t\tlocal path = <%s>\n\t\tremote path = <%s>\n", k,
                               record->local_path.c_str(), record->remote_path.c_str());
        }
        ++k;
    }
}

// ---- the schedule hooks ----
int hook_script_known(int index) {
    if (index < 0 || index >= testscript_count()) return 0;
    testscript_info(index);
    return 1;
}
uint32_t hook_script_flags(int index) {
    const TestScript *script = testscript_entry(index);
    return script != nullptr ? script->datapool_flags : 0;
}
const char *hook_script_name(int index) {
    const TestScript *script = testscript_entry(index);
    return script != nullptr ? script->name.c_str() : "";
}
int hook_script_sync_points(int index, const uint8_t **indices) {
    const TestScript *script = testscript_entry(index);
    *indices = script != nullptr && !script->sync_points.empty() ? script->sync_points.data() : nullptr;
    return script != nullptr ? static_cast<int>(script->sync_points.size()) : 0;
}
int hook_test_case_known(int index) { return index >= 0 && index < testcase_count() ? 1 : 0; }

}  // namespace

void set_beanbridge_hook(BeanbridgeHook hook) { beanbridge_hook = hook; }

bool remote_path_of(ScriptFileRecord &record, const ScriptSource &source, const TestScript &script) {
    const std::string &datapath = source.datapath;
    if (record.local_path.compare(0, datapath.size(), datapath) != 0) {
        workload_error(171, script.name.c_str(), record.local_path.c_str(), datapath.c_str());
        return false;
    }
    std::size_t rest = datapath.size();
    if (!ends_with_separator(datapath) && rest < record.local_path.size() &&
        (record.local_path[rest] == '/' || record.local_path[rest] == '\\'))
        ++rest;
    record.remote_path = source.source_uid + "/" + record.local_path.substr(rest);
    return true;
}

void testscript_info(int n) {
    TestScript *script = testscript_entry(n);
    if (script == nullptr || script->examined) return;
    script->examined = true;
    ScriptSource *source = next_source(script->source - 1);
    if (source == nullptr) return;
    const int type = source->ts_type;
    if ((type == SCRIPT_EXE_SYNC || type == SCRIPT_EXE_ASYNC) && !mva_statement().gui_tasks) {
        workload_error(139, script->name.c_str());
        return;
    }
    if (script_info_verbose()) {
        master_verbose("test script #%d:\n", n);
        master_verbose("\tname = <%s>\n", script->name.c_str());
        master_verbose("\tsource datapath = <%s>\n", source->datapath.c_str());
        master_verbose("\tscript_id = <%s>\n", script->script_id.c_str());
    }
    if (type == SCRIPT_VU || type == SCRIPT_GUI) {
        std::string path = source->datapath;
        if (!path.empty()) path += "/";
        path += script->script_id;
        if (!source->suffix.empty()) path += "." + source->suffix;
        if (script_info_verbose()) master_verbose("\tcombined path = <%s>\n", path.c_str());
        std::optional<ScriptFileRecord> record = tp_process(path, *script, type, type == SCRIPT_GUI);
        if (record) script->files.push_back(*record);
    } else if (adapter_type(type)) {
        compiled_outputs(*script, *source, type);
    } else if (type != SCRIPT_EXE_SYNC && type != SCRIPT_EXE_ASYNC) {
        master_fatal_internal(1, 280, n, type);
    }
    if (adapter_type(type)) ask_adapter(*script, *source, type);
    copy_files(*script, *source, source->copy_to_filelist, "Type/Source");
    copy_files(*script, *source, script->copy_to_filelist, "Asset/Instance");
}

void install_script_info_hooks() {
    set_script_info_hooks(ScriptInfoHooks{hook_script_known, hook_script_flags, hook_script_name,
                                          hook_script_sync_points, hook_test_case_known});
}

void reset_script_info_for_tests() {
    reset_script_lists_for_tests();
    reset_object_reader_for_tests();
    beanbridge_hook = nullptr;
    beanbridge_asked = false;
}
