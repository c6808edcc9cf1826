// Argument files written by the host: one argument per line, each ended by
// a newline (a carriage return before it is dropped); no quoting. The
// report programs splice their lines into the command line that getopt
// goes on reading, and delete the files once they are used.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

// A command line that can be rebuilt: the texts are owned here, and argv()
// is a null-terminated array for getopt that stays valid until the next
// change.
class ArgVector {
public:
    ArgVector() = default;
    ArgVector(int argc, char *const *argv);
    int argc() const { return static_cast<int>(pointers_.size()) - 1; }
    char **argv() { return pointers_.data(); }
    const std::string &operator[](int i) const { return *texts_[static_cast<std::size_t>(i)]; }
    // Keeps the first `kept` arguments and appends `extra` after them.
    void replace_tail(int kept, const std::vector<std::string> &extra);

private:
    void rebuild();
    std::deque<std::string> storage_;         // stable addresses for argv()
    std::vector<const std::string *> texts_;  // the arguments in order
    std::vector<char *> pointers_{nullptr};
};

// The newline-ended lines of an argument file (text after the last newline
// is not an argument). A file that cannot be opened or read is warning 213
// with its path and no result. The file is not deleted here.
std::optional<std::vector<std::string>> read_arg_file(const std::string &path);

// Deletes a used argument file; only a regular file is deleted.
void delete_arg_file(const std::string &path);

// Replaces the arguments after the first `kept` by the lines of the files,
// in order, and then deletes the files. When any file cannot be read it is
// warning 229 with its path, the command line stays as it was and no file
// is deleted. Returns the new argument count.
int splice_arg_files(ArgVector &arguments, int kept, const std::vector<std::string> &paths);
int splice_arg_file(ArgVector &arguments, int kept, const std::string &path);
