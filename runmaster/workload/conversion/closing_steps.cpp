// The closing steps of the suite conversion: compiled outputs given to their
// test scripts, the GUI groups' options (step I), the server (J) and the
// shared variables (K).
#include <cctype>
#include <cstdlib>

#include "common/gap_options.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/conversion/conversion_steps.h"
#include "runmaster/workload/conversion/wdl_output.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/registry/install_registry.h"
#include "runmaster/workload/suite/suite_file.h"
#include "runmaster/workload/suite/wdl_names.h"
#include "runmaster/diagnostics/master_setting_table.h"

namespace {
const char *suite_name() { return suite_file().name.c_str(); }

// One bit in common with this mask makes a group a GUI group.
constexpr std::uint16_t kGuiTypes = SCRIPT_GUI | SCRIPT_EXE_SYNC | SCRIPT_EXE_ASYNC;

// The GUI playback options of step I, items separated by the WDL escape of
// a tab (a backslash and the letter t).
std::string gui_option_list() {
    const LaunchSettings &launch = launch_settings();
    const std::string *field = launch.gui_field;
    std::string list;
    auto item = [&list](const char *name, const std::string &value) {
        // This writes two characters, a backslash and a t, before each item except the first, so
        // the list neither starts nor ends with a separator.
        if (!list.empty()) list += "\\t";
        list += name;
        list += '=';
        list += wdl_literal(value, name);
    };
    item("GAPSO_DORNBASIC_SRC", field[0]);
    item("GAPSO_DORNBASIC_OBJ", field[0]);
    item("GAPSO_DORNSCRIPT_SRC", launch.qms_scripts_path);
    item("GAPSO_DORNSCRIPT_OBJ", field[1]);
    item("GAPSO_DORNJOURNAL", field[2]);
    item("GAPSO_DORNVP", field[3]);
    item("GAPSO_DORNPROJECT", launch.project_path);
    item("GAPSO_DORNREPOSITORY", launch.scriptdatastore_path);
    // The "%d" is meant to stay in the text. write_gui_groups passes the finished list as an
    // argument and not as the format, so it is not taken as a conversion there.
    item("GAPSETIMP_LogFile", path_dirname(launch.userlogdir_path) + "/agentlogfiles/Agent%d.log");
    item("GAPSETIMP_DirVp", field[5]);
    item("GAPSETIMP_DirUaw", field[6]);
    const struct {
        const char *name;
        const char *file;
    } files[] = {
        {"GAPFILE_guiobj", "guiobj.dat"},
        {"GAPFILE_xenum", "dornxenum.dat"},
        {"GAPFILE_xarray", "dornxarry.dat"},
        {"GAPFILE_objtype", "DORNCLSFL.TMP"},
        {"GAPFILE_recog_ord", "C++ Recognition Order.ord"},
        {"GAPFILE_javaclassmap", "JavaClassMap.dat"},
        {"GAPFILE_javaproxies", "JavaProxies.dat"},
    };
    for (const auto &file : files) item(file.name, field[4] + "/" + file.file);
    for (std::size_t position = 0; position < kGapCurrentOptionCount; ++position) {
        const GapOption &option = gap_option_table[position];
        char value[260] = {};
        // A return of 0 means the option could not be read, which ends the conversion with the
        // option's name.
        if (ReadAGapString(value, option.id) == 0) master_fatal_internal(1, 203, option.name);
        // Guarantees an end for a value that fills all 260 bytes.
        value[sizeof value - 1] = '\0';
        item(option.name, value);
    }
    return list;
}
}  // namespace

// Finds the script by source uid and script id together and appends copies of the outputs, so a
// second call would add them twice. Outputs without a script only leave a debug line each, and the
// conversion goes on.
void attach_compiled_outputs() {
    for (const CompiledOutputSet &set : compiled_output_sets()) {
        TestScript *script = find_test_script(set.source_uid, set.script_id);
        if (script != nullptr) {
            script->compiled_outputs.insert(script->compiled_outputs.end(), set.outputs.begin(), set.outputs.end());
            continue;
        }
        for (const std::string &output : set.outputs)
            master_debug("Warning: no Test Script for Compile Output \"%s\"\n", output.c_str());
    }
}

