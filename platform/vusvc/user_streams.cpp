// The user's standard streams and the stdio-like calls on them. The three
// services streams start as the process's own and can be reopened on the
// per-user files; files are opened close-on-exec and created 0660 under the
// umask.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

namespace {

FILE *in_stream = nullptr;
FILE *out_stream = nullptr;
FILE *err_stream = nullptr;

FILE *current_in() { return in_stream != nullptr ? in_stream : stdin; }
FILE *current_out() { return out_stream != nullptr ? out_stream : stdout; }
FILE *current_err() { return err_stream != nullptr ? err_stream : stderr; }

// fopen's modes with open's creation mode and close-on-exec.
FILE *open_stream(const char *path, const char *mode) {
    if (path == nullptr || mode == nullptr || mode[0] == '\0') return nullptr;
    bool plus = std::strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC;
    switch (mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return nullptr;
    }
    int fd = open(path, flags, 0660);
    if (fd < 0) return nullptr;
    char fdmode[4] = {mode[0], plus ? '+' : '\0', '\0', '\0'};
    FILE *stream = fdopen(fd, fdmode);
    if (stream == nullptr) close(fd);
    return stream;
}

// Replaces one services stream by a file; the old stream is closed unless it
// is the process's own.
FILE *reopen(FILE *&slot, FILE *own, const char *path, const char *mode) {
    FILE *stream = open_stream(path, mode);
    if (stream == nullptr) return nullptr;
    if (slot != nullptr && slot != own)
        std::fclose(slot);
    else if (slot == nullptr)
        std::fflush(own);
    slot = stream;
    return stream;
}

}  // namespace

namespace vusvc {

void write_output(const char *text) {
    if (tee().write_output_text != nullptr)
        tee().write_output_text(text);
    else
        std::fputs(text, current_out());
}

void write_error(const char *text) {
    if (tee().write_error_text != nullptr)
        tee().write_error_text(text);
    else {
        std::fputs(text, current_err());
        std::fflush(current_err());
    }
}

}  // namespace vusvc

extern "C" FILE *tss_getstdin(void) { return current_in(); }
extern "C" FILE *tss_getstdout(void) { return current_out(); }
extern "C" FILE *tss_getstderr(void) { return current_err(); }

extern "C" int tss_vfprintf(FILE *stream, const char *format, va_list args) {
    if (stream == nullptr || format == nullptr) return -1;
    return std::vfprintf(stream, format, args);
}

extern "C" int tss_fprintf(FILE *stream, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = tss_vfprintf(stream, format, args);
    va_end(args);
    return n;
}

extern "C" int tss_fscanf(FILE *stream, const char *format, int argc, void **argv) {
    constexpr int most = 32;
    if (stream == nullptr || format == nullptr || argc < 0 || argc > most || (argc > 0 && argv == nullptr)) return EOF;
    void *a[most] = {};
    for (int i = 0; i < argc; ++i) a[i] = argv[i];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // Unused trailing pointers are passed and ignored, as the C library allows.
    return std::fscanf(stream, format, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                       a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25], a[26],
                       a[27], a[28], a[29], a[30], a[31]);
#pragma GCC diagnostic pop
}

extern "C" int tss_fputs(const char *text, FILE *stream) {
    return stream != nullptr && text != nullptr ? std::fputs(text, stream) : EOF;
}
extern "C" int tss_fputc(int c, FILE *stream) { return stream != nullptr ? std::fputc(c, stream) : EOF; }
extern "C" int tss_fgetc(FILE *stream) { return stream != nullptr ? std::fgetc(stream) : EOF; }
extern "C" int tss_ungetc(int c, FILE *stream) { return stream != nullptr ? std::ungetc(c, stream) : EOF; }
extern "C" int tss_fseek(FILE *stream, long offset, int origin) {
    return stream != nullptr ? std::fseek(stream, offset, origin) : -1;
}
extern "C" long tss_ftell(FILE *stream) { return stream != nullptr ? std::ftell(stream) : -1L; }
extern "C" int tss_fflush(FILE *stream) { return std::fflush(stream); }
extern "C" int tss_feof(FILE *stream) { return stream != nullptr && std::feof(stream) ? 1 : 0; }
extern "C" int tss_ferror(FILE *stream) { return stream == nullptr || std::ferror(stream) ? 1 : 0; }
extern "C" size_t tss_fwrite(const void *data, size_t size, size_t count, FILE *stream) {
    return stream != nullptr && data != nullptr ? std::fwrite(data, size, count, stream) : 0;
}
extern "C" FILE *tss_fopen(const char *path, const char *mode) { return open_stream(path, mode); }
extern "C" FILE *tss_freopen_stdout(const char *path) { return reopen(out_stream, stdout, path, "w"); }
// The first bytes of a user's error file are reserved when it is opened, so
// that the text of the user's end still reaches the file (and the run
// master, which reads it there) when the disk has filled up meanwhile.
extern "C" FILE *tss_freopen_stderr(const char *path) {
    constexpr off_t kErrorTextReserve = 16384;
    FILE *stream = reopen(err_stream, stderr, path, "w");
    // Best effort: a file system without the call simply has no reserve.
    if (stream != nullptr) (void)fallocate(fileno(stream), FALLOC_FL_KEEP_SIZE, 0, kErrorTextReserve);
    return stream;
}
extern "C" FILE *tss_freopen_stdin(const char *path) { return reopen(in_stream, stdin, path, "r"); }
extern "C" int tss_setbuf(FILE *stream, char *buffer) {
    if (stream == nullptr) return vusvc::fail(vusvc::Error::STREAM);
    std::setbuf(stream, buffer);
    return vusvc::succeed();
}

extern "C" int tss_print(const char *text) {
    if (text == nullptr) return 0;
    return std::fputs(text, current_out()) == EOF ? -1 : 0;
}

extern "C" int tss_eprint(const char *text) {
    if (text == nullptr) return 0;
    int result = std::fputs(text, current_err()) == EOF ? -1 : 0;
    std::fflush(current_err());
    return result;
}

extern "C" int TSSePrint(const char *text) {
    if (text != nullptr) vusvc::write_error(text);
    return 0;
}

extern "C" int TSSDisplay(const char *text) {
    if (text != nullptr) vusvc::write_output(text);
    return 0;
}
