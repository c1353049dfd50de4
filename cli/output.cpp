#include "output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string reason(int error) { return std::strerror(error); }

// The signals that end a process and can be caught.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2,
                                  SIGALRM, SIGXCPU, SIGXFSZ, SIGPROF, SIGVTALRM, SIGPOLL};

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    return set;
}

// Blocks the ending signals for as long as it lives: none comes between a
// temporary name's creation and its removal being arranged, nor between a
// link and the rename that follows it.
class SignalsHeld {
public:
    SignalsHeld() {
        const sigset_t set = endingSignals();
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

// The temporary name to remove if a signal ends the run before it is
// renamed; read by the signal handler, so plain data.
int pendingDir = -1;
char pendingName[64];

void removeTempAndDie(int sig) {
    if (pendingName[0]) ::unlinkat(pendingDir, pendingName, 0);
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

void guardTemp(int dir, const std::string& name) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        for (int sig : kEndingSignals) {
            struct sigaction now;
            // A signal the caller ignores (a background job's SIGINT) stays ignored.
            if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) ::signal(sig, removeTempAndDie);
        }
    }
    pendingDir = dir;
    std::memcpy(pendingName, name.c_str(), name.size() + 1);
}

void unguardTemp() { pendingName[0] = '\0'; }

// A short name for a file of this run, unlikely to be taken: ".duvaline-"
// and eight random letters and digits (a 255-byte OUT leaves room for it).
std::string temporaryName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        bits = std::uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15u ^ std::uint64_t(::getpid()) << 32;
    }
    std::string name = ".duvaline-";
    for (int k = 0; k < 8; ++k, bits /= 36) name += kLetters[bits % 36];
    return name;
}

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

// Whether an unnamed file can be given a name later through /proc.
bool linkableThroughProc(int fd) {
    struct stat st;
    return ::stat(("/proc/self/fd/" + std::to_string(fd)).c_str(), &st) == 0;
}

// Links the unnamed file `fd` as `name` in `dir`: by its descriptor where the
// process may, else through /proc.
int linkUnnamed(int fd, int dir, const std::string& name) {
    if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return -1;
    return ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
}

}  // namespace

Output::~Output() { abort(); }

bool Output::open(const std::string& path, std::string& message, Temporary temporary) {
    path_ = path;
    target_ = path;
    const std::string out = quoted(path);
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
            message = "cannot write " + out + ": " + reason(EISDIR);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) {
                message = "cannot write " + out + ": " + reason(errno);
                return false;
            }
            return true;
        }
        if (::access(target_.c_str(), W_OK) != 0) {
            message = "cannot write " + out + ": " + reason(errno);
            return false;
        }
        exists = true;
    } else if (errno != ENOENT) {
        message = "cannot create " + out + ": " + reason(errno);
        return false;
    }

    dirName_ = directoryOf(target_);
    base_ = baseOf(target_);
    const std::string verb = exists ? "cannot replace " : "cannot create ";
    dir_ = ::open(dirName_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) {
        message = verb + out + ": directory " + quoted(dirName_) + ": " + reason(errno);
        return false;
    }
    fd_ = -1;
    if (temporary == Temporary::Unnamed) {
        fd_ = ::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0 && !linkableThroughProc(fd_)) {
            ::close(fd_);  // it could never be named
            fd_ = -1;
        } else if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            message = verb + out + ": temporary file in " + quoted(dirName_) + ": " + reason(errno);
            ::close(dir_);
            dir_ = -1;
            return false;
        }
    }
    if (fd_ < 0) {
        SignalsHeld held;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temp_ = temporaryName();
            fd_ = ::openat(dir_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) {
            message = verb + out + ": temporary file in " + quoted(dirName_) + ": " + reason(errno);
            temp_.clear();
            ::close(dir_);
            dir_ = -1;
            return false;
        }
        guardTemp(dir_, temp_);
        if (!exists) ::fchmod(fd_, newFileMode());
    }
    replaces_ = true;
    pending_ = true;
    existed_ = exists;
    if (exists) {
        // Owner first: changing it may clear set-id bits that the mode restores.
        if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Not permitted for others' files; the file stays ours.
        }
        ::fchmod(fd_, st.st_mode & 07777);
    }
    return true;
}

std::string Output::name() const { return path_.empty() || path_ == "-" ? "standard output" : quoted(path_); }

// Gives the complete unnamed file OUT's name: linked as OUT when there is
// none, else linked under a temporary name and renamed over it.
bool Output::linkAsTarget(std::string& message) {
    const std::string out = quoted(path_);
    if (!existed_) {
        if (linkUnnamed(fd_, dir_, base_) == 0) return true;
        if (errno != EEXIST) {
            message = "cannot create " + out + ": " + reason(errno);
            return false;
        }
        // OUT appeared meanwhile: replace it.
    }
    SignalsHeld held;
    std::string name;
    int linked = -1;
    for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
        name = temporaryName();
        linked = linkUnnamed(fd_, dir_, name);
        if (linked != 0 && errno != EEXIST) break;
    }
    if (linked != 0) {
        message = "cannot replace " + out + ": temporary name in " + quoted(dirName_) + ": " + reason(errno);
        return false;
    }
    if (::renameat(dir_, name.c_str(), dir_, base_.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(dir_, name.c_str(), 0);
        message = "cannot replace " + out + ": " + reason(error);
        return false;
    }
    return true;
}

bool Output::commit(std::string& message) {
    if (!pending_) {
        if (path_.empty() || path_ == "-") return true;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) == 0) return true;  // written directly
        message = "cannot write " + quoted(path_) + ": " + reason(errno);
        return false;
    }
    // Content on disk before a name points at it.
    if (::fsync(fd_) != 0) {
        message = "cannot write " + quoted(path_) + ": " + reason(errno);
        abort();
        return false;
    }
    if (temp_.empty()) {
        if (!linkAsTarget(message)) {
            abort();
            return false;
        }
    } else if (::renameat(dir_, temp_.c_str(), dir_, base_.c_str()) != 0) {
        message = "cannot " + std::string(existed_ ? "replace " : "create ") + quoted(path_) + ": " + reason(errno);
        abort();
        return false;
    }
    temp_.clear();
    unguardTemp();
    ::close(fd_);
    fd_ = -1;
    // Make the new name durable too.
    if (int dir = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    ::close(dir_);
    dir_ = -1;
    pending_ = false;
    return true;
}

void Output::abort() {
    if (!pending_) return;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlinkat(dir_, temp_.c_str(), 0);
        temp_.clear();
        unguardTemp();
    }
    if (dir_ >= 0) {
        ::close(dir_);
        dir_ = -1;
    }
    pending_ = false;
}

}  // namespace cli
