// Sanitizer defaults of the programs in a sanitized build, which the system
// tests start as real processes: libcurl keeps small internal lists alive
// past the end of a transfer that was cut off or a connection it closed;
// the stacks end inside the system's libcurl, which is not ours to fix.
extern "C" const char *__lsan_default_suppressions() { return "leak:libcurl.so\n"; }
