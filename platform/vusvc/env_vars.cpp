// Environment variables per device line: each variable of each line has a
// stack of values (the bottom one is never popped), a saved value and a
// default. The current line is the value of Line (1-based), which itself is
// one for the user. Every change refreshes the player's cells and, once the
// log is open, logs an environment event for the variable.
#include <cstring>
#include <string>
#include <vector>

#include "platform/vusvc/env_table.h"
#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

namespace vusvc {
namespace {

// Keeps the current values of the environment variables for each device line and serves the set,
// push, pop, save, restore and query calls. A call looks its variable up, which also fills the
// table on first use, picks the line through line_of, and works on the top of that variable's
// stack. New values pass through convert before anything is stored, so a refused value leaves the
// old one in place. Changes to a top then go through changed, which updates the player's cells and
// logs the event. The table is shared by all calls here and has no locking of its own.
struct EnvValue {
    // Holds the setting of Int variables and the 1-based word number of Keyword variables; for a
    // keyword, text holds the matching word as well.
    int number = 0;
    std::string text;
    std::vector<std::string> texts;
    std::vector<int> ints;
    // Tells readers which members count: tss_env_show and tss_env_eval choose by it. Keywords are
    // stored as TSS_ENV_TEXT, so they are shown by word and not by number.
    int kind = TSS_ENV_INT;
};

struct EnvVar {
    std::vector<EnvValue> stack;  // never empty
    // One slot per variable, not one per stack level: a second save overwrites the first.
    EnvValue saved;
    // The default that tss_env_reset puts back, taken from the table at first and replaced by
    // tss_env_set_dflt.
    EnvValue fallback;
    // The list view that tss_env_eval hands out.
    std::vector<char *> text_view;
    // Points into text_view and into the top value's own vectors, so it holds good only until the
    // variable changes or is evaluated again.
    tss_env_list list_view{};
};

// Indexed by 0-based line and services number. Unused numbers keep an empty stack, so back() may
// be called only after lookup has accepted the number.
EnvVar vars[TSS_MAX_LINES][TSS_ENV_COUNT];
bool initialised = false;

EnvValue table_default(const EnvVarInfo &info) {
    EnvValue value;
    value.number = info.default_number;
    switch (info.form) {
    case EnvForm::Keyword:
        value.kind = TSS_ENV_TEXT;
        // Keyword defaults are 1-based and must lie within the word list: Parity's 1 reads
        // words[0], "NONE".
        value.text = info.words[info.default_number - 1];
        break;
    case EnvForm::Text:
        value.kind = TSS_ENV_TEXT;
        value.text = info.default_text;
        break;
    case EnvForm::List: value.kind = TSS_ENV_LIST; break;
    default: value.kind = TSS_ENV_INT; break;
    }
    return value;
}

// Line itself exists once for the user and is kept at index 0; were it kept per line, changing it
// would move the place it is read from.
int line_of(int var) { return var == ENV_LINE ? 0 : env_current_line(); }

void refresh_cells(int line, int var) {
    const EnvValue &top = vars[line][var].stack.back();
    tss_tee_record &record = tee();
    // The cells are one flat array, line after line: with 63 variables, variable 5 of the second
    // line is cell 1 * 63 + 5 = 68.
    int cell = line * TSS_ENV_COUNT + var;
    if (record.env_int_cells != nullptr) record.env_int_cells[cell] = top.number;
    // The text cell is a pointer into the top value, not a copy. It must be set again whenever the
    // stack changes, since a push may move the values in memory.
    if (record.env_text_cells != nullptr)
        record.env_text_cells[cell] = top.kind == TSS_ENV_TEXT ? top.text.c_str() : nullptr;
}

// One environment event: type 33, letter, line number, value, then the text.
int log_variable(int line, int var) {
    const EnvVarInfo *info = env_var_info(var);
    // A closed log or a variable without a letter is no error: the change stands and there is just
    // no event for it.
    if (!log_is_open() || info == nullptr || info->letter == 0) return 0;
    const EnvValue &top = vars[line][var].stack.back();
    unsigned char blob[8 + 255] = {};
    std::size_t text_length = 0;
    // Only Text variables send their text, cut to 255 bytes to fit the blob. A keyword travels as
    // its number.
    if (info->form == EnvForm::Text) text_length = top.text.size() < 255 ? top.text.size() : 255;
    // For a list the event carries the number of its strings; the integers are not counted.
    unsigned int value =
        static_cast<unsigned int>(info->form == EnvForm::List ? static_cast<int>(top.texts.size()) : top.number);
    blob[0] = 33;
    blob[1] = 8;  // the text runs to the blob's size
    blob[2] = static_cast<unsigned char>(info->letter);
    blob[3] = static_cast<unsigned char>(line + 1);
    // The value goes out lowest byte first whatever the machine's byte order: Baud 9600 is 0x2580
    // and is written as 80 25 00 00.
    for (int i = 0; i < 4; ++i) blob[4 + i] = static_cast<unsigned char>(value >> (8 * i));
    std::memcpy(blob + 8, top.text.data(), text_length);
    return log_blob(blob, 8 + text_length);
}

int changed(int line, int var) {
    // The cells are refreshed before logging, so they show the new value even when the log call
    // returns an error.
    refresh_cells(line, var);
    int code = log_variable(line, var);
    return code != 0 ? code : succeed();
}

// Checks a value handed over against the variable's form and converts it.
int convert(int var, const EnvVarInfo &info, const tss_env_value *in, EnvValue *out) {
    if (in == nullptr) return fail(Error::ENV_NO_VALUE, info.name);
    // Only a starting point, as Keyword and List set their own kind below. The caller must pass a
    // fresh EnvValue, because list items are appended.
    out->kind = in->kind;
    switch (info.form) {
    case EnvForm::Int:
        if (in->kind != TSS_ENV_INT) return fail(Error::ENV_KIND, info.name, in->kind);
        out->number = in->number;
        return 0;
    case EnvForm::Keyword:
        // A keyword may come as number or word: for Parity, 2 and "EVEN" both end as number 2 with
        // text "EVEN".
        if (in->kind == TSS_ENV_INT) {
            if (in->number < 1 || in->number > info.word_count) return fail(Error::ENV_CHOICE, info.name, in->number);
            out->number = in->number;
        } else if (in->kind == TSS_ENV_TEXT && in->text != nullptr) {
            out->number = env_keyword_number(info, in->text);
            if (out->number == 0) return fail(Error::ENV_KEYWORD, info.name, in->text);
        } else {
            return fail(Error::ENV_KIND, info.name, in->kind);
        }
        out->kind = TSS_ENV_TEXT;
        out->text = info.words[out->number - 1];
        return 0;
    case EnvForm::Text:
        if (in->kind != TSS_ENV_TEXT) return fail(Error::ENV_KIND, info.name, in->kind);
        out->text = in->text != nullptr ? in->text : "";
        return 0;
    case EnvForm::List:
        out->kind = TSS_ENV_LIST;
        if (in->kind == TSS_ENV_TEXT) {  // a release that stored lists as one text
            if (in->text != nullptr) out->texts.emplace_back(in->text);
            return 0;
        }
        if (in->kind != TSS_ENV_LIST) return fail(Error::ENV_KIND, info.name, in->kind);
        // A null list is accepted and stores an empty one.
        if (in->list != nullptr) {
            for (int i = 0; i < in->list->string_count; ++i)
                out->texts.emplace_back(in->list->texts != nullptr && in->list->texts[i] != nullptr ? in->list->texts[i]
                                                                                                    : "");
            for (int i = 0; i < in->list->int_count && in->list->ints != nullptr; ++i)
                out->ints.push_back(in->list->ints[i]);
        }
        return 0;
    case EnvForm::Any:
        // Any accepts each kind and keeps the caller's, copying whatever members are filled in.
        out->number = in->number;
        out->text = in->text != nullptr ? in->text : "";
        if (in->kind == TSS_ENV_LIST && in->list != nullptr) {
            for (int i = 0; i < in->list->string_count && in->list->texts != nullptr; ++i)
                out->texts.emplace_back(in->list->texts[i] != nullptr ? in->list->texts[i] : "");
            for (int i = 0; i < in->list->int_count && in->list->ints != nullptr; ++i)
                out->ints.push_back(in->list->ints[i]);
        }
        return 0;
    case EnvForm::None: break;
    }
    return fail(Error::BAD_ENV, var);
}

void init_all() {
    for (int line = 0; line < TSS_MAX_LINES; ++line)
        for (int var = 0; var < TSS_ENV_COUNT; ++var) {
            EnvVar &v = vars[line][var];
            const EnvVarInfo *info = env_var_info(var);
            // Starts from an empty value, so pushed and saved values of an earlier use are gone
            // after tss_init_env.
            v = EnvVar{};
            if (info == nullptr) continue;
            v.fallback = table_default(*info);
            v.saved = v.fallback;
            v.stack.assign(1, v.fallback);
            refresh_cells(line, var);
        }
    initialised = true;
}

// The variable's row, or the error code of an unknown number.
const EnvVarInfo *lookup(int var, int *code) {
    // Filling the table here lets callers work without tss_init_env, and ensures that an accepted
    // variable has at least one value on its stack.
    if (!initialised) init_all();
    const EnvVarInfo *info = env_var_info(var);
    *code = info == nullptr ? fail(Error::BAD_ENV, var) : 0;
    return info;
}

}  // namespace

int env_current_line() {
    // May run before the table is filled, when the stack is still empty; Line then counts as 1.
    int line = vars[0][ENV_LINE].stack.empty() ? 1 : vars[0][ENV_LINE].stack.back().number;
    // Line is 1-based and the result 0-based: 3 gives 2. A value out of range gives the first
    // line, which keeps the index inside vars.
    if (line < 1 || line > TSS_MAX_LINES) return 0;
    return line - 1;
}

// Gives 0 for an unknown number, which is also a possible setting; the difference shows only in
// the error that lookup recorded. For a keyword the result is its word number.
int env_number(int var) {
    int code = 0;
    const EnvVarInfo *info = lookup(var, &code);
    if (info == nullptr) return 0;
    const EnvVar &v = vars[line_of(var)][var];
    return v.stack.empty() ? info->default_number : v.stack.back().number;
}

}  // namespace vusvc

