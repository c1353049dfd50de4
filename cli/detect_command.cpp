/*
 * Names the likely encoding of each input from its first bytes and prints one line per input.
 * DetectFiles opens the inputs in turn, has readHead fill a buffer shared between them, passes it
 * to the library's detector and writes the result at once. Messages go to standard error, so
 * standard output holds results only.
 */
#include "detect_command.h"

#include <duvaline/duvaline.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace cli {

namespace {

// A write may take only part of the bytes, so the rest is offered again; an interrupted call is
// simply repeated.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

void say(const std::string& text) { writeAll(2, "duvaline: " + text + "\n"); }

// Reads the first duvaline::kDetectBytes bytes of `fd` into `bytes`; `complete`
// tells whether they are all there is. False with errno set when a read fails.
bool readHead(int fd, std::string& bytes, bool& complete) {
    // Grown back to full size each time, as the previous input may have cut the shared string
    // short.
    bytes.resize(duvaline::kDetectBytes);
    std::size_t got = 0;
    complete = false;
    // A pipe or terminal can return less than asked, so a short read doesn't mean the end; only a
    // read of 0 does.
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            complete = true;
            break;
        }
        got += std::size_t(n);
    }
    bytes.resize(got);
    // A full buffer is the whole of a regular file that is no longer.
    struct stat st;
    if (!complete && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= got) complete = true;
    return true;
}

}  // namespace

// An input that fails sets the status to 2 and the others still go on; a failed write to standard
// output ends the run.
int DetectFiles(const std::vector<std::string>& files) {
    int status = 0;
    std::string bytes;
    for (const std::string& file : files) {
        bool standardInput = file == "-";
        int fd = standardInput ? 0 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            say("cannot open '" + file + "': " + std::strerror(errno));
            status = 2;
            continue;
        }
        bool complete = false;
        bool read = readHead(fd, bytes, complete);
        // Saved before close, which may change errno.
        int readError = errno;
        if (!standardInput) ::close(fd);
        if (!read) {
            say("cannot read " + (standardInput ? std::string("standard input") : "'" + file + "'") + ": " +
                std::strerror(readError));
            status = 2;
            continue;
        }
        const duvaline::Detection r = duvaline::Detect(bytes, complete);
        char confidence[16];
        std::snprintf(confidence, sizeof confidence, "%.2f", r.confidence);
        std::string line = file + ": " + std::string(r.name) + " " + confidence + "\n";
        if (!writeAll(1, line)) {
            say(std::string("cannot write standard output: ") + std::strerror(errno));
            return 2;
        }
    }
    return status;
}

}  // namespace cli
