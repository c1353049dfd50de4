#include "output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

// The temporary file to remove if a signal ends the run before it is
// renamed; read by the signal handler, so a plain array.
char pendingTemp[4096];

void removeTempAndDie(int sig) {
    if (pendingTemp[0]) ::unlink(pendingTemp);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Creates the temporary file from `temp` (a mkstemp template) with the
// ending signals blocked, so that none can come between its creation and
// its being recorded for removal.
int createGuardedTemp(std::string& temp) {
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : kEndingSignals) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &old);
    static bool installed = false;
    if (!installed) {
        installed = true;
        for (int sig : kEndingSignals) {
            struct sigaction now;
            // A signal the caller ignores (a background job's SIGINT) stays ignored.
            if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) ::signal(sig, removeTempAndDie);
        }
    }
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    int saved = errno;
    if (fd >= 0 && temp.size() < sizeof pendingTemp) std::memcpy(pendingTemp, temp.c_str(), temp.size() + 1);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return fd;
}

void unguardTemp() { pendingTemp[0] = '\0'; }

std::string directoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t newFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

Output::~Output() { abort(); }

bool Output::open(const std::string& path, int& error) {
    path_ = path;
    target_ = path;
    struct stat st;
    // Replace the file a link points to, not the link.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    bool exists = false;
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = EISDIR;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) {
                error = errno;
                return false;
            }
            return true;
        }
        if (::access(target_.c_str(), W_OK) != 0) {
            error = errno;
            return false;
        }
        exists = true;
    } else if (errno != ENOENT) {
        error = errno;
        return false;
    }

    std::string temp = directoryOf(target_) + "/." + baseOf(target_) + ".XXXXXX";
    fd_ = createGuardedTemp(temp);
    if (fd_ < 0) {
        error = errno;
        return false;
    }
    temp_ = temp;
    replaces_ = true;
    existed_ = exists;
    if (exists) {
        // Owner first: changing it may clear set-id bits that the mode restores.
        if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Not permitted for others' files; the file stays ours.
        }
        ::fchmod(fd_, st.st_mode & 07777);
    } else {
        ::fchmod(fd_, newFileMode());
    }
    return true;
}

std::string Output::name() const { return path_.empty() ? "standard output" : "'" + path_ + "'"; }

bool Output::commit() {
    if (path_.empty()) return true;
    const int fd = fd_;
    fd_ = -1;
    if (temp_.empty()) return ::close(fd) == 0;  // written directly
    // Content on disk before the name points at it.
    bool done = ::fsync(fd) == 0;
    done = ::close(fd) == 0 && done;
    done = done && ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!done) {
        const int saved = errno;
        abort();
        errno = saved;
        return false;
    }
    temp_.clear();
    unguardTemp();
    // Make the rename itself durable too.
    if (int dir = ::open(directoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void Output::abort() {
    if (path_.empty()) return;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
        unguardTemp();
    }
}

}  // namespace cli
