// The loader's passes over a read object image, in the order load_image
// runs them; each fills its part of the LoadedScript and throws a LoadError
// for a record that does not fit its area.
#pragma once

#include <string>

#include "vuplayer/engine/loader/load_error.h"
#include "vuplayer/engine/loader/loaded_script.h"
#include "vuplayer/engine/loader/object_image.h"

// Finds an external name in its library: the routine's or datum's address,
// or null with the loader's error text. Replaceable for tests and fuzzing.
struct ExternalResolver {
    virtual ~ExternalResolver() = default;
    virtual void *resolve(VuLibrary &library, const char *name, bool data, std::string *error) = 0;
};
// The resolver of the player: dlopen and dlsym (external/external_library.h).
ExternalResolver &library_resolver();

// A text of a section: NUL-terminated inside the area, else program error
// 202 naming `what`.
const char *area_text(LoadedScript &script, const std::vector<char> &area, uint32_t offset, const char *what);

void load_string_constants(const ObjectImage &image, LoadedScript &script);
void load_constants(const ObjectImage &image, LoadedScript &script);
void load_libraries(const ObjectImage &image, LoadedScript &script);
void load_array_constants(const ObjectImage &image, LoadedScript &script);
void bind_variables(const ObjectImage &image, LoadedScript &script, ExternalResolver &resolver);
void link_code(const ObjectImage &image, LoadedScript &script);
void load_lists(const ObjectImage &image, LoadedScript &script);

// The string constant for a symbol operand (negative: the second pool).
VuString *string_constant(LoadedScript &script, long index, const char *what);
// The array constant for a negative array index.
VuArray *array_constant(LoadedScript &script, long index, const char *what);

// Loads the image into a new script without making it current (tests and
// the fuzz target); the caller frees it with discard_script.
LoadedScript *build_script(const ObjectImage &image, ExternalResolver &resolver);
void discard_script(LoadedScript *script);

[[noreturn]] void outside_area(const LoadedScript &script, const char *what, long value);
[[noreturn]] void outside_code(const LoadedScript &script, const char *what, long offset);
