// A stand-in for a user's external_C library: a routine, a datum reached
// through its addr_ accessor, an accessor that has no datum to give, and a
// VuErp routine as the ZeRevIzoruv library would export it.
#include <cstddef>

extern "C" {

int ext_routine(int value) { return value + 1; }

int ext_value = 7;
void *addr_ext_value() { return &ext_value; }

void *addr_missing_value() { return NULL; }

int VuErpLogon(int session) { return session; }

#ifdef EXTERN_TEST_SECOND_LIBRARY
int only_in_second(void) { return 2; }
#endif
}
