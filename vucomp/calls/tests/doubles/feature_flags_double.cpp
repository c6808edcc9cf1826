// The object-file writer's feature-flag word, for the declaration tests
// (which do not link the writer): the flags set, as the writer keeps them.
#include "vucomp/objfile/object_file_writer.h"

namespace vuobj {

namespace {
uint32_t flags = FEATURE_ALWAYS;
}

void set_feature_flag(uint32_t flag) { flags |= flag; }
uint32_t compiled_feature_flags() { return flags; }
void reset_object_file_writer() { flags = FEATURE_ALWAYS; }

}  // namespace vuobj