// Collects the WDL names of the groups that have users and at least one GUI script type, then
// assigns all of them the same GUI and the same option list in two statements.
void write_gui_groups() {
    const ConversionState &state = conversion();
    std::string names;
    int count = 0;
    for (const SuiteGroup &group : state.groups) {
        if (group.num_users <= 0 || (group.conversion.script_types & kGuiTypes) == 0) continue;
        // The comma goes before the second and later names, giving "A, B" for two groups.
        if (count++ > 0) names += ", ";
        names += group.wdl_name;
    }
    master_debug("write_wdf_gui_grps(%d), #gui groups = %d\n", static_cast<int>(state.groups.size()), count);
    if (count == 0) return;
    // Tested only once a GUI group is found, so a suite without one can leave this field empty.
    // gui_option_list uses it for two items.
    if (launch_settings().gui_field[0].empty()) master_fatal_user(143);
    const std::string options = gui_option_list();
    wdl_write("\nASSIGN GUIs TO users: %s = \"PELLWICK\"\n", names.c_str());
    wdl_write("ASSIGN gui_options TO users: %s = \"%s\"\n", names.c_str(), options.c_str());
}

void write_server() {
    wdl_write("\n");
    if (const char *server = master_setting_value(MasterSetting::ZR_MASTER_SERVER))
        wdl_write("ASSIGN SERVERs TO users: ALL = \"host %s\"\n", wdl_literal(server, "ZR_MASTER_SERVER").c_str());
    else
        wdl_write("ASSIGN SERVERs TO users: ALL = \"\"\t#use null server\n");
}

// Reads the section head at the offset from the suite header, then writes one SHARED line per
// record. An offset of 0 or a count of 0 writes nothing.
void write_shared_variables() {
    const SuiteFile &suite = suite_file();
    const bool verbose = master_verbosity('S');
    const long offset = suite.header.shared_variables_offset.get();
    if (offset == 0) {
        if (verbose) master_verbose("\nNo Shared Variables Section!\n");
        return;
    }
    // The head must fit whole, so the last valid offset is the file size less the size of the
    // head.
    if (offset < 0 || offset > suite_size() - static_cast<long>(sizeof(SectionHead)))
        master_fatal_user(99, suite_name(), static_cast<int>(offset));
    const SectionHead head = suite_record<SectionHead>(offset, "shared variables section");
    const int count = head.count.get();
    // Refused before the count enters the size calculation below, where a negative one would give
    // a negative range.
    if (count < 0) master_fatal_user(100, suite_name(), count);
    if (verbose) master_verbose("\nNumber of Shared Variables = %d\n", count);
    if (count == 0) return;
    const bool described = suite.switches.shared_variable_descriptions;
    // The suite's switch decides the record layout, and with it the step from one record to the
    // next. The wrong size would misplace every record after the first.
    const long long size = described ? sizeof(SharedVariableRecordDescribed) : sizeof(SharedVariableRecord);
    // The record offset counts from the start of the section and not of the file: a section at 100
    // with a first record offset of 20 has its records at 120.
    const long long first = offset + static_cast<long long>(head.first_record_offset.get());
    // The range of all records is checked at once, so a section that runs past the file ends the
    // conversion before any SHARED line is written.
    check_suite_range(first, size * count, "shared variables section");
    wdl_write("\n");
    for (int n = 0; n < count; ++n) {
        const long long at = first + n * size;
        std::string name;
        if (described) {
            const auto r = suite_record<SharedVariableRecordDescribed>(at, "shared variable record");
            if (!quote_wdl_name(field_text(r.name), name))
                master_fatal_user(174, std::string(field_text(r.name)).c_str());
            std::string description(field_text(r.description));
            // The description lands in a "#" comment, where a line end would let the rest be read
            // as WDL. The cast is needed because iscntrl is undefined for negative char values.
            for (char &c : description)
                if (std::iscntrl(static_cast<unsigned char>(c))) c = ' ';
            wdl_write("SHARED %s = %s  # %s\n", name.c_str(), wdl_number(r.value.get()).c_str(), description.c_str());
        } else {
            const auto r = suite_record<SharedVariableRecord>(at, "shared variable record");
            if (!quote_wdl_name(field_text(r.name), name))
                master_fatal_user(174, std::string(field_text(r.name)).c_str());
            wdl_write("SHARED %s = %s\n", name.c_str(), wdl_number(r.value.get()).c_str());
        }
    }
}
