// libFuzzer target over the whole VU front end: the input is preprocessed
// VU text; the lexer, the grammar with its code generation and the object
// file writer run in-process, as vucomp runs them with "-x". The compiler
// leaves through exit() on a fatal error; the target is linked with
// --wrap=exit so that such an exit throws back here instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "vucomp/calls/declarations.h"
#include "vucomp/calls/external_libraries.h"
#include "vucomp/calls/routine_descriptors.h"
#include "vucomp/code/code_buffer.h"
#include "vucomp/code/line_markers.h"
#include "vucomp/constants/array_constants.h"
#include "vucomp/constants/constant_table.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/driver/compiler_main.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/driver/source_files.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/objfile/line_table.h"
#include "vucomp/objfile/object_file_lists.h"
#include "vucomp/objfile/object_file_writer.h"
#include "vucomp/symbols/install_vocabulary.h"
#include "vucomp/symbols/symbol_table.h"
#if __has_include("vucomp/grammar/grammar_state.h")
#include "vucomp/grammar/grammar_state.h"
#define FUZZ_HAS_GRAMMAR_STATE 1
#endif

namespace {

// What exit() throws while an input is compiled.
struct CompilerExit {
    int status;
};

bool compiling = false;
std::string work_folder;
std::string source_path;
std::string object_path;

// Every module's state back to a fresh process's, so that one input
// cannot change how the next one compiles.
void reset_front_end() {
    reset_diagnostics_for_tests();
    reset_lexer();
    reset_symbol_tables();
    reset_array_constants();
    reset_declarations();
    reset_routine_descriptors();
    reset_external_libraries();
    compiled_code().clear();
    reset_line_markers();
    reset_line_table();
    vuobj::reset_object_file_lists();
    vuobj::reset_object_file_writer();
#ifdef FUZZ_HAS_GRAMMAR_STATE
    reset_grammar_state();
#endif
}

// The compiler's own sequence after its options: initialisation, every
// source, the object file only when no error was counted.
void compile_input() {
    set_line_table_enabled(true);
    vuobj::set_object_output_paths(object_path.c_str(), nullptr);
    set_compiler_phase(PHASE_INIT);
    install_vocabulary(nullptr);
    init_constants();
    vuobj::open_object_outputs();
    init_string_pool();
    set_compiler_phase(PHASE_COMPILE);
    SourceSettings settings;
    settings.preprocess = false;
    Compilation compilation;
    start_source_list({source_path}, settings);
    while (next_source_file() != 0) compile_source(compilation);
    if (error_count() == 0)
        vuobj::write_object_file();
    else
        vuobj::close_object_outputs(false);
    close_current_source();
}

// The private folder goes when libFuzzer ends the process.
void remove_work_folder() {
    unlink(source_path.c_str());
    unlink(object_path.c_str());
    rmdir(work_folder.c_str());
}

}  // namespace

extern "C" void __real_exit(int status);

// Every exit() of the compiler's libraries comes here (the link wraps it).
extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (compiling) throw CompilerExit{status};
    __real_exit(status);
    __builtin_unreachable();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/vucomp-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) std::abort();
    work_folder = name.data();
    source_path = work_folder + "/fuzz.s";
    object_path = work_folder + "/fuzz.vux";
    std::atexit(remove_work_folder);
    setenv("TMPDIR", work_folder.c_str(), 1);
    mc_set_pid(15);
    set_program_name("vucomp");
    // Diagnostics are stdio writes on stderr; the sanitizers and libFuzzer
    // write to descriptor 2 directly, so only the diagnostics go quiet.
    if (std::getenv("VUCOMP_FUZZ_SHOW_DIAGNOSTICS") == nullptr) {
        if (std::FILE *quiet = std::fopen("/dev/null", "w")) stderr = quiet;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    int fd = open(source_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    close(fd);

    reset_front_end();
    compiling = true;
    try {
        compile_input();
    } catch (const CompilerExit &) {
        // A fatal error ended the compilation; cleanup_exit has already
        // closed and removed the outputs.
    }
    compiling = false;
    unlink(object_path.c_str());
    return 0;
}
