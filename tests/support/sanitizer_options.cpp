// Sanitizer defaults of the test programs: a test that asks for more memory
// than exists must see the allocation fail, as it would without ASan.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
