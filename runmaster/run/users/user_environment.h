// The environment of a virtual user: a list of (name, value, fixed) entries
// whose base part (the Export variables) is made once per run and whose
// other part is made for each user: the search path and the always-passed
// variables (VU users), the master's own environment (script-host users),
// Strova_Uid and Strova_Key (fixed), the user's own entries and, for VU
// users with logins, the auto-login texts.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct UserEnvEntry {
    std::string name;
    std::string value;
    bool fixed = false;
};

// Looks a variable up in the master's environment (null when unset).
using EnvLookup = std::function<const char *(const char *name)>;

class UserEnvironment {
public:
    // Section 1: each name of the Export text (blank, tab or newline
    // separated) with its value; marks the end of the base part.
    void make_base(const std::string &export_text, const EnvLookup &lookup);
    // Back to the base part (the previous user's entries are dropped).
    void reset_to_base();

    // Section 2 (local VU users). False when neither Path nor PATH is set.
    bool add_vu_variables(const EnvLookup &lookup);
    // Section 3 (local script-host users): every entry of the master's
    // environment ("NAME=value" texts) whose name is not yet listed.
    void add_master_environment(char *const *environment);
    // Section 5: Strova_Uid (index + 1) and Strova_Key, both fixed.
    void add_run_identity(int user_index, long segment_key);
    // Section 6: the user's own text split at tabs and newlines into
    // "name=value" entries. A fixed name keeps its value; its name is
    // passed to on_fixed (workload warning 16).
    void add_user_text(const std::string &text, const std::function<void(const std::string &)> &on_fixed);
    // A VU user's logins, in place of the player's "-a"; added after the
    // user's own entries, so it replaces one of the same name.
    void add_auto_login(const std::string &logins);

    // Adds or (not fixed) replaces an entry; false when the name is fixed.
    bool set(const std::string &name, const std::string &value, bool fixed = false);
    bool contains(const std::string &name) const;
    // "%s=%s" per entry, newest first.
    std::vector<std::string> vector() const;
    // The same for traces: the auto-login entry's value masked.
    std::vector<std::string> traced_vector() const;
    size_t base_size() const { return base_; }
    bool has_base() const { return has_base_; }

private:
    std::vector<UserEnvEntry> entries_;  // oldest first
    size_t base_ = 0;
    bool has_base_ = false;
};

// The text a script-host user's own entries come from: gui_options, a tab
// (unless it already ends with one) and environment.
std::string script_host_user_text(const char *gui_options, const char *environment);

// Workload checks made when the assignments are read: Export (errors 70 and
// 71) and environment/gui_options (error 73). 1 accepts, 0 refuses.
int check_export_text(const char *text, const EnvLookup &lookup);
int check_user_environment_text(const char *text);
// Installs both checks in the WDL reader.
void install_user_environment_checks();
