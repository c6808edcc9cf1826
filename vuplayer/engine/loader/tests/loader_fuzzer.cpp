// libFuzzer target over the loader: any bytes as an object file must end
// in a loaded script or a numbered load error, never in a crash. External
// names resolve to nothing, so no library is ever opened.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/loader/image_loading.h"

namespace {

struct FatalExit {};
[[noreturn]] void throw_fatal(int) { throw FatalExit{}; }

struct NoLibraries : ExternalResolver {
    void *resolve(VuLibrary &, const char *, bool, std::string *error) override {
        *error = "no libraries while fuzzing";
        return nullptr;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static bool ready = [] {
        set_fatal_exit_handler(throw_fatal);
        return true;
    }();
    (void)ready;
    static NoLibraries resolver;
    try {
        ObjectImage image = parse_object_image(std::vector<uint8_t>(data, data + size), "fuzz.vux");
        LoadedScript *script = build_script(image, resolver);
        (void)script->context();
        discard_script(script);
    } catch (const LoadError &) {
    } catch (const FatalExit &) {}
    return 0;
}
