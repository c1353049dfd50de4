// The duvaline program itself, run as a user runs it, its output held against
// the module with the same tables built in.
#include <cli/utf8_convert.h>
#include <codepage/cp950.h>
#include <codepage/tables.h>
#include <convert/basBIG2GB.h>
#include <convert/pair.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "table_fixture.h"

namespace fs = std::filesystem;

namespace {

// Where the program's standard output goes: a file of the test, /dev/full, a
// pipe nobody reads, or appended to work/good.txt.
enum class Stdout { File, DevFull, ClosedPipe, AppendToGood };

struct Result {
    int status = -1;
    std::string out, err;
};

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

class command_test : public ::testing::Test {
protected:
    void SetUp() override {
        basBIG2GB::InitDATA();
        ASSERT_TRUE(basBIG2GB::DataReady);
        std::string tmpl = (fs::temp_directory_path() / "duvaline-test-XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(tmpl.data()));
        dir = tmpl;
        work = dir / "work";
        fs::create_directory(work);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs duvaline in `work` with `in` as standard input.
    Result run(const std::vector<std::string>& args, const std::string& in = "", Stdout to = Stdout::File) {
        writeFile(dir / "stdin", in);
        int closedPipe[2] = {-1, -1};
        if (to == Stdout::ClosedPipe) {
            EXPECT_EQ(0, ::pipe(closedPipe));
            ::close(closedPipe[0]);
        }
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(work.c_str()) != 0) ::_exit(127);
            int fin = ::open((dir / "stdin").c_str(), O_RDONLY);
            int fout = to == Stdout::File         ? ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                       : to == Stdout::DevFull    ? ::open("/dev/full", O_WRONLY)
                       : to == Stdout::ClosedPipe ? closedPipe[1]
                                                  : ::open("good.txt", O_WRONLY | O_APPEND);
            int ferr = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fin, 0);
            ::dup2(fout, 1);
            ::dup2(ferr, 2);
            std::vector<char*> argv{const_cast<char*>(DUVALINE_EXE)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(DUVALINE_EXE, argv.data());
            ::_exit(127);
        }
        if (closedPipe[1] >= 0) ::close(closedPipe[1]);
        Result r;
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        if (to == Stdout::File) r.out = readFile(dir / "stdout");
        r.err = readFile(dir / "stderr");
        return r;
    }

    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(work)) names.insert(e.path().lexically_relative(work));
        return names;
    }

    fs::path dir, work;
};

// Every GB2312 character of the tables' grid, as code page 936 bytes.
std::string allGB2312() {
    std::string s;
    for (int lead = 0xA1; lead <= 0xF7; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) s += {char(lead), char(trail)};
    return s;
}

TEST_F(command_test, files_and_standard_input_are_converted_one_after_the_other) {
    std::mt19937 rng(3);
    // The first file ends in a lead byte and the next starts with a trail
    // byte: they must not join into a pair.
    const std::string a = cli_test::randomBytes(700000, rng) + "\xB9";
    const std::string b = "\xFA" + allGB2312();
    const std::string c = "\xA4\x40\xB0\xEA text\n";
    writeFile(work / "a.txt", a);
    writeFile(work / "b.txt", b);

    Result gb = run({"gb2big", "-o", "out.txt", "a.txt", "-", "b.txt"}, c);
    EXPECT_EQ(0, gb.status) << gb.err;
    EXPECT_EQ("", gb.err);
    EXPECT_EQ(basBIG2GB::GB2BIGBytes(a) + basBIG2GB::GB2BIGBytes(c) + basBIG2GB::GB2BIGBytes(b),
              readFile(work / "out.txt"));

    Result big = run({"big2gb", "a.txt", "b.txt"});
    EXPECT_EQ(0, big.status) << big.err;
    EXPECT_EQ(basBIG2GB::BIG2GBBytes(a) + basBIG2GB::BIG2GBBytes(b), big.out);

    Result piped = run({"gb2big"}, b);
    EXPECT_EQ(basBIG2GB::GB2BIGBytes(b), piped.out);
}

