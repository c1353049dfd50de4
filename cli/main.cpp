// duvaline: the command-line face of the library. It streams files through
// the library's conversions (by phrase, or by character as the conversion
// module converts, between GB2312, GBK, Big5 and UTF-8), reports what a
// conversion lost, behaves as a filter does in a pipeline, and reports every
// failure by file and reason.
#include <duvaline/duvaline.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detect_command.h"
#include "output.h"
#include "piece_converter.h"
#include "stream.h"
#include "workers.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;  // ill-formed UTF-8, or a loss with --strict
constexpr int kExitError = 2;     // wrong usage, input refused, a file that can't be read or written

// Inputs shorter than this are converted on one thread unless -j says
// otherwise: below it, starting threads costs about what they save. By
// phrase, or from or to another encoding than the command's own pair, a byte
// takes several times as long, and threads pay from a quarter of that.
constexpr std::uint64_t kParallelFrom = std::uint64_t(4) << 20;
constexpr std::uint64_t kSlowParallelFrom = std::uint64_t(1) << 20;
constexpr unsigned kMostJobs = 256;

constexpr std::string_view kUsage =
    "Usage: duvaline gb2big [OPTION...] [FILE...]   simplified to traditional (GB2312 to Big5)\n"
    "       duvaline big2gb [OPTION...] [FILE...]   traditional to simplified (Big5 to GB2312)\n"
    "       duvaline check [-j N] [FILE...]         prints BIG5 or GB for each input\n"
    "       duvaline detect [FILE...]               prints each input's likeliest encoding\n"
    "       duvaline --help | --version\n"
    "\n"
    "Options:\n"
    "  -o OUT           write to OUT, which is replaced only when the whole run\n"
    "                   succeeds; - is standard output (the default)\n"
    "  --from ENC       the input's encoding: gb2312, gbk, big5 or utf-8 (default:\n"
    "                   gb2312 for gb2big, big5 for big2gb)\n"
    "  --to ENC         the output's encoding: gb2312, big5 or utf-8 (default:\n"
    "                   big5 for gb2big, gb2312 for big2gb)\n"
    "  --utf8           UTF-8 in and out: --from utf-8 --to utf-8\n"
    "  --by-character   one character at a time by the code tables alone, without\n"
    "                   phrases, as the conversion module converts\n"
    "  --missing=WHAT   what a character without counterpart becomes: spaces (two\n"
    "                   spaces), mark (\xE2\x96\xA1) or keep (itself; UTF-8 output only).\n"
    "                   Default: spaces with --by-character, else mark into GB2312\n"
    "                   or Big5 and keep into UTF-8\n"
    "  --strict         any loss fails the run (exit 1); with -o, OUT is left as\n"
    "                   it was\n"
    "  --force          convert input that is UTF-8 text all the same when --from\n"
    "                   names another encoding\n"
    "  -j N, --jobs N   convert on up to N threads (default: one for an input\n"
    "                   under 4 MB, 1 MB by phrase or with GBK or UTF-8, or on a\n"
    "                   busy machine; else one for each processor the command\n"
    "                   may run on that the machine leaves idle)\n"
    "  -h, --help       print this help and exit\n"
    "  --version        print the version and exit\n"
    "  --               every argument after it is a FILE\n"
    "\n"
    "With no FILE, or when FILE is -, reads standard input. Several FILEs are\n"
    "converted one after the other into one output, each on its own: a pair of\n"
    "bytes or a phrase is never formed across two files.\n"
    "Conversions go by phrase (\xE5\xA4\xB4\xE5\x8F\x91 -> \xE9\xA0\xAD\xE9\xAB\xAE) "
    "unless --by-character.\n"
    "After each FILE, one line on standard error for each kind of loss\n"
    "(characters without counterpart, characters outside the source set copied\n"
    "unchanged, characters the output encoding lacks): how many, and the first,\n"
    "by its line and byte offset in the FILE and its character.\n"
    "Input that is UTF-8 text while --from names GB2312, GBK or Big5 is refused\n"
    "before anything is written, unless --force. Ill-formed UTF-8 stops the run at\n"
    "its byte offset (on standard output, what came before it has been written).\n"
    "\n"
    "Exit status: 0 on success, losses reported or not; 1 for ill-formed UTF-8\n"
    "input and for losses with --strict; 2 for wrong usage, refused input and\n"
    "files that can't be read or written. On a closed pipe the command ends\n"
    "quietly by SIGPIPE, as other filters do.\n";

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
        } else {
            fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                error = "cannot open '" + file + "': " + std::strerror(errno);
                return;
            }
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        widenPipe(fd);
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            start_ = ::lseek(fd, 0, SEEK_CUR);
            if (start_ >= 0 && start_ <= st.st_size) length_ = std::uint64_t(st.st_size - start_);
        }
    }
    ~Input() {
        if (fd > 0) ::close(fd);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The bytes left to read when known (a regular file), else kUnknownLength.
    std::uint64_t length() const { return length_; }

    // Reads the first duvaline::kDetectBytes bytes into `head` without
    // taking them from the conversion: a regular file is read at its offset,
    // which stays where it was; anything else is read now and kept for the
    // run. `complete`: they are the whole input. False with errno set when a
    // read fails.
    bool readHead(std::string& head, bool& complete) {
        head.resize(duvaline::kDetectBytes);
        std::size_t got = 0;
        complete = false;
        while (got < head.size()) {
            const ssize_t n = length_ != cli::kUnknownLength
                                  ? ::pread(fd, head.data() + got, head.size() - got, off_t(start_) + off_t(got))
                                  : ::read(fd, head.data() + got, head.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) {
                complete = true;
                break;
            }
            got += std::size_t(n);
        }
        head.resize(got);
        if (length_ != cli::kUnknownLength) {
            complete = complete || length_ <= got;
        } else {
            kept_ = head;
            ended_ = complete;
        }
        return true;
    }

    // Converts the input from where it is: a regular file read at offsets by
    // the workers at once, and left at its end as reading it would; anything
    // else read in turn, after what readHead kept.
    cli::StreamStatus run(cli::StreamConverter& converter, const cli::Writer& write) {
        if (length_ == cli::kUnknownLength) return converter.run(reader(), write, length_);
        cli::StreamStatus s =
            converter.run(cli::FdReader(fd), cli::FdPositionalReader(fd, std::uint64_t(start_)), write, length_);
        if (s.kind == cli::StreamStatus::Done) ::lseek(fd, 0, SEEK_END);
        return s;
    }

private:
    // What readHead kept, then the rest; nothing more once it saw the end
    // (a terminal would wait for another end of input).
    cli::Reader reader() {
        if (kept_.empty() && !ended_) return cli::FdReader(fd);
        return [this, rest = cli::FdReader(fd), at = std::size_t(0)](char* data, std::size_t size) mutable {
            if (at < kept_.size()) {
                const std::size_t n = std::min(size, kept_.size() - at);
                std::memcpy(data, kept_.data() + at, n);
                at += n;
                return std::ptrdiff_t(n);
            }
            return ended_ ? std::ptrdiff_t(0) : rest(data, size);
        };
    }

    off_t start_ = 0;
    std::uint64_t length_ = cli::kUnknownLength;
    std::string kept_;
    bool ended_ = false;
};