using namespace vusvc;

extern "C" int tss_init_env(void) {
    init_all();
    return succeed();
}

extern "C" int tss_env_set_dflt(int var, int line, const char *text, int number) {
    int code = 0;
    const EnvVarInfo *info = lookup(var, &code);
    if (info == nullptr) return code;
    // The line is 0-based here, unlike the value of Line, so the error reports it plus one.
    if (line < 0 || line >= TSS_MAX_LINES) return fail(Error::ENV_LINE, line + 1);
    if (var == ENV_LINE) line = 0;
    tss_env_value in{};
    // A keyword default may be given as a number by passing a null text. List variables take the
    // other branch, where the text becomes a list of one string.
    if (info->form == EnvForm::Int || (info->form == EnvForm::Keyword && text == nullptr)) {
        in.kind = TSS_ENV_INT;
        in.number = number;
    } else {
        in.kind = TSS_ENV_TEXT;
        in.text = text;
    }
    EnvValue value;
    code = convert(var, *info, &in, &value);
    if (code != 0) return code;
    EnvVar &v = vars[line][var];
    v.fallback = value;
    v.saved = value;
    // A new default also becomes the saved and the current value, and values pushed earlier are
    // dropped.
    v.stack.assign(1, value);
    // Refreshes the cells without logging an event, unlike tss_env_set; tss_env_log can write the
    // value later.
    refresh_cells(line, var);
    return succeed();
}