TEST_F(command_test, check_prints_BIG5_or_GB_for_each_input) {
    writeFile(work / "gb.txt", "\xB9\xFA\xBC\xD2\n");
    writeFile(work / "big5.txt", "\xB0\xEA\xAE\x61\n");
    writeFile(work / "end.txt", "\xB9\xFA\xBC\xD2\xA1\x41");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string in;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"GB text", {"check", "gb.txt"}, "", 0, "GB\n"},
        {"Big5 text on standard input", {"check"}, "\xB0\xEA\xAE\x61", 0, "BIG5\n"},
        {"Big5 character at the very end", {"check", "end.txt"}, "", 0, "BIG5\n"},
        {"several inputs", {"check", "gb.txt", "big5.txt", "-"}, "", 0, "gb.txt: GB\nbig5.txt: BIG5\n-: GB\n"},
        {"a missing one among them",
         {"check", "gb.txt", "none.txt", "big5.txt"},
         "",
         2,
         "gb.txt: GB\nbig5.txt: BIG5\n"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args, c.in);
        EXPECT_EQ(c.status, r.status) << c.name << ": " << r.err;
        EXPECT_EQ(c.out, r.out) << c.name;
    }
}

TEST_F(command_test, failures_are_reported_and_leave_OUT_as_it_was) {
    writeFile(work / "good.txt", "\xB9\xFA\xBC\xD2\n");
    writeFile(work / "bad.txt", "\xE5\x9B\xBD\xB9\xFA");  // 国 then GB2312 bytes
    writeFile(work / "out.txt", "old content");
    fs::create_directory(work / "sub");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Stdout to;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"missing input",
         {"gb2big", "-o", "out.txt", "missing.txt"},
         Stdout::File,
         2,
         "duvaline: cannot open 'missing.txt': No such file or directory\n"
         "duvaline: 'out.txt' left as it was\n"},
        {"missing input after a good one",
         {"gb2big", "-o", "out.txt", "good.txt", "missing.txt"},
         Stdout::File,
         2,
         "duvaline: cannot open 'missing.txt': No such file or directory\n"
         "duvaline: 'out.txt' left as it was\n"},
        {"directory as input",
         {"big2gb", "-o", "out.txt", "sub"},
         Stdout::File,
         2,
         "duvaline: cannot read 'sub': Is a directory\nduvaline: 'out.txt' left as it was\n"},
        {"ill-formed UTF-8",
         {"--utf8", "gb2big", "-o", "out.txt", "bad.txt"},
         Stdout::File,
         1,
         "duvaline: 'bad.txt': invalid UTF-8 at byte 3\nduvaline: 'out.txt' left as it was\n"},
        {"output under a regular file",
         {"gb2big", "-o", "good.txt/out.txt", "good.txt"},
         Stdout::File,
         2,
         "duvaline: cannot create 'good.txt/out.txt': Not a directory\n"},
        {"output is a directory",
         {"gb2big", "-o", "sub", "good.txt"},
         Stdout::File,
         2,
         "duvaline: cannot write 'sub': Is a directory\n"},
        {"full device as OUT",
         {"gb2big", "-o", "/dev/full", "good.txt"},
         Stdout::File,
         2,
         "duvaline: cannot write '/dev/full': No space left on device\n"},
        {"full device as standard output",
         {"gb2big", "good.txt"},
         Stdout::DevFull,
         2,
         "duvaline: cannot write standard output: No space left on device\n"},
        {"closed pipe",
         {"big2gb", "good.txt"},
         Stdout::ClosedPipe,
         2,
         "duvaline: cannot write standard output: Broken pipe\n"},
        {"closed pipe for check",
         {"check", "good.txt"},
         Stdout::ClosedPipe,
         2,
         "duvaline: cannot write standard output: Broken pipe\n"},
        {"standard output appended to the input",
         {"gb2big", "good.txt"},
         Stdout::AppendToGood,
         2,
         "duvaline: cannot read 'good.txt': it is also the output (-o OUT can replace it)\n"},
        {"unknown option",
         {"gb2big", "-x", "-o", "out.txt"},
         Stdout::File,
         2,
         "duvaline: unknown option '-x'\nTry 'duvaline --help'.\n"},
        {"unknown command",
         {"gb2b5", "-o", "out.txt"},
         Stdout::File,
         2,
         "duvaline: unknown command 'gb2b5'\nTry 'duvaline --help'.\n"},
        {"-o without a name",
         {"gb2big", "good.txt", "-o"},
         Stdout::File,
         2,
         "duvaline: option -o needs a file name\nTry 'duvaline --help'.\n"},
        {"no command", {}, Stdout::File, 2, "duvaline: no command given\nTry 'duvaline --help'.\n"},
        {"check with -o",
         {"check", "-o", "out.txt", "good.txt"},
         Stdout::File,
         2,
         "duvaline: check writes no file: -o goes with gb2big and big2gb\nTry 'duvaline --help'.\n"},
    };
    const auto before = listing();
    for (const Case& c : cases) {
        Result r = run(c.args, "", c.to);
        EXPECT_EQ(c.status, r.status) << c.name;
        EXPECT_EQ(c.message, r.err) << c.name;
        EXPECT_EQ("old content", readFile(work / "out.txt")) << c.name;
        EXPECT_EQ("\xB9\xFA\xBC\xD2\n", readFile(work / "good.txt")) << c.name;
        EXPECT_EQ(before, listing()) << c.name << ": a file was left behind";
    }
}

