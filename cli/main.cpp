// duvaline: the command-line face of basBIG2GB. It streams files through the
// module's byte forms (or, with --utf8, through the same tables between UTF-8
// texts), behaves as a filter does in a pipeline, and reports every failure
// by file and reason.
#include <convert/basBIG2GB.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detect_command.h"
#include "output.h"
#include "stream.h"
#include "workers.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;  // ill-formed UTF-8
constexpr int kExitError = 2;     // wrong usage, a file that can't be read or written

// Inputs shorter than this are converted on one thread unless -j says
// otherwise: below it, starting threads costs about what they save.
constexpr std::uint64_t kParallelFrom = std::uint64_t(4) << 20;
constexpr unsigned kMostJobs = 256;

constexpr std::string_view kUsage =
    "Usage: duvaline gb2big [OPTION...] [FILE...]   GB2312 to Big5\n"
    "       duvaline big2gb [OPTION...] [FILE...]   Big5 to GB2312\n"
    "       duvaline check [-j N] [FILE...]         prints BIG5 or GB for each input\n"
    "       duvaline detect [FILE...]               prints each input's likeliest encoding\n"
    "       duvaline --help | --version\n"
    "\n"
    "Options:\n"
    "  -o OUT          write to OUT, which is replaced only when the whole run\n"
    "                  succeeds; - is standard output (the default)\n"
    "  --utf8          UTF-8 text in and out, through the same code tables\n"
    "  -j N, --jobs N  convert on up to N threads (default: one for an input\n"
    "                  under 4 MB or on a busy machine, else up to 4, never more\n"
    "                  than the processors the command may run on)\n"
    "  -h, --help      print this help and exit\n"
    "  --version       print the version and exit\n"
    "  --              every argument after it is a FILE\n"
    "\n"
    "With no FILE, or when FILE is -, reads standard input. Several FILEs are\n"
    "converted one after the other into one output, each on its own: a pair of\n"
    "bytes is never formed across two files.\n"
    "With --utf8, ill-formed UTF-8 stops the run at its byte offset (on standard\n"
    "output, what came before it has been written).\n"
    "\n"
    "Exit status: 0 on success, 1 for ill-formed UTF-8 input, 2 for wrong usage\n"
    "and for files that can't be read or written. On a closed pipe the command\n"
    "ends quietly by SIGPIPE, as other filters do.\n";

// The standard streams as the command found them: a closed one is reopened
// on /dev/null, so that no file opened later takes its number, and reported
// when it is used.
struct StandardStreams {
    bool closed[3] = {false, false, false};
    bool pipeSignalIgnored = false;  // SIGPIPE was ignored by whoever started the command
} standard;

void holdStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        standard.closed[fd] = true;
        // The lowest free number, which is fd since the ones below are open.
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) ::open("/", O_RDONLY | O_DIRECTORY);
    }
    struct sigaction old;
    standard.pipeSignalIgnored = sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
    // A closed pipe shows as EPIPE from write; endOnClosedPipe then ends the
    // run as the signal would have, once there is nothing left to clean up.
    ::signal(SIGPIPE, SIG_IGN);
}

void say(std::string_view text) {
    std::string line = "duvaline: ";
    line.append(text);
    line += '\n';
    cli::FdWriter(2)(line);
}

int usageError(std::string_view text) {
    say(text);
    cli::FdWriter(2)("Try 'duvaline --help'.\n");
    return kExitError;
}

// Ends the process by SIGPIPE, as it would have died at the write had the
// signal not been held off.
[[noreturn]] void endOnClosedPipe() {
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGPIPE);
    ::_exit(128 + SIGPIPE);
}

// Reports a failed write to `name`; a closed pipe ends the process quietly
// unless whoever started it ignores SIGPIPE and so asks to be told.
int writeFailed(const std::string& name, int error, cli::Output* output = nullptr) {
    if (error == EPIPE && !standard.pipeSignalIgnored) {
        if (output) output->abort();
        endOnClosedPipe();
    }
    say("cannot write " + name + ": " + std::strerror(error));
    return kExitError;
}

int writeStdout(std::string_view text) {
    if (standard.closed[1]) {
        say("cannot write standard output: it is closed");
        return kExitError;
    }
    if (cli::FdWriter(1)(text)) return kExitOk;
    return writeFailed("standard output", errno);
}

std::string quoted(const std::string& file) { return file == "-" ? "standard input" : "'" + file + "'"; }

