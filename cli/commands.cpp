#include "commands.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "loss_messages.h"
#include "output.h"
#include "piece_converter.h"
#include "stream.h"
#include "terminal.h"
#include "workers.h"

namespace cli {

namespace {

// Inputs shorter than this are converted on one thread unless -j says
// otherwise: below it, starting threads costs about what they save. By
// phrase, or from or to another encoding than the command's own pair, a byte
// takes several times as long, and threads pay from a quarter of that.
constexpr std::uint64_t kParallelFrom = std::uint64_t(4) << 20;
constexpr std::uint64_t kSlowParallelFrom = std::uint64_t(1) << 20;
// By default, each worker has at least this much of the stream's time on one
// thread to convert: several times what starting it costs (a thread, its
// buffers' pages, its share of the hand-overs: about 0.6 ms).
constexpr double kWorkerSpan = 0.005;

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
        if (mapped_) ::munmap(mapped_, mappedSize_);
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
            const ssize_t n = length_ != kUnknownLength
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
        if (length_ != kUnknownLength) {
            complete = complete || length_ <= got;
        } else {
            kept_ = head;
            ended_ = complete;
        }
        return true;
    }

    // The whole of a regular file from where it is, mapped into memory
    // (unmapped with the input); false with errno set where that fails or
    // the input is no regular file.
    bool mapWhole(std::string_view& bytes) {
        if (length_ == cli::kUnknownLength) {
            errno = EINVAL;
            return false;
        }
        if (length_ == 0) {
            bytes = {};
            return true;
        }
        // Mapped from the page the start is in.
        const off_t page = off_t(::sysconf(_SC_PAGESIZE));
        const off_t base = start_ / page * page;
        mappedSize_ = std::size_t(length_) + std::size_t(start_ - base);
        void* p = ::mmap(nullptr, mappedSize_, PROT_READ, MAP_PRIVATE, fd, base);
        if (p == MAP_FAILED) return false;
        mapped_ = p;
        bytes = std::string_view(static_cast<const char*>(p) + (start_ - base), std::size_t(length_));
        return true;
    }

    // Converts the input from where it is: a regular file read at offsets by
    // the workers at once, and left at its end as reading it would; anything
    // else read in turn, after what readHead kept.
    StreamStatus run(StreamConverter& converter, const Writer& write) {
        if (length_ == kUnknownLength) return converter.run(reader(), write, length_);
        StreamStatus s = converter.run(FdReader(fd), FdPositionalReader(fd, std::uint64_t(start_)), write, length_);
        if (s.kind == StreamStatus::Done) ::lseek(fd, 0, SEEK_END);
        return s;
    }

private:
    // What readHead kept, then the rest; nothing more once it saw the end
    // (a terminal would wait for another end of input).
    Reader reader() {
        if (kept_.empty() && !ended_) return FdReader(fd);
        return [this, rest = FdReader(fd), at = std::size_t(0)](char* data, std::size_t size) mutable {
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
    std::uint64_t length_ = kUnknownLength;
    void* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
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
        if (given) count_ = std::min(*given, ProcessorsAllowed());
    }
    StreamOptions options() const {
        StreamOptions o;
        o.workers = count_ > 1 ? count_ : 0;
        o.parallelFrom = given_ ? 0 : parallelFrom_;
        if (!given_) o.workerSpan = kWorkerSpan;
        return o;
    }
    // Decides the default for an input of `length` bytes; true when that
    // changed the options.
    bool decideFor(std::uint64_t length) {
        if (given_ || decided_ || (length != kUnknownLength && length < parallelFrom_)) return false;
        decided_ = true;
        count_ = DefaultWorkers();
        return true;
    }

private:
    bool given_;
    std::uint64_t parallelFrom_;
    bool decided_ = false;
    unsigned count_ = 0;
};

// The commands that print a line for each input (check, detect): `line(input,
// file, text)` sets the line for an opened input, or reports why there is
// none and returns false. An input that can't be read is reported and the
// others still go on.
template <class Line>
int printEachInput(const std::vector<std::string>& files, Line line) {
    if (standard.closed[1]) {
        Say("cannot write standard output: it is closed");
        return kExitError;
    }
    int status = kExitOk;
    std::string text;
    for (const std::string& file : files) {
        Input input(file);
        if (input.fd < 0) {
            Say(input.error);
            status = kExitError;
            continue;
        }
        if (!line(input, file, text)) {
            status = kExitError;
            continue;
        }
        if (WriteStdout(text) != kExitOk) return kExitError;
    }
    return status;
}

}  // namespace

