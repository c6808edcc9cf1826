// Opening the sources one after another. A preprocessed source is read from
// the preprocessor's output in the private temporary folder; the blanked
// copy is named after the source's base name, so a source given with
// folders still gets a copy in that folder.
#include "vucomp/driver/source_files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/install_root.h"
#include "platform/msgcat/msgcat.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/driver/if0_blanking.h"
#include "vucomp/driver/preprocessor_run.h"
#include "vucomp/driver/removable_paths.h"
#include "vucomp/driver/temporary_folder.h"
#include "vucomp/lexer/lexer.h"

namespace {

constexpr int SOURCE_UNREADABLE = 75;
constexpr int PREPROCESSOR_FAILED = 256;
constexpr int OUTPUT_UNREADABLE = 79;
// Texts of set 4, subset 3 that stand for the preprocessor's first error
// line when it wrote none: its exit status, or the signal that ended it.
constexpr int PREPROCESSOR_STATUS_TEXT = 1;
constexpr int PREPROCESSOR_SIGNAL_TEXT = 2;

constexpr std::size_t capture_line_size = 1000;

std::vector<std::string> source_list;
SourceSettings source_settings;
std::size_t next_index = 0;
std::FILE *source_stream = nullptr;
std::string preprocessed_path;

std::string base_name(const std::string &path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void remove_file(const std::string &path) {
    if (path.empty()) return;
    unlink(path.c_str());
    forget_removable_path(path.c_str());
}

// Fatal error 256 with the first line the preprocessor wrote, or, when it
// wrote none but failed, with a text naming its status or signal.
void check_preprocessor_outcome(const std::string &capture_path, int status) {
    char line[capture_line_size + 1];
    bool have_line = false;
    if (std::FILE *capture = std::fopen(capture_path.c_str(), "r")) {
        have_line = std::fgets(line, sizeof line, capture) != nullptr;
        std::fclose(capture);
    }
    remove_file(capture_path);
    if (have_line) {
        line[std::strcspn(line, "\r\n")] = '\0';
        program_error(3, PREPROCESSOR_FAILED, line);
    }
    char text[200];
    if (WIFSIGNALED(status)) {
        std::snprintf(text, sizeof text, mc_get_msg_text(4, 3, PREPROCESSOR_SIGNAL_TEXT), PREPROCESSOR_PROGRAM,
                      WTERMSIG(status));
        program_error(3, PREPROCESSOR_FAILED, text);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::snprintf(text, sizeof text, mc_get_msg_text(4, 3, PREPROCESSOR_STATUS_TEXT), PREPROCESSOR_PROGRAM,
                      WIFEXITED(status) ? WEXITSTATUS(status) : status);
        program_error(3, PREPROCESSOR_FAILED, text);
    }
}

// Blanks and preprocesses the source; returns the stream of its output.
// The object file and the diagnostics name the source as the user gave
// it, never a path in the private folder (whose name changes from run to
// run): the output is read under the source's name, and the markers the
// preprocessor writes for the blanked copy name the source instead.
std::FILE *preprocess(const std::string &source) {
    std::string output = temporary_path("cpp-output.i");
    std::string capture = temporary_path("cpp-errors");
    std::string blanked = drive_letter_form(temporary_path("blank")) + "_" + base_name(source);

    for (const std::string &path : {output, capture, blanked}) record_removable_file(path.c_str());
    if (!blank_if0_blocks(source.c_str(), blanked.c_str(), source.c_str()))
        system_error(3, SOURCE_UNREADABLE, source.c_str());
    std::vector<std::string> argv = preprocessor_arguments(source_settings.include_option, source_settings.definitions,
                                                           drive_letter_form(output), blanked);
    int status = run_preprocessor(argv, capture);
    check_preprocessor_outcome(capture, status);

    preprocessed_path = output;
    errno = 0;
    std::FILE *stream = std::fopen(output.c_str(), "r");
    if (stream == nullptr) system_error(3, OUTPUT_UNREADABLE, PREPROCESSOR_PROGRAM, output.c_str(), source.c_str());
    set_source_file(source.c_str());
    set_marker_name_substitute(blanked, source);
    remove_file(blanked);
    return stream;
}

// Opens one source and makes it the lexer's stream.
void open_source(const std::string &name) {
    if (name == "-") {
        set_source_file("");
        source_stream = stdin;
        return;
    }
    set_source_file(name.c_str());
    errno = 0;
    std::FILE *stream = std::fopen(name.c_str(), "r");
    if (stream == nullptr) system_error(3, SOURCE_UNREADABLE, name.c_str());
    if (source_settings.preprocess) {
        std::fclose(stream);
        stream = preprocess(name);
    }
    source_stream = stream;
}

}  // namespace

void start_source_list(const std::vector<std::string> &sources, const SourceSettings &settings) {
    close_current_source();
    source_list = sources;
    source_settings = settings;
    next_index = 0;
}

void close_current_source() {
    if (source_stream != nullptr && source_stream != stdin) std::fclose(source_stream);
    source_stream = nullptr;
    set_source_stream(nullptr);
    set_marker_name_substitute("", "");
    remove_file(preprocessed_path);
    preprocessed_path.clear();
}

int next_source_file() {
    for (;;) {
        close_current_source();
        if (next_index >= source_list.size()) return 0;
        open_source(source_list[next_index++]);
        set_source_stream(source_stream);
        set_current_line(1);
        if (read_line_marker() != -1) return 1;
    }
}
