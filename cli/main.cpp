// duvaline: the command-line face of the library. It streams files through
// the library's conversions (by phrase, or by character as the conversion
// module converts, between GB2312, GBK, Big5 and UTF-8), reports what a
// conversion lost, behaves as a filter does in a pipeline, and reports every
// failure by file and reason.
#include <duvaline/duvaline.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "terminal.h"

namespace {

using namespace cli;

// Both the range check in parseJobs and the text of the -j usage error take the limit from here,
// so a new value changes the two together.
constexpr unsigned kMostJobs = 256;

// The encodings and regions are written out by hand here, while encodingChoices and encodingList
// ask the library, so one added there must be added to this text too. Characters outside ASCII are
// spelled as UTF-8 bytes. A \x escape swallows every hex digit that follows it, so each run of
// them must end before a character that is not 0-9 or a-f, as it does here with a space or a
// parenthesis.
constexpr std::string_view kUsage =
    "Usage: duvaline gb2big [OPTION...] [FILE...]   simplified to traditional (GB2312 to Big5)\n"
    "       duvaline big2gb [OPTION...] [FILE...]   traditional to simplified (Big5 to GB2312)\n"
    "       duvaline check [-j N] [FILE...]         prints BIG5 or GB for each input\n"
    "       duvaline detect [FILE...]               prints each input's likeliest encoding\n"
    "       duvaline --list                         prints the encodings and the other names each takes\n"
    "       duvaline --help | --version\n"
    "\n"
    "Options:\n"
    "  -o OUT, --output=OUT\n"
    "                   write to OUT, which is replaced only when the whole run\n"
    "                   succeeds; - is standard output (the default)\n"
    "  -f ENC, --from ENC\n"
    "                   the input's encoding: gb2312, gbk, gb18030, big5,\n"
    "                   big5-hkscs, utf-8, utf-16 (by its byte order mark),\n"
    "                   utf-16le or utf-16be (default: gb2312 for gb2big, big5\n"
    "                   for big2gb); auto: each FILE's found by the detector,\n"
    "                   and named on standard error\n"
    "  -t ENC, --to ENC the output's encoding, one of the same (utf-16 is written\n"
    "                   little-endian with a byte order mark; default: big5 for\n"
    "                   gb2big, gb2312 for big2gb)\n"
    "  -l, --list       print the encodings with the other names each takes\n"
    "  --utf8           UTF-8 in and out: --from utf-8 --to utf-8\n"
    "  --by-character   one character at a time by the code tables alone, without\n"
    "                   phrases, as the conversion module converts\n"
    "  --missing=WHAT   what a character without counterpart becomes: spaces (two\n"
    "                   spaces), mark (\xE2\x96\xA1) or keep (itself; into UTF-8,\n"
    "                   UTF-16 and GB18030 only). Default: spaces with\n"
    "                   --by-character, else keep into those and mark into the\n"
    "                   others. GBK, GB18030 and Big5-HKSCS output write such a\n"
    "                   character as itself where they have it\n"
    "  --vocabulary R   a region's words too (by phrase only): tw, Taiwan's, or hk,\n"
    "                   Hong Kong's character forms, for gb2big; cn, the\n"
    "                   mainland's, for big2gb (\xE8\xBD\xAF\xE4\xBB\xB6 <-> \xE8\xBB\x9F\xE9\xAB\x94)\n"
    "  --strict         any loss fails the run (exit 1); with -o, OUT is left as\n"
    "                   it was\n"
    "  --force          convert input as --from says, though the detector is sure\n"
    "                   it is in another encoding\n"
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
    "Input the detector is sure is in another encoding than --from (Big5 for\n"
    "gb2big, GBK for --from gb2312, UTF-8, UTF-16, text that is no Chinese) is\n"
    "refused before anything is written, with a hint, unless --force; a little of\n"
    "another encoding in it is reported as losses. The check reads a file's first\n"
    "64 KiB. detect reads a whole FILE, and the first 64 KiB of standard input or\n"
    "a pipe, which its answer is about. Ill-formed UTF-8 stops the run at\n"
    "its byte offset (on standard output, what came before it has been written);\n"
    "bytes of other encodings that are no character are reported as losses.\n"
    "\n"
    "Exit status: 0 on success, losses reported or not; 1 for ill-formed UTF-8\n"
    "input and for losses with --strict; 2 for wrong usage, refused input and\n"
    "files that can't be read or written. On a closed pipe the command ends\n"
    "quietly by SIGPIPE, as other filters do.\n";

// The encodings --from (or, `output`, --to) takes: "gb2312, big5 or utf-8".
std::string encodingChoices(bool output) {
    std::vector<std::string_view> names;
    // For --to, the encodings that can only be read are dropped, so the message never offers one
    // that the option would then refuse.
    for (duvaline::Encoding e : duvaline::Encodings())
        if (!output || duvaline::Writable(e)) names.push_back(duvaline::Name(e));
    std::string text;
    // The separator goes before each name: nothing before the first, " or " before the last, ", "
    // before the others. Three names A, B, C give "A, B or C", two give "A or B", and a single one
    // stands alone because k == 0 is tested first.
    for (std::size_t k = 0; k < names.size(); ++k)
        text.append(k == 0 ? "" : k + 1 == names.size() ? " or " : ", ").append(names[k]);
    return text + " (--list shows the other names each takes)";
}

// The encodings, one a line with the other names each takes, as --list
// prints them.
std::string encodingList() {
    std::string out;
    // Every encoding is listed, also one that --to refuses; only encodingChoices makes that
    // distinction.
    for (duvaline::Encoding e : duvaline::Encodings()) {
        out += duvaline::Name(e);
        for (std::string_view alias : duvaline::Aliases(e)) {
            out += ' ';
            out += alias;
        }
        out += '\n';
    }
    return out;
}

// A number of workers from 1 to kMostJobs.
std::optional<unsigned> parseJobs(std::string_view text) {
    unsigned n = 0;
    // from_chars takes no leading space or sign for an unsigned number, and reports an empty text
    // or one too large for it through ec. It stops quietly at the first other character, so "4x"
    // yields 4 with end short of the text, and the comparison of end below is what rejects it. "0"
    // and "257" parse and fail on the range.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kMostJobs) return std::nullopt;
    return n;
}

// Takes exactly the three words of the help text, in lower case. Missing::Default has no word of
// its own: dispatch uses it when the option was not given at all.
std::optional<duvaline::Missing> parseMissing(std::string_view text) {
    if (text == "spaces") return duvaline::Missing::Spaces;
    if (text == "mark") return duvaline::Missing::Mark;
    if (text == "keep") return duvaline::Missing::Keep;
    return std::nullopt;
}

// What the command line asks for, as given.
struct CommandLine {
    std::string command;
    std::vector<std::string> files;
    // Unset when no -o was given. "-" is kept as given, and an empty name never gets here, since
    // parse refuses it.
    std::optional<std::string> outPath;
    std::optional<unsigned> jobs;
    // utf8 is not recorded in conversionOnly as the other three are, so the check and detect
    // branches of dispatch each test it by name.
    bool utf8 = false, byCharacter = false, strict = false, force = false;
    // Unset means that the command line did not say. The value is handed on unset, except that
    // --utf8 fills both in dispatch.
    std::optional<duvaline::Encoding> from, to;
    // Never true while `from` holds a value: parse clears the one when it sets the other, so the
    // last --from on the command line decides.
    bool fromAuto = false;  // --from auto
    std::optional<duvaline::Missing> missing;
    std::optional<duvaline::Vocabulary> vocabulary;
    // Options that only the conversions take, as given, for the message when
    // another command gets one.
    std::vector<std::string> conversionOnly;
};

// Reads the arguments into `line`; the exit status where the run ends here
// (--help, --version, wrong usage).
std::optional<int> parse(int argc, char** argv, CommandLine& line) {
    // Set by "--". From then on an argument that begins with a dash is positional too; the first
    // positional is still the command if none came before.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        // A copy of its own for this round: value() may move i on to the next argument, and arg
        // must go on naming the option after that.
        const std::string arg = argv[i];
        // Whether arg is the long option `name`, alone or as name=VALUE.
        auto isLong = [&](std::string_view name) {
            // The character after the name must be '=', so that a longer word that merely begins
            // with the name does not match: "--tox" is not --to and ends as an unknown option,
            // while "--to=big5" matches.
            return arg == name || (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=');
        };
        // The value of an option given as -xVALUE, --name=VALUE or in the next
        // argument; nothing when it is missing.
        auto value = [&](std::string_view shortForm, std::string_view longForm) -> std::optional<std::string> {
            // For the short form "-j", "-j4" gives "4". Nothing is stripped after the letter, so
            // "-j=4" gives "=4", which parseJobs then refuses.
            if (!shortForm.empty() && arg.size() > shortForm.size() && arg.starts_with(shortForm) &&
                !arg.starts_with("--"))
                return arg.substr(shortForm.size());
            // "--jobs=4" gives "4". "--jobs=" gives an empty text rather than nothing, so the
            // caller has to reject an empty value itself.
            if (!longForm.empty() && arg.size() > longForm.size() && arg.starts_with(longForm) &&
                arg[longForm.size()] == '=')
                return arg.substr(longForm.size() + 1);
            // Takes the next argument whatever it looks like, a leading dash included, which is
            // what lets "-o -" work. Moving i keeps the loop from reading the value again as a
            // file or an option, so value() must be called just once for an option.
            if (i + 1 < argc) return std::string(argv[++i]);
            return std::nullopt;
        };
        // The encoding an option names; nothing, the usage error said, when
        // it names none the option takes.
        auto encoding = [&](std::string_view shortForm, std::string_view option,
                            bool output) -> std::optional<duvaline::Encoding> {
            const std::optional<std::string> name = value(shortForm, option);
            const std::string choices = encodingChoices(output);
            if (!name) {
                UsageError("option " + std::string(option) + " needs an encoding: " + choices);
                return std::nullopt;
            }
            const std::optional<duvaline::Encoding> e = duvaline::ParseEncoding(*name);
            // Two refusals share one message. A name that is known but can't be written gets a
            // further note in parentheses, so that it is not taken for a misspelling.
            if (!e || (output && !duvaline::Writable(*e))) {
                UsageError("option " + std::string(option) + " takes " + choices + ", not '" + *name + "'" +
                           (e ? " (" + std::string(duvaline::DisplayName(*e)) + " is read, not written)" : ""));
                return std::nullopt;
            }
            return e;
        };
        // A lone "-" is standard input and so positional, as is an empty argument. The first
        // positional becomes the command and the rest are files, so options may stand before,
        // between or after them.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            if (line.command.empty())
                line.command = arg;
            else
                line.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // Ends the run at once with the status of the write: arguments after it are not looked
            // at, but an error in one before it has already ended the run.
            return WriteStdout(kUsage);
        } else if (arg == "--list" || arg == "-l") {
            return WriteStdout(encodingList());
        } else if (arg == "--version") {
            return WriteStdout("duvaline " DUVALINE_VERSION "\n");
        } else if (arg == "--utf8") {
            line.utf8 = true;
        } else if (arg == "--by-character") {
            line.byCharacter = true;
            line.conversionOnly.push_back(arg);
        } else if (arg == "--strict") {
            line.strict = true;
            line.conversionOnly.push_back(arg);
        } else if (arg == "--force") {
            line.force = true;
            line.conversionOnly.push_back(arg);
        } else if (isLong("--from") || arg.starts_with("-f")) {
            // Only peeks at the next argument. "auto" is no encoding, so it has to be recognised
            // before encoding() consumes the value and refuses it.
            const std::string_view next = i + 1 < argc ? std::string_view(argv[i + 1]) : std::string_view();
            if (arg == "--from=auto" || arg == "-fauto" || ((arg == "--from" || arg == "-f") && next == "auto")) {
                // With "--from auto" or "-f auto" the word is an argument of its own and must be
                // skipped, or it would be read as the command or a file; "--from=auto" and
                // "-fauto" hold it already.
                if (arg == "--from" || arg == "-f") ++i;
                line.fromAuto = true;
                line.from.reset();
            } else {
                line.from = encoding("-f", "--from", false);
                // The lambda has already printed the usage error, so only the status is returned
                // here; calling UsageError again would report it twice.
                if (!line.from) return kExitError;
                line.fromAuto = false;
            }
            // The long name is recorded rather than arg, which may carry a value: "check -fgbk" is
            // then answered with "--from goes with gb2big and big2gb".
            line.conversionOnly.push_back("--from");
        } else if (isLong("--to") || arg.starts_with("-t")) {
            line.to = encoding("-t", "--to", true);
            if (!line.to) return kExitError;
            line.conversionOnly.push_back("--to");
        } else if (isLong("--missing")) {
            const std::optional<std::string> what = value("", "--missing");
            if (!what) return UsageError("option --missing needs spaces, mark or keep");
            line.missing = parseMissing(*what);
            if (!line.missing) return UsageError("option --missing takes spaces, mark or keep, not '" + *what + "'");
            line.conversionOnly.push_back("--missing");
        } else if (isLong("--vocabulary")) {
            const std::optional<std::string> region = value("", "--vocabulary");
            if (!region) return UsageError("option --vocabulary needs tw or hk (gb2big) or cn (big2gb)");
            line.vocabulary = duvaline::ParseVocabulary(*region);
            // Vocabulary::None is refused like an unknown name, so a vocabulary that is set is
            // always a region. Whether it suits the command is left to dispatch, as the command
            // may come later on the line.
            if (!line.vocabulary || *line.vocabulary == duvaline::Vocabulary::None)
                return UsageError("option --vocabulary takes tw or hk (gb2big) or cn (big2gb), not '" + *region + "'");
            line.conversionOnly.push_back("--vocabulary");
        } else if (arg.starts_with("-o") || isLong("--output")) {
            // The other options with a value may be repeated and the last one counts; a second
            // output is refused instead.
            if (line.outPath) return UsageError("-o given twice");
            line.outPath = value("-o", "--output");
            if (!line.outPath || line.outPath->empty()) return UsageError("option -o needs a file name");
        } else if (arg.starts_with("-j") || isLong("--jobs")) {
            const std::optional<std::string> n = value("-j", "--jobs");
            if (!n) return UsageError("option -j needs a number of workers");
            line.jobs = parseJobs(*n);
            if (!line.jobs)
                return UsageError("option -j needs a number of workers from 1 to " + std::to_string(kMostJobs) +
                                  ", not '" + *n + "'");
        } else {
            return UsageError("unknown option '" + arg + "'");
        }
    }
    if (line.command.empty()) return UsageError("no command given");
    // From here on `files` is never empty, and the commands get standard input by name instead of
    // having to treat an empty list apart.
    if (line.files.empty()) line.files.push_back("-");
    return std::nullopt;
}