// The workers a run takes: -j N as given (no more than the processors the
// command may run on; one starts no thread), or by default decided when the
// first input that may need more than one comes.
class Jobs {
public:
    Jobs(std::optional<unsigned> given, std::uint64_t parallelFrom)
        : given_(given.has_value()), parallelFrom_(parallelFrom) {
        if (given) count_ = std::min(*given, cli::ProcessorsAllowed());
    }
    cli::StreamOptions options() const {
        cli::StreamOptions o;
        o.workers = count_ > 1 ? count_ : 0;
        o.parallelFrom = given_ ? 0 : parallelFrom_;
        return o;
    }
    // Decides the default for an input of `length` bytes; true when that
    // changed the options.
    bool decideFor(std::uint64_t length) {
        if (given_ || decided_ || (length != cli::kUnknownLength && length < parallelFrom_)) return false;
        decided_ = true;
        count_ = cli::DefaultWorkers();
        return true;
    }

private:
    bool given_;
    std::uint64_t parallelFrom_;
    bool decided_ = false;
    unsigned count_ = 0;
};

// How the command line asks a conversion to go.
struct Conversion {
    duvaline::Options options;
    duvaline::Encoding from = duvaline::Encoding::Gb2312, to = duvaline::Encoding::Big5;  // resolved
    bool strict = false;
    bool force = false;
};

// An encoding as the messages name it.
std::string_view displayName(duvaline::Encoding e) {
    switch (e) {
        case duvaline::Encoding::Gb2312: return "GB2312";
        case duvaline::Encoding::Gbk: return "GBK";
        case duvaline::Encoding::Big5: return "Big5";
        case duvaline::Encoding::Utf8: return "UTF-8";
    }
    return "UTF-8";
}

