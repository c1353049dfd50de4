// The duvaline program itself, run as a user runs it, its output held against
// the library it is built on (and, by character, against the conversion
// module), with the same tables built in.
#include <codepage/codepage.h>
#include <codepage/cp950.h>
#include <convert/basBIG2GB.h>
#include <convert/grid.h>
#include <duvaline/duvaline.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../icu_reference.h"
#include "../test_bytes.h"
#include "texts.h"

namespace fs = std::filesystem;

namespace {

// Where the program's standard output goes: a file of the test, /dev/full, a
// pipe nobody reads, appended to work/good.txt, or nowhere (closed).
enum class Stdout { File, DevFull, ClosedPipe, AppendToGood, Closed };

// How the program is started.
struct How {
    // The tables of cases fill the first members by position, as in {Stdout::File, true} for a
    // closed standard input, so the order of the members must stay.
    Stdout to = Stdout::File;
    // Closed is not the same as empty: reading a closed descriptor is an error, while an empty
    // input just ends.
    bool stdinClosed = false;
    bool stderrClosed = false;
    // With the signal ignored, writing to a pipe without a reader fails with EPIPE and the program
    // has to report it; otherwise the signal ends the program quietly.
    bool pipeSignalIgnored = false;  // SIGPIPE ignored, as some shells and services start programs
    bool asNobody = false;           // as the user nobody when the test runs as root
    bool stdinPipe = false;          // standard input through a pipe, not from a file
};

struct Result {
    // Signals are numbered as a shell does it: an end by SIGPIPE, 13 on Linux, gives 141.
    int status = -1;  // exit status, or 128 + the signal that ended it
    // The output is filled for Stdout::File and stays empty for the other destinations.
    std::string out, err;
};

// A missing or unreadable file reads as an empty string, without an error. A test that has to know
// whether the file exists must look at the listing as well.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Empties an existing file and keeps its mode, so the cases of a loop can write the same name
// again.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

// In a child about to exec: becomes nobody if running as root; false when it
// can't.
bool becomeNobody() {
    if (::geteuid() != 0) return true;
    // The groups go while the process is still root; after setuid it may no longer change them.
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// Expects a child that has ended, by an exit or by a signal. The waits here don't ask for stopped
// children, so no other state comes in.
int statusOf(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

// Each test gets a directory of its own. The program runs in work, while its captured streams and
// the copy made for the user nobody lie beside that in dir, so a listing of work shows just what
// the test and the program put there.
class command_test : public ::testing::Test {
protected:
    void SetUp() override {
        // Many expected outputs come from the module's own conversions, which read these tables,
        // so the tables have to be ready before a test starts.
        basBIG2GB::InitDATA();
        ASSERT_TRUE(basBIG2GB::DataReady);
        std::string tmpl = (fs::temp_directory_path() / "duvaline-test-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, hence a string that can be changed.
        ASSERT_NE(nullptr, ::mkdtemp(tmpl.data()));
        dir = tmpl;
        work = dir / "work";
        fs::create_directory(work);
        // The user nobody may look in.
        fs::permissions(dir, fs::perms(0755));
        // Set after the creation, so the umask plays no part. Everyone may write here because the
        // program, run as nobody, has to be able to create its output.
        fs::permissions(work, fs::perms(0777));
    }
    void TearDown() override {
        std::error_code ignored;
        // A test may leave a directory at mode 0555, from which nothing can be deleted. Each one
        // gets its owner's rights back before the tree is removed.
        for (const auto& e : fs::recursive_directory_iterator(dir, ignored))
            if (e.is_directory(ignored))
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir);
    }

    // Runs duvaline in `work` with `in` as standard input.
    Result run(const std::vector<std::string>& args, const std::string& in, const How& how) {
        // Written for pipe runs as well; there the feeding thread below sends the same bytes and
        // the child doesn't open this file.
        writeFile(dir / "stdin", in);
        int inPipe[2] = {-1, -1};
        if (how.stdinPipe) {
            EXPECT_EQ(0, ::pipe(inPipe));
        }
        int closedPipe[2] = {-1, -1};
        if (how.to == Stdout::ClosedPipe) {
            // The read end goes before the fork, so no process holds it and the program's first
            // write already meets a broken pipe, whatever the timing.
            EXPECT_EQ(0, ::pipe(closedPipe));
            ::close(closedPipe[0]);
        }
        // The user nobody may not reach the build tree: it runs a copy.
        std::string exe = DUVALINE_EXE;
        if (how.asNobody) {
            exe = (dir / "duvaline").string();
            // One test may start the program several times, so an earlier copy may be in the way.
            fs::copy_file(DUVALINE_EXE, exe, fs::copy_options::overwrite_existing);
            fs::permissions(exe, fs::perms(0755));
        }
        pid_t pid = ::fork();
        // The child must not return into the test. It leaves by _exit with 127 when the program
        // can't be started and with 126 when it can't become nobody, which a test can turn into a
        // skip.
        if (pid == 0) {
            if (::chdir(work.c_str()) != 0) ::_exit(127);
            ::signal(SIGPIPE, how.pipeSignalIgnored ? SIG_IGN : SIG_DFL);
            // With its own copy of the write end still open, the program would never see the end
            // of its input.
            if (how.stdinPipe) ::close(inPipe[1]);
            int fin = how.stdinPipe ? inPipe[0] : ::open((dir / "stdin").c_str(), O_RDONLY);
            // For a closed output /dev/null is opened all the same, so that the dup2 calls have a
            // valid descriptor in each case; descriptor 1 is closed later. good.txt can be opened
            // by its bare name because the child is already in work.
            int fout = how.to == Stdout::File ? ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                       : how.to == Stdout::DevFull    ? ::open("/dev/full", O_WRONLY)
                       : how.to == Stdout::ClosedPipe ? closedPipe[1]
                       : how.to == Stdout::Closed     ? ::open("/dev/null", O_WRONLY)
                                                      : ::open("good.txt", O_WRONLY | O_APPEND);
            int ferr = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fin, 0);
            ::dup2(fout, 1);
            ::dup2(ferr, 2);
            // If the tests were themselves started with a standard stream closed, an open above
            // may have returned 0, 1 or 2. Those numbers are now in use and must stay open.
            for (int fd : {fin, fout, ferr})
                if (fd > 2) ::close(fd);
            // Closed after all the opens, since open returns the lowest free number and would put
            // another file in the gap.
            if (how.stdinClosed) ::close(0);
            if (how.to == Stdout::Closed) ::close(1);
            if (how.stderrClosed) ::close(2);
            // Comes after the opens: dir belongs to the user running the tests and has mode 0755,
            // so nobody couldn't create the two capture files in it.
            if (how.asNobody && !becomeNobody()) ::_exit(126);
            // execv leaves the strings unchanged but asks for pointers without const, hence the
            // casts. A null pointer has to end the list.
            std::vector<char*> argv{exe.data()};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        if (closedPipe[1] >= 0) ::close(closedPipe[1]);
        std::thread feed;
        if (how.stdinPipe) {
            ::signal(SIGPIPE, SIG_IGN);  // a command that stops reading early is no failure of the test
            ::close(inPipe[0]);
            feed = std::thread([&] {
                // write may take fewer bytes than it was offered, so the loop goes on from where
                // it stopped. It gives up when the program has stopped reading. Closing the pipe
                // afterwards is what tells the program that its input is over.
                for (std::size_t done = 0; done < in.size();) {
                    const ssize_t n = ::write(inPipe[1], in.data() + done, in.size() - done);
                    if (n <= 0) break;
                    done += std::size_t(n);
                }
                ::close(inPipe[1]);
            });
        }
        Result r;
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        // By now the child has ended and the parent has closed its own read end, so a write that
        // was still blocked fails and the thread comes to its end.
        if (feed.joinable()) feed.join();
        r.status = statusOf(wstatus);
        // When the output went elsewhere, this file may still hold what an earlier run of the same
        // test wrote, so it isn't read then.
        if (how.to == Stdout::File) r.out = readFile(dir / "stdout");
        r.err = readFile(dir / "stderr");
        return r;
    }
    Result run(const std::vector<std::string>& args, const std::string& in = "", Stdout to = Stdout::File) {
        return run(args, in, How{to});
    }

    // Goes into subdirectories and gives names relative to work, so comparing with a fixed set
    // also finds a temporary file left beside an output deeper down.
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
    // 87 lead bytes, A1 to F7, times 94 trail bytes, A1 to FE, make 8178 pairs. The counters are
    // int and are narrowed to char just when they are added.
    for (int lead = 0xA1; lead <= 0xF7; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) s += {char(lead), char(trail)};
    return s;
}

// What the library gives for a whole input with the options.
std::string converted(const std::string& in, const duvaline::Options& options) {
    // One call over the whole input. The program's output, put together from what its workers
    // convert, must show no trace of where the input was cut.
    return duvaline::Convert(in, options).text;
}

// The empty encodings leave the choice to the direction, which the tests here use with GB2312
// input and Big5 output.
const duvaline::Options kGb2big{duvaline::Direction::ToTraditional, {}, {}};

TEST_F(command_test, files_and_standard_input_are_converted_one_after_the_other) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(3);
    // The first file ends in a lead byte and the next starts with a trail
    // byte: they must not join into a pair; nor 粉丝 at the end of one and
    // 发布 at the start of the next into a phrase.
    const std::string a = cli_test::randomBytes(700000, rng) + "\xB9";
    // B9 FA is a valid GB2312 pair, so the B9 that ends the file before and the FA that starts
    // this one would make a character if the inputs were simply joined.
    const std::string b = "\xFA" + allGB2312();
    const std::string c = "\xA4\x40\xB0\xEA text\n" + cli_test::legacyBytes("粉丝", duvaline::Encoding::Gb2312);
    const std::string d = cli_test::legacyBytes("发布", duvaline::Encoding::Gb2312);
    writeFile(work / "a.txt", a);
    writeFile(work / "b.txt", b);
    writeFile(work / "d.txt", d);

    // By character, exactly the module's byte forms over each whole input
    // (--force: standard input, a Big5 pair before GB text, looks like Big5).
    Result gb = run({"gb2big", "--force", "--by-character", "-o", "out.txt", "a.txt", "-", "b.txt"}, c);
    EXPECT_EQ(0, gb.status) << gb.err;
    // Each input is converted by itself and the results are joined in the order of the arguments,
    // standard input standing where its dash stands. Converting the joined text would give another
    // result at the borders.
    EXPECT_EQ(basBIG2GB::GB2BIGBytes(a) + basBIG2GB::GB2BIGBytes(c) + basBIG2GB::GB2BIGBytes(b),
              readFile(work / "out.txt"));
    Result big = run({"big2gb", "--force", "--by-character", "a.txt", "b.txt"});
    EXPECT_EQ(0, big.status) << big.err;
    EXPECT_EQ(basBIG2GB::BIG2GBBytes(a) + basBIG2GB::BIG2GBBytes(b), big.out);
    Result piped = run({"gb2big", "--force", "--by-character"}, b);
    EXPECT_EQ(basBIG2GB::GB2BIGBytes(b), piped.out);

    // By phrase, the library's conversion of each whole input, on one
    // thread or three.
    for (const char* jobs : {"-j1", "-j3"}) {
        // The dash comes right before d.txt here, which brings 粉丝 and 发布 together at a border.
        Result phrases = run({"gb2big", "--force", jobs, "a.txt", "-", "d.txt", "b.txt"}, c);
        EXPECT_EQ(0, phrases.status) << jobs;
        EXPECT_EQ(converted(a, kGb2big) + converted(c, kGb2big) + converted(d, kGb2big) + converted(b, kGb2big),
                  phrases.out)
            << jobs;
    }
}

TEST_F(command_test, phrases_by_default_and_the_module_by_character) {
    const std::string gb = cli_test::legacyBytes("头发 皇后 干净\n", duvaline::Encoding::Gb2312);
    const std::string big5 = cli_test::legacyBytes("頭髮 皇后 乾淨\n", duvaline::Encoding::Big5);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string in, out;
    };
    // Two of the words tell the modes apart. By phrase 皇后 stays as it is and 干净 gives 乾淨; by
    // character they become 皇後 and 幹淨, as the UTF-8 cases show in plain text.
    const Case cases[] = {
        {"gb2big", {"gb2big"}, gb, big5},
        {"gb2big by character", {"gb2big", "--by-character"}, gb, basBIG2GB::GB2BIGBytes(gb)},
        {"big2gb", {"big2gb"}, big5, gb},
        {"big2gb by character", {"big2gb", "--by-character"}, big5, basBIG2GB::BIG2GBBytes(big5)},
        {"utf-8", {"gb2big", "--utf8"}, "头发 皇后 干净\n", "頭髮 皇后 乾淨\n"},
        {"utf-8 by character", {"gb2big", "--utf8", "--by-character"}, "头发 皇后 干净\n", "頭發 皇後 幹淨\n"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args, c.in);
        EXPECT_EQ(0, r.status) << c.name << ": " << r.err;
        // None of these words holds a loss, so standard error has to stay empty.
        EXPECT_EQ("", r.err) << c.name;
        EXPECT_EQ(c.out, r.out) << c.name;
    }
    // The module's tables alone get it wrong: that is what phrases are for.
    EXPECT_NE(big5, basBIG2GB::GB2BIGBytes(gb));
}

// Each kind of loss gives one line per input, with its count and the place of the first one; lines
// count from 1 and bytes from 0. The text of lisu.txt is x, a two-byte character, y and the
// character again, so two are lost and the first stands at byte 1.
TEST_F(command_test, losses_are_reported_by_kind_with_their_count_and_first_one_per_file) {
    using duvaline::Encoding;
    const std::string lisu = cli_test::legacyBytes("傈", Encoding::Gb2312);  // no counterpart in GBOrder
    const std::string zhu = "\xD6\xEC\xE9\x46\xBB\xF9";                      // 朱镕基 in GBK
    writeFile(work / "lisu.txt", "x" + lisu + "y" + lisu);
    // Read in two ways below. As GB2312, both E9 46 and 81 40 lie outside, which makes two losses
    // from byte 2 on. As GBK both are characters, and just the one that Big5 lacks is reported, at
    // byte 6.
    writeFile(work / "gbk.txt", zhu + "\x81\x40");  // and 丂, which Big5 lacks
    writeFile(work / "latin.txt",
              "Stra\xC3\x9F"
              "e \xE5\xA4\xB4\xE5\x8F\x91\n");                   // Straße 头发
    // The pairs start at bytes 0, 2 and 4, and the last two are the places that the two expected
    // messages name.
    writeFile(work / "big5.txt", "\xA4\xA4\xA3\xC0\x81\x40\n");  // 中, a pair that is no character
    // 镕 on line 2, and 傈 on lines 3 and 5.
    writeFile(work / "lines.txt", "ab\n\xE9\x46\n" + lisu + "\n\n" + lisu);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string in;
        std::string err;
    };
    const Case cases[] = {
        {"no counterpart, as the mark",
         {"gb2big", "lisu.txt"},
         "",
         "duvaline: 'lisu.txt': 2 characters without counterpart, written as \xE2\x96\xA1 (the first at line 1, byte "
         "1: "
         "U+5088 \xE5\x82\x88)\n"},
        {"no counterpart, by character",
         {"gb2big", "--by-character", "lisu.txt"},
         "",
         "duvaline: 'lisu.txt': 2 characters without counterpart, written as two spaces (the first at line 1, byte 1: "
         "U+5088 \xE5\x82\x88)\n"},
        {"no counterpart, kept in UTF-8",
         {"gb2big", "--to", "utf-8", "lisu.txt"},
         "",
         "duvaline: 'lisu.txt': 2 characters without counterpart, left unconverted (the first at line 1, byte 1: "
         "U+5088 \xE5\x82\x88)\n"},
        {"GBK read as GB2312 with --force",
         {"gb2big", "--force", "gbk.txt"},
         "",
         "duvaline: 'gbk.txt': 2 characters outside GB2312, copied unchanged (the first at line 1, byte 2: U+9555 "
         "\xE9\x95\x95)\n"},
        {"GBK read as GBK",
         {"gb2big", "--from", "gbk", "gbk.txt"},
         "",
         "duvaline: 'gbk.txt': 1 character that Big5 lacks or bytes that are no GBK character, written as "
         "\xE2\x96\xA1 (at line 1, byte 6: U+4E02 \xE4\xB8\x82)\n"},
        {"UTF-8 into Big5",
         {"gb2big", "--from", "utf-8", "latin.txt"},
         "",
         "duvaline: 'latin.txt': 1 character that Big5 lacks, written as \xE2\x96\xA1 (at line 1, byte 4: U+00DF "
         "\xC3\x9F)\n"},
        {"a pair that is no character, and bytes of no Big5 pair",
         {"big2gb", "big5.txt"},
         "",
         "duvaline: 'big5.txt': 1 character without counterpart, written as \xE2\x96\xA1 (at line 1, byte 2: bytes "
         "0xA3 "
         "0xC0)\n"
         "duvaline: 'big5.txt': 1 character outside Big5, copied unchanged (Big5-HKSCS input converts with --from "
         "big5-hkscs) (at line 1, byte 4: bytes 0x81 0x40)\n"},
        {"a character without a glyph, by its bytes too",
         {"big2gb", "-"},
         "\xFA\x40",  // code page 950 reads it as a private-use character
         "duvaline: standard input: 1 character without counterpart, written as \xE2\x96\xA1 (at line 1, byte 0: "
         "U+E000, "
         "bytes 0xFA 0x40)\n"},
        {"each kind's first by its line too",
         {"gb2big", "lines.txt"},
         "",
         "duvaline: 'lines.txt': 2 characters without counterpart, written as \xE2\x96\xA1 (the first at line 3, "
         "byte 6: U+5088 \xE5\x82\x88)\n"
         "duvaline: 'lines.txt': 1 character outside GB2312, copied unchanged (at line 2, byte 3: U+9555 "
         "\xE9\x95\x95)\n"},
        {"offsets and names per file",
         {"gb2big", "--force", "lisu.txt", "-", "gbk.txt"},
         "ab" + lisu,
         "duvaline: 'lisu.txt': 2 characters without counterpart, written as \xE2\x96\xA1 (the first at line 1, byte "
         "1: "
         "U+5088 \xE5\x82\x88)\n"
         "duvaline: standard input: 1 character without counterpart, written as \xE2\x96\xA1 (at line 1, byte 2: "
         "U+5088 "
         "\xE5\x82\x88)\n"
         "duvaline: 'gbk.txt': 2 characters outside GB2312, copied unchanged (the first at line 1, byte 2: U+9555 "
         "\xE9\x95\x95)\n"},
        {"nothing lost", {"gb2big", "--from", "gbk", "-"}, zhu, ""},
    };
    for (const Case& c : cases) {
        Result r = run(c.args, c.in);
        // Losses alone are no failure; it takes --strict to turn them into a status of 1.
        EXPECT_EQ(0, r.status) << c.name;
        EXPECT_EQ(c.err, r.err) << c.name;
    }
}

