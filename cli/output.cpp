#include "output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace cli {

void (*CommitStepHook)(CommitStep) = nullptr;

namespace {

void reached(CommitStep step) {
    if (CommitStepHook) CommitStepHook(step);
}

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

// Blocks the ending signals from the naming of OUT on, so that a run that
// gave OUT its new content exits with success rather than dying of a signal
// that came after; release() lets them in again where naming failed, so
// that one that came meanwhile ends the run with OUT as it was.
class SignalsHeldToExit {
public:
    SignalsHeldToExit() {
        const sigset_t set = endingSignals();
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    void release() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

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

constexpr std::string_view kTemporaryPrefix = ".duvaline-";

bool isTemporaryName(std::string_view name) {
    if (name.size() != kTemporaryPrefix.size() + 8 || !name.starts_with(kTemporaryPrefix)) return false;
    for (char c : name.substr(kTemporaryPrefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Removes what runs killed outright (SIGKILL, a power cut) left in `dir`: a
// temporary name of this user's whose file no run holds any more. A run
// holds its new file locked (flock) from before it has any name until it
// exits, so a file that can be locked is no live run's; one of mode 0 may be
// a named one a run is still locking, and is left alone.
void removeLeftovers(int dir) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        if (!isTemporaryName(e->d_name)) continue;
        struct stat named;
        if (::fstatat(fd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != ::geteuid() || (named.st_mode & 07777) == 0)
            continue;
        const int file = ::openat(fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) continue;
        struct stat opened, again;
        // Still the same file under that name once locked: nothing else can
        // take a name that exists.
        if (::flock(file, LOCK_EX | LOCK_NB) == 0 && ::fstat(file, &opened) == 0 &&
            ::fstatat(fd, e->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_ino == opened.st_ino &&
            again.st_dev == opened.st_dev)
            ::unlinkat(fd, e->d_name, 0);
        ::close(file);
    }
    ::closedir(d);
}

// Where writing through `path` goes, as `cat > path` writes: the file a
// symbolic link points to (followed however many there are, up to the
// system's limit), created where it does not exist. False with errno set
// where the links can't be followed.
bool resolveLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string to(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
        if (n < 0) return false;
        to.resize(std::size_t(n));
        const auto slash = target.rfind('/');
        if (!to.starts_with('/') && slash != std::string::npos) to = target.substr(0, slash + 1) + to;
        target = to;
    }
    errno = ELOOP;
    return false;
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
    // Replace the file a link points to, not the link; where it points to
    // no file yet, create that one.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        } else if (!resolveLinks(path, target_)) {
            message = "cannot create " + out + ": " + reason(errno);
            return false;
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
    removeLeftovers(dir_);
    fd_ = -1;
    if (temporary == Temporary::Unnamed) {
        fd_ = ::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // Held from before it has a name, so that no later run takes a name
        // it is given for a leftover.
        if (fd_ >= 0) ::flock(fd_, LOCK_EX | LOCK_NB);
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
            // Mode 0 until locked: removeLeftovers leaves such a file alone.
            fd_ = ::openat(dir_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_EX | LOCK_NB);
            ::fchmod(fd_, 0600);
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
    reached(CommitStep::Linked);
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
    reached(CommitStep::Synced);
    // From here a signal that ends the process waits until it exits: once
    // OUT has its new content, the run ends as a success.
    SignalsHeldToExit held;
    if (temp_.empty()) {
        if (!linkAsTarget(message)) {
            abort();
            held.release();
            return false;
        }
    } else if (::renameat(dir_, temp_.c_str(), dir_, base_.c_str()) != 0) {
        message = "cannot " + std::string(existed_ ? "replace " : "create ") + quoted(path_) + ": " + reason(errno);
        abort();
        held.release();
        return false;
    }
    temp_.clear();
    unguardTemp();
    reached(CommitStep::Named);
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
