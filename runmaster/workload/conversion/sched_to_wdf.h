// The suite conversion of a launch-mode run: reads the launch file and the
// suite file and writes the suite as WDL into "wdf.wri" in the results
// directory, filling the install registry on the way. Any error ends the
// program (fatal, system or internal error).
#pragma once

// raw_n_users is the "-n" value as given (0 when not given). The launch
// and suite files must be open (open_launch_file, open_suite_file).
void sched_to_wdf(long raw_n_users);
