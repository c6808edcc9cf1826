// runmaster: reads a workload (WDL files, optionally preprocessed by VURor)
// and runs it. All the work lives in the run master's libraries.
#include "runmaster/run/startup/master_startup.h"

int main(int argc, char **argv) { run_master(argc, argv); }
