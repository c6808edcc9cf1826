// vucomp's main sequence: locale and PATH, phases 1 to 6, and the object
// file written only when no error was counted.
#include "vucomp/driver/compiler_main.h"

#include <clocale>
#include <cstdlib>
#include <string>

#include "common/install_root.h"
#include "common/memory.h"
#include "platform/msgcat/msgcat.h"
#include "vucomp/constants/constant_table.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/driver/compiler_exit.h"
#include "vucomp/driver/compiler_options.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/driver/parse_script.h"
#include "vucomp/driver/removable_paths.h"
#include "vucomp/driver/source_files.h"
#include "vucomp/objfile/line_table.h"
#include "vucomp/objfile/object_file_writer.h"
#include "vucomp/symbols/install_vocabulary.h"
#include "common/settings/common_settings.h"
#include "vucomp/driver/compiler_setting_table.h"

namespace {

constexpr int COMPILER_CATALOG = 15;
constexpr int ONE_MAIN_STATEMENT = 1;
constexpr int ALLOCATION_FAILED = 1;  // set 3, subset 8

[[noreturn]] void allocation_failed(const char *call, unsigned long size) {
    system_error(3, ALLOCATION_FAILED, call, size);
}

// The root's program folder goes in front of PATH, so the preprocessor of
// the install is found first; an unset root adds nothing (an empty PATH
// element would run programs from the current folder).
void put_programs_on_path() {
    std::string root = get_install_root();
    if (!root.empty()) add_root_to_path((root + "/bin").c_str());
}

void compiler_init() {
    install_vocabulary(compiler_setting_value(CompilerSetting::VU_symbols));
    init_constants();
    vuobj::open_object_outputs();
    init_string_pool();
}

}  // namespace

void compile_source(Compilation &compilation) {
    while (parse_script() == 1) {
        if (++compilation.top_level_statements == 2 && error_count() == 0) report_error(ONE_MAIN_STATEMENT, "");
    }
}

void compiler_main(int argc, char **argv) {
    read_common_settings();
    read_compiler_setting_table();
    if (const char *locale = common_setting(CommonSetting::QM_LOCALE)) std::setlocale(LC_ALL, locale);
    put_programs_on_path();

    set_compiler_phase(PHASE_STARTUP);
    set_program_name(argc > 0 ? argv[0] : "vucomp");
    install_signal_handlers();
    set_memory_failure_reporter(allocation_failed);

    set_line_table_enabled(true);
    mc_set_pid(COMPILER_CATALOG);
    SourceSettings settings;
    settings.include_option = std::string("-I") + get_install_root_dos() + "/include";

    set_compiler_phase(PHASE_ARGUMENTS);
    CompilerOptions options = parse_compiler_options(argc, argv);
    settings.preprocess = options.preprocess;
    settings.definitions = options.definitions;
    set_exit_output_path(options.output.c_str());

    set_compiler_phase(PHASE_INIT);
    compiler_init();

    set_compiler_phase(PHASE_COMPILE);
    Compilation compilation;
    start_source_list(options.sources, settings);
    while (next_source_file() != 0) compile_source(compilation);

    if (error_count() != 0) cleanup_exit(-1);
    vuobj::write_object_file();
    cleanup_exit(0);
}
