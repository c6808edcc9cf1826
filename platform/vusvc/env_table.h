// The environment variables by services number: name, value form, the letter
// the environment event carries, the keyword words (a keyword's number is its
// 1-based place) and the default. One table, indexed by services number.
#pragma once

namespace vusvc {

enum class EnvForm { None, Int, Keyword, Text, List, Any };

struct EnvVarInfo {
    const char *name;
    EnvForm form;
    char letter;  // 0: not logged
    const char *const *words;
    int word_count;
    int default_number;        // int settings and keywords (a word's number)
    const char *default_text;  // text settings
};

// Services numbers the services themselves read.
enum EnvNumber {
    ENV_THINK_AVG = 0,
    ENV_THINK_SD = 1,
    ENV_THINK_DIST = 2,
    ENV_THINK_DEF = 3,
    ENV_TYPING_DLY = 4,
    ENV_LINE = 5,
    ENV_TIMEOUT_VAL = 10,
    ENV_THINK_MAX = 26,
    ENV_THINK_DLY_SCALE = 31,
    ENV_TYPING_DLY_SCALE = 32,
    ENV_DELAY_DLY_SCALE = 33,
    ENV_TIMEOUT_SCALE = 34
};

// Think_dist's and Think_def's keyword numbers.
enum { THINK_CONSTANT = 1, THINK_UNIFORM = 2, THINK_NEGEXP = 3 };

// The row of a services number, or null when the number names no variable.
const EnvVarInfo *env_var_info(int number);
// The 1-based number of a keyword (exact match), 0 when it is not one.
int env_keyword_number(const EnvVarInfo &info, const char *word);

// The read-only variable whose time stamp a Think_def keyword names.
int think_reference_var(int think_def);

}  // namespace vusvc