TEST_F(command_test, missing_chooses_what_a_character_without_counterpart_becomes) {
    const std::string lisu = cli_test::legacyBytes("傈僳", duvaline::Encoding::Gb2312);
    // A GB2312 character takes two bytes, so this drops 傈 and leaves 僳, which does have a
    // counterpart. Each output thus shows what the first became, followed by an ordinary
    // conversion.
    const std::string sou = lisu.substr(2);
    writeFile(work / "lisu.txt", lisu);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
    };
    // The default depends on the mode: the mark by phrase, two spaces by character, and the
    // character itself when the output is UTF-8, which can hold it. An option given outright wins
    // over each of these.
    const Case cases[] = {
        {"default: the mark", {"gb2big", "lisu.txt"}, "\xA1\xBC" + basBIG2GB::GB2BIGBytes(sou)},
        {"spaces", {"gb2big", "--missing=spaces", "lisu.txt"}, basBIG2GB::GB2BIGBytes(lisu)},
        {"by character: spaces", {"gb2big", "--by-character", "lisu.txt"}, basBIG2GB::GB2BIGBytes(lisu)},
        {"by character with the mark",
         {"gb2big", "--by-character", "--missing", "mark", "lisu.txt"},
         "\xA1\xBC" + basBIG2GB::GB2BIGBytes(sou)},
        {"kept in UTF-8", {"gb2big", "--to", "utf-8", "lisu.txt"}, "傈僳"},
        {"the mark in UTF-8", {"gb2big", "--to=utf-8", "--missing=mark", "lisu.txt"}, "□僳"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(0, r.status) << c.name;
        EXPECT_EQ(c.out, r.out) << c.name;
    }
}

// Words of another length, in UTF-8 and in the legacy pair, and back.
TEST_F(command_test, vocabulary_writes_a_regions_words) {
    // 内存 becomes 記憶體, two characters against three, so input and output differ in length and a
    // worker's place in the one doesn't give its place in the other.
    const std::string gb = cli_test::legacyBytes("软件和内存", duvaline::Encoding::Gb2312);
    const std::string big5 = cli_test::legacyBytes("軟體和記憶體", duvaline::Encoding::Big5);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string in, out;
    };
    const Case cases[] = {
        {"tw in UTF-8",
         {"gb2big", "--utf8", "--vocabulary", "tw"},
         "软件和鼠标的信息，打印机\n",
         "軟體和滑鼠的資訊，印表機\n"},
        {"cn in UTF-8",
         {"big2gb", "--utf8", "--vocabulary=cn"},
         "軟體和滑鼠的資訊，印表機\n",
         "软件和鼠标的信息，打印机\n"},
        {"tw in the legacy pair", {"gb2big", "--vocabulary", "tw"}, gb, big5},
        {"cn in the legacy pair", {"big2gb", "--vocabulary", "cn"}, big5, gb},
        {"tw on threads",
         {"gb2big", "--vocabulary", "tw", "-j", "4"},
         [&] {
             // 200000 lines of 11 bytes are 2.2 MB, enough to keep several workers busy. In the
             // output each line has 13 bytes.
             std::string s;
             for (int k = 0; k < 200000; ++k) s += gb + "\n";
             return s;
         }(),
         [&] {
             std::string s;
             for (int k = 0; k < 200000; ++k) s += big5 + "\n";
             return s;
         }()},
        {"hk", {"gb2big", "--utf8", "--vocabulary", "hk"}, "台湾的软件", "台灣的軟件"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args, c.in);
        EXPECT_EQ(0, r.status) << c.name << ": " << r.err;
        // Compared as a truth value, because EXPECT_EQ would print megabytes of text when the
        // threaded case fails.
        EXPECT_TRUE(c.out == r.out) << c.name;
    }
}

TEST_F(command_test, strict_fails_on_a_loss_before_anything_is_committed) {
    const std::string lisu = cli_test::legacyBytes("傈", duvaline::Encoding::Gb2312);
    writeFile(work / "good.txt", "\xB9\xFA\xBC\xD2\n");
    writeFile(work / "lisu.txt", lisu);
    writeFile(work / "out.txt", "old content");
    // The loss report comes out as it does without --strict; the line about the consequence
    // follows it.
    const std::string lost =
        "duvaline: 'lisu.txt': 1 character without counterpart, written as \xE2\x96\xA1 (at line 1, byte 0: U+5088 "
        "\xE5\x82\x88)\n";

    // The loss is in the second of three inputs, so converted text from the first exists already
    // when it is found. The old OUT must still be there, whole.
    Result kept = run({"gb2big", "--strict", "-o", "out.txt", "good.txt", "lisu.txt", "good.txt"});
    EXPECT_EQ(1, kept.status);
    EXPECT_EQ(lost + "duvaline: --strict: 'out.txt' left as it was\n", kept.err);
    EXPECT_EQ("old content", readFile(work / "out.txt"));
    Result fresh = run({"gb2big", "--strict", "-o", "new.txt", "lisu.txt"});
    EXPECT_EQ(1, fresh.status);
    EXPECT_EQ(lost + "duvaline: --strict: 'new.txt' not created\n", fresh.err);
    // Neither new.txt nor a temporary file may be left; these three are what the test itself
    // wrote.
    EXPECT_EQ((std::set<std::string>{"good.txt", "lisu.txt", "out.txt"}), listing());

    // On standard output the file's output is out already: the message says so.
    Result written = run({"gb2big", "--strict", "lisu.txt", "good.txt"});
    EXPECT_EQ(1, written.status);
    EXPECT_EQ(lost + "duvaline: --strict: the output with these losses has been written to standard output\n",
              written.err);
    // The run stops after the input with the loss: good.txt, which is named after it, adds nothing
    // to the output.
    EXPECT_EQ(converted(lisu, kGb2big), written.out);

    // A run that loses nothing goes as without it.
    Result clean = run({"gb2big", "--strict", "-o", "out.txt", "good.txt"});
    EXPECT_EQ(0, clean.status) << clean.err;
    EXPECT_EQ(converted("\xB9\xFA\xBC\xD2\n", kGb2big), readFile(work / "out.txt"));
}

