// resprep: turns a finished run's event log into response-time, status,
// response and result reports with their graph data file.
#include "reports/resprep/resprep_driver.h"

int main(int argc, char **argv, char **environment) { return resprep_main(argc, argv, environment); }