// A pipe of 1 MiB rather than 64 KiB lets the other end work while this one
// converts, with fewer switches between them. Best effort.
void widenPipe(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

bool sameRegularFile(int a, int b) {
    struct stat sa, sb;
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// An input opened for reading: standard input for "-". `error` says why it
// could not be opened.
struct Input {
    int fd = -1;
    std::string error;
    explicit Input(const std::string& file) {
        if (file == "-") {
            if (standard.closed[0]) {
                error = "cannot read standard input: it is closed";
                return;
            }
            fd = 0;
            widenPipe(fd);
            return;
        }
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot open '" + file + "': " + std::strerror(errno);
            return;
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        widenPipe(fd);
    }
    ~Input() {
        if (fd > 0) ::close(fd);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The bytes left to read when known (a regular file), else kUnknownLength.
    std::uint64_t length() {
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return cli::kUnknownLength;
        start = ::lseek(fd, 0, SEEK_CUR);
        return start >= 0 && start <= st.st_size ? std::uint64_t(st.st_size - start) : cli::kUnknownLength;
    }

    // Converts the input from where it is: a regular file read at offsets by
    // the workers at once, and left at its end as reading it would.
    cli::StreamStatus run(cli::StreamConverter& converter, const cli::Writer& write, std::uint64_t length) {
        if (length == cli::kUnknownLength) return converter.run(cli::FdReader(fd), write, length);
        cli::StreamStatus s =
            converter.run(cli::FdReader(fd), cli::FdPositionalReader(fd, std::uint64_t(start)), write, length);
        if (s.kind == cli::StreamStatus::Done) ::lseek(fd, 0, SEEK_END);
        return s;
    }

private:
    off_t start = 0;
};

// The workers a run takes: -j N as given (no more than the processors the
// command may run on; one starts no thread), or by default decided when the
// first input that may need more than one comes.
class Jobs {
public:
    explicit Jobs(std::optional<unsigned> given) : given_(given.has_value()) {
        if (given) count_ = std::min(*given, cli::ProcessorsAllowed());
    }
    cli::StreamOptions options() const {
        cli::StreamOptions o;
        o.workers = count_ > 1 ? count_ : 0;
        o.parallelFrom = given_ ? 0 : kParallelFrom;
        return o;
    }
    // Decides the default for an input of `length` bytes; true when that
    // changed the options.
    bool decideFor(std::uint64_t length) {
        if (given_ || decided_ || (length != cli::kUnknownLength && length < kParallelFrom)) return false;
        decided_ = true;
        count_ = cli::DefaultWorkers();
        return true;
    }

private:
    bool given_;
    bool decided_ = false;
    unsigned count_ = 0;
};

int convertFiles(cli::Mode mode, const std::vector<std::string>& files, const std::optional<std::string>& outPath,
                 std::optional<unsigned> jobs) {
    basBIG2GB::InitDATA();
    if (!basBIG2GB::DataReady) {
        say("the code tables built into duvaline can't be loaded");
        return kExitError;
    }
    cli::Output output;
    const bool toStdout = !outPath || *outPath == "-";
    if (toStdout && standard.closed[1]) {
        say("cannot write standard output: it is closed");
        return kExitError;
    }
    std::string message;
    if (!toStdout && !output.open(*outPath, message)) {
        say(message);
        return kExitError;
    }
    widenPipe(output.fd());
    const cli::Writer write = cli::FdWriter(output.fd());
    Jobs workers(jobs);
    cli::StreamConverter converter(mode, workers.options());
    auto fail = [&](int status) {
        output.abort();
        if (output.replaces()) say(output.name() + (output.existed() ? " left as it was" : " not created"));
        return status;
    };
    for (const std::string& file : files) {
        Input input(file);
        if (input.fd < 0) {
            say(input.error);
            return fail(kExitError);
        }
        if (sameRegularFile(input.fd, output.fd())) {
            // Appending to the file being read would never end.
            say("cannot read " + quoted(file) + ": it is also the output (-o OUT can replace it)");
            return fail(kExitError);
        }
        const std::uint64_t length = input.length();
        if (workers.decideFor(length)) converter.setOptions(workers.options());
        cli::StreamStatus s = input.run(converter, write, length);
        switch (s.kind) {
            case cli::StreamStatus::Done: break;
            case cli::StreamStatus::ReadFailed:
                say("cannot read " + quoted(file) + ": " + std::strerror(s.error));
                return fail(kExitError);
            case cli::StreamStatus::WriteFailed: return fail(writeFailed(output.name(), s.error, &output));
            case cli::StreamStatus::InvalidUtf8:
                say(quoted(file) + ": invalid UTF-8 at byte " + std::to_string(s.offset));
                return fail(kExitBadInput);
            case cli::StreamStatus::OutOfMemory:
                say("out of memory converting " + quoted(file));
                return fail(kExitError);
        }
    }
    if (!output.commit(message)) {
        say(message);
        return fail(kExitError);
    }
    return kExitOk;
}

int checkFiles(const std::vector<std::string>& files, std::optional<unsigned> jobs) {
    if (standard.closed[1]) {
        say("cannot write standard output: it is closed");
        return kExitError;
    }
    Jobs workers(jobs);
    cli::StreamConverter checker(cli::Mode::Check, workers.options());
    const cli::Writer none = [](std::string_view) { return true; };
    int status = kExitOk;
    for (const std::string& file : files) {
        Input input(file);
        if (input.fd < 0) {
            say(input.error);
            status = kExitError;
            continue;
        }
        const std::uint64_t length = input.length();
        if (workers.decideFor(length)) checker.setOptions(workers.options());
        cli::StreamStatus s = input.run(checker, none, length);
        if (s.kind != cli::StreamStatus::Done) {
            say((s.kind == cli::StreamStatus::OutOfMemory ? "out of memory checking " : "cannot read ") + quoted(file) +
                ": " + std::strerror(s.error));
            status = kExitError;
            continue;
        }
        std::string line = files.size() > 1 ? file + ": " : "";
        line += s.big5 ? "BIG5\n" : "GB\n";
        if (writeStdout(line) != kExitOk) return kExitError;
    }
    return status;
}

// A number of workers from 1 to kMostJobs.
std::optional<unsigned> parseJobs(std::string_view text) {
    unsigned n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kMostJobs) return std::nullopt;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    holdStandardStreams();

    bool utf8 = false;
    std::optional<std::string> outPath;
    std::optional<unsigned> jobs;
    std::string command;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The value of an option given as -xVALUE, --name=VALUE or in the next
        // argument.
        auto value = [&](std::string_view shortForm, std::string_view longForm) -> std::optional<std::string> {
            if (arg.size() > shortForm.size() && arg.starts_with(shortForm)) return arg.substr(shortForm.size());
            if (!longForm.empty() && arg.starts_with(std::string(longForm) + "="))
                return arg.substr(longForm.size() + 1);
            if (i + 1 < argc) return std::string(argv[++i]);
            return std::nullopt;
        };
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            if (command.empty())
                command = arg;
            else
                files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            return writeStdout(kUsage);
        } else if (arg == "--version") {
            return writeStdout("duvaline " DUVALINE_VERSION "\n");
        } else if (arg == "--utf8") {
            utf8 = true;
        } else if (arg.starts_with("-o")) {
            if (outPath) return usageError("-o given twice");
            outPath = value("-o", "");
            if (!outPath || outPath->empty()) return usageError("option -o needs a file name");
        } else if (arg.starts_with("-j") || arg == "--jobs" || arg.starts_with("--jobs=")) {
            const std::optional<std::string> n = value("-j", "--jobs");
            if (!n) return usageError("option -j needs a number of workers");
            jobs = parseJobs(*n);
            if (!jobs)
                return usageError("option -j needs a number of workers from 1 to " + std::to_string(kMostJobs) +
                                  ", not '" + *n + "'");
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    if (command.empty()) return usageError("no command given");
    if (files.empty()) files.push_back("-");

    if (command == "gb2big" || command == "big2gb") {
        bool gb = command == "gb2big";
        cli::Mode mode =
            utf8 ? (gb ? cli::Mode::Utf8GB2BIG : cli::Mode::Utf8BIG2GB) : (gb ? cli::Mode::GB2BIG : cli::Mode::BIG2GB);
        return convertFiles(mode, files, outPath, jobs);
    }
    if (command == "check") {
        if (outPath) return usageError("check writes no file: -o goes with gb2big and big2gb");
        if (utf8) return usageError("--utf8 goes with gb2big and big2gb");
        return checkFiles(files, jobs);
    }
    if (command == "detect")
        return outPath || utf8 ? usageError("detect takes no -o or --utf8") : cli::DetectFiles(files);
    return usageError("unknown command '" + command + "'");
}
