// Argument files. Reading and deleting are apart so that no file is lost
// when a later file of the same list fails: the files are deleted only
// once the new command line is in place.
#include "reports/common/arg_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "reports/common/report_messages.h"

namespace {

constexpr int kArgFileOpenWarning = 213;
constexpr int kArgFileUnusedWarning = 229;

// The whole file; only a regular file is read (a FIFO would block).
std::optional<std::string> read_whole_file(const std::string &path) {
    // O_NONBLOCK lets the open of a FIFO with no writer return, so that the type check below can
    // turn it away. O_NOCTTY keeps a terminal named as the path from becoming the controlling
    // terminal.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st;
    // The type comes from the open descriptor, not from the path again, so the file that is
    // checked is the file that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char block[8192];
    for (;;) {
        ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        // An error part way drops the text gathered so far, so a cut-off file is never taken for a
        // whole one.
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

ArgVector::ArgVector(int argc, char *const *argv) {
    // The deque keeps its elements in place as it grows at the end, which the pointers in texts_
    // rely on. A null entry becomes an empty argument.
    for (int i = 0; i < argc; ++i) texts_.push_back(&storage_.emplace_back(argv[i] ? argv[i] : ""));
    rebuild();
}

void ArgVector::replace_tail(int kept, const std::vector<std::string> &extra) {
    if (kept < 0) kept = 0;
    // Only the pointers are cut; the dropped texts stay in storage_. A kept beyond the current
    // count keeps every argument.
    if (static_cast<std::size_t>(kept) < texts_.size()) texts_.resize(static_cast<std::size_t>(kept));
    for (const std::string &text : extra) texts_.push_back(&storage_.emplace_back(text));
    rebuild();
}

void ArgVector::rebuild() {
    pointers_.clear();
    for (const std::string *text : texts_) pointers_.push_back(const_cast<char *>(text->c_str()));
    pointers_.push_back(nullptr);
}

std::optional<std::vector<std::string>> read_arg_file(const std::string &path) {
    std::optional<std::string> text = read_whole_file(path);
    if (!text) {
        msg_warning(kArgFileOpenWarning, path.c_str());
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl = text->find('\n'); nl != std::string::npos; nl = text->find('\n', at)) {
        // The test nl > at keeps the look-back inside the current line. "a\r\n\nb" gives "a" and
        // an empty argument; "b" has no newline and is left out.
        std::size_t end = nl > at && (*text)[nl - 1] == '\r' ? nl - 1 : nl;
        lines.emplace_back(*text, at, end - at);
        at = nl + 1;
    }
    return lines;
}

void delete_arg_file(const std::string &path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

int splice_arg_files(ArgVector &arguments, int kept, const std::vector<std::string> &paths) {
    std::vector<std::string> extra;
    for (const std::string &path : paths) {
        std::optional<std::vector<std::string>> lines = read_arg_file(path);
        if (!lines) {
            msg_warning(kArgFileUnusedWarning, path.c_str());
            return arguments.argc();
        }
        extra.insert(extra.end(), lines->begin(), lines->end());
    }
    // With kept 2 and files of 3 and 1 lines, the new count is 6, whatever followed the first two
    // arguments before.
    arguments.replace_tail(kept, extra);
    for (const std::string &path : paths) delete_arg_file(path);
    return arguments.argc();
}

int splice_arg_file(ArgVector &arguments, int kept, const std::string &path) {
    return splice_arg_files(arguments, kept, {path});
}
