// Option parsing of vucomp. getopt runs with "+" (stop at the first
// source) and opterr 0: the compiler prints its own usage text.
#include "vucomp/driver/compiler_options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/bounded_integers.h"
#include "common/version.h"
#include "vucomp/calls/external_libraries.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/driver/listing_channel.h"
#include "vucomp/objfile/line_table.h"
#include "vucomp/objfile/object_file_writer.h"

namespace {

// Letters followed by a colon take an argument, which getopt hands over in optarg. Because of the
// leading "+", "-w 1 a -s" yields two sources, "a" and "-s", and leaves the line table on.
constexpr const char option_letters[] = "+Vsxw:O:o:C:D:e:L:";

// Catalog numbers of the compiler's own messages (set 4).
constexpr int OPTION_SET = 4;
constexpr int BAD_WARNING_LEVEL = 1;
constexpr int USAGE = 3;
constexpr int UNHANDLED_OPTION = 1;
constexpr int LISTING_UNUSABLE = 33;  // set 3

constexpr int lowest_warning_level = 0;
constexpr int highest_warning_level = 1;

// The whole text must be a number within the bounds.
bool parse_warning_level(const char *text, int *level) {
    // An empty result covers both text that is not a number and a number outside 0 to 1; *level is
    // then left untouched.
    const std::optional<long long> value = zr::parse_bounded_integer(text, lowest_warning_level, highest_warning_level);
    if (!value) return false;
    *level = static_cast<int>(*value);
    return true;
}

}  // namespace

CompilerOptions parse_compiler_options(int argc, char **argv) {
    CompilerOptions options;
    bool bad_letter = false;
    opterr = 0;
    // optind is global and keeps its value between calls, so a second parse in one process must
    // start again at 1.
    optind = 1;
    int letter;
    while ((letter = getopt(argc, argv, option_letters)) != -1) {
        switch (letter) {
        case 'V': print_version_banner(); break;
        case 's':
            options.line_table = false;
            set_line_table_enabled(false);
            break;
        case 'x': options.preprocess = false; break;
        case 'w': {
            int level = 0;
            if (!parse_warning_level(optarg, &level))
                user_error(OPTION_SET, BAD_WARNING_LEVEL, lowest_warning_level, highest_warning_level);
            // user_error does not return, so level holds a parsed 0 or 1 here.
            set_warning_level(level);
            break;
        }
        case 'O': options.swapped_output = optarg; break;
        case 'o': options.output = optarg; break;
        case 'C': vuobj::set_compatibility_release(optarg); break;
        // Definitions accumulate, so "-D X=1" adds "-DX=1", while a repeated "-o" or "-O" keeps
        // just the last argument.
        case 'D': options.definitions.push_back(std::string("-D") + optarg); break;
        case 'e': parse_extern_libs(optarg); break;
        case 'L':
            // system_error picks its class from errno; a value left by an earlier call would be
            // printed as the reason the channel failed.
            errno = 0;
            if (!open_listing_channel(optarg)) system_error(3, LISTING_UNUSABLE, optarg);
            break;
        // getopt gives "?" for an unknown letter and for a missing argument. Failing after the
        // loop lets a later "-L" still open the channel that receives the usage text.
        case '?': bad_letter = true; break;
        default: program_error(OPTION_SET, UNHANDLED_OPTION, letter);
        }
    }
    if (bad_letter) user_error(OPTION_SET, USAGE, argc > 0 ? argv[0] : "vucomp");
    // After the loop optind is the index of the first argument that is not an option.
    for (int i = optind; i < argc; ++i) options.sources.emplace_back(argv[i]);
    if (options.sources.empty()) options.sources.emplace_back("-");
    vuobj::set_object_output_paths(options.output.c_str(),
                                   options.swapped_output.empty() ? nullptr : options.swapped_output.c_str());
    return options;
}
