// Small text routines of the suite conversion: texts placed inside WDL
// string literals, the directory part of a path, and suite names turned
// into WDL names.
#pragma once

#include <string>
#include <string_view>

// The text with every backslash doubled and every double quote written as
// a backslash and a double quote, so that it reads back unchanged from a
// WDL string literal. Line ends are written as the escapes "\n" and "\r"
// (a string literal cannot span lines).
std::string escape_backslashes(std::string_view text);

// The path without its last component, ignoring one trailing separator
// ("/" or "\"); "." when there is no separator; the separator itself when
// the last component follows a leading one.
std::string path_dirname(std::string_view path);

// A name that starts with a letter and continues with letters, digits or
// "_" stays as it is; any other name is enclosed in backquotes. False (and
// out untouched) when the name cannot be written as a WDL name: it is
// empty, or holds a backquote, a double quote or a control character.
bool quote_wdl_name(std::string_view name, std::string &out);

// True when a WDL string literal holding the text would have part of it
// replaced from the environment ("$NAME" or "${").
bool has_environment_reference(std::string_view text);
