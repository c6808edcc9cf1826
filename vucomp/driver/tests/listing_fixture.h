// A listing channel for tests: a FIFO in a private folder whose read end
// the test holds, so every byte the compiler writes can be checked.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class ListingFifo {
public:
    ListingFifo() {
        char pattern[] = "/tmp/vucomp-listing-XXXXXX";
        folder_ = mkdtemp(pattern);
        path_ = folder_ + "/channel";
        mkfifo(path_.c_str(), 0600);
        reader_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~ListingFifo() {
        if (reader_ >= 0) close(reader_);
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    ListingFifo(const ListingFifo &) = delete;
    ListingFifo &operator=(const ListingFifo &) = delete;

    const std::string &path() const { return path_; }

    // Everything written so far (the writer may still be open).
    std::string read_all() {
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = read(reader_, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }

private:
    std::string folder_;
    std::string path_;
    int reader_ = -1;
};