namespace {

// set (replace the top) or push (a new top) of the current line's variable.
int store(int var, const tss_env_value *in, bool push) {
    int code = 0;
    const EnvVarInfo *info = lookup(var, &code);
    if (info == nullptr) return code;
    EnvValue value;
    code = convert(var, *info, in, &value);
    if (code != 0) return code;
    // Checked before the stack is touched, so a stored Line always names a row of vars and the old
    // line stays current on error.
    if (var == ENV_LINE && (value.number < 1 || value.number > TSS_MAX_LINES))
        return fail(Error::ENV_LINE, value.number);
    int line = line_of(var);
    EnvVar &v = vars[line][var];
    if (push)
        v.stack.push_back(value);
    else
        v.stack.back() = value;
    return changed(line, var);
}

}  // namespace

extern "C" int tss_env_set(int var, const tss_env_value *value) { return store(var, value, false); }

extern "C" int tss_env_push(int var, const tss_env_value *value) { return store(var, value, true); }

extern "C" int tss_env_pop(int var) {
    int code = 0;
    if (lookup(var, &code) == nullptr) return code;
    int line = line_of(var);
    EnvVar &v = vars[line][var];
    // The bottom value stays so that later calls can rely on a top. The result 1 tells the caller
    // that nothing was popped, though it is recorded as success.
    if (v.stack.size() < 2) {
        succeed();
        return 1;
    }
    v.stack.pop_back();
    changed(line, var);
    return 0;
}

