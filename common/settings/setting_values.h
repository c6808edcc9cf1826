// A program's settings: one table of rows (name, default, meaning, limits)
// whose values are read from the environment in one go at start-up; the work
// reads the values, never the environment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdlib>
#include <string>

struct SettingRow {
    const char *name;
    const char *default_text;
    const char *meaning;
    const char *limits;
};

template <std::size_t N>
class SettingValues {
public:
    explicit SettingValues(const std::array<SettingRow, N> &rows) : rows_(rows) {}

    // Reads every setting of the table now (the program's start-up does this
    // once; reading again takes the environment of that moment).
    void read() {
        for (std::size_t i = 0; i < N; ++i) {
            const char *value = std::getenv(rows_[i].name);
            set_[i] = value != nullptr;
            values_[i] = value != nullptr ? value : "";
        }
        read_ = true;
    }

    // The value read, null when the setting is unset; a program that never
    // read its settings reads them on the first look.
    const char *value(std::size_t index) {
        if (!read_) read();
        return set_[index] ? values_[index].c_str() : nullptr;
    }

    const std::array<SettingRow, N> &rows() const { return rows_; }

private:
    const std::array<SettingRow, N> &rows_;
    std::array<std::string, N> values_{};
    std::array<bool, N> set_{};
    bool read_ = false;
};

// The one set of values of a table of rows (a constexpr array).
template <const auto &Rows>
SettingValues<Rows.size()> &setting_values() {
    static SettingValues<Rows.size()> values(Rows);
    return values;
}

// The rows and the enumeration of a .def table: SETTING(name, default,
// meaning, limits).
#define ZR_SETTING_ENUM(name, default_text, meaning, limits) name,
#define ZR_SETTING_ROW(name, default_text, meaning, limits) SettingRow{#name, default_text, meaning, limits},