namespace {

// How messages name a detected encoding, and what it is, for the hint.
std::string describeLabel(std::string_view label) {
    static const std::pair<std::string_view, std::string_view> names[] = {
        {"gb2312", "GB2312"},
        {"gbk", "GBK"},
        {"gb18030", "GB18030"},
        {"hz", "HZ (GB2312 in ASCII)"},
        {"big5", "Big5"},
        {"big5-hkscs", "Big5-HKSCS"},
        {"utf-8", "UTF-8"},
        {"utf-16le", "UTF-16"},
        {"utf-16be", "UTF-16"},
        {"utf-32le", "UTF-32"},
        {"utf-32be", "UTF-32"},
        {"shift_jis", "Shift_JIS (Japanese)"},
        {"euc-jp", "EUC-JP (Japanese)"},
        {"iso-2022-jp", "ISO-2022-JP (Japanese)"},
        {"euc-kr", "EUC-KR (Korean)"},
        {"windows-1252", "windows-1252 (Western European)"},
        {"windows-1251", "windows-1251 (Russian)"},
        {"koi8-r", "KOI8-R (Russian)"},
    };
    for (const auto& [name, shown] : names)
        if (name == label) return std::string(shown);
    return std::string(label);
}

// Why input the detector is sure of is refused for `from`, with the hint
// that fits; `direction` is the command's.
std::string refusal(const std::string& file, const duvaline::Detection& d, duvaline::Encoding from,
                    duvaline::Direction direction) {
    const std::string what = Quoted(file) + " ";
    const std::string label = std::string(d.name);
    const std::string asked = std::string(duvaline::DisplayName(from));
    const std::string force = " (--force converts it as " + asked + " all the same)";
    const bool toTraditional = direction == duvaline::Direction::ToTraditional;
    if (d.encoding == duvaline::Encoding::Utf8)
        return what + "is UTF-8 text: convert it with --from utf-8 (or --utf8), or as " + asked +
               " all the same with --force";
    if (label.starts_with("utf-16"))
        return what + "is UTF-16: convert it with --from " + (from == duvaline::Encoding::Utf16 ? label : "utf-16") +
               force;
    if (label.starts_with("utf-32")) {
        std::string upper = label;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        return what + "is " + describeLabel(label) + ": convert it to UTF-8 first (iconv -f " + upper +
               " -t UTF-8) and use --from utf-8" + force;
    }
    if (d.encoding == duvaline::Encoding::Big5 || label == "big5-hkscs")
        return what + "looks like " + describeLabel(label) + ": " +
               (toTraditional && from != duvaline::Encoding::Utf8 ? "did you mean big2gb?" : "use --from " + label) +
               force;
    if (label == "gb18030" && (from == duvaline::Encoding::Gb2312 || from == duvaline::Encoding::Gbk))
        return what + "has GB18030 characters: use --from gb18030" + force;
    if (d.encoding == duvaline::Encoding::Gbk && from == duvaline::Encoding::Gb2312)
        return what + "has GBK characters: use --from gbk" + force;
    if (d.encoding == duvaline::Encoding::Gb2312 || d.encoding == duvaline::Encoding::Gbk ||
        d.encoding == duvaline::Encoding::Gb18030)
        return what + "looks like " + describeLabel(label) + ": " +
               (!toTraditional && from == duvaline::Encoding::Big5 ? "did you mean gb2big?" : "use --from " + label) +
               force;
    return what + "looks like " + describeLabel(label) + ": not Chinese text in an encoding duvaline reads" + force;
}

}  // namespace