TEST_F(command_test, replaced_OUT_keeps_its_mode_and_a_new_one_follows_the_umask) {
    writeFile(work / "good.txt", "\xB9\xFA\n");
    writeFile(work / "out.txt", "old content");
    fs::permissions(work / "out.txt", fs::perms(0640));
    fs::create_symlink("out.txt", work / "link.txt");
    mode_t saved = ::umask(027);

    Result kept = run({"gb2big", "-o", "out.txt", "good.txt"});
    Result fresh = run({"gb2big", "-o", "new.txt", "good.txt"});
    Result linked = run({"gb2big", "-o", "link.txt", "good.txt", "good.txt"});
    ::umask(saved);

    EXPECT_EQ(0, kept.status) << kept.err;
    EXPECT_EQ(fs::perms(0640), fs::status(work / "out.txt").permissions() & fs::perms::mask);
    EXPECT_EQ(0, fresh.status) << fresh.err;
    EXPECT_EQ(fs::perms(0640), fs::status(work / "new.txt").permissions() & fs::perms::mask);
    // Through a link, the file it points to is replaced and the link stays.
    EXPECT_EQ(0, linked.status) << linked.err;
    EXPECT_TRUE(fs::is_symlink(work / "link.txt"));
    EXPECT_EQ(basBIG2GB::GB2BIGBytes("\xB9\xFA\n\xB9\xFA\n"), readFile(work / "out.txt"));
    EXPECT_EQ((std::set<std::string>{"good.txt", "out.txt", "new.txt", "link.txt"}), listing());
}