// Checks that the options go with the command and runs it.
int dispatch(CommandLine& line) {
    if (line.command == "gb2big" || line.command == "big2gb") {
        Conversion c;
        const bool toTraditional = line.command == "gb2big";
        c.options.direction = toTraditional ? duvaline::Direction::ToTraditional : duvaline::Direction::ToSimplified;
        if (line.utf8 && line.fromAuto) return UsageError("--utf8 means --from utf-8: it can't go with --from auto");
        if (line.utf8) {
            // Looks at what was given before the lines below overwrite it. "--utf8 --from utf-8"
            // is redundant but passes; "--utf8 --to big5" is refused, naming --to and big5.
            for (const auto& [given, name] : {std::pair{line.from, "--from"}, std::pair{line.to, "--to"}})
                if (given && *given != duvaline::Encoding::Utf8)
                    return UsageError("--utf8 means --from utf-8 --to utf-8: it can't go with " + std::string(name) +
                                      " " + std::string(duvaline::Name(*given)));
            line.from = line.to = duvaline::Encoding::Utf8;
        }
        c.options.from = line.from;
        c.options.to = line.to;
        c.options.byCharacter = line.byCharacter;
        c.options.missing = line.missing.value_or(duvaline::Missing::Default);
        if (line.vocabulary) {
            // Needs the direction set above. "gb2big --vocabulary cn" is answered with
            // "--vocabulary cn goes with big2gb; gb2big takes tw or hk".
            if (!duvaline::Fits(*line.vocabulary, c.options.direction))
                return UsageError("--vocabulary " + std::string(duvaline::Name(*line.vocabulary)) + " goes with " +
                                  (toTraditional ? "big2gb; gb2big takes tw or hk" : "gb2big; big2gb takes cn"));
            if (line.byCharacter) return UsageError("--vocabulary goes by phrase: it can't go with --by-character");
            c.options.vocabulary = *line.vocabulary;
        }
        c.strict = line.strict;
        c.force = line.force;
        c.autoFrom = line.fromAuto;
        return ConvertFiles(c, line.files, line.outPath, line.jobs);
    }
    if (line.command == "check") {
        if (line.outPath) return UsageError("check writes no file: -o goes with gb2big and big2gb");
        if (line.utf8) return UsageError("--utf8 goes with gb2big and big2gb");
        // Options are refused rather than ignored, so that nobody believes they had an effect. -j
        // is not among them, since check takes it.
        if (!line.conversionOnly.empty())
            return UsageError(line.conversionOnly.front() + " goes with gb2big and big2gb");
        return CheckFiles(line.files, line.jobs);
    }
    if (line.command == "detect") {
        if (line.outPath || line.utf8) return UsageError("detect takes no -o or --utf8");
        if (!line.conversionOnly.empty()) return UsageError("detect takes no " + line.conversionOnly.front());
        return DetectFiles(line.files);
    }
    return UsageError("unknown command '" + line.command + "'");
}

}  // namespace

int main(int argc, char** argv) {
    HoldStandardStreams();
    CommandLine line;
    // What is tested is whether there is a status, not its value: --help written without trouble
    // gives 0, and that must end the run as well.
    if (const std::optional<int> ended = parse(argc, argv, line)) return *ended;
    return dispatch(line);
}
