// duvaline: the command-line face of basBIG2GB. It streams files through the
// module's byte forms (or, with --utf8, through the same tables between UTF-8
// texts) and reports every failure by file and reason.
#include <convert/basBIG2GB.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detect_command.h"
#include "output.h"
#include "stream.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;  // ill-formed UTF-8
constexpr int kExitError = 2;     // wrong usage, a file that can't be read or written

constexpr std::string_view kUsage =
    "Usage: duvaline gb2big [-o OUT] [FILE...]     GB2312 to Big5\n"
    "       duvaline big2gb [-o OUT] [FILE...]     Big5 to GB2312\n"
    "       duvaline check  [FILE...]              prints BIG5 or GB for each input\n"
    "       duvaline detect [FILE...]              prints each input's likeliest encoding\n"
    "       duvaline --utf8 gb2big|big2gb ...      UTF-8 text in and out\n"
    "       duvaline --help | --version\n"
    "\n"
    "With no FILE, or when FILE is -, reads standard input. Several FILEs are\n"
    "converted one after the other into one output. The output goes to standard\n"
    "output, or to OUT, which is replaced only when the whole run succeeds.\n"
    "With --utf8, ill-formed UTF-8 stops the run at its byte offset (on standard\n"
    "output, what came before it has been written).\n"
    "\n"
    "Exit status: 0 on success, 1 for ill-formed UTF-8 input, 2 for wrong usage\n"
    "and for files that can't be read or written.\n";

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

int writeStdout(std::string_view text) {
    if (cli::FdWriter(1)(text)) return kExitOk;
    say(std::string("cannot write standard output: ") + std::strerror(errno));
    return kExitError;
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

// An input opened for reading: standard input for "-".
struct Input {
    int fd = -1;
    explicit Input(const std::string& file) {
        if (file == "-") {
            fd = 0;
            widenPipe(fd);
            return;
        }
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            widenPipe(fd);
        }
    }
    ~Input() {
        if (fd > 0) ::close(fd);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
};

int convertFiles(cli::Mode mode, const std::vector<std::string>& files, const std::optional<std::string>& outPath) {
    basBIG2GB::InitDATA();
    if (!basBIG2GB::DataReady) {
        say("the code tables built into duvaline can't be loaded");
        return kExitError;
    }
    cli::Output output;
    if (outPath) {
        int error = 0;
        if (!output.open(*outPath, error)) {
            say("cannot " + std::string(error == EISDIR ? "write '" : "create '") + *outPath +
                "': " + std::strerror(error));
            return kExitError;
        }
    }
    widenPipe(output.fd());
    const cli::Writer write = cli::FdWriter(output.fd());
    cli::StreamConverter converter(mode);
    auto fail = [&](int status) {
        output.abort();
        if (output.replaces()) say(output.name() + (output.existed() ? " left as it was" : " not created"));
        return status;
    };
    for (const std::string& file : files) {
        Input input(file);
        if (input.fd < 0) {
            say("cannot open '" + file + "': " + std::strerror(errno));
            return fail(kExitError);
        }
        if (sameRegularFile(input.fd, output.fd())) {
            // Appending to the file being read would never end.
            say("cannot read " + quoted(file) + ": it is also the output (-o OUT can replace it)");
            return fail(kExitError);
        }
        cli::StreamStatus s = converter.run(cli::FdReader(input.fd), write);
        switch (s.kind) {
            case cli::StreamStatus::Done: break;
            case cli::StreamStatus::ReadFailed:
                say("cannot read " + quoted(file) + ": " + std::strerror(s.error));
                return fail(kExitError);
            case cli::StreamStatus::WriteFailed:
                say("cannot write " + output.name() + ": " + std::strerror(s.error));
                return fail(kExitError);
            case cli::StreamStatus::InvalidUtf8:
                say(quoted(file) + ": invalid UTF-8 at byte " + std::to_string(s.offset));
                return fail(kExitBadInput);
        }
    }
    if (!output.commit()) {
        say("cannot write " + output.name() + ": " + std::strerror(errno));
        return fail(kExitError);
    }
    return kExitOk;
}

int checkFiles(const std::vector<std::string>& files) {
    int status = kExitOk;
    for (const std::string& file : files) {
        Input input(file);
        if (input.fd < 0) {
            say("cannot open '" + file + "': " + std::strerror(errno));
            status = kExitError;
            continue;
        }
        bool big5 = false;
        cli::StreamStatus s = cli::CheckStream(cli::FdReader(input.fd), big5);
        if (s.kind != cli::StreamStatus::Done) {
            say("cannot read " + quoted(file) + ": " + std::strerror(s.error));
            status = kExitError;
            continue;
        }
        std::string line = files.size() > 1 ? file + ": " : "";
        line += big5 ? "BIG5\n" : "GB\n";
        if (writeStdout(line) != kExitOk) return kExitError;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe shows as EPIPE from write and is reported like any failed write.
    std::signal(SIGPIPE, SIG_IGN);

    bool utf8 = false;
    std::optional<std::string> outPath;
    std::string command;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg == "-" || arg[0] != '-') {
            if (command.empty())
                command = arg;
            else
                files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            return writeStdout(kUsage);
        } else if (arg == "--version") {
            return writeStdout("duvaline " DUVALINE_VERSION "\n");
        } else if (arg == "--utf8") {
            utf8 = true;
        } else if (arg.starts_with("-o")) {
            if (outPath) return usageError("-o given twice");
            if (arg.size() > 2) {
                outPath = arg.substr(2);
            } else if (i + 1 < argc) {
                outPath = argv[++i];
            } else {
                return usageError("option -o needs a file name");
            }
            if (outPath->empty()) return usageError("option -o needs a file name");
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
        return convertFiles(mode, files, outPath);
    }
    if (command == "check") {
        if (outPath) return usageError("check writes no file: -o goes with gb2big and big2gb");
        if (utf8) return usageError("--utf8 goes with gb2big and big2gb");
        return checkFiles(files);
    }
    if (command == "detect")
        return outPath || utf8 ? usageError("detect takes no -o or --utf8") : cli::DetectFiles(files);
    return usageError("unknown command '" + command + "'");
}
