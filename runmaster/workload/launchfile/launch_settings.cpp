// The one set of launch settings of a launch-mode run.
#include "runmaster/workload/launchfile/launch_settings.h"

namespace {
LaunchSettings settings;
}

LaunchSettings &launch_settings() { return settings; }

void reset_launch_settings() { settings = LaunchSettings(); }