std::string hexByte(unsigned char b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// "0xA3 0xE1" for bytes of the input.
std::string hexBytes(std::string_view bytes) {
    std::string out;
    for (char b : bytes) out += (out.empty() ? "" : " ") + hexByte(static_cast<unsigned char>(b));
    return out;
}

// Whether a terminal shows `c` as a mark of its own: no control, format or
// private-use character, no surrogate or noncharacter.
bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD) return false;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)) return false;
    if (c >= 0xD800 && c <= 0xF8FF) return false;  // surrogates and the private use area
    if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || c == 0xFEFF || c >= 0xF0000) return false;
    return c <= 0x10FFFF;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
        out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    } else {
        out += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
                char(0x80 | (c & 0x3F))};
    }
}

// The first loss of a kind as a message names it: U+XXXX and the character
// where a terminal can show it, else with the input's `bytes` of it when
// given; a byte that is no character by its value; a pair that is no
// character (`pair`: the kind counts pairs, whose character is then 0 or
// U+DC00 + lead), or bytes copied as they are (`byBytes`), by their bytes.
std::string describe(const duvaline::Loss& loss, std::string_view bytes, bool pair, bool byBytes) {
    const char32_t c = loss.character;
    const bool byte = c >= 0xDC00 && c <= 0xDCFF;
    if ((byBytes || (pair && (c == 0 || byte))) && !bytes.empty())
        return (bytes.size() == 1 ? "byte " : "bytes ") + hexBytes(bytes);
    if (byte && !pair) return "byte " + hexByte(static_cast<unsigned char>(c - 0xDC00));
    if (c == 0 || byte) return "a pair that is no character";
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
    std::string out = code;
    if (printable(c)) {
        out += ' ';
        appendUtf8(out, c);
    } else if (!bytes.empty()) {
        out += ", bytes " + hexBytes(bytes);
    }
    return out;
}

// One line per kind of loss of a file: the count, what they are and became,
// and the first.
void reportLosses(const std::string& file, const cli::LossReport& report, const Conversion& conversion,
                  duvaline::Missing missing) {
    const bool toTraditional = conversion.options.direction == duvaline::Direction::ToTraditional;
    const bool legacyPair =
        toTraditional ? conversion.from == duvaline::Encoding::Gb2312 && conversion.to == duvaline::Encoding::Big5
                      : conversion.from == duvaline::Encoding::Big5 && conversion.to == duvaline::Encoding::Gb2312;
    const std::string sourceSet = toTraditional ? "GB2312" : "Big5";
    const std::string from(displayName(conversion.from)), to(displayName(conversion.to));
    auto line = [&](const duvaline::Loss& loss, std::uint64_t at, std::string_view bytes, std::string_view one,
                    std::string_view many, std::string_view became, bool pair, bool byBytes) {
        if (!loss.count) return;
        std::string text = quoted(file) + ": " + std::to_string(loss.count) + " ";
        text += loss.count == 1 ? one : many;
        text += became;
        text += loss.count == 1 ? " (at line " : " (the first at line ";
        text += std::to_string(at) + ", byte " + std::to_string(loss.offset) + ": " +
                describe(loss, bytes, pair, byBytes) + ")";
        say(text);
    };
    const std::string_view becameMissing = missing == duvaline::Missing::Spaces ? ", written as two spaces"
                                           : missing == duvaline::Missing::Mark ? ", written as \xE2\x96\xA1"
                                                                                : ", left unconverted";
    // A UTF-8 character is shown by itself alone; a legacy one by its bytes
    // too where it has no glyph.
    line(report.losses.noCounterpart, report.noCounterpartLine,
         conversion.from == duvaline::Encoding::Utf8 ? std::string_view() : report.noCounterpartBytes,
         "character without counterpart", "characters without counterpart", becameMissing, true, false);
    // Big5 bytes that the legacy pair copies are shown as bytes: read as
    // the GB2312 output reads them, they would name a character the input
    // never had.
    line(report.losses.outsideSource, report.outsideSourceLine, report.outsideSourceBytes,
         "character outside " + sourceSet, "characters outside " + sourceSet, ", copied unchanged", false,
         legacyPair && !toTraditional);
    const std::string lacking = conversion.from == duvaline::Encoding::Utf8 ? " that " + to + " lacks"
                                : conversion.to == duvaline::Encoding::Utf8
                                    ? ""
                                    : " that " + to + " lacks or bytes that are no " + from + " character";
    if (conversion.to == duvaline::Encoding::Utf8 && conversion.from != duvaline::Encoding::Utf8) {
        line(report.losses.unencodable, report.unencodableLine, {}, "byte that is no " + from + " character",
             "bytes that are no " + from + " character", ", written as U+FFFD", false, false);
    } else {
        line(report.losses.unencodable, report.unencodableLine, {}, "character" + lacking, "characters" + lacking,
             ", written as \xE2\x96\xA1", false, false);
    }
}


