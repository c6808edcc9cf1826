// Puts the object file and its swapped twin on disk in one pass: a
// placeholder header, the sections in order, then the final header
// rewritten in place. Every failed write, seek, flush or close stops the
// compiler with a system error and removes both outputs.
#include "vucomp/objfile/object_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "vucomp/driver/diagnostics.h"
#include "vucomp/driver/interrupt_hold.h"
#include "vucomp/objfile/object_file_sections.h"

namespace vuobj {

namespace {

// Catalog set 4 of the compiler: system errors (subset 8) of the object
// file.
constexpr int COMPILER_SET = 4;
constexpr int MSG_OPEN_OUTPUT = 1;  // system: output path
constexpr int MSG_SHORT_WRITE = 4;  // system: output path
constexpr int MSG_SEEK = 5;         // system: output path

constexpr const char *DEFAULT_OUTPUT = "VU.out";

struct Output {
    std::string path;
    FILE *file = nullptr;
    bool opened = false;  // created or emptied by us, so ours to remove
};

Output outputs[2];
std::string native_path = DEFAULT_OUTPUT;
std::string swapped_path;

// The created outputs' paths, for the interrupt handler: plain storage it
// can read without locks or allocation.
char signal_paths[2][PATH_MAX];
volatile sig_atomic_t signal_path_set[2] = {0, 0};

int output_count() { return swapped_path.empty() ? 1 : 2; }

// Closes and unlinks every output we created.
void discard_outputs() {
    InterruptHold hold;
    for (Output &out : outputs) {
        if (out.file != nullptr) {
            std::fclose(out.file);
            out.file = nullptr;
        }
        if (out.opened) {
            unlink(out.path.c_str());
            out.opened = false;
        }
    }
    signal_path_set[0] = 0;
    signal_path_set[1] = 0;
}

// Stops the compiler over one output; errno still tells why.
[[noreturn]] void fail(int which, int message) {
    const int saved = errno;
    const std::string path = outputs[which].path;
    discard_outputs();
    errno = saved;
    system_error(COMPILER_SET, message, path.c_str());
}

void put(int which, const std::vector<uint8_t> &bytes) {
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), outputs[which].file) != bytes.size()) fail(which, MSG_SHORT_WRITE);
}

// Both outputs: the native bytes to the first, the swapped to the second.
void put_both(const DualBytes &run) {
    for (int i = 0; i < output_count(); ++i) put(i, run.output(i));
}

void flush(int which) {
    if (std::fflush(outputs[which].file) != 0) fail(which, MSG_SHORT_WRITE);
}

void seek(int which, long offset, int whence) {
    if (std::fseek(outputs[which].file, offset, whence) != 0) fail(which, MSG_SEEK);
}

// The final header and blocks over the placeholder, then back to the end.
void rewrite_header(int which, const DualBytes &prefix) {
    flush(which);
    seek(which, 0, SEEK_SET);
    put(which, prefix.output(which));
    flush(which);
    seek(which, 0, SEEK_END);
}

void close_output(int which) {
    Output &out = outputs[which];
    FILE *file = out.file;
    out.file = nullptr;
    if (std::fclose(file) != 0) fail(which, MSG_SHORT_WRITE);
}

}  // namespace

void set_object_output_paths(const char *native, const char *swapped) {
    native_path = native != nullptr ? native : DEFAULT_OUTPUT;
    swapped_path = swapped != nullptr ? swapped : "";
}

bool swapped_output_wanted() { return !swapped_path.empty(); }

void open_object_outputs() {
    outputs[0].path = native_path;
    outputs[1].path = swapped_path;
    for (int i = 0; i < output_count(); ++i) {
        Output &out = outputs[i];
        // No interrupt between creating the file and recording it.
        InterruptHold hold;
        // Without a reader a FIFO fails at once instead of blocking; only a
        // regular file can take the header rewrite, and only a file we
        // may remove again is recorded for removal.
        const int fd = open(out.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0660);
        if (fd < 0) fail(i, MSG_OPEN_OUTPUT);
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            errno = ESPIPE;
            fail(i, MSG_OPEN_OUTPUT);
        }
        out.opened = true;
        if (out.path.size() < sizeof signal_paths[i]) {
            std::memcpy(signal_paths[i], out.path.c_str(), out.path.size() + 1);
            signal_path_set[i] = 1;
        }
        out.file = fdopen(fd, "w");
        if (out.file == nullptr) {
            const int saved = errno;
            close(fd);
            errno = saved;
            fail(i, MSG_OPEN_OUTPUT);
        }
    }
    // "-o" and "-O" naming one file would mix the two byte orders in it.
    struct stat first, second;
    if (output_count() == 2 && fstat(fileno(outputs[0].file), &first) == 0 &&
        fstat(fileno(outputs[1].file), &second) == 0 && first.st_dev == second.st_dev &&
        first.st_ino == second.st_ino) {
        errno = EINVAL;
        fail(1, MSG_OPEN_OUTPUT);
    }
}

void write_object_file(const ObjectFileContents &contents) {
    if (outputs[0].file == nullptr) open_object_outputs();

    ObjectFileImage image;
    if (!build_object_image(contents, image)) fail(0, MSG_SHORT_WRITE);

    // The placeholder knows only what is fixed before the sections.
    FilePrefix placeholder{};
    placeholder.header.release = contents.release_word;
    placeholder.header.global_count = contents.global_count;
    placeholder.header.entry_offset = contents.entry_offset;
    put_both(encode_prefix(placeholder));
    for (int s = 1; s <= SECTION_COUNT; ++s) put_both(image.section[s]);

    const DualBytes prefix = encode_prefix(image.prefix);
    for (int i = 0; i < output_count(); ++i) rewrite_header(i, prefix);
    for (int i = 0; i < output_count(); ++i) close_output(i);
}

bool close_object_outputs(bool success) {
    bool closed = true;
    if (success) {
        for (Output &out : outputs) {
            if (out.file == nullptr) continue;
            if (std::fclose(out.file) != 0) closed = false;
            out.file = nullptr;
        }
    }
    if (!success || !closed) discard_outputs();
    return closed;
}

void remove_object_outputs_on_signal() {
    for (int i = 0; i < 2; ++i)
        if (signal_path_set[i]) unlink(signal_paths[i]);
}

void reset_object_file_writer() {
    signal_path_set[0] = 0;
    signal_path_set[1] = 0;
    for (Output &out : outputs) {
        if (out.file != nullptr) std::fclose(out.file);
        out = Output{};
    }
    native_path = DEFAULT_OUTPUT;
    swapped_path.clear();
    reset_compiled_header_values();
}

}  // namespace vuobj
