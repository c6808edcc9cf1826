// Stand-in driver libraries for the framework's tests: a good SQL driver,
// one without its entry, and a web driver; each entry answers a fixed status.
#include "formats/drivers/driver_abi.h"

#if defined(STUB_SQL_GOOD)
extern "C" __attribute__((visibility("default"))) int32_t entry_func(void *) { return 42; }
#elif defined(STUB_WEB_GOOD)
extern "C" __attribute__((visibility("default"))) int32_t _VuwEntry(void *) { return 7; }
#else
extern "C" __attribute__((visibility("default"))) int32_t not_the_entry(void *) { return 0; }
#endif