int convertFiles(const Conversion& conversion, const std::vector<std::string>& files,
                 const std::optional<std::string>& outPath, std::optional<unsigned> jobs) {
    auto pieces = std::make_unique<cli::ConversionPieces>(conversion.options);
    if (const duvaline::Status status = pieces->status(); !status) {
        say(status.kind == duvaline::Status::NoTables ? "the code tables built into duvaline can't be loaded"
                                                      : "out of memory");
        return kExitError;
    }
    const duvaline::Missing missing = pieces->missing();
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
    const bool ownPair = (conversion.from == duvaline::Encoding::Gb2312 && conversion.to == duvaline::Encoding::Big5) ||
                         (conversion.from == duvaline::Encoding::Big5 && conversion.to == duvaline::Encoding::Gb2312);
    Jobs workers(jobs, conversion.options.byCharacter && ownPair ? kParallelFrom : kSlowParallelFrom);
    cli::StreamConverter converter(std::move(pieces), workers.options());
    auto fail = [&](int status, std::string_view why = "") {
        output.abort();
        if (output.replaces())
            say(std::string(why) + output.name() + (output.existed() ? " left as it was" : " not created"));
        return status;
    };
    const bool guard = conversion.from != duvaline::Encoding::Utf8 && !conversion.force;
    std::string head;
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
        if (guard) {
            bool complete = false;
            if (!input.readHead(head, complete)) {
                say("cannot read " + quoted(file) + ": " + std::strerror(errno));
                return fail(kExitError);
            }
            if (duvaline::SurelyUtf8(head, complete)) {
                say(quoted(file) + " is UTF-8 text: convert it with --from utf-8 (or --utf8), or as " +
                    std::string(displayName(conversion.from)) + " all the same with --force");
                return fail(kExitError);
            }
        }
        if (workers.decideFor(input.length())) converter.setOptions(workers.options());
        const cli::StreamStatus s = input.run(converter, write);
        reportLosses(file, s.losses, conversion, missing);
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
        if (conversion.strict && s.losses.any()) {
            if (!output.replaces()) say("--strict: the output with these losses has been written to " + output.name());
            return fail(kExitBadInput, "--strict: ");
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
    Jobs workers(jobs, kParallelFrom);
    cli::StreamConverter checker(std::make_unique<cli::CheckPieces>(), workers.options());
    const cli::Writer none = [](std::string_view) { return true; };
    int status = kExitOk;
    for (const std::string& file : files) {
        Input input(file);
        if (input.fd < 0) {
            say(input.error);
            status = kExitError;
            continue;
        }
        if (workers.decideFor(input.length())) checker.setOptions(workers.options());
        cli::StreamStatus s = input.run(checker, none);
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

std::optional<duvaline::Missing> parseMissing(std::string_view text) {
    if (text == "spaces") return duvaline::Missing::Spaces;
    if (text == "mark") return duvaline::Missing::Mark;
    if (text == "keep") return duvaline::Missing::Keep;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    holdStandardStreams();

    bool utf8 = false, byCharacter = false, strict = false, force = false;
    std::optional<std::string> outPath;
    std::optional<unsigned> jobs;
    std::optional<duvaline::Encoding> from, to;
    std::optional<duvaline::Missing> missing;
    std::string command;
    std::vector<std::string> files;
    // Options that only the conversions take, as given, for the message when
    // another command gets one.
    std::vector<std::string> conversionOnly;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Whether arg is the long option `name`, alone or as name=VALUE.
        auto isLong = [&](std::string_view name) {
            return arg == name || (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=');
        };
        // The value of an option given as -xVALUE, --name=VALUE or in the next
        // argument; nothing when it is missing.
        auto value = [&](std::string_view shortForm, std::string_view longForm) -> std::optional<std::string> {
            if (!shortForm.empty() && arg.size() > shortForm.size() && arg.starts_with(shortForm) &&
                !arg.starts_with("--"))
                return arg.substr(shortForm.size());
            if (!longForm.empty() && arg.size() > longForm.size() && arg.starts_with(longForm) &&
                arg[longForm.size()] == '=')
                return arg.substr(longForm.size() + 1);
            if (i + 1 < argc) return std::string(argv[++i]);
            return std::nullopt;
        };
        // The encoding an option names; nothing, the usage error said, when
        // it names none the option takes.
        auto encoding = [&](std::string_view option, bool output) -> std::optional<duvaline::Encoding> {
            const std::optional<std::string> name = value("", option);
            const std::string choices = output ? "gb2312, big5 or utf-8" : "gb2312, gbk, big5 or utf-8";
            if (!name) {
                usageError("option " + std::string(option) + " needs an encoding: " + choices);
                return std::nullopt;
            }
            const std::optional<duvaline::Encoding> e = duvaline::ParseEncoding(*name);
            if (!e || (output && *e == duvaline::Encoding::Gbk)) {
                usageError("option " + std::string(option) + " takes " + choices + ", not '" + *name + "'" +
                           (e ? " (GBK is read, not written)" : ""));
                return std::nullopt;
            }
            return e;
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
        } else if (arg == "--by-character") {
            byCharacter = true;
            conversionOnly.push_back(arg);
        } else if (arg == "--strict") {
            strict = true;
            conversionOnly.push_back(arg);
        } else if (arg == "--force") {
            force = true;
            conversionOnly.push_back(arg);
        } else if (isLong("--from")) {
            from = encoding("--from", false);
            if (!from) return kExitError;
            conversionOnly.push_back("--from");
        } else if (isLong("--to")) {
            to = encoding("--to", true);
            if (!to) return kExitError;
            conversionOnly.push_back("--to");
        } else if (isLong("--missing")) {
            const std::optional<std::string> what = value("", "--missing");
            if (!what) return usageError("option --missing needs spaces, mark or keep");
            missing = parseMissing(*what);
            if (!missing) return usageError("option --missing takes spaces, mark or keep, not '" + *what + "'");
            conversionOnly.push_back("--missing");
        } else if (arg.starts_with("-o")) {
            if (outPath) return usageError("-o given twice");
            outPath = value("-o", "");
            if (!outPath || outPath->empty()) return usageError("option -o needs a file name");
        } else if (arg.starts_with("-j") || isLong("--jobs")) {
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
        Conversion c;
        const bool toTraditional = command == "gb2big";
        c.options.direction = toTraditional ? duvaline::Direction::ToTraditional : duvaline::Direction::ToSimplified;
        if (utf8) {
            for (const auto& [given, name] : {std::pair{from, "--from"}, std::pair{to, "--to"}})
                if (given && *given != duvaline::Encoding::Utf8)
                    return usageError("--utf8 means --from utf-8 --to utf-8: it can't go with " + std::string(name) +
                                      " " + std::string(duvaline::Name(*given)));
            from = to = duvaline::Encoding::Utf8;
        }
        c.from = from.value_or(toTraditional ? duvaline::Encoding::Gb2312 : duvaline::Encoding::Big5);
        c.to = to.value_or(toTraditional ? duvaline::Encoding::Big5 : duvaline::Encoding::Gb2312);
        if (missing == duvaline::Missing::Keep && c.to != duvaline::Encoding::Utf8)
            return usageError("--missing=keep keeps a character only in UTF-8 output (--to utf-8), not in " +
                              std::string(displayName(c.to)));
        c.options.from = c.from;
        c.options.to = c.to;
        c.options.byCharacter = byCharacter;
        c.options.missing = missing.value_or(duvaline::Missing::Default);
        c.strict = strict;
        c.force = force;
        return convertFiles(c, files, outPath, jobs);
    }
    if (command == "check") {
        if (outPath) return usageError("check writes no file: -o goes with gb2big and big2gb");
        if (utf8) return usageError("--utf8 goes with gb2big and big2gb");
        if (!conversionOnly.empty()) return usageError(conversionOnly.front() + " goes with gb2big and big2gb");
        return checkFiles(files, jobs);
    }
    if (command == "detect") {
        if (outPath || utf8) return usageError("detect takes no -o or --utf8");
        if (!conversionOnly.empty()) return usageError("detect takes no " + conversionOnly.front());
        return cli::DetectFiles(files);
    }
    return usageError("unknown command '" + command + "'");
}