TEST_F(command_test, utf8_input_read_as_a_legacy_encoding_is_refused_unless_forced) {
    const std::string text = "头发 and some ASCII\n";
    writeFile(work / "notes.txt", text);
    writeFile(work / "out.txt", "old content");
    const std::string refused =
        "duvaline: 'notes.txt' is UTF-8 text: convert it with --from utf-8 (or --utf8), or as GB2312 all the same "
        "with --force\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    // In the last case a fine input comes first, so the refusal has to undo output that was
    // already under way.
    const Case cases[] = {
        {"gb2big", {"gb2big", "-o", "out.txt", "notes.txt"}, refused + "duvaline: 'out.txt' left as it was\n"},
        {"big2gb",
         {"big2gb", "-o", "out.txt", "notes.txt"},
         "duvaline: 'notes.txt' is UTF-8 text: convert it with --from utf-8 (or --utf8), or as Big5 all the same "
         "with --force\nduvaline: 'out.txt' left as it was\n"},
        {"--from gbk",
         {"gb2big", "--from", "gbk", "--to", "utf-8", "-o", "out.txt", "notes.txt"},
         "duvaline: 'notes.txt' is UTF-8 text: convert it with --from utf-8 (or --utf8), or as GBK all the same "
         "with --force\nduvaline: 'out.txt' left as it was\n"},
        {"after a file that was fine",
         {"gb2big", "-o", "out.txt", "-", "notes.txt"},
         refused + "duvaline: 'out.txt' left as it was\n"},
    };
    for (const Case& c : cases) {
        // Each run gets GB2312 text on standard input, though just the last case reads it, by its
        // dash.
        Result r = run(c.args, "\xB9\xFA\n");
        EXPECT_EQ(2, r.status) << c.name;
        EXPECT_EQ(c.err, r.err) << c.name;
        EXPECT_EQ("old content", readFile(work / "out.txt")) << c.name;
    }
    // Nothing written to standard output either, also from a pipe.
    for (bool pipe : {false, true}) {
        How how;
        // What was read from a pipe can't be read again, so here the program has to make up its
        // mind on bytes it holds, before any of them goes out.
        how.stdinPipe = pipe;
        Result r = run({"gb2big"}, text, how);
        EXPECT_EQ(2, r.status) << (pipe ? "pipe" : "file");
        EXPECT_EQ("", r.out) << (pipe ? "pipe" : "file");
    }

    const duvaline::Options asGb2312{duvaline::Direction::ToTraditional, duvaline::Encoding::Gb2312, {}};
    Result forced = run({"gb2big", "--force", "notes.txt"});
    EXPECT_EQ(0, forced.status);
    EXPECT_EQ(converted(text, asGb2312), forced.out);
    Result utf8 = run({"gb2big", "--from", "utf-8", "notes.txt"});
    EXPECT_EQ(0, utf8.status) << utf8.err;
    EXPECT_EQ("", utf8.err);
    // Neither --from nor --utf8 changes the target here: the text is still written as Big5, and
    // just the reading differs from the forced run.
    EXPECT_EQ(converted(text, {duvaline::Direction::ToTraditional, duvaline::Encoding::Utf8, {}}), utf8.out);
}

// 朱镕基总理的讲话很重要，大家都在听。 in GBK (镕 is outside GB2312).
const std::string kGbkText =
    "\xD6\xEC\xE9"
    "F\xBB\xF9\xD7\xDC\xC0\xED\xB5\xC4\xBD\xB2\xBB\xB0\xBA\xDC\xD6\xD8\xD2\xAA\xA3\xAC\xB4\xF3\xBC\xD2\xB6\xBC"
    "\xD4\xDA\xCC\xFD\xA1\xA3\n";

// Input the detector is sure is in another encoding than --from is refused
// before anything is written, with the hint that fits; --force converts it
// as asked.
TEST_F(command_test, input_in_another_encoding_is_refused_with_a_hint_unless_forced) {
    const std::string big5 =
        cli_test::legacyBytes("這是一個簡單的中文句子，用來測試編碼。\n", duvaline::Encoding::Big5);
    const std::string gb =
        cli_test::legacyBytes("这是一个简单的中文句子，用来测试编码。\n", duvaline::Encoding::Gb2312);
    const std::string gbk = kGbkText;
    const std::string korean =
        "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4. \xC0\xCC\xB0\xCD\xC0\xBA \xC7\xD1\xB1\xB9\xBE\xEE "
        "\xB9\xAE\xC0\xE5\xC0\xD4\xB4\xCF\xB4\xD9.\n";
    // Twelve bytes: the byte order mark, four characters and a line end, whose second byte is
    // zero. Without the length the string would stop before that zero. The literal is split so
    // that the letter e isn't taken into the escape before it.
    const std::string utf16 = std::string(
        "\xFF\xFE\x19\x8FZf-N\x87"
        "e\x0A\x00",
        12);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string in, hint;
        int forced = 0;  // the exit status with --force
    };
    const Case cases[] = {
        {"Big5 to gb2big", {"gb2big"}, big5, "'in.txt' looks like Big5: did you mean big2gb?"},
        {"GB2312 to big2gb", {"big2gb"}, gb, "'in.txt' looks like GB2312: did you mean gb2big?"},
        {"GBK as GB2312", {"gb2big"}, gbk, "'in.txt' has GBK characters: use --from gbk"},
        {"UTF-16", {"gb2big"}, utf16, "'in.txt' is UTF-16: convert it with --from utf-16"},
        {"Korean", {"gb2big", "--to", "utf-8"}, korean, "'in.txt' looks like EUC-KR (Korean): not Chinese text"},
        // Forced, it is ill-formed UTF-8.
        {"GB2312 as UTF-8", {"gb2big", "--from", "utf-8"}, gb, "'in.txt' looks like GB2312: use --from gb2312", 1},
    };
    for (const Case& c : cases) {
        writeFile(work / "in.txt", c.in);
        writeFile(work / "out.txt", "old content");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "out.txt", "in.txt"});
        Result r = run(args);
        EXPECT_EQ(2, r.status) << c.name;
        // A position of 0 means that the message begins with the hint. The rest of the message is
        // left open here, apart from the note on --force checked next.
        EXPECT_EQ(0u, r.err.find("duvaline: " + c.hint)) << c.name << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find("(--force converts it as ")) << c.name << ": " << r.err;
        EXPECT_EQ("old content", readFile(work / "out.txt")) << c.name;
        // No file is named, so the same bytes come by standard input. A refusal has to come before
        // the first byte of output.
        Result toStdout = run(std::vector<std::string>(c.args.begin(), c.args.end()), c.in);
        EXPECT_EQ(2, toStdout.status) << c.name;
        EXPECT_EQ("", toStdout.out) << c.name;

        args.insert(args.begin() + 1, "--force");
        Result forced = run(args);
        EXPECT_EQ(c.forced, forced.status) << c.name << ": " << forced.err;
        // Compares two truth values: OUT must have changed exactly when the forced run is expected
        // to succeed. The GB2312 text forced through as UTF-8 ends with 1 and leaves OUT alone.
        EXPECT_EQ(c.forced == 0, "old content" != readFile(work / "out.txt")) << c.name;
    }
    // What --from reads is not refused: GB2312 as GBK, Big5 as Big5, ASCII.
    for (const auto& [args, in] : {std::pair<std::vector<std::string>, std::string>{{"gb2big", "--from", "gbk"}, gb},
                                   {{"big2gb"}, big5},
                                   {{"gb2big"}, std::string("plain ASCII\n")}}) {
        Result r = run(args, in);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
    }
}

// --from auto: each input read in the encoding the detector finds, named on
// standard error, all into one output; text that is no Chinese is refused
// by its label, OUT left as it was.
TEST_F(command_test, from_auto_reads_each_input_in_the_encoding_found) {
    struct File {
        const char* name;
        // Written here as UTF-8 and turned into the file's encoding when the file is made.
        std::string text;
        duvaline::Encoding encoding;
    };
    const File files[] = {
        {"a.txt", "这是一个简单的中文句子，用来测试编码。\n", duvaline::Encoding::Gb2312},
        {"b.txt", "朱镕基总理的讲话很重要，大家都在听。\n", duvaline::Encoding::Gbk},
        {"c.txt", "這是一個簡單的中文句子，用來測試編碼。\n", duvaline::Encoding::Big5},
        {"d.txt", "头发和皇后都在这里。\n", duvaline::Encoding::Utf8},
    };
    std::vector<std::string> args = {"gb2big", "--from", "auto", "--to", "utf-8", "-o", "out.txt"};
    std::string want, named;
    for (const File& f : files) {
        // The GBK file gets its bytes from kGbkText, so the text in the table above must stay the
        // same as that constant's.
        writeFile(work / f.name, f.encoding == duvaline::Encoding::Utf8  ? f.text
                                 : f.encoding == duvaline::Encoding::Gbk ? kGbkText
                                                                         : cli_test::legacyBytes(f.text, f.encoding));
        args.push_back(f.name);
        // The expected output is computed from the UTF-8 text, so it matches just when the program
        // read each file in the encoding it was written in.
        want +=
            converted(f.text, {duvaline::Direction::ToTraditional, duvaline::Encoding::Utf8, duvaline::Encoding::Utf8});
        named += "duvaline: '" + std::string(f.name) + "' read as " + std::string(duvaline::Name(f.encoding)) + "\n";
    }
    Result r = run(args);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(named, r.err);
    EXPECT_EQ(want, readFile(work / "out.txt"));

    writeFile(work / "k.txt",
              "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4. \xC0\xCC\xB0\xCD\xC0\xBA \xC7\xD1\xB1\xB9\xBE\xEE "
              "\xB9\xAE\xC0\xE5\xC0\xD4\xB4\xCF\xB4\xD9.\n");
    // The same run with one more input at the end. Four files convert before this one is refused,
    // and OUT must still hold the result of the first run.
    args.push_back("k.txt");
    Result refused = run(args);
    EXPECT_EQ(2, refused.status);
    EXPECT_NE(std::string::npos,
              refused.err.find("'k.txt' is not Chinese text in an encoding duvaline reads: it looks like "
                               "EUC-KR (Korean) (euc-kr 1.00)"))
        << refused.err;
    EXPECT_EQ(want, readFile(work / "out.txt"));
}

TEST_F(command_test, the_guard_looks_at_the_first_64_KiB_alone) {
    // UTF-8 after 64 KiB of ASCII: converted as GB2312, from a file and from
    // a pipe, whose first 64 KiB the command holds while it looks.
    const std::string text = std::string(64 << 10, 'a') + "头发\n" + std::string(100000, 'b');
    const duvaline::Options asGb2312{duvaline::Direction::ToTraditional, duvaline::Encoding::Gb2312, {}};
    for (bool pipe : {false, true}) {
        How how;
        how.stdinPipe = pipe;
        Result r = run({"gb2big"}, text, how);
        EXPECT_EQ(0, r.status) << (pipe ? "pipe" : "file");
        // 100000 more bytes follow the part that was looked at, so text lost or doubled where the
        // held 64 KiB meet the rest would show here.
        EXPECT_EQ(converted(text, asGb2312), r.out) << (pipe ? "pipe" : "file");
    }
    // GB2312 text and ASCII are not refused, whatever their length.
    for (const std::string& in : {std::string("plain ASCII\n"), std::string(""), std::string("\xB9\xFA\xBC\xD2")}) {
        How how;
        how.stdinPipe = true;
        // The empty input is among these: it has to succeed and give an empty output.
        Result r = run({"gb2big"}, in, how);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(converted(in, kGb2big), r.out);
    }
}

