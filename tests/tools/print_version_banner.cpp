// Prints the tool set's "-V" banner, as every program of the tool set does.
// The main-job script uses it to show which build it runs.
#include "common/version.h"
#include "platform/msgcat/msgcat.h"

int main() {
    mc_set_pid(0);
    print_version_banner();
    return 0;
}
