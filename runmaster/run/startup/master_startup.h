// The spine of the run master: main's ordered start-up (catalog, locale,
// clock, signals, PATH), preinit, getargs, the phases with their "-I"
// stops, reading the workload and postinit.
#pragma once

// Runs the run master; it ends only through terminate_run.
[[noreturn]] void run_master(int argc, char **argv);

// The early set-up: the WDL symbols with the environment, the parameter
// defaults, the object tables and the preprocessor command.
void preinit();

// The ordered initialisation of phase 5, up to the "A" stop.
void postinit();