// ICU's conversion of a whole string between two encodings, or nothing
// where it fails.
std::optional<std::string> icuConvert(const char* to, const char* from, const std::string& in) {
    UErrorCode status = U_ZERO_ERROR;
    // Leaves four bytes for each byte of input and a little more for very short ones. Should that
    // not be enough, ICU reports a failure and the result is nothing, not a text cut short.
    std::string out(4 * in.size() + 16, '\0');
    const int32_t n = ucnv_convert(to, from, out.data(), int32_t(out.size()), in.data(), int32_t(in.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(std::size_t(n));
    return out;
}

// Where two outputs first differ, and what each has there.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    auto hex = [](std::string_view s) {
        std::string out;
        // Room for two hex digits, a blank and the ending zero. The loop below takes each byte as
        // unsigned, as a negative char would print more digits than that.
        char buffer[4];
        for (unsigned char c : s) std::snprintf(buffer, sizeof buffer, "%02X ", c), out += buffer;
        return out;
    };
    // If one text is the beginning of the other, i is the shorter one's length; substr then gives
    // an empty string and doesn't throw.
    return "byte " + std::to_string(i) + " of " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ": " +
           hex(a.substr(i, 8)) + "against " + hex(b.substr(i, 8));
}

// Holds the program against ICU in two ways. First a re-encoding run must equal the command in its
// own pair with ICU before or after it. Then each input encoding must give what the UTF-8 file
// gives, and each wide output encoding must be ICU's form of the UTF-8 output.
TEST_F(command_test, from_and_to_are_conversion_then_reencoding) {
    std::mt19937 rng(9);
    const std::string simplified = cli_test::phraseUtf8(20000, rng);
    const std::string traditional = cli_test::phraseUtf8(20000, rng, true);
    const std::string gb = cli_test::legacyBytes(simplified, duvaline::Encoding::Gb2312);
    const std::string big5 = cli_test::legacyBytes(traditional, duvaline::Encoding::Big5);
    writeFile(work / "text.gb", gb);
    writeFile(work / "text.big5", big5);
    writeFile(work / "notes.txt", simplified);
    writeFile(work / "notes.big5.txt", traditional);
    const char* const k936 = "windows-936-2000";
    const char* const k950 = "windows-950-2000";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The same in two steps: the command in its own pair, and ICU before
        // or after it.
        std::vector<std::string> pairArgs;
        const char* icuTo;
        const char* icuFrom;
        // Tells which side of the command the re-encoding is on. Input is filled just for the
        // cases where it comes first, as the others read a legacy file by name.
        bool icuFirst;  // ICU re-encodes the input, else the output
        std::string input;
    };
    // Into UTF-8 a character without counterpart is kept unless told: here
    // it becomes the mark, as in the legacy pair.
    const Case cases[] = {
        {"big2gb --to utf-8",
         {"big2gb", "--to", "utf-8", "--missing=mark", "text.big5"},
         {"big2gb", "text.big5"},
         "utf-8",
         k936,
         false,
         ""},
        {"gb2big --to utf-8",
         {"gb2big", "--to", "utf-8", "--missing=mark", "text.gb"},
         {"gb2big", "text.gb"},
         "utf-8",
         k950,
         false,
         ""},
        {"gb2big --from utf-8",
         {"gb2big", "--from", "utf-8", "notes.txt"},
         {"gb2big", "-"},
         k936,
         "utf-8",
         true,
         simplified},
        {"big2gb --from utf-8",
         {"big2gb", "--from", "utf-8", "notes.big5.txt"},
         {"big2gb", "-"},
         k950,
         "utf-8",
         true,
         traditional},
    };
    for (const Case& c : cases) {
        Result direct = run(c.args);
        EXPECT_EQ(0, direct.status) << c.name << ": " << direct.err;
        std::optional<std::string> expected;
        // With ICU first, its bytes go to the command by standard input, which is why those cases
        // have a dash among their arguments. Otherwise the command's output is what ICU converts.
        if (c.icuFirst) {
            const std::optional<std::string> reencoded = icuConvert(c.icuTo, c.icuFrom, c.input);
            ASSERT_TRUE(reencoded) << c.name;
            expected = run(c.pairArgs, *reencoded).out;
        } else {
            expected = icuConvert(c.icuTo, c.icuFrom, run(c.pairArgs).out);
        }
        // Both optionals have to hold a value before they are read with a star, so a failed ICU
        // call ends the test here.
        ASSERT_TRUE(expected) << c.name;
        EXPECT_EQ(*expected, direct.out) << c.name;
    }

    // GBK files: their characters outside GB2312 go the way Unicode text goes.
    writeFile(work / "zhu.gbk", "\xD6\xEC\xE9\x46\xBB\xF9");  // 朱镕基
    Result gbk = run({"gb2big", "--from", "gbk", "zhu.gbk"});
    EXPECT_EQ(0, gbk.status);
    // 镕 isn't in GB2312, yet it has the counterpart 鎔, so read as GBK it is converted like the
    // characters around it.
    EXPECT_EQ(icuConvert(k950, "utf-8", "朱鎔基"), gbk.out);
    Result toUtf8 = run({"gb2big", "--from", "gbk", "--to", "utf-8", "zhu.gbk"});
    EXPECT_EQ("朱鎔基", toUtf8.out);
    // --utf8 is --from utf-8 --to utf-8.
    EXPECT_EQ(run({"gb2big", "--from", "utf-8", "--to", "utf-8", "notes.txt"}).out,
              run({"gb2big", "--utf8", "notes.txt"}).out);

    // Every pair: an input reads as its UTF-8 does (through ICU), and an output
    // that holds more than GB2312 and Big5 is the UTF-8 output re-encoded by
    // ICU, wherever ICU can write it.
    auto icuName = [](duvaline::Encoding e) {
        // Indexed by the value of the enum, so the names must stand in the order of
        // duvaline::Encoding, and an encoding added there needs a name here. Some names stand
        // twice because ICU reads two of the encodings with the same converter.
        static const char* const names[] = {"windows-936-2000", "windows-936-2000",   "windows-950-2000", "utf-8",
                                            "gb18030",          "ibm-1375_P100-2008", "UTF-16LE",         "UTF-16LE",
                                            "UTF-16BE"};
        return names[int(e)];
    };
    // ICU's bytes for UTF-8 text, or nothing where it lacks a character.
    auto reencoded = [&](duvaline::Encoding e, const std::string& utf8) -> std::optional<std::string> {
        auto from = icu_reference::openConverter("utf-8"), to = icu_reference::openConverter(icuName(e));
        UErrorCode status = U_ZERO_ERROR;
        // UTF-8 never has fewer bytes than its text has UTF-16 units, so the text fits; the extra
        // unit is for the ending zero.
        std::u16string text(utf8.size() + 1, u'\0');
        text.resize(std::size_t(
            ucnv_toUChars(from.get(), text.data(), int32_t(text.size()), utf8.data(), int32_t(utf8.size()), &status)));
        std::string out(4 * text.size() + 8, '\0');
        out.resize(std::size_t(
            ucnv_fromUChars(to.get(), out.data(), int32_t(out.size()), text.data(), int32_t(text.size()), &status)));
        // An ICU function given a status that already holds a failure does nothing, so one check
        // after the two calls covers both.
        if (U_FAILURE(status)) return std::nullopt;
        // ICU's UTF-16LE converter writes no byte order mark, while the program's utf-16 output
        // begins with one.
        if (e == duvaline::Encoding::Utf16) out.insert(0, "\xFF\xFE");
        return out;
    };
    for (const std::string command : {"gb2big", "big2gb"}) {
        const std::string& text = command == "gb2big" ? simplified : traditional;
        const std::string utf8File = command == "gb2big" ? "notes.txt" : "notes.big5.txt";
        for (duvaline::Encoding from : duvaline::Encodings()) {
            const std::string fromName(duvaline::Name(from));
            const std::optional<std::string> input = reencoded(from, text);
            if (!input) continue;  // traditional text in GB2312, say
            writeFile(work / ("in." + fromName), *input);
            for (duvaline::Encoding to : duvaline::Encodings()) {
                const std::string toName(duvaline::Name(to));
                // The direction's own pair is left out: it has its own rules for characters
                // without counterpart, and the two-step cases above already use it as their
                // reference.
                const bool legacyPair = command == "gb2big"
                                            ? from == duvaline::Encoding::Gb2312 && to == duvaline::Encoding::Big5
                                            : from == duvaline::Encoding::Big5 && to == duvaline::Encoding::Gb2312;
                if (legacyPair) continue;
                // --force: traditional text in GB2312 is GBK, which the check refuses.
                const Result direct = run({command, "--force", "-f", fromName, "-t", toName, "in." + fromName});
                EXPECT_EQ(0, direct.status) << command << " " << fromName << " to " << toName << ": " << direct.err;
                // Each input file holds the same text in another encoding, so each has to give the
                // same bytes as the UTF-8 file does for this output encoding.
                const std::string expected = run({command, "-f", "utf-8", "-t", toName, utf8File}).out;
                EXPECT_TRUE(expected == direct.out)
                    << command << " " << fromName << " to " << toName << ": " << firstDifference(expected, direct.out);
            }
        }
        const std::string utf8Out = run({command, "-f", "utf-8", "-t", "utf-8", utf8File}).out;
        for (duvaline::Encoding to : duvaline::Encodings()) {
            // In these two a character without counterpart is replaced, whereas UTF-8 output keeps
            // it, so re-encoding the UTF-8 output can't predict them.
            if (to == duvaline::Encoding::Gb2312 || to == duvaline::Encoding::Big5) continue;
            const std::optional<std::string> expected = reencoded(to, utf8Out);
            if (!expected) continue;  // a character GBK or Big5-HKSCS lacks
            const std::string out = run({command, "-t", std::string(duvaline::Name(to)), "-f", "utf-8", utf8File}).out;
            EXPECT_TRUE(*expected == out)
                << command << " to " << duvaline::Name(to) << ": " << firstDifference(*expected, out);
        }
    }
}

// UTF-8 text as UTF-16LE, through the library itself (ASCII and CJK only).
std::string utf16le(std::string_view utf8) {
    // Goes through a conversion to traditional, not a plain re-encoding. Where the text has to
    // come through as written, it must be one that this direction leaves alone.
    return duvaline::Convert(utf8, {duvaline::Direction::ToTraditional, duvaline::Encoding::Utf8,
                                    duvaline::Encoding::Utf16Le, true, duvaline::Missing::Keep})
        .text;
}

