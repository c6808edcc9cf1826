// What the schedule module's files share: the script information hooks in
// force and the text of a duration type.
#pragma once

#include "runmaster/workload/schedule/schedule_tree.h"

const ScriptInfoHooks &script_info_hooks();
const char *duration_type_text(int type);
