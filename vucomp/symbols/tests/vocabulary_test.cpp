// The installed vocabulary by release group: what VU_symbols 2.0, 1.0 and
// unset make visible, the removals and redefinitions between groups, the
// boundary, and the built-ins' descriptors built from their signatures.
#include <gtest/gtest.h>

#include "vucomp/calls/routine_descriptors.h"
#include "vucomp/symbols/install_vocabulary.h"
#include "vucomp/symbols/symbol_table.h"
#include "vucomp/symbols/keyword_table.h"

namespace {

// A built-in symbol's value is an index into the routine descriptors, so symbols and descriptors
// are cleared together. There is no SetUp: each test chooses its own release string and calls
// install.
class Vocabulary : public testing::Test {
protected:
    // Starting from empty tables lets one test install several releases in turn. Nodes obtained
    // before a new install must not be used after it, since the reset frees them.
    void install(const char *vu_symbols) {
        reset_symbol_tables();
        reset_routine_descriptors();
        install_vocabulary(vu_symbols);
    }
    void TearDown() override {
        reset_symbol_tables();
        reset_routine_descriptors();
    }
    // The node a name finds, or null.
    static const SymbolNode *find(const char *name) {
        // Index 0 has to be caught here, because get_symbol treats it as a fatal program error
        // instead of returning null.
        int index = lookup_symbol(name);
        return index ? get_symbol(index) : nullptr;
    }
    // Meant for names of built-ins: for a keyword or a variable, value is not a descriptor index.
    // A result of 0 stands for a name that was not found.
    static int builtin_number(const char *name) {
        const SymbolNode *node = find(name);
        return node ? builtin_descriptor(node->value).number : 0;
    }
};

TEST_F(Vocabulary, AllGroupsWhenUnset) {
    install(nullptr);
    EXPECT_EQ(installed_group_count(), 8);
    // 128 keywords (133 rows, 5 of them removals) and 61 read-only
    // variables before the boundary; 157 built-ins and 62 environment
    // variables after it.
    EXPECT_EQ(builtin_boundary(), 128 + 46 + 15);
    // 128 keywords and 61 read-only variables give 189, and 189 + 157 + 62 makes 408. The 128
    // still counts the five keywords whose names were taken back, because a removed global keeps
    // its index.
    EXPECT_EQ(global_count(), 189 + 157 + 62);

    const SymbolNode *kw = find("http_request");
    ASSERT_NE(kw, nullptr);
    EXPECT_EQ(kw->type, vu_token::HTTP_REQUEST) << "group 6 replaced group 4's HTTP_REQUEST5";
    EXPECT_EQ(kw->flags, SYM_KEYWORD);
    EXPECT_EQ(kw->value, 0);
    EXPECT_EQ(find("http_connect"), nullptr) << "removed in group 6, never redefined";
    EXPECT_EQ(find("erecv")->type, vu_token::ERECV);
    EXPECT_EQ(find("sqlsysteminfo")->type, vu_token::SQLSYSINFO);

    const SymbolNode *uid = find("_uid");
    EXPECT_EQ(uid->type, TYPE_INT);
    EXPECT_EQ(uid->flags, SYM_READONLY);
    EXPECT_EQ(uid->value, 7);
    EXPECT_EQ(find("_reference_URI")->type, TYPE_STRING);
    EXPECT_EQ(find("_reference_URI")->value, 14);
    EXPECT_EQ(find("_script")->value, find("_task_file")->value) << "both string number 4";
    // This is the last row of the int table, so it shows that the later groups' read-only
    // variables are also placed before the boundary.
    EXPECT_LE(lookup_symbol("_tux_tpurcode"), builtin_boundary());

    const SymbolNode *escape = find("Escape_seq");
    // An environment variable is flagged as a keyword, and its type word holds a token chosen by
    // its kind, here the one for ENV_BANK. Its number goes into value, where a plain keyword has
    // 0.
    EXPECT_EQ(escape->type, vu_token::BK_EVAR);
    EXPECT_EQ(escape->flags, SYM_KEYWORD);
    EXPECT_EQ(escape->value, 13);
    EXPECT_EQ(find("Think_dist")->type, vu_token::STR_EVAR);
    EXPECT_EQ(find("TSS_disable")->type, vu_token::EVAR);
    EXPECT_EQ(find("TSS_disable")->value, 73);
    EXPECT_EQ(find("Sqlexec_control_sqlserver")->value, 54);
    // Think_avg is the first environment row; being above the boundary makes it one of the globals
    // that next_written_global visits.
    EXPECT_GT(lookup_symbol("Think_avg"), builtin_boundary());
}

TEST_F(Vocabulary, BuiltinsCarryNumberTypeAndDescriptor) {
    install(nullptr);
    EXPECT_EQ(builtin_number("http_disconnect"), 145) << "group 6 numbers it anew";
    int named = 0;
    // A lookup would only show the newest holder of the name. Going through every index also finds
    // an older global that still had it.
    for (int i = 1; i <= global_count(); ++i) named += get_symbol(i)->name == "http_disconnect";
    EXPECT_EQ(named, 1) << "group 4's http_disconnect lost its name";
    EXPECT_EQ(builtin_number("get_line"), 69);
    EXPECT_EQ(builtin_number("get_server"), 69);
    EXPECT_EQ(builtin_number("usergroup_size"), 100);
    EXPECT_EQ(builtin_number("script_exit"), 31);

    const SymbolNode *substr = find("substr");
    EXPECT_EQ(substr->type, TYPE_STRING);
    EXPECT_EQ(substr->flags, SYM_FIXED_BUILTIN);
    // Argument positions passed to arg_code count from 1, so substr is a string followed by two
    // ints.
    const ArgDescriptor &args = builtin_descriptor(substr->value).args;
    EXPECT_EQ(args.argc, 3);
    EXPECT_EQ(args.argm, 5);
    EXPECT_EQ(arg_code(args, 1), ARG_STRING);
    EXPECT_EQ(arg_code(args, 2), ARG_INT);
    EXPECT_EQ(arg_code(args, 3), ARG_INT);

    const SymbolNode *wait = find("wait");
    EXPECT_EQ(wait->flags, SYM_VARIABLE_BUILTIN);
    EXPECT_EQ(arg_code(builtin_descriptor(wait->value).args, 1), ARG_INT_ADDRESS);
    EXPECT_EQ(arg_code(builtin_descriptor(find("sprintf")->value).args, 1), ARG_STRING_ADDRESS);

    const SymbolNode *bank = find("bank");
    // The type word of bank holds a token, where substr has a plain result type, although both are
    // flagged as built-ins.
    EXPECT_EQ(bank->type, vu_token::B_VBLTIN);
    EXPECT_EQ(bank->flags, SYM_VARIABLE_BUILTIN);
    EXPECT_EQ(builtin_number("bank"), 48);
    // An array result is coded in the type word: string is 1 and one dimension adds 1 << 4, giving
    // 17.
    EXPECT_EQ(find("http_find_values")->type, type_with_dimensions(TYPE_STRING, 1));
    EXPECT_EQ(builtin_descriptor(find("rand")->value).args.argc, 0);
    EXPECT_EQ(builtin_descriptor(find("rand")->value).args.argm, 0);
}

TEST_F(Vocabulary, Release2InstallsGroupsZeroAndOne) {
    // The leading digit is the number of groups installed, so 2 brings groups 0 and 1. The checks
    // below pair names from those groups with names from group 2 or later, for each kind of
    // vocabulary.
    install("2.0");
    EXPECT_EQ(installed_group_count(), 2);
    EXPECT_EQ(find("erecv"), nullptr) << "a group 2 keyword is an ordinary name";
    EXPECT_EQ(find("external_C"), nullptr);
    EXPECT_EQ(find("eval")->type, vu_token::EVAL);
    EXPECT_NE(find("_nkxmit"), nullptr);
    EXPECT_EQ(find("_nrows"), nullptr);
    EXPECT_NE(find("fputs"), nullptr);
    EXPECT_EQ(find("screen_data"), nullptr);
    EXPECT_EQ(find("http_disconnect"), nullptr);
    EXPECT_NE(find("Mybstack"), nullptr);
    EXPECT_EQ(find("Emulation"), nullptr);
    EXPECT_NE(find("bank"), nullptr);
}

TEST_F(Vocabulary, Release1CannotNameBank) {
    install("1.0");
    EXPECT_EQ(installed_group_count(), 1);
    EXPECT_EQ(find("bank"), nullptr);
    EXPECT_EQ(find("fputs"), nullptr);
    EXPECT_NE(find("printf"), nullptr);
    // bank keeps its index: the slot holds the nameless built-in.
    bool nameless_bank = false;
    // A nameless global cannot be looked up, so the slot is searched for by index and recognised
    // by its token. The search starts past the boundary because built-ins are placed there.
    for (int i = builtin_boundary() + 1; i <= global_count(); ++i) {
        const SymbolNode *node = get_symbol(i);
        if (node->name.empty() && node->type == vu_token::B_VBLTIN) nameless_bank = true;
    }
    EXPECT_TRUE(nameless_bank);
}

TEST_F(Vocabulary, ReleaseDigitChoosesTheGroups) {
    struct Case {
        const char *value;
        int groups;
        int http_request_token;
    };
    // The digit counts groups from 0, so release 6 stops at group 5 and keeps the older
    // http_request token; the replacement in group 6 needs release 7. Release 9 is held to the 8
    // groups that exist.
    for (const Case &c : {Case{"5", 5, vu_token::HTTP_REQUEST5}, Case{"6.1", 6, vu_token::HTTP_REQUEST5},
                          Case{"7", 7, vu_token::HTTP_REQUEST}, Case{"9.0", 8, vu_token::HTTP_REQUEST}}) {
        install(c.value);
        EXPECT_EQ(installed_group_count(), c.groups) << c.value;
        EXPECT_EQ(find("http_request")->type, c.http_request_token) << c.value;
    }
}

TEST_F(Vocabulary, BadReleaseIsUserError169) {
    // Each value must start with a digit of at least 1: "0.5" and "x2" fail on their first
    // character. Every install runs in a child process, so one fatal exit does not end the loop.
    for (const char *value : {"", "0.5", "x2", ".4"}) {
        EXPECT_EXIT(install(value), testing::ExitedWithCode(255),
                    std::string("fatal 3/6/169: .*VU_symbols.*\"") + value + "\"")
            << value;
    }
}

}  // namespace