TEST_F(command_test, every_encoding_in_and_out_with_what_is_lost) {
    const std::string cantonese = "嘅咗啲哋嘢嚟嗰喺，係唔係";
    auto hkscs = [](const std::string& utf8) {
        auto to = icu_reference::openConverter("ibm-1375_P100-2008"), from = icu_reference::openConverter("utf-8");
        UErrorCode status = U_ZERO_ERROR;
        std::u16string text(utf8.size() + 1, u'\0');
        text.resize(std::size_t(
            ucnv_toUChars(from.get(), text.data(), int32_t(text.size()), utf8.data(), int32_t(utf8.size()), &status)));
        std::string out(4 * text.size(), '\0');
        out.resize(std::size_t(
            ucnv_fromUChars(to.get(), out.data(), int32_t(out.size()), text.data(), int32_t(text.size()), &status)));
        EXPECT_TRUE(U_SUCCESS(status));
        return out;
    };
    // 垚 (CE5D in Big5) has no counterpart in GB2312; GBK and GB18030 have it.
    const std::string big5 = "\xB0\xEA\xAE\x61\xCE\x5D\n";  // 國家垚
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string in;
        int status;
        std::string out;  // empty: not checked
        std::string err;
    } cases[] = {
        {"HKSCS read as Big5 is reported and fails --strict",
         {"big2gb", "--from", "big5", "--to", "utf-8", "--strict"},
         hkscs(cantonese),
         1,
         "",
         "duvaline: standard input: 8 characters outside Big5 (Big5-HKSCS codes): convert with "
         "--from big5-hkscs (the first at line 1, byte 0: U+5605 \xE5\x98\x85)\n"
         "duvaline: --strict: the output with these losses has been written to standard output\n"},
        {"HKSCS read as itself loses nothing",
         {"gb2big", "-f", "big5-hkscs", "-t", "big5-hkscs", "--strict"},
         hkscs(cantonese),
         0,
         hkscs(cantonese),
         ""},
        {"Big5 into GBK keeps what GB2312 lacks",
         {"big2gb", "-t", "gbk", "--strict"},
         big5,
         0,
         "\xB9\xFA\xBC\xD2\x88\x90\n",
         ""},
        {"Big5 into GB18030 keeps it too",
         {"big2gb", "-t", "gb18030", "--strict"},
         big5,
         0,
         "\xB9\xFA\xBC\xD2\x88\x90\n",
         ""},
        {"into GB2312 it is lost",
         {"big2gb"},
         big5,
         0,
         "\xB9\xFA\xBC\xD2\xA1\xF5\n",
         "duvaline: standard input: 1 character without counterpart, written as \xE2\x96\xA1 (at line 1, byte 4: "
         "U+579A \xE5\x9E\x9A)\n"},
        {"a UTF-16 spreadsheet export",
         {"big2gb", "--from=utf-16", "--to=utf-8"},
         "\xFF\xFE" + utf16le("名稱\t數量\r\n蘋果\t3\r\n"),
         0,
         "名称\t数量\r\n苹果\t3\r\n",
         ""},
        {"UTF-16 written little-endian with its mark",
         {"gb2big", "-f", "utf-8", "-t", "utf-16"},
         "国家\n",
         0,
         "\xFF\xFE" + utf16le("國家\n"),
         ""},
        {"UTF-16BE without a mark",
         {"gb2big", "-f", "utf-16be", "-t", "utf-8"},
         std::string("\x56\xFD\x5B\xB6", 4),
         0,
         "國家",
         ""},
        {"a GB18030 sequence cut short",
         {"gb2big", "-f", "gb18030", "-t", "utf-8", "--strict"},
         "\xB9\xFA\x81\x30\x81",
         1,
         "國\xEF\xBF\xBD",
         "duvaline: standard input: 1 byte that is no GB18030 character, written as U+FFFD (at line 1, byte 2: "
         "bytes 0x81 0x30 0x81)\n"
         "duvaline: --strict: the output with these losses has been written to standard output\n"},
        {"an unpaired UTF-16 surrogate",
         {"gb2big", "-f", "utf-16le", "-t", "utf-8"},
         std::string("A\0\x00\xD8"
                     "B\0",
                     6),
         0,
         "A\xEF\xBF\xBD"
         "B",
         "duvaline: standard input: 1 byte that is no UTF-16LE character, written as U+FFFD (at line 1, byte 2: "
         "bytes 0x00 0xD8)\n"},
        {"lines of UTF-16 by its units (U+4E0A has a byte 0x0A)",
         {"gb2big", "-f", "utf-16le", "-t", "utf-8"},
         utf16le("上上\n") + std::string("\x00\xD8", 2),
         0,
         "上上\n\xEF\xBF\xBD",
         "duvaline: standard input: 1 byte that is no UTF-16LE character, written as U+FFFD (at line 2, byte 6: "
         "bytes 0x00 0xD8)\n"},
        {"an odd byte at the end of UTF-16",
         {"gb2big", "-f", "utf-16le", "-t", "gb18030"},
         std::string("A\0B", 3),
         0,
         "A\x84\x31\xA4\x37",
         "duvaline: standard input: 1 byte that is no UTF-16LE character, written as U+FFFD (at line 1, byte 2: "
         "byte 0x42)\n"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args, c.in);
        EXPECT_EQ(c.status, r.status) << c.name;
        // An empty expectation means that just the status and the messages matter, so a case that
        // really expects no output can't be written this way.
        if (!c.out.empty()) {
            EXPECT_EQ(c.out, r.out) << c.name;
        }
        EXPECT_EQ(c.err, r.err) << c.name;
    }
    // UTF-16 by its byte order mark on several threads, which only the
    // start tells: as on one (once its later pieces were read big-endian).
    std::string many;
    while (many.size() < (3u << 20)) many += "国家头发 words\n";
    writeFile(work / "many.utf16", "\xFF\xFE" + utf16le(many));
    const Result oneThread = run({"gb2big", "-f", "utf-16", "-t", "utf-8", "-j", "1", "many.utf16"});
    const Result threads = run({"gb2big", "-f", "utf-16", "-t", "utf-8", "-j", "4", "many.utf16"});
    EXPECT_EQ(0, threads.status);
    EXPECT_TRUE(oneThread.out == threads.out) << firstDifference(oneThread.out, threads.out);
    // The same written to a file named by --output=, and the list of names.
    writeFile(work / "in.big5", big5);
    EXPECT_EQ(0, run({"big2gb", "-t", "gbk", "--output=out.gbk", "in.big5"}).status);
    EXPECT_EQ("\xB9\xFA\xBC\xD2\x88\x90\n", readFile(work / "out.gbk"));
    const Result list = run({"--list"});
    EXPECT_EQ(0, list.status);
    for (duvaline::Encoding e : duvaline::Encodings())
        EXPECT_NE(std::string::npos, list.out.find(std::string(duvaline::Name(e)))) << duvaline::Name(e);
    // A whole line of the list: the encoding's name, then the other names that it goes by.
    EXPECT_NE(std::string::npos, list.out.find("big5-hkscs big5hkscs hkscs\n"));
}

