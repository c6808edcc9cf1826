// Installs the vocabulary tables into the global symbol list. Each table is
// walked in order; a row of a group beyond the installed count is skipped,
// and removal rows take back a name before a later group defines it anew.
#include "vucomp/symbols/install_vocabulary.h"

#include "common/version.h"
#include "vucomp/calls/routine_descriptors.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/symbols/symbol_table.h"
#include "vucomp/symbols/keyword_table.h"

namespace {

int installed_groups = 0;

int builtin_type(BuiltinResult result) {
    switch (result) {
    case BUILTIN_STRING: return TYPE_STRING;
    case BUILTIN_STRING_ARRAY: return type_with_dimensions(TYPE_STRING, 1);
    case BUILTIN_BANK: return vu_token::B_VBLTIN;
    default: return TYPE_INT;
    }
}

void install_readonly(const ReadonlyEntry *table, std::size_t size, int type, int groups) {
    for (std::size_t i = 0; i < size; ++i) {
        if (table[i].group < groups) define_symbol(table[i].name, type, SYM_READONLY, table[i].number);
    }
}

}  // namespace

int release_group_count(const char *vu_symbols) {
    if (vu_symbols == nullptr) return RELEASE_GROUP_COUNT;
    if (vu_symbols[0] < '1' || vu_symbols[0] > '9') {
        user_error(3, 169, "VU_symbols", vu_symbols, release_list_text());
    }
    int major = release_major_digit(vu_symbols);
    return major > RELEASE_GROUP_COUNT ? RELEASE_GROUP_COUNT : major;
}

void install_vocabulary(const char *vu_symbols) {
    int groups = release_group_count(vu_symbols);

    for (const KeywordEntry &entry : KEYWORD_TABLE) {
        if (entry.group >= groups) continue;
        if (entry.token == TOKEN_REMOVED) {
            remove_symbol(entry.name);
        } else {
            define_symbol(entry.name, entry.token, SYM_KEYWORD, 0);
        }
    }
    install_readonly(INT_READONLY_TABLE, std::size(INT_READONLY_TABLE), TYPE_INT, groups);
    install_readonly(STRING_READONLY_TABLE, std::size(STRING_READONLY_TABLE), TYPE_STRING, groups);

    // Everything defined from here on goes into the object file's symbols.
    mark_builtin_boundary();
    // The extra variable table is empty in this release.

    for (const BuiltinEntry &entry : BUILTIN_TABLE) {
        if (entry.group >= groups) continue;
        if (entry.result == BUILTIN_REMOVED) {
            remove_symbol(entry.name);
            continue;
        }
        ArgDescriptor args;
        parse_signature(args, entry.arg_count, entry.signature);
        int descriptor = add_builtin_descriptor(entry.number, std::move(args));
        define_symbol(entry.name, builtin_type(entry.result), entry.variable ? SYM_VARIABLE_BUILTIN : SYM_FIXED_BUILTIN,
                      descriptor);
    }
    // The first release had no bank(): it keeps its index but cannot be named.
    if (groups == 1) remove_symbol("bank");

    for (const EnvironmentEntry &entry : ENVIRONMENT_TABLE) {
        if (entry.group < groups) {
            define_symbol(entry.name, environment_token(entry.kind), SYM_KEYWORD, entry.number);
        }
    }
    installed_groups = groups;
}

int installed_group_count() { return installed_groups; }
