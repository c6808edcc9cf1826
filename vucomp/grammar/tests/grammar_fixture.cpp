// The grammar fixture: every table the compiler fills starts empty, the
// script goes through the lexer and parse_script, and stderr is captured.
#include "vucomp/grammar/tests/grammar_fixture.h"

#include <cstdio>
#include <cstring>

#include "platform/msgcat/msgcat.h"
#include "vucomp/calls/declarations.h"
#include "vucomp/calls/routine_descriptors.h"
#include "vucomp/code/code_buffer.h"
#include "vucomp/code/line_markers.h"
#include "vucomp/constants/array_constants.h"
#include "vucomp/constants/constant_table.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/driver/parse_script.h"
#include "vucomp/grammar/parser_hooks.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/objfile/line_table.h"
#include "vucomp/objfile/object_file_lists.h"
#include "vucomp/objfile/object_file_writer.h"
#include "vucomp/symbols/install_vocabulary.h"
#include "vucomp/symbols/symbol_table.h"

// Puts the compiler's global tables back to a fresh start, runs a script text through it and turns
// what is left behind into values a test can compare. compile returns only the captured stderr;
// code words, symbols, constants and strings stay in the compiler's tables, where the other
// methods look them up afterwards.
void GrammarTest::SetUp() {
    mc_set_pid(15);
    reset_diagnostics_for_tests();
    reset_symbol_tables();
    reset_routine_descriptors();
    reset_declarations();
    reset_array_constants();
    install_vocabulary(nullptr);
    init_constants();
    init_string_pool();
    compiled_code().clear();
    reset_line_table();
    reset_line_markers();
    reset_lexer();
    reset_grammar();
    vuobj::reset_object_file_lists();
    vuobj::reset_compiled_header_values();
}

std::string GrammarTest::compile(const std::string &text) {
    std::FILE *stream = std::tmpfile();
    if (stream == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return "";
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    std::rewind(stream);
    set_source_stream(stream);
    set_source_file("t.s");
    set_current_line(1);
    ::testing::internal::CaptureStderr();
    // The lexer looks for line markers only after a newline, so one on the first line has to be
    // read here. A result of -1 means the source has already ended, as with an empty text, and
    // parsing is skipped.
    if (read_line_marker() != -1) parse_script();
    std::string printed = ::testing::internal::GetCapturedStderr();
    // The lexer keeps this pointer and never closes it, so it is detached before fclose.
    set_source_stream(nullptr);
    std::fclose(stream);
    return printed;
}

std::vector<uint32_t> GrammarTest::code_from(uint32_t offset) const {
    const std::vector<uint32_t> &words = compiled_code().words();
    // Offsets count bytes and a word has four, so 36 starts at index 9; an offset at or past the
    // end gives an empty vector.
    if (offset / 4 >= words.size()) return {};
    return std::vector<uint32_t>(words.begin() + offset / 4, words.end());
}

std::vector<uint32_t> GrammarTest::body() const {
    std::vector<uint32_t> words = code_from(0);
    if (words.size() >= 3 && words[0] == 204) words.erase(words.begin(), words.begin() + 3);
    return words;
}

uint32_t GrammarTest::sym(const char *name) const {
    // Index 0 is not searched, so the 0 returned after a miss is no symbol found here.
    for (int i = global_count(); i >= 1; --i)
        if (get_symbol(i)->name == name) return static_cast<uint32_t>(i);
    ADD_FAILURE() << "no symbol " << name;
    return 0;
}

uint32_t GrammarTest::num(int32_t value) const {
    // Constant indices start at 0, so the 0 returned after a miss is also a real index; only the
    // recorded failure tells them apart.
    for (std::size_t i = 0; i < constant_count(); ++i)
        if (constant_at(i) == value) return static_cast<uint32_t>(i);
    ADD_FAILURE() << "no constant " << value;
    return 0;
}

uint32_t GrammarTest::file() const { return static_cast<uint32_t>(current_source_string()); }

uint32_t GrammarTest::str(const char *text) const {
    for (int32_t i = string_count(); i >= 1; --i)
        if (std::strcmp(string_text(i), text) == 0) return static_cast<uint32_t>(i);
    ADD_FAILURE() << "no string " << text;
    return 0;
}

std::vector<uint32_t> line_marker(uint32_t line) { return {205, line}; }

std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
