// Sanitizer defaults of the test programs: a test that asks for more memory
// than exists must see the allocation fail, as it would without ASan.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

// libcurl keeps small internal lists alive past the end of a transfer that
// was cut off (a cancel, a failed connect, a closed keep-alive connection);
// the stacks end inside the system's libcurl, which is not ours to fix.
extern "C" const char *__lsan_default_suppressions() { return "leak:libcurl.so\n"; }