TEST_F(command_test, check_prints_BIG5_or_GB_for_each_input) {
    writeFile(work / "gb.txt", "\xB9\xFA\xBC\xD2\n");
    writeFile(work / "big5.txt", "\xB0\xEA\xAE\x61\n");
    // The first two pairs are good GB2312. The last one, A1 41, can't be, since a GB2312 trail
    // byte is at least A1, so the answer hangs on the very last byte of the input.
    writeFile(work / "end.txt", "\xB9\xFA\xBC\xD2\xA1\x41");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string in;
        int status;
        std::string out;
    };
    // One input gets the bare answer, several get their names in front. A missing one makes the
    // status 2, but the others are still answered.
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
    // 国 takes bytes 0 to 2 in UTF-8, so the first byte that can't be right is at 3, the number in
    // the messages.
    writeFile(work / "bad.txt", "\xE5\x9B\xBD\xB9\xFA");  // 国 then GB2312 bytes
    writeFile(work / "out.txt", "old content");
    fs::create_directory(work / "sub");
    // Filled by position: the second member closes standard input, and a lone first member changes
    // just the output.
    const How closedStdin{Stdout::File, true}, closedStdout{Stdout::Closed};
    How ignoredPipeSignal{Stdout::ClosedPipe};
    ignoredPipeSignal.pipeSignalIgnored = true;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        How how;
        int status;
        std::string message;
    };
    // An empty How is an ordinary run. Status 1 goes with input that is ill-formed, 2 with wrong
    // arguments and with files that can't be opened, read or written, and 128 + SIGPIPE with a
    // program that the signal ended. When OUT was named and the run got as far as its inputs, a
    // second line tells what became of OUT.
    const Case cases[] = {
        {"missing input",
         {"gb2big", "-o", "out.txt", "missing.txt"},
         {},
         2,
         "duvaline: cannot open 'missing.txt': No such file or directory\n"
         "duvaline: 'out.txt' left as it was\n"},
        {"missing input after a good one",
         {"gb2big", "-o", "out.txt", "good.txt", "missing.txt"},
         {},
         2,
         "duvaline: cannot open 'missing.txt': No such file or directory\n"
         "duvaline: 'out.txt' left as it was\n"},
        {"missing input, new OUT",
         {"gb2big", "-o", "new.txt", "good.txt", "missing.txt"},
         {},
         2,
         "duvaline: cannot open 'missing.txt': No such file or directory\n"
         "duvaline: 'new.txt' not created\n"},
        {"directory as input",
         {"big2gb", "-o", "out.txt", "sub"},
         {},
         2,
         "duvaline: cannot read 'sub': Is a directory\nduvaline: 'out.txt' left as it was\n"},
        {"ill-formed UTF-8",
         {"--utf8", "gb2big", "-o", "out.txt", "bad.txt"},
         {},
         1,
         "duvaline: 'bad.txt': invalid UTF-8 at byte 3\nduvaline: 'out.txt' left as it was\n"},
        {"output under a regular file",
         {"gb2big", "-o", "good.txt/out.txt", "good.txt"},
         {},
         2,
         "duvaline: cannot create 'good.txt/out.txt': Not a directory\n"},
        {"output in a missing directory",
         {"gb2big", "-o", "none/out.txt", "good.txt"},
         {},
         2,
         "duvaline: cannot create 'none/out.txt': directory 'none': No such file or directory\n"},
        {"output is a directory",
         {"gb2big", "-o", "sub", "good.txt"},
         {},
         2,
         "duvaline: cannot write 'sub': Is a directory\n"},
        {"full device as OUT",
         {"gb2big", "-o", "/dev/full", "good.txt"},
         {},
         2,
         "duvaline: cannot write '/dev/full': No space left on device\n"},
        {"full device as standard output",
         {"gb2big", "good.txt"},
         {Stdout::DevFull},
         2,
         "duvaline: cannot write standard output: No space left on device\n"},
        // As cat does: ended by SIGPIPE, quietly.
        {"closed pipe", {"big2gb", "good.txt"}, {Stdout::ClosedPipe}, 128 + SIGPIPE, ""},
        {"closed pipe for check", {"check", "good.txt"}, {Stdout::ClosedPipe}, 128 + SIGPIPE, ""},
        {"closed pipe for detect", {"detect", "good.txt", "good.txt"}, {Stdout::ClosedPipe}, 128 + SIGPIPE, ""},
        {"closed pipe for gb2big", {"gb2big", "good.txt"}, {Stdout::ClosedPipe}, 128 + SIGPIPE, ""},
        {"closed pipe for --help", {"--help"}, {Stdout::ClosedPipe}, 128 + SIGPIPE, ""},
        {"standard output closed for big2gb",
         {"big2gb", "good.txt"},
         closedStdout,
         2,
         "duvaline: cannot write standard output: it is closed\n"},
        {"standard output closed for --version",
         {"--version"},
         closedStdout,
         2,
         "duvaline: cannot write standard output: it is closed\n"},
        {"closed pipe for detect, SIGPIPE ignored",
         {"detect", "good.txt"},
         ignoredPipeSignal,
         2,
         "duvaline: cannot write standard output: Broken pipe\n"},
        {"closed pipe with -o -", {"gb2big", "-o", "-", "good.txt"}, {Stdout::ClosedPipe}, 128 + SIGPIPE, ""},
        {"closed pipe, SIGPIPE ignored",
         {"big2gb", "good.txt"},
         ignoredPipeSignal,
         2,
         "duvaline: cannot write standard output: Broken pipe\n"},
        {"standard output closed",
         {"gb2big", "good.txt"},
         closedStdout,
         2,
         "duvaline: cannot write standard output: it is closed\n"},
        {"standard output closed, -o -",
         {"gb2big", "-o", "-", "good.txt"},
         closedStdout,
         2,
         "duvaline: cannot write standard output: it is closed\n"},
        {"standard output closed for check",
         {"check", "good.txt"},
         closedStdout,
         2,
         "duvaline: cannot write standard output: it is closed\n"},
        {"standard input closed",
         {"gb2big", "-o", "out.txt"},
         closedStdin,
         2,
         "duvaline: cannot read standard input: it is closed\nduvaline: 'out.txt' left as it was\n"},
        {"standard input closed for check",
         {"check"},
         closedStdin,
         2,
         "duvaline: cannot read standard input: it is closed\n"},
        {"standard output closed for detect",
         {"detect", "good.txt", "good.txt"},
         closedStdout,
         2,
         "duvaline: cannot write standard output: it is closed\n"},
        {"standard input closed for detect",
         {"detect", "-"},
         closedStdin,
         2,
         "duvaline: cannot read standard input: it is closed\n"},
        {"standard input closed for big2gb to standard output",
         {"big2gb"},
         closedStdin,
         2,
         "duvaline: cannot read standard input: it is closed\n"},
        {"standard output appended to the input",
         {"gb2big", "good.txt"},
         {Stdout::AppendToGood},
         2,
         "duvaline: cannot read 'good.txt': it is also the output (-o OUT can replace it)\n"},
        {"unknown option",
         {"gb2big", "-x", "-o", "out.txt"},
         {},
         2,
         "duvaline: unknown option '-x'\nTry 'duvaline --help'.\n"},
        {"unknown command",
         {"gb2b5", "-o", "out.txt"},
         {},
         2,
         "duvaline: unknown command 'gb2b5'\nTry 'duvaline --help'.\n"},
        {"-o without a name",
         {"gb2big", "good.txt", "-o"},
         {},
         2,
         "duvaline: option -o needs a file name\nTry 'duvaline --help'.\n"},
        {"-j 0",
         {"gb2big", "-j", "0", "-o", "out.txt", "good.txt"},
         {},
         2,
         "duvaline: option -j needs a number of workers from 1 to 256, not '0'\nTry 'duvaline --help'.\n"},
        {"--jobs=many",
         {"gb2big", "--jobs=many", "-o", "out.txt", "good.txt"},
         {},
         2,
         "duvaline: option -j needs a number of workers from 1 to 256, not 'many'\nTry 'duvaline --help'.\n"},
        {"--jobs without a number",
         {"gb2big", "-o", "out.txt", "good.txt", "--jobs"},
         {},
         2,
         "duvaline: option -j needs a number of workers\nTry 'duvaline --help'.\n"},
        {"no command", {}, {}, 2, "duvaline: no command given\nTry 'duvaline --help'.\n"},
        {"check with -o",
         {"check", "-o", "out.txt", "good.txt"},
         {},
         2,
         "duvaline: check writes no file: -o goes with gb2big and big2gb\nTry 'duvaline --help'.\n"},
        {"ill-formed UTF-8 into Big5",
         {"gb2big", "--from", "utf-8", "-o", "out.txt", "bad.txt"},
         {},
         1,
         "duvaline: 'bad.txt': invalid UTF-8 at byte 3\nduvaline: 'out.txt' left as it was\n"},
        {"--missing=keep into Big5",
         {"gb2big", "--missing=keep", "-o", "out.txt", "good.txt"},
         {},
         2,
         "duvaline: --missing=keep keeps a character only in output that holds every one (UTF-8, UTF-16, GB18030), "
         "not in Big5\n"
         "Try 'duvaline --help'.\n"},
        {"--missing of no kind",
         {"big2gb", "--missing", "nothing", "-o", "out.txt", "good.txt"},
         {},
         2,
         "duvaline: option --missing takes spaces, mark or keep, not 'nothing'\nTry 'duvaline --help'.\n"},
        {"--to of an unknown encoding",
         {"big2gb", "--to=utf-32", "-o", "out.txt", "good.txt"},
         {},
         2,
         "duvaline: option --to takes gb2312, gbk, gb18030, big5, big5-hkscs, utf-8, utf-16, utf-16le or utf-16be "
         "(--list shows the other names each takes), not 'utf-32'\n"
         "Try 'duvaline --help'.\n"},
        {"--missing=keep into GBK, which lacks characters",
         {"big2gb", "-t", "gbk", "--missing=keep", "-o", "out.txt", "good.txt"},
         {},
         2,
         "duvaline: --missing=keep keeps a character only in output that holds every one (UTF-8, UTF-16, GB18030), "
         "not in GBK\n"
         "Try 'duvaline --help'.\n"},
        {"--from of an unknown encoding",
         {"gb2big", "--from", "latin1", "-o", "out.txt", "good.txt"},
         {},
         2,
         "duvaline: option --from takes gb2312, gbk, gb18030, big5, big5-hkscs, utf-8, utf-16, utf-16le or utf-16be "
         "(--list shows the other names each takes), not 'latin1'\n"
         "Try 'duvaline --help'.\n"},
        {"--from without an encoding",
         {"gb2big", "-o", "out.txt", "good.txt", "--from"},
         {},
         2,
         "duvaline: option --from needs an encoding: gb2312, gbk, gb18030, big5, big5-hkscs, utf-8, utf-16, utf-16le "
         "or utf-16be (--list shows the other names each takes)\n"
         "Try 'duvaline --help'.\n"},
        {"--utf8 against --from",
         {"gb2big", "--utf8", "--from", "gbk", "-o", "out.txt", "good.txt"},
         {},
         2,
         "duvaline: --utf8 means --from utf-8 --to utf-8: it can't go with --from gbk\nTry 'duvaline --help'.\n"},
        {"--vocabulary of the other direction",
         {"gb2big", "--vocabulary", "cn", "-o", "out.txt", "good.txt"},
         {},
         2,
         "duvaline: --vocabulary cn goes with big2gb; gb2big takes tw or hk\nTry 'duvaline --help'.\n"},
        {"--vocabulary tw for big2gb",
         {"big2gb", "--vocabulary=tw", "-o", "out.txt", "good.txt"},
         {},
         2,
         "duvaline: --vocabulary tw goes with gb2big; big2gb takes cn\nTry 'duvaline --help'.\n"},
        {"--vocabulary of no region",
         {"gb2big", "--vocabulary", "us", "-o", "out.txt", "good.txt"},
         {},
         2,
         "duvaline: option --vocabulary takes tw or hk (gb2big) or cn (big2gb), not 'us'\nTry 'duvaline --help'.\n"},
        {"--vocabulary by character",
         {"gb2big", "--by-character", "--vocabulary", "tw", "-o", "out.txt", "good.txt"},
         {},
         2,
         "duvaline: --vocabulary goes by phrase: it can't go with --by-character\nTry 'duvaline --help'.\n"},
        {"check with --vocabulary",
         {"check", "--vocabulary", "tw", "good.txt"},
         {},
         2,
         "duvaline: --vocabulary goes with gb2big and big2gb\nTry 'duvaline --help'.\n"},
        {"check with --strict",
         {"check", "--strict", "good.txt"},
         {},
         2,
         "duvaline: --strict goes with gb2big and big2gb\nTry 'duvaline --help'.\n"},
        {"detect with --from",
         {"detect", "--from", "gbk", "good.txt"},
         {},
         2,
         "duvaline: detect takes no --from\nTry 'duvaline --help'.\n"},
    };
    // Taken once, after the set-up, and compared after each case. The cases share these files, so
    // each has to leave them as it found them.
    const auto before = listing();
    for (const Case& c : cases) {
        Result r = run(c.args, "", c.how);
        EXPECT_EQ(c.status, r.status) << c.name;
        EXPECT_EQ(c.message, r.err) << c.name;
        EXPECT_EQ("old content", readFile(work / "out.txt")) << c.name;
        // Matters most where standard output is appended to this very file: a program that went on
        // would read back what it had just written.
        EXPECT_EQ("\xB9\xFA\xBC\xD2\n", readFile(work / "good.txt")) << c.name;
        EXPECT_EQ(before, listing()) << c.name << ": a file was left behind";
    }
}