TEST_F(command_test, OUT_may_be_one_of_the_inputs) {
    const std::string text = "\xB9\xFA\xBC\xD2 text\n";
    writeFile(work / "a.txt", text);
    Result r = run({"gb2big", "-o", "a.txt", "a.txt", "a.txt"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(basBIG2GB::GB2BIGBytes(text + text), readFile(work / "a.txt"));
}

TEST_F(command_test, an_interrupted_run_leaves_OUT_as_it_was_and_no_temporary_file) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer delivers signals at its own points, and a handler that raises its signal again "
                    "can hang there";
#endif
    writeFile(work / "out.txt", "old content");
    int in[2];
    ASSERT_EQ(0, ::pipe(in));
    pid_t pid = ::fork();
    if (pid == 0) {
        ::chdir(work.c_str());
        ::dup2(in[0], 0);
        ::close(in[1]);
        ::execl(DUVALINE_EXE, DUVALINE_EXE, "gb2big", "-o", "out.txt", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    // Some input, then wait (up to 10 s) for the temporary file to appear.
    ASSERT_EQ(4, ::write(in[1], "\xB9\xFA\xBC\xD2", 4));
    bool started = false;
    for (int k = 0; k < 1000 && !started; ++k) {
        started = listing().size() > 1;
        if (!started) ::usleep(10000);
    }
    EXPECT_TRUE(started);
    ::kill(pid, SIGTERM);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ::close(in[1]);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM);
    EXPECT_EQ("old content", readFile(work / "out.txt"));
    EXPECT_EQ(std::set<std::string>{"out.txt"}, listing());
}

// UTF-8 of one character of the BMP.
std::string utf8(char16_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    } else {
        s += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    }
    return s;
}

// GB2312 characters of the built-in tables whose Big5 counterpart leads
// back to them and to no other: a text of them survives the round trip.
std::string oneToOneText() {
    using namespace basBIG2GB;
    std::map<std::uint16_t, int> targets;  // Big5 code -> how many GB2312 positions give it
    for (int p = 0; p < kGBCount; ++p) ++targets[std::uint16_t(GBOrder[p])];
    std::string text;
    int taken = 0;
    for (int p = 0; p < kGBCount && taken < 300; ++p) {
        auto big5 = std::uint16_t(GBOrder[p]);
        std::uint8_t gbPair[2] = {std::uint8_t(0xA1 + p / 94), std::uint8_t(0xA1 + p % 94)};
        char16_t gbChar = codepage::detail::kDouble.cell[gbPair[0] - 0x81][gbPair[1] - 0x40];
        char16_t big5Char = codepage::cp950::Decode(big5);
        if (big5 == 0x2020 || targets[big5] != 1 || !big5Char || codepage::cp950::Encode(big5Char) != big5) continue;
        std::uint8_t back[2] = {std::uint8_t(big5 >> 8), std::uint8_t(big5 & 0xFF)};
        if (!detail::IsBIG5Code(back) ||
            std::uint16_t(BIG5Order[detail::BIG5Pos(back)]) != (gbPair[0] << 8 | gbPair[1]))
            continue;
        text += utf8(gbChar);
        if (++taken % 20 == 0) text += "\n";
    }
    return "Text: " + text + "\n";
}

TEST_F(command_test, utf8_text_of_one_to_one_characters_survives_the_round_trip) {
    const std::string text = oneToOneText();
    ASSERT_LT(100u, text.size()) << "too few one-to-one characters in the tables";
    writeFile(work / "gb.txt", text);

    Result there = run({"--utf8", "gb2big", "gb.txt"});
    EXPECT_EQ(0, there.status) << there.err;
    std::string expected;
    cli::Utf8Converter(cli::Direction::GB2BIG).convert(text, true, expected);
    EXPECT_EQ(expected, there.out);

    Result back = run({"big2gb", "--utf8"}, there.out);
    EXPECT_EQ(0, back.status) << back.err;
    EXPECT_EQ(text, back.out);
}

TEST_F(command_test, version_and_help) {
    Result version = run({"--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ("duvaline " DUVALINE_VERSION "\n", version.out);
    Result help = run({"--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_EQ(0u, help.out.find("Usage: duvaline gb2big [-o OUT] [FILE...]     GB2312 to Big5\n")) << help.out;
}

}  // namespace

// Peak memory, in KB, of `duvaline MODE` converting `megabytes` of GB2312
// text written into its standard input through a pipe; its output is dropped.
long peakMemoryForInput(const char* mode, std::size_t megabytes) {
    std::string block;
    while (block.size() < (1u << 20)) block += "\xD6\xD0\xB9\xFA\xBA\xBA\xD7\xD6 GB2312 text\n";
    block.resize(1u << 20);
    int in[2];
    if (::pipe(in) != 0) return -1;
    ::signal(SIGPIPE, SIG_IGN);  // a child that stops reading is a failed write here, not a signal
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::close(in[0]);
        ::close(in[1]);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl(DUVALINE_EXE, DUVALINE_EXE, mode, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    bool wrote = true;
    for (std::size_t k = 0; k < megabytes && wrote; ++k)
        for (std::size_t done = 0; done < block.size() && wrote;) {
            ssize_t n = ::write(in[1], block.data() + done, block.size() - done);
            wrote = n > 0;
            done += n > 0 ? std::size_t(n) : 0;
        }
    ::close(in[1]);
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !wrote)
        return -1;
    return usage.ru_maxrss;
}

TEST(command_memory, stays_flat_from_64_MB_to_1_GB_through_a_pipe) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own memory grows with the work done";
#endif
    for (const char* mode : {"gb2big", "check"}) {
        long small = peakMemoryForInput(mode, 64), large = peakMemoryForInput(mode, 1024);
        ASSERT_GT(small, 0) << mode;
        ASSERT_GT(large, 0) << mode;
        EXPECT_LT(large, small + 1024) << mode << ": " << small << " KB for 64 MB, " << large << " KB for 1 GB";
        EXPECT_LT(large, 8 * 1024) << mode;
    }
}
