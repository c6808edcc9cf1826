// Writer of the VU object file and of its byte-swapped twin ("-O"), both in
// one pass. The outputs are opened at start-up so that an unwritable path
// stops the compiler before it compiles; the file's contents come as plain
// records (ObjectFileContents), gathered from the compiler's tables by
// write_object_file() or built directly by a test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vucomp/objfile/dual_bytes.h"
#include "formats/vu/object_file_layout.h"

namespace vuobj {

// A string of the first pool (S1, S2).
struct PoolString {
    int16_t kind = STRING_OUTSIDE_ROUTINE;
    std::string text;
};

// An argument descriptor: argc codes packed five to a word, in a capacity
// of argm codes. The file holds (argc + 4) / 5 packed words; missing words
// are written as 0.
struct ArgumentCodes {
    uint16_t argc = 0;
    uint16_t argm = 0;
    std::vector<uint32_t> packed;
};

// What the declaration section (S9) records for an external_C name.
struct ExternalDeclarationInput {
    uint32_t library_index = 0;
    ArgumentCodes arguments;                  // written for a routine with arguments
    std::vector<DimensionRecord> dimensions;  // outermost first; inner words are the writer's
    uint32_t declared = 0;                    // fixed string length, else 0
};

// One written global symbol (S7).
struct SymbolInput {
    std::string name;  // empty once removed
    uint16_t type = 0;
    uint32_t value = 0;  // replaced for routines (S6 offset) and external_C names (S9 offset)
    uint32_t flags = 0;
    // Routine descriptor (S6), for flags exactly 0x100, 0x200, 0x400 or
    // 0x800: the built-in number or the entry offset, and the arguments.
    uint32_t routine_entry = 0;
    ArgumentCodes arguments;
    // Declaration (S9), for flags with external_C (0x20).
    ExternalDeclarationInput external;
};

// One recorded column of a datapool configuration.
struct DatapoolColumn {
    std::string name;
    bool from_variable = false;
    std::string value;            // a string literal value
    uint32_t variable_index = 0;  // the string variable's symbol index
};

struct DatapoolConfig {
    std::string name;
    uint32_t flags = 0;
    std::vector<DatapoolColumn> columns;  // newest first
};

struct ServerEntry {
    std::string label;
    std::string value;
};

struct Cookie {
    std::string name;
    std::string value;
    std::string third;
    std::string fourth;
    std::optional<std::string> secure;  // missing when not given
};

struct CookieCache {
    std::vector<Cookie> cookies;  // newest first
};

// Everything one object file holds. Lists are in the order the file holds
// them unless said otherwise.
struct ObjectFileContents {
    uint32_t release_word = RELEASE_WORD;
    uint32_t global_count = 0;
    uint32_t entry_offset = 0;
    uint32_t feature_flags = FEATURE_ALWAYS;
    std::vector<PoolString> strings;            // index order: index 1 first
    std::vector<int32_t> constants;             // index order
    std::vector<SymbolInput> symbols;           // newest first (S7 order)
    std::vector<std::string> libraries;         // index order
    std::vector<DatapoolConfig> datapools;      // newest first
    std::vector<std::string> sync_points;       // newest first
    std::vector<ServerEntry> servers;           // newest first
    std::vector<std::string> idl_repositories;  // newest first
    std::vector<CookieCache> cookie_caches;     // newest first
    std::vector<uint32_t> code;
    std::vector<ArrayObjectRecord> array_objects;  // S17 in creation order: constant -1 first
    DualBytes array_data;                          // S18
    DualBytes line_table;                          // S20; empty with "-s"
};

// The release word for a "-C" release text: RELEASE_WORD with at most one
// compatibility bit. A release the compiler does not accept is fatal user
// error (set 4, 2) with the text and the accepted-release list.
uint32_t release_word_for(const char *release);
// "-C": each one replaces the bit of the one before.
void set_compatibility_release(const char *release);
uint32_t compiled_release_word();

// Feature flags of block D word 6, set while compiling; FEATURE_ALWAYS is
// always among them.
void set_feature_flag(uint32_t flag);
uint32_t compiled_feature_flags();

// Entry offset (header word 2): the code offset after the last routine
// definition, recorded when a routine definition ends.
void set_entry_offset(uint32_t offset);
uint32_t compiled_entry_offset();
// Back to the plain release word, FEATURE_ALWAYS and entry offset 0.
void reset_compiled_header_values();

// "-o" (null: "VU.out") and "-O" (null: no swapped twin).
void set_object_output_paths(const char *native_path, const char *swapped_path);
bool swapped_output_wanted();
// Opens (creates or empties, mode 0660 under the umask) the outputs for
// writing; one that cannot be opened, or a twin that is the native file
// itself, is fatal system error (set 4, 1) with its path.
void open_object_outputs();

// Writes and closes both outputs from the compiler's tables: the string
// pool, constants, symbol table, descriptors, libraries, lists, code, array
// constants and line table.
void write_object_file();
// Writes and closes both outputs from the given contents. A failed write,
// seek, flush or close is fatal system error (set 4, 4 or 5) with the path,
// and the outputs are removed.
void write_object_file(const ObjectFileContents &contents);

// For cleanup_exit: closes what is still open; on failure (or when a close
// fails) the outputs are removed. Returns false when a close failed.
bool close_object_outputs(bool success);

// For the interrupt handler: unlinks the outputs created so far.
// Async-signal-safe.
void remove_object_outputs_on_signal();

// Forgets paths and open outputs, and resets the header values (tests).
void reset_object_file_writer();

}  // namespace vuobj