int ConvertFiles(const Conversion& conversion, const std::vector<std::string>& files,
                 const std::optional<std::string>& outPath, std::optional<unsigned> jobs) {
    auto pieces = std::make_unique<ConversionPieces>(conversion.options);
    const duvaline::Converter& library = pieces->converter();
    if (const duvaline::Status status = library.status(); !status) {
        if (status.refused == duvaline::Status::Refused::Keep)
            return UsageError(
                "--missing=keep keeps a character only in output that holds every one (UTF-8, UTF-16, GB18030), "
                "not in " +
                std::string(duvaline::DisplayName(library.to())));
        if (status.kind == duvaline::Status::NoTables)
            Say("the code tables built into duvaline can't be loaded");
        else
            Say(status.reason());
        return kExitError;
    }
    Output output;
    const bool toStdout = !outPath || *outPath == "-";
    if (toStdout && standard.closed[1]) {
        Say("cannot write standard output: it is closed");
        return kExitError;
    }
    std::string message;
    if (!toStdout && !output.open(*outPath, message)) {
        Say(message);
        return kExitError;
    }
    widenPipe(output.fd());
    const Writer write = FdWriter(output.fd());
    // UTF-16 by its byte order mark goes on one thread: only the start tells
    // the byte order.
    Jobs workers(library.piecesAnywhere() ? jobs : std::optional<unsigned>(1),
                 conversion.options.byCharacter && library.legacyPair() ? kParallelFrom : kSlowParallelFrom);
    const duvaline::Converter& settings = library;  // stays with the pieces, which the stream keeps
    StreamConverter converter(std::move(pieces), workers.options());
    auto fail = [&](int status, std::string_view why = "") {
        output.abort();
        if (output.replaces())
            Say(std::string(why) + output.name() + (output.existed() ? " left as it was" : " not created"));
        return status;
    };
    const bool guard = !conversion.force && !conversion.autoFrom;
    std::string head;
    for (const std::string& file : files) {
        Input input(file);
        if (input.fd < 0) {
            Say(input.error);
            return fail(kExitError);
        }
        if (sameRegularFile(input.fd, output.fd())) {
            // Appending to the file being read would never end.
            Say("cannot read " + Quoted(file) + ": it is also the output (-o OUT can replace it)");
            return fail(kExitError);
        }
        // What the input is, by the detector: checked against --from, or
        // with --from auto the encoding to read it in.
        std::unique_ptr<StreamConverter> found;
        const duvaline::Converter* foundSettings = nullptr;
        if (guard || conversion.autoFrom) {
            bool complete = false;
            if (!input.readHead(head, complete)) {
                Say("cannot read " + Quoted(file) + ": " + std::strerror(errno));
                return fail(kExitError);
            }
            if (guard) {
                if (const std::optional<duvaline::Detection> d = duvaline::Mismatch(head, complete, settings.from())) {
                    Say(refusal(file, *d, settings.from(), conversion.options.direction));
                    return fail(kExitError);
                }
            } else {
                const duvaline::Detection d = duvaline::Detect(head, complete);
                if (!d.encoding) {
                    char confidence[16];
                    std::snprintf(confidence, sizeof confidence, "%.2f", d.confidence);
                    Say(Quoted(file) + " is not Chinese text in an encoding duvaline reads: it looks like " +
                        describeLabel(d.name) + " (" + std::string(d.name) + " " + confidence + ")");
                    return fail(kExitError);
                }
                duvaline::Options o = conversion.options;
                o.from = duvaline::FromDetected(d, head);
                auto pieces = std::make_unique<ConversionPieces>(o);
                foundSettings = &pieces->converter();
                found = std::make_unique<StreamConverter>(std::move(pieces), workers.options());
                Say(Quoted(file) + " read as " + std::string(duvaline::Name(*o.from)));
            }
        }
        StreamConverter& use = found ? *found : converter;
        if (workers.decideFor(input.length())) use.setOptions(workers.options());
        const StreamStatus s = input.run(use, write);
        ReportLosses(file, s.losses, foundSettings ? *foundSettings : settings);
        switch (s.kind) {
            case StreamStatus::Done: break;
            case StreamStatus::ReadFailed:
                Say("cannot read " + Quoted(file) + ": " + std::strerror(s.error));
                return fail(kExitError);
            case StreamStatus::WriteFailed: return fail(WriteFailed(output.name(), s.error, &output));
            case StreamStatus::InvalidUtf8:
                Say(Quoted(file) + ": invalid UTF-8 at byte " + std::to_string(s.offset));
                return fail(kExitBadInput);
            case StreamStatus::OutOfMemory: Say("out of memory converting " + Quoted(file)); return fail(kExitError);
            case StreamStatus::Failed:
                Say("cannot convert " + Quoted(file) + ": " + std::string(s.failure.reason()));
                return fail(kExitError);
        }
        if (conversion.strict && s.losses.any()) {
            if (!output.replaces()) Say("--strict: the output with these losses has been written to " + output.name());
            return fail(kExitBadInput, "--strict: ");
        }
    }
    if (!output.commit(message)) {
        Say(message);
        return fail(kExitError);
    }
    return kExitOk;
}

int CheckFiles(const std::vector<std::string>& files, std::optional<unsigned> jobs) {
    Jobs workers(jobs, kParallelFrom);
    StreamConverter checker(std::make_unique<CheckPieces>(), workers.options());
    const Writer none = [](std::string_view) { return true; };
    return printEachInput(files, [&](Input& input, const std::string& file, std::string& text) {
        if (workers.decideFor(input.length())) checker.setOptions(workers.options());
        const StreamStatus s = input.run(checker, none);
        if (s.kind != StreamStatus::Done) {
            Say((s.kind == StreamStatus::OutOfMemory ? "out of memory checking " : "cannot read ") + Quoted(file) +
                ": " + std::strerror(s.error));
            return false;
        }
        text = files.size() > 1 ? file + ": " : "";
        text += s.big5 ? "BIG5\n" : "GB\n";
        return true;
    });
}

// Prints "NAME: ENCODING CONFIDENCE" for each input: of a whole regular
// file (left where it was), of the first duvaline::kDetectBytes bytes of
// standard input and anything else.
int DetectFiles(const std::vector<std::string>& files) {
    std::string head;
    return printEachInput(files, [&](Input& input, const std::string& file, std::string& text) {
        bool complete = true;
        std::string_view bytes;
        if (file == "-" || !input.mapWhole(bytes)) {
            if (!input.readHead(head, complete)) {
                Say("cannot read " + Quoted(file) + ": " + std::strerror(errno));
                return false;
            }
            bytes = head;
        }
        const duvaline::Detection r = duvaline::Detect(bytes, complete);
        char confidence[16];
        std::snprintf(confidence, sizeof confidence, "%.2f", r.confidence);
        text = file + ": " + std::string(r.name) + " " + confidence + "\n";
        return true;
    });
}

}  // namespace cli