extern "C" int tss_env_reset(int var) {
    int code = 0;
    if (lookup(var, &code) == nullptr) return code;
    int line = line_of(var);
    // Replaces the top only; values pushed below it stay and come back with tss_env_pop.
    vars[line][var].stack.back() = vars[line][var].fallback;
    return changed(line, var);
}

extern "C" int tss_env_save(int var) {
    int code = 0;
    if (lookup(var, &code) == nullptr) return code;
    EnvVar &v = vars[line_of(var)][var];
    // Copies the top without changing it, so there are no cells to refresh and no event to log.
    v.saved = v.stack.back();
    return succeed();
}

extern "C" int tss_env_restore(int var) {
    int code = 0;
    if (lookup(var, &code) == nullptr) return code;
    int line = line_of(var);
    // The saved value is kept, so it can be restored again. Without an earlier save this gives the
    // default.
    vars[line][var].stack.back() = vars[line][var].saved;
    return changed(line, var);
}

extern "C" int tss_env_show(int var) {
    int code = 0;
    const EnvVarInfo *info = lookup(var, &code);
    if (info == nullptr) return code;
    const EnvValue &top = vars[line_of(var)][var].stack.back();
    std::string text = std::string(info->name) + " = ";
    // Follows the stored kind, so the output looks like Baud = 9600 or Parity = "NONE".
    if (top.kind == TSS_ENV_TEXT)
        text += "\"" + top.text + "\"";
    else if (top.kind == TSS_ENV_LIST) {
        text += "{";
        for (std::size_t i = 0; i < top.texts.size(); ++i) text += (i ? ", \"" : "\"") + top.texts[i] + "\"";
        // Integers follow the strings, and the first one needs a comma only when there were
        // strings: {"a", 3} but {3}.
        for (std::size_t i = 0; i < top.ints.size(); ++i)
            text += (i || !top.texts.empty() ? ", " : "") + std::to_string(top.ints[i]);
        text += "}";
    } else
        text += std::to_string(top.number);
    text += "\n";
    write_output(text.c_str());
    return succeed();
}

extern "C" int tss_env_eval(int var, tss_env_value *slot) {
    int code = 0;
    if (lookup(var, &code) == nullptr) return code;
    if (slot == nullptr) return fail(Error::ENV_NO_VALUE, env_var_info(var)->name);
    EnvVar &v = vars[line_of(var)][var];
    const EnvValue &top = v.stack.back();
    slot->kind = top.kind;
    slot->number = top.number;
    // The caller gets a pointer into the table, not a copy, and must neither free it nor keep it
    // across a change of the variable.
    slot->text = top.kind == TSS_ENV_TEXT ? top.text.c_str() : nullptr;
    slot->list = nullptr;
    if (top.kind == TSS_ENV_LIST) {
        // Rebuilt at each call, since the string pointers of an earlier call may belong to values
        // that are gone.
        v.text_view.clear();
        for (const std::string &t : top.texts) v.text_view.push_back(const_cast<char *>(t.c_str()));
        v.list_view.string_count = static_cast<unsigned short>(top.texts.size());
        v.list_view.int_count = static_cast<unsigned short>(top.ints.size());
        v.list_view.texts = v.text_view.data();
        v.list_view.ints = const_cast<int *>(top.ints.data());
        slot->list = &v.list_view;
    }
    return succeed();
}

extern "C" int tss_env_log(void) {
    if (!log_is_open()) return fail(Error::LOG_NOT_OPEN);
    // A line count of 0 or less still logs the first line, and a count above the table's size is
    // cut to it.
    int lines = tee().line_count > 0 ? tee().line_count : 1;
    if (lines > TSS_MAX_LINES) lines = TSS_MAX_LINES;
    if (!initialised) init_all();
    for (int line = 0; line < lines; ++line)
        for (int var = 0; var < TSS_ENV_COUNT; ++var) {
            // Line is logged for the first line only, because the other lines hold no value of
            // their own for it.
            if (env_var_info(var) == nullptr || (var == ENV_LINE && line != 0)) continue;
            int code = log_variable(line, var);
            if (code != 0) return code;
        }
    return succeed();
}