TEST_F(command_test, a_reader_that_goes_away_ends_a_parallel_run_quietly) {
    // As `duvaline gb2big big.txt | head -c1` does it: the reader takes one
    // byte and closes its end while the workers still write.
    std::string text;
    while (text.size() < (8u << 20)) text += "\xD6\xD0\xB9\xFA\xBA\xBA\xD7\xD6 GB2312 text\n";
    // 8 MB is far more than a pipe holds, so the program can't be done when the reader leaves.
    writeFile(work / "big.txt", text);
    for (const char* jobs : {"1", "3"}) {
        int out[2];
        ASSERT_EQ(0, ::pipe(out));
        pid_t pid = ::fork();
        // Started by hand and not by run, which waits for the end of the program and couldn't read
        // its output meanwhile.
        if (pid == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            ::chdir(work.c_str());
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            ::execl(DUVALINE_EXE, DUVALINE_EXE, "-j", jobs, "gb2big", "big.txt", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        char byte;
        // Waits until the first output has arrived, so the pipe breaks during the conversion and
        // not before it.
        EXPECT_EQ(1, ::read(out[0], &byte, 1));
        ::close(out[0]);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        // The whole process must end by the signal, also when it is a worker thread that meets the
        // broken pipe.
        EXPECT_EQ(128 + SIGPIPE, statusOf(wstatus)) << "-j " << jobs;
        EXPECT_EQ("", readFile(dir / "stderr")) << "-j " << jobs;
    }
}

TEST_F(command_test, closed_standard_error_takes_no_file_s_place) {
    // With descriptor 2 closed, the new OUT must not take its number and
    // receive the messages.
    writeFile(work / "good.txt", "\xB9\xFA\xBC\xD2\n");
    How how;
    how.stderrClosed = true;
    Result ok = run({"gb2big", "-o", "out.txt", "good.txt"}, "", how);
    EXPECT_EQ(0, ok.status);
    // 国家 comes out the same by phrase and by character, so the module's bytes can serve as the
    // reference for a run by phrase.
    EXPECT_EQ(basBIG2GB::GB2BIGBytes("\xB9\xFA\xBC\xD2\n"), readFile(work / "out.txt"));
    Result failed = run({"gb2big", "-o", "out.txt", "good.txt", "missing.txt"}, "", how);
    EXPECT_EQ(2, failed.status);
    // Still the output of the first run. The failure can be seen by the status alone, since there
    // is nowhere to write a message.
    EXPECT_EQ(basBIG2GB::GB2BIGBytes("\xB9\xFA\xBC\xD2\n"), readFile(work / "out.txt"));
    // The input opened first must not be taken for standard output.
    how.to = Stdout::Closed;
    Result noStdout = run({"gb2big", "good.txt"}, "", how);
    EXPECT_EQ(2, noStdout.status);
    // With descriptors 1 and 2 both free, the input could be given number 1 when it is opened, and
    // output would then go into it. The run has to fail, and no new file may appear.
    EXPECT_EQ((std::set<std::string>{"good.txt", "out.txt"}), listing());
}

TEST_F(command_test, a_read_only_directory_is_named_as_what_failed) {
    fs::create_directory(work / "ro");
    writeFile(work / "ro" / "out.txt", "old content");
    writeFile(work / "good.txt", "\xB9\xFA\n");
    fs::permissions(work / "ro" / "out.txt", fs::perms(0666));
    // Comes last, since an ordinary user can't add files to the directory after this.
    fs::permissions(work / "ro", fs::perms(0555));
    How how;
    // Root may create files whatever the mode says, so the program has to run as another user for
    // the failure to happen.
    how.asNobody = true;
    Result r = run({"gb2big", "-o", "ro/out.txt", "good.txt"}, "", how);
    // The status that run's child gives when it can't become nobody.
    if (r.status == 126) GTEST_SKIP() << "the test runs as root and cannot become the user nobody";
    EXPECT_EQ(2, r.status);
    // OUT itself may be written; what fails is the new file beside it.
    EXPECT_EQ("duvaline: cannot replace 'ro/out.txt': temporary file in 'ro': Permission denied\n", r.err);
    EXPECT_EQ("old content", readFile(work / "ro" / "out.txt"));
    Result fresh = run({"gb2big", "-o", "ro/new.txt", "good.txt"}, "", how);
    EXPECT_EQ("duvaline: cannot create 'ro/new.txt': temporary file in 'ro': Permission denied\n", fresh.err);
    EXPECT_EQ((std::set<std::string>{"good.txt", "ro", "ro/out.txt"}), listing());
}

TEST_F(command_test, replaced_OUT_keeps_its_mode_and_a_new_one_follows_the_umask) {
    writeFile(work / "good.txt", "\xB9\xFA\n");
    writeFile(work / "out.txt", "old content");
    fs::permissions(work / "out.txt", fs::perms(0640));
    fs::create_symlink("out.txt", work / "link.txt");
    // The children inherit this umask. 027 takes the write right from the group and all rights
    // from others, so a file asked for with 0666 is made with 0640.
    mode_t saved = ::umask(027);

    Result kept = run({"gb2big", "-o", "out.txt", "good.txt"});
    Result fresh = run({"gb2big", "-o", "new.txt", "good.txt"});
    // Writes out.txt a second time, by way of the link. The input is named twice, so the content
    // can be told from that of the first run.
    Result linked = run({"gb2big", "-o", "link.txt", "good.txt", "good.txt"});
    ::umask(saved);

    EXPECT_EQ(0, kept.status) << kept.err;
    EXPECT_EQ(fs::perms(0640), fs::status(work / "out.txt").permissions() & fs::perms::mask);
    EXPECT_EQ(0, fresh.status) << fresh.err;
    EXPECT_EQ(fs::perms(0640), fs::status(work / "new.txt").permissions() & fs::perms::mask);
    // Through a link, the file it points to is replaced and the link stays.
    EXPECT_EQ(0, linked.status) << linked.err;
    EXPECT_TRUE(fs::is_symlink(work / "link.txt"));
    // Two lines: the output of the linked run, which replaced the single line written under the
    // file's own name.
    EXPECT_EQ(basBIG2GB::GB2BIGBytes("\xB9\xFA\n\xB9\xFA\n"), readFile(work / "out.txt"));
    EXPECT_EQ((std::set<std::string>{"good.txt", "out.txt", "new.txt", "link.txt"}), listing());
}

TEST_F(command_test, OUT_may_be_one_of_the_inputs) {
    const std::string text = "\xB9\xFA\xBC\xD2 text\n";
    writeFile(work / "a.txt", text);
    // The same file is read twice and replaced. The new content must not take its place before the
    // second reading is over, or the second half would be converted from converted text.
    Result r = run({"gb2big", "-o", "a.txt", "a.txt", "a.txt"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(basBIG2GB::GB2BIGBytes(text + text), readFile(work / "a.txt"));
}

// Whether process `pid` has a file open in `dir` (its descriptors' links,
// an unnamed file's shown as "dir/#inode (deleted)").
bool hasFileOpenIn(pid_t pid, const fs::path& dir) {
    std::error_code ignored;
    // If the process is already gone, the error leaves an empty range and the answer is false, so
    // the caller can simply ask again.
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        const std::string target = fs::read_symlink(e.path(), ignored).string();
        // The slash at the end keeps a sibling whose name merely starts like dir from matching.
        if (target.starts_with(dir.string() + "/")) return true;
    }
    return false;
}

TEST_F(command_test, no_signal_leaves_a_file_behind_or_OUT_changed) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer delivers signals at its own points, and a handler that raises its signal again "
                    "can hang there";
#endif
    // SIGKILL can't be caught, so no handler can tidy up after it. That round passes just when the
    // unfinished output shows under no name in the directory while it is being written.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ, SIGKILL}) {
        for (bool existing : {true, false}) {
            std::set<std::string> expected;
            if (existing) {
                writeFile(work / "out.txt", "old content");
                expected.insert("out.txt");
            }
            int in[2];
            ASSERT_EQ(0, ::pipe(in));
            pid_t pid = ::fork();
            if (pid == 0) {
                ::chdir(work.c_str());
                ::dup2(in[0], 0);
                ::close(in[0]);
                ::close(in[1]);
                // SIGQUIT and SIGXFSZ write a core file by default, which could land in work and
                // upset the listing.
                const rlimit noCore{0, 0};
                ::setrlimit(RLIMIT_CORE, &noCore);
                // An ignored signal stays ignored through exec. If the tests were started that
                // way, as under nohup for SIGHUP, the program would live on and the wait below
                // would never end.
                for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ}) ::signal(s, SIG_DFL);
                ::execl(DUVALINE_EXE, DUVALINE_EXE, "gb2big", "-o", "out.txt", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::close(in[0]);
            // Some input, then wait (up to 10 s) for the new file to be open.
            ASSERT_EQ(4, ::write(in[1], "\xB9\xFA\xBC\xD2", 4));
            // The write end stays open until after the wait, so the program can't come to the end
            // of its input and is still at work when the signal arrives.
            bool started = false;
            for (int k = 0; k < 1000 && !started; ++k) {
                started = hasFileOpenIn(pid, work);
                if (!started) ::usleep(10000);
            }
            EXPECT_TRUE(started) << strsignal(sig);
            ::kill(pid, sig);
            int wstatus = 0;
            ::waitpid(pid, &wstatus, 0);
            ::close(in[1]);
            // Asks for an end by the signal itself and not by an exit status, so a shell can tell
            // that the run was interrupted. A handler that tidies up has to raise its signal
            // again.
            EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << strsignal(sig);
            if (existing) {
                EXPECT_EQ("old content", readFile(work / "out.txt")) << strsignal(sig);
            }
            EXPECT_EQ(expected, listing()) << strsignal(sig) << (existing ? ", OUT existing" : ", new OUT");
            // Readies the directory for the round without an OUT. Removing a file that isn't there
            // is no error.
            fs::remove(work / "out.txt");
        }
    }
}

TEST_F(command_test, OUT_may_be_standard_output_or_any_valid_name) {
    const std::string text = "\xB9\xFA\xBC\xD2 text\n";
    writeFile(work / "a.txt", text);
    Result dash = run({"gb2big", "-o", "-", "a.txt"});
    EXPECT_EQ(0, dash.status) << dash.err;
    EXPECT_EQ(basBIG2GB::GB2BIGBytes(text), dash.out);

    // The longest name a file can have, new and then replaced.
    const std::string longest(255, 'n');
    // 255 bytes is the longest name on the usual Linux file systems, so a temporary name made by
    // adding to OUT's name would be refused. Both rounds must work and leave no other file.
    for (const char* round : {"new", "replaced"}) {
        Result r = run({"gb2big", "-o", longest, "a.txt"});
        EXPECT_EQ(0, r.status) << round << ": " << r.err;
        EXPECT_EQ(basBIG2GB::GB2BIGBytes(text), readFile(work / longest)) << round;
        EXPECT_EQ((std::set<std::string>{"a.txt", longest}), listing()) << round;
    }
    // One more is no valid name, and the message says so.
    Result tooLong = run({"gb2big", "-o", longest + "n", "a.txt"});
    EXPECT_EQ(2, tooLong.status);
    EXPECT_EQ("duvaline: cannot create '" + longest + "n': File name too long\n", tooLong.err);
}

// The threads of process `pid`.
std::size_t threadsOf(pid_t pid) {
    // Linux has one entry in this directory for each thread, the main one included, so a program
    // without workers gives 1.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) ++n;
    return n;
}

// Whether process `pid` has taken everything written to the pipe whose read
// end is `input` and every thread of it sleeps: it waits for more input, and
// starts or ends no thread until some comes.
bool waitsForInput(pid_t pid, int input) {
    int unread = 0;
    // While the pipe still holds bytes the program isn't done with its input, however quiet its
    // threads look at this moment.
    if (::ioctl(input, FIONREAD, &unread) != 0 || unread != 0) return false;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The state follows the command's name in parentheses.
        const std::size_t name = line.rfind(')');
        // A command's name may itself hold blanks and parentheses, so the last closing one counts.
        // The state is two places after it, as in "(name) S", where S means a sleep that an event
        // can end.
        if (name == std::string::npos || name + 2 >= line.size() || line[name + 2] != 'S') return false;
    }
    return true;
}

TEST_F(command_test, jobs_set_the_threads_within_the_processors_allowed) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer runs a thread of its own in the program, so its threads can't be counted";
#endif
    cpu_set_t allowed;
    ASSERT_EQ(0, ::sched_getaffinity(0, sizeof allowed, &allowed));
    const int processors = CPU_COUNT(&allowed);
    struct Case {
        const char* name;
        std::vector<const char*> args;
        // Limits the child to a single processor, on which even -j 3 is expected to give one
        // thread.
        bool oneProcessor;  // run on the first allowed processor alone
        std::size_t threads;
    };
    const Case cases[] = {
        {"-j 1", {"-j", "1", "gb2big"}, false, 1},         {"--jobs=3", {"--jobs=3", "gb2big"}, false, 3},
        {"-j3 for check", {"-j3", "check"}, false, 3},     {"-j 3 on one processor", {"-j", "3", "gb2big"}, true, 1},
        {"default on one processor", {"gb2big"}, true, 1},
    };
    // ASCII, whose output is exactly as long as the input: once it is all
    // back, the command waits for more with all its threads.
    const std::string block(1 << 20, 'x');
    const std::size_t megabytes = 6;
    for (const Case& c : cases) {
        // With fewer processors than the case expects threads, the program would use fewer, so the
        // case can't be judged on this machine.
        if (c.threads > std::size_t(processors)) {
            std::cout << c.name << ": skipped, " << processors << " processors allowed\n";
            continue;
        }
        int in[2], out[2];
        ASSERT_EQ(0, ::pipe(in));
        ASSERT_EQ(0, ::pipe(out));
        pid_t pid = ::fork();
        if (pid == 0) {
            if (c.oneProcessor) {
                cpu_set_t one;
                CPU_ZERO(&one);
                // Picks a processor that this process may use, as one outside the allowed set
                // could be refused. The setting survives exec, so it holds for the program too.
                for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                    if (CPU_ISSET(cpu, &allowed)) {
                        CPU_SET(cpu, &one);
                        break;
                    }
                ::sched_setaffinity(0, sizeof one, &one);
            }
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            // The ends are in place as 0 and 1 by now. A write end of the input left open here
            // would keep the program from ever seeing its end.
            for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
            std::vector<char*> argv{const_cast<char*>(DUVALINE_EXE)};
            for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
            argv.push_back(nullptr);
            ::execv(DUVALINE_EXE, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);  // in[0] stays open to see what the command has not read yet
        const bool check = std::string(c.args.back()) == "check";
        // Feeding and reading have to go on at the same time: 6 MB don't fit into the pipes, and a
        // program stuck on a full output stops taking input.
        std::thread feed([&] {
            for (std::size_t k = 0; k < megabytes; ++k)
                for (std::size_t done = 0; done < block.size();) {
                    ssize_t n = ::write(in[1], block.data() + done, block.size() - done);
                    if (n <= 0) return;
                    done += std::size_t(n);
                }
        });
        if (check) {
            // check sends back none of its input, so there is nothing to read meanwhile.
            feed.join();
        } else {
            // All but what the last piece left over comes back.
            std::size_t back = 0;
            char buffer[1 << 16];
            // Stops 256 KB short of the 6 MB. The program may hold its last piece until more input
            // or the end comes, and the end comes later, so waiting for the rest would block for
            // good.
            while (back + (1 << 18) < megabytes * block.size()) {
                ssize_t n = ::read(out[0], buffer, sizeof buffer);
                if (n <= 0) break;
                back += std::size_t(n);
            }
            feed.join();
        }
        bool waits = false;
        // Looks up to 60000 times, a millisecond apart. The assignment within the condition keeps
        // the last answer for the check after the loop.
        for (int k = 0; k < 60000 && !(waits = waitsForInput(pid, in[0])); ++k) ::usleep(1000);
        EXPECT_TRUE(waits) << c.name << ": still reading or working after a minute";
        // Counted while the program waits for input, as its workers may be gone once the input has
        // ended.
        EXPECT_EQ(c.threads, threadsOf(pid)) << c.name;
        ::close(in[0]);
        ::close(in[1]);
        // Both ends of the input are closed, so the program now finishes. Its output has to be
        // read to the end, or it could block on a full pipe and the wait below would hang.
        char buffer[1 << 16];
        while (::read(out[0], buffer, sizeof buffer) > 0) {
        }
        ::close(out[0]);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        EXPECT_EQ(0, statusOf(wstatus)) << c.name;
    }
}

