// load_image and free_image: the order of the loader's passes, the one
// current script of the process, and the end of a script: persistent
// variables kept, arrays, strings and libraries of the image released.
#include <algorithm>
#include <memory>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/external/call_external.h"
#include "vuplayer/engine/external/external_library.h"
#include "vuplayer/engine/loader/image_loading.h"
#include "vuplayer/engine/loader/persistent_variables.h"

namespace {

// Loading frees the current script, runs the passes over the parsed image into a new LoadedScript
// and makes it current only when all of them succeed. Unloading runs release_variables twice,
// first to move persistent values to the list and then, inside discard_script, to give up whatever
// is left. The entries of script.arrays decide what discard_script frees: an array that joins them
// is freed there once, and a null slot is passed over.
constexpr uint32_t VAR_READONLY_FLAG = 0x4;

LoadedScript *&current() {
    static LoadedScript *script = nullptr;
    return script;
}

class LibraryResolver : public ExternalResolver {
public:
    void *resolve(VuLibrary &library, const char *name, bool data, std::string *error) override {
        return lookup_external_symbol(name, library, data, error);
    }
};

constexpr uint32_t NOT_A_VALUE = VAR_READONLY_FLAG | VU_VAR_BUILTIN | VU_VAR_BUILTIN_VARARGS | VU_VAR_ENVIRONMENT |
                                 VU_VAR_SHARED | VU_VAR_REFERENCE | VU_VAR_FUNCTION | VU_VAR_PROCEDURE;

bool is_array_type(uint16_t type) { return vu_type_levels(type) > 0; }

// Releases what the variables hold; persistent ones go to the list first.
void release_variables(LoadedScript &script, bool keep_persistent) {
    // A script can be discarded after its passes stopped partway, so the loop goes by
    // bound_variables and not by the size of the variable table.
    for (std::size_t j = 0; j < script.bound_variables; ++j) {
        VuVariable &v = script.variables[j];
        if ((v.flags & (VAR_READONLY_FLAG | VU_VAR_BUILTIN | VU_VAR_BUILTIN_VARARGS | VU_VAR_ENVIRONMENT)) != 0)
            continue;
        if (keep_persistent && (v.flags & VU_VAR_PERSISTENT) != 0) {
            // keep_persistent_value zeroes v.value, so the array's address is saved to find its
            // slot afterwards.
            VuWord before = v.value;
            keep_persistent_value(v);
            // The list owns the array now; its slot is nulled, or discard_script would free it
            // under the list.
            if (is_array_type(v.type))
                std::replace(script.arrays.begin(), script.arrays.end(), vu_ptr<VuArray>(before),
                             static_cast<VuArray *>(nullptr));
            continue;
        }
        if ((v.flags & NOT_A_VALUE) != 0 || v.value == 0) continue;
        if (is_array_type(v.type)) {
            // A variable's own array not among the image's constants.
            auto *array = vu_ptr<VuArray>(v.value);
            // The array is not freed here but queued for discard_script, and the search keeps it
            // from being queued and freed twice.
            if (std::find(script.arrays.begin(), script.arrays.end(), array) == script.arrays.end())
                script.arrays.push_back(array);
        } else if ((v.type & VU_TYPE_BASE_MASK) == VU_TYPE_STRING && (v.flags & VU_VAR_NOT_ASSIGNED) == 0) {
            auto *text = vu_ptr<VuString>(v.value);
            if ((text->flags & (VU_STRING_OWNS_TEXT | VU_STRING_HEAP_TEXT)) != 0 || string_is_constant(text))
                drop_string(text);
        }
        // Clearing the word lets a second run over the same variables, as in free_image followed
        // by discard_script, find nothing to release again.
        v.value = 0;
    }
}

}  // namespace

ExternalResolver &library_resolver() {
    static LibraryResolver resolver;
    return resolver;
}

// The context points into the script's own containers, so it holds only while the script lives and
// they are not resized.
VuScriptContext LoadedScript::context() {
    VuScriptContext c;
    c.code = code.data();
    c.code_cells = static_cast<uint32_t>(code.size());
    c.entry = entry;
    c.constants = constants.data();
    c.constant_count = static_cast<uint32_t>(constants.size());
    c.shared = shared.data();
    c.shared_count = static_cast<uint32_t>(shared.size());
    c.sync_points = sync_point_texts.data();
    c.sync_point_count = static_cast<uint32_t>(sync_point_texts.size());
    c.old_format = old_format;
    c.source_positions = source_positions;
    c.line_table = line_table.empty() ? nullptr : line_table.data();
    c.line_table_size = line_table.size();
    c.byte_swapped = false;
    return c;
}

LoadedScript *build_script(const ObjectImage &image, ExternalResolver &resolver) {
    auto script = std::make_unique<LoadedScript>();
    const vuobj::FilePrefix &p = image.header.prefix;
    script->path = image.path;
    script->release_word = p.header.release;
    script->release = image.header.release;
    script->image_compat = image.header.compat;
    script->old_format = image.header.old_format;
    script->source_positions = image.header.source_positions;
    script->feature_flags = p.datapools.feature_flags;
    script->global_count = p.header.global_count;
    script->entry = p.header.entry_offset / 4;
    try {
        load_string_constants(image, *script);
        load_constants(image, *script);
        load_libraries(image, *script);
        load_array_constants(image, *script);
        bind_variables(image, *script, resolver);
        // Linking puts the addresses of strings, arrays and variables into the code, so it follows
        // the passes that create them.
        link_code(image, *script);
        load_lists(image, *script);
    } catch (...) {
        // A plain delete would leave arrays and library handles behind; release() gives up
        // ownership first, so the script is deleted once.
        discard_script(script.release());
        throw;
    }
    return script.release();
}

void discard_script(LoadedScript *script) {
    if (script == nullptr) return;
    release_variables(*script, false);
    for (VuArray *array : script->arrays)
        if (array != nullptr) free_array_all(array);
    for (VuLibrary &library : script->libraries) close_library(library.handle);
    delete script;
}

LoadedScript &load_script(const char *path) {
    // The old script goes first so that its persistent values are in the list when the new
    // script's variables are bound.
    free_image();
    install_external_handlers();
    player_state().phase = PHASE_SCRIPT_INIT;
    try {
        ObjectImage image = read_object_image(path);
        current() = build_script(image, library_resolver());
    } catch (const LoadError &error) {
        // current() is still null here, so the code below depends on report_load_error not
        // returning.
        report_load_error(error);
    }
    unsigned compat = player_state().compat_flags | current()->image_compat;
    if (compat != 0) log_compatibility_notice(compat);
    return *current();
}

LoadedScript &load_image(const char *path) { return load_script(path); }

LoadedScript *current_script() { return current(); }

void free_image() {
    LoadedScript *script = current();
    if (script == nullptr) return;
    current() = nullptr;
    try {
        release_variables(*script, true);
    } catch (const LoadError &error) {
        // The script is discarded before the report, which must not return, since the statement
        // after the handler would discard it again.
        discard_script(script);
        report_load_error(error);
    }
    discard_script(script);
    tss_init_ivs();
}