// UTF-8 of one character of the BMP.
// GB2312 characters of the built-in tables whose Big5 counterpart leads
// back to them and to no other, and their counterparts: a text of them
// survives the round trip.
struct OneToOne {
    // The two run in step: each character of one stands where its counterpart stands in the other.
    std::string simplified, traditional;
};
OneToOne oneToOneText() {
    using namespace basBIG2GB;
    std::map<std::uint16_t, int> targets;  // Big5 code -> how many GB2312 positions give it
    // A code that several GB2312 characters share can lead back to just one of them, so such codes
    // are counted here and left out below.
    for (int p = 0; p < kGBCount; ++p) ++targets[std::uint16_t(GBOrder[p])];
    OneToOne text{"Text: ", "Text: "};
    int taken = 0;
    grid::forEachPair<grid::Gb>([&](unsigned lead, unsigned trail, std::int32_t p) {
        const auto big5 = std::uint16_t(GBOrder[p]);
        // The two bytes as one number, lead byte high: B9 and FA give B9FA.
        const unsigned gb = lead << 8 | trail;
        const char16_t gbChar = codepage::Decode(std::uint16_t(gb));
        const char16_t big5Char = codepage::cp950::Decode(big5);
        // Takes at most 300 characters. Left out are fill entries, shared codes and codes that
        // code page 950 doesn't decode and encode back to themselves, since the test goes through
        // UTF-8 and would lose those on the way.
        if (taken == 300 || big5 == grid::kFill || targets[big5] != 1 || !big5Char ||
            codepage::cp950::Encode(big5Char) != big5)
            return;
        // A negative index means that the code has no place in the Big5 grid. Otherwise the table
        // of the other direction must give the very code the search started from.
        const int back = grid::big5Index(big5);
        if (back < 0 || std::uint16_t(BIG5Order[back]) != gb) return;
        text.simplified += utf8(gbChar);
        text.traditional += utf8(big5Char);
        // Counts the character just taken and ends the line after each twentieth, so 300
        // characters make 15 lines.
        if (++taken % 20 == 0) {
            text.simplified += "\n";
            text.traditional += "\n";
        }
    });
    text.simplified += "\n";
    text.traditional += "\n";
    return text;
}

TEST_F(command_test, utf8_text_of_one_to_one_characters_survives_the_round_trip_by_character) {
    const OneToOne text = oneToOneText();
    // Keeps the test from passing on next to nothing. The size is in bytes, and the fixed
    // beginning takes 6 of them.
    ASSERT_LT(100u, text.simplified.size()) << "too few one-to-one characters in the tables";
    writeFile(work / "gb.txt", text.simplified);

    Result there = run({"--utf8", "--by-character", "gb2big", "gb.txt"});
    EXPECT_EQ(0, there.status) << there.err;
    EXPECT_EQ(text.traditional, there.out);

    // Starts from what the program itself wrote, so the two runs together make the round trip.
    Result back = run({"big2gb", "--utf8", "--by-character"}, there.out);
    EXPECT_EQ(0, back.status) << back.err;
    EXPECT_EQ(text.simplified, back.out);
}

TEST_F(command_test, version_and_help) {
    Result version = run({"--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ("duvaline " DUVALINE_VERSION "\n", version.out);
    Result help = run({"--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_EQ(0u, help.out.find("Usage: duvaline gb2big [OPTION...] [FILE...]   simplified to traditional (GB2312 to "
                                "Big5)\n"))
        << help.out;
    // The request for help counts wherever it stands, and the file named after it, which doesn't
    // exist, must not matter.
    Result h = run({"gb2big", "-h", "ignored.txt"});
    EXPECT_EQ(0, h.status);
    EXPECT_EQ(help.out, h.out);
}

// The options and commands a text names: its words (split at blanks and at
// the marks that surround options in a usage text) that are an option, - or
// -- then letters, digits and dashes, or -- alone, or one of the commands.
std::set<std::string> namedOptions(const std::string& text) {
    std::set<std::string> names;
    // The equals sign separates too, so an option written with its value, as in --jobs=N, counts
    // as --jobs.
    auto separates = [](char c) { return std::string_view(" \t\n[]|,()=\"").find(c) != std::string_view::npos; };
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && separates(text[i])) ++i;
        std::size_t end = i;
        while (end < text.size() && !separates(text[end])) ++end;
        const std::string word = text.substr(i, end - i);
        i = end;
        if (word == "gb2big" || word == "big2gb" || word == "check" || word == "detect" || word == "--") {
            names.insert(word);
            continue;
        }
        // A lone dash, which stands for standard input, has nothing after it and is no option; nor
        // is a word with a sign where the first letter or digit should be.
        const std::size_t dashes = word.starts_with("--") ? 2 : word.starts_with("-") ? 1 : 0;
        if (dashes == 0 || word.size() == dashes || !std::isalnum(static_cast<unsigned char>(word[dashes]))) continue;
        // One other character spoils the whole word: an option with a full stop behind it isn't
        // found. A text therefore has to name each option at least once with a blank or one of the
        // separators after it.
        if (std::all_of(word.begin() + dashes, word.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }))
            names.insert(word);
    }
    return names;
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // Goes on behind the inserted text, so a replacement that contains the searched text, as the
    // quoting for bash below does, isn't replaced again. The searched text must not be empty, or
    // the loop wouldn't end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(command_test, manual_and_completion_know_every_option_of_the_help) {
    const std::string help = run({"--help"}).out;
    const std::set<std::string> options = namedOptions(help);
    // Tests the extraction itself. If the layout of the help changed so that few options were
    // found, the comparisons below would pass without comparing much.
    for (const char* expected :
         {"-o",     "--output",       "-f",        "--from",   "-t",      "--to", "-l",     "--list",
          "--utf8", "--by-character", "--missing", "--strict", "--force", "-j",   "--jobs", "-h",
          "--help", "--version",      "--",        "check",    "detect"})
        ASSERT_EQ(1u, options.count(expected)) << expected << " not found in the help";

    // The manual's text, roff's escapes and fonts taken out.
    std::string manual = readFile(DUVALINE_MANUAL);
    // The font changes become blanks, so an option is split from the mark-up around it. The
    // escaped dash has to be a plain one before the words are searched, or no option would be
    // recognized.
    for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP"}) manual = replaced(manual, font, " ");
    manual = replaced(manual, "\\-", "-");
    const std::set<std::string> inManual = namedOptions(manual);
    const std::set<std::string> inCompletion = namedOptions(readFile(DUVALINE_COMPLETION));
    // Goes one way: the manual and the completion may name more than the help does, but not less.
    for (const std::string& option : options) {
        EXPECT_EQ(1u, inManual.count(option)) << option << " is in the help but not in the manual";
        EXPECT_EQ(1u, inCompletion.count(option)) << option << " is in the help but not in the completion";
    }
}

// What bash completes after `words` (the last one being completed) with the
// completion script loaded.
std::string completions(const std::string& words) {
    // Sets what bash itself would set: the words of the line and the index of the last one, which
    // is the word being completed. It then calls the script's function and prints the answers on
    // one line.
    const std::string script = "source '" DUVALINE_COMPLETION "'; COMP_WORDS=(" + words +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _duvaline; echo \"${COMPREPLY[*]}\"";
    std::string out;
    // The script is passed in single quotes, so each single quote inside it is written as '\'' :
    // close, an escaped quote, open again. The shell then hands bash the whole script as one
    // argument.
    FILE* p = ::popen(("bash --norc -c '" + replaced(script, "'", "'\\''") + "'").c_str(), "r");
    // No case expects this text, so a failure to start shows up as a failed comparison.
    if (!p) return "(no bash)";
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
    return out;
}

TEST_F(command_test, bash_completes_commands_options_and_jobs) {
    struct Case {
        const char* words;
        const char* expected;
    };
    // Two quotes stand for an empty word, which asks for everything that fits at that place; a
    // begun word keeps just the answers that start with it.
    const Case cases[] = {
        {"duvaline ''", "gb2big big2gb check detect\n"},
        {"duvaline b", "big2gb\n"},
        {"duvaline --utf8 g", "gb2big\n"},
        {"duvaline check --", "--jobs --\n"},
        {"duvaline gb2big --u", "--utf8\n"},
        {"duvaline gb2big -j ''", "1 2 3 4\n"},
        {"duvaline big2gb --from ''", "gb2312 gbk gb18030 big5 big5-hkscs utf-8 utf-16 utf-16le utf-16be\n"},
        {"duvaline big2gb --to ''", "gb2312 gbk gb18030 big5 big5-hkscs utf-8 utf-16 utf-16le utf-16be\n"},
        {"duvaline big2gb -t utf-16", "utf-16 utf-16le utf-16be\n"},
        {"duvaline gb2big --out", "--output\n"},
        {"duvaline --l", "--list\n"},
        {"duvaline gb2big --missing ''", "spaces mark keep\n"},
        // bash gives --missing=VALUE as three words.
        {"duvaline gb2big --missing = m", "mark\n"},
        {"duvaline --to = utf-8 b", "big2gb\n"},
        {"duvaline gb2big --by", "--by-character\n"},
        {"duvaline --from gbk gb2big --s", "--strict\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, completions(c.words)) << c.words;
}

}  // namespace

// Peak memory, in KB, of `duvaline -j 8 ARGS` converting `megabytes` of
// GB2312 text written into its standard input through a pipe; its output is
// dropped.
long peakMemoryForInput(const std::vector<std::string>& args, std::size_t megabytes) {
    std::string block;
    while (block.size() < (1u << 20)) block += "\xD6\xD0\xB9\xFA\xBA\xBA\xD7\xD6 GB2312 text\n";
    // A line has 21 bytes, so the cut at 1 MB leaves 4 bytes of the last line, two whole
    // characters. The block can be repeated without a broken pair where the copies meet.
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
        // The same number of workers at both sizes, whatever the machine's
        // load, and the most the command takes by default.
        std::vector<char*> argv{const_cast<char*>(DUVALINE_EXE), const_cast<char*>("-j"), const_cast<char*>("8")};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(DUVALINE_EXE, argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    bool wrote = true;
    // Written from this thread with no one reading the output: that goes to /dev/null and can't
    // make the program wait.
    for (std::size_t k = 0; k < megabytes && wrote; ++k)
        for (std::size_t done = 0; done < block.size() && wrote;) {
            ssize_t n = ::write(in[1], block.data() + done, block.size() - done);
            // A failed write returns -1, which must not be added to the unsigned count; it ends
            // both loops and gives -1 in the end.
            wrote = n > 0;
            done += n > 0 ? std::size_t(n) : 0;
        }
    ::close(in[1]);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child. The figure for all children together would keep the
    // largest value seen so far and hide a smaller later run. A failed write, wait or run gives
    // -1, which the caller's checks catch.
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !wrote)
        return -1;
    // Linux gives this peak in KB.
    return usage.ru_maxrss;
}

TEST(command_memory, stays_flat_from_64_MB_to_1_GB_through_a_pipe) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own memory grows with the work done";
#endif
    // The widest output (UTF-16, four bytes a byte at most) takes the most
    // room a worker.
    const std::vector<std::string> modes[] = {
        {"gb2big"}, {"gb2big", "--by-character"}, {"check"}, {"gb2big", "--to", "utf-16"}};
    for (const auto& mode : modes) {
        std::string name = mode[0];
        for (std::size_t k = 1; k < mode.size(); ++k) name += " " + mode[k];
        // The second run gets 16 times as much input as the first.
        long small = peakMemoryForInput(mode, 64), large = peakMemoryForInput(mode, 1024);
        ASSERT_GT(small, 0) << name;
        ASSERT_GT(large, 0) << name;
        // Allows 1024 KB for chance differences. Memory that grew with the input would go far
        // beyond that over the 960 MB between the two runs.
        EXPECT_LT(large, small + 1024) << name << ": " << small << " KB for 64 MB, " << large << " KB for 1 GB";
        // An upper bound of 16 MB in all, with eight workers, so a program that kept even a small
        // share of 1 GB in memory would fail.
        EXPECT_LT(large, 16 * 1024) << name;
    }
}
