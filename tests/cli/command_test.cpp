// The duvaline program itself, run as a user runs it, its output held against
// the module with the same tables built in.
#include <cli/utf8_convert.h>
#include <codepage/cp950.h>
#include <codepage/tables.h>
#include <convert/basBIG2GB.h>
#include <convert/pair.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

#include "table_fixture.h"

namespace fs = std::filesystem;

namespace {

// Where the program's standard output goes: a file of the test, /dev/full, a
// pipe nobody reads, appended to work/good.txt, or nowhere (closed).
enum class Stdout { File, DevFull, ClosedPipe, AppendToGood, Closed };

// How the program is started.
struct How {
    Stdout to = Stdout::File;
    bool stdinClosed = false;
    bool stderrClosed = false;
    bool pipeSignalIgnored = false;  // SIGPIPE ignored, as some shells and services start programs
    bool asNobody = false;           // as the user nobody when the test runs as root
};

struct Result {
    int status = -1;  // exit status, or 128 + the signal that ended it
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

// In a child about to exec: becomes nobody if running as root; false when it
// can't.
bool becomeNobody() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

int statusOf(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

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
        // The user nobody may look in.
        fs::permissions(dir, fs::perms(0755));
        fs::permissions(work, fs::perms(0777));
    }
    void TearDown() override {
        std::error_code ignored;
        for (const auto& e : fs::recursive_directory_iterator(dir, ignored))
            if (e.is_directory(ignored))
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir);
    }

    // Runs duvaline in `work` with `in` as standard input.
    Result run(const std::vector<std::string>& args, const std::string& in, const How& how) {
        writeFile(dir / "stdin", in);
        int closedPipe[2] = {-1, -1};
        if (how.to == Stdout::ClosedPipe) {
            EXPECT_EQ(0, ::pipe(closedPipe));
            ::close(closedPipe[0]);
        }
        // The user nobody may not reach the build tree: it runs a copy.
        std::string exe = DUVALINE_EXE;
        if (how.asNobody) {
            exe = (dir / "duvaline").string();
            fs::copy_file(DUVALINE_EXE, exe, fs::copy_options::overwrite_existing);
            fs::permissions(exe, fs::perms(0755));
        }
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(work.c_str()) != 0) ::_exit(127);
            ::signal(SIGPIPE, how.pipeSignalIgnored ? SIG_IGN : SIG_DFL);
            int fin = ::open((dir / "stdin").c_str(), O_RDONLY);
            int fout = how.to == Stdout::File ? ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                       : how.to == Stdout::DevFull    ? ::open("/dev/full", O_WRONLY)
                       : how.to == Stdout::ClosedPipe ? closedPipe[1]
                       : how.to == Stdout::Closed     ? ::open("/dev/null", O_WRONLY)
                                                      : ::open("good.txt", O_WRONLY | O_APPEND);
            int ferr = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fin, 0);
            ::dup2(fout, 1);
            ::dup2(ferr, 2);
            for (int fd : {fin, fout, ferr})
                if (fd > 2) ::close(fd);
            if (how.stdinClosed) ::close(0);
            if (how.to == Stdout::Closed) ::close(1);
            if (how.stderrClosed) ::close(2);
            if (how.asNobody && !becomeNobody()) ::_exit(126);
            std::vector<char*> argv{exe.data()};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        if (closedPipe[1] >= 0) ::close(closedPipe[1]);
        Result r;
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        r.status = statusOf(wstatus);
        if (how.to == Stdout::File) r.out = readFile(dir / "stdout");
        r.err = readFile(dir / "stderr");
        return r;
    }
    Result run(const std::vector<std::string>& args, const std::string& in = "", Stdout to = Stdout::File) {
        return run(args, in, How{to});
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
    };
    const auto before = listing();
    for (const Case& c : cases) {
        Result r = run(c.args, "", c.how);
        EXPECT_EQ(c.status, r.status) << c.name;
        EXPECT_EQ(c.message, r.err) << c.name;
        EXPECT_EQ("old content", readFile(work / "out.txt")) << c.name;
        EXPECT_EQ("\xB9\xFA\xBC\xD2\n", readFile(work / "good.txt")) << c.name;
        EXPECT_EQ(before, listing()) << c.name << ": a file was left behind";
    }
}

TEST_F(command_test, a_reader_that_goes_away_ends_a_parallel_run_quietly) {
    // As `duvaline gb2big big.txt | head -c1` does it: the reader takes one
    // byte and closes its end while the workers still write.
    std::string text;
    while (text.size() < (8u << 20)) text += "\xD6\xD0\xB9\xFA\xBA\xBA\xD7\xD6 GB2312 text\n";
    writeFile(work / "big.txt", text);
    for (const char* jobs : {"1", "3"}) {
        int out[2];
        ASSERT_EQ(0, ::pipe(out));
        pid_t pid = ::fork();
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
        EXPECT_EQ(1, ::read(out[0], &byte, 1));
        ::close(out[0]);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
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
    EXPECT_EQ(basBIG2GB::GB2BIGBytes("\xB9\xFA\xBC\xD2\n"), readFile(work / "out.txt"));
    Result failed = run({"gb2big", "-o", "out.txt", "good.txt", "missing.txt"}, "", how);
    EXPECT_EQ(2, failed.status);
    EXPECT_EQ(basBIG2GB::GB2BIGBytes("\xB9\xFA\xBC\xD2\n"), readFile(work / "out.txt"));
    // The input opened first must not be taken for standard output.
    how.to = Stdout::Closed;
    Result noStdout = run({"gb2big", "good.txt"}, "", how);
    EXPECT_EQ(2, noStdout.status);
    EXPECT_EQ((std::set<std::string>{"good.txt", "out.txt"}), listing());
}

TEST_F(command_test, a_read_only_directory_is_named_as_what_failed) {
    fs::create_directory(work / "ro");
    writeFile(work / "ro" / "out.txt", "old content");
    writeFile(work / "good.txt", "\xB9\xFA\n");
    fs::permissions(work / "ro" / "out.txt", fs::perms(0666));
    fs::permissions(work / "ro", fs::perms(0555));
    How how;
    how.asNobody = true;
    Result r = run({"gb2big", "-o", "ro/out.txt", "good.txt"}, "", how);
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

// Whether process `pid` has a file open in `dir` (its descriptors' links,
// an unnamed file's shown as "dir/#inode (deleted)").
bool hasFileOpenIn(pid_t pid, const fs::path& dir) {
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        const std::string target = fs::read_symlink(e.path(), ignored).string();
        if (target.starts_with(dir.string() + "/")) return true;
    }
    return false;
}

TEST_F(command_test, no_signal_leaves_a_file_behind_or_OUT_changed) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer delivers signals at its own points, and a handler that raises its signal again "
                    "can hang there";
#endif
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
                const rlimit noCore{0, 0};
                ::setrlimit(RLIMIT_CORE, &noCore);
                for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ}) ::signal(s, SIG_DFL);
                ::execl(DUVALINE_EXE, DUVALINE_EXE, "gb2big", "-o", "out.txt", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::close(in[0]);
            // Some input, then wait (up to 10 s) for the new file to be open.
            ASSERT_EQ(4, ::write(in[1], "\xB9\xFA\xBC\xD2", 4));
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
            EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << strsignal(sig);
            if (existing) {
                EXPECT_EQ("old content", readFile(work / "out.txt")) << strsignal(sig);
            }
            EXPECT_EQ(expected, listing()) << strsignal(sig) << (existing ? ", OUT existing" : ", new OUT");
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
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) ++n;
    return n;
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
                for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                    if (CPU_ISSET(cpu, &allowed)) {
                        CPU_SET(cpu, &one);
                        break;
                    }
                ::sched_setaffinity(0, sizeof one, &one);
            }
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
            std::vector<char*> argv{const_cast<char*>(DUVALINE_EXE)};
            for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
            argv.push_back(nullptr);
            ::execv(DUVALINE_EXE, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        const bool check = std::string(c.args.back()) == "check";
        std::thread feed([&] {
            for (std::size_t k = 0; k < megabytes; ++k)
                for (std::size_t done = 0; done < block.size();) {
                    ssize_t n = ::write(in[1], block.data() + done, block.size() - done);
                    if (n <= 0) return;
                    done += std::size_t(n);
                }
        });
        if (check) {
            feed.join();
            ::usleep(300000);  // time to read what it was given
        } else {
            // All but what the last piece left over comes back.
            std::size_t back = 0;
            char buffer[1 << 16];
            while (back + (1 << 18) < megabytes * block.size()) {
                ssize_t n = ::read(out[0], buffer, sizeof buffer);
                if (n <= 0) break;
                back += std::size_t(n);
            }
            feed.join();
        }
        EXPECT_EQ(c.threads, threadsOf(pid)) << c.name;
        ::close(in[1]);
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
    EXPECT_EQ(0u, help.out.find("Usage: duvaline gb2big [OPTION...] [FILE...]   GB2312 to Big5\n")) << help.out;
    Result h = run({"gb2big", "-h", "ignored.txt"});
    EXPECT_EQ(0, h.status);
    EXPECT_EQ(help.out, h.out);
}

// The options and commands a text names: its words (split at blanks and at
// the marks that surround options in a usage text) that are an option, - or
// -- then letters, digits and dashes, or -- alone, or one of the commands.
std::set<std::string> namedOptions(const std::string& text) {
    std::set<std::string> names;
    auto separates = [](char c) { return std::string_view(" \t\n[]|,()=\"").find(c) != std::string_view::npos; };
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && separates(text[i])) ++i;
        std::size_t end = i;
        while (end < text.size() && !separates(text[end])) ++end;
        const std::string word = text.substr(i, end - i);
        i = end;
        if (word == "gb2big" || word == "big2gb" || word == "check" || word == "--") {
            names.insert(word);
            continue;
        }
        const std::size_t dashes = word.starts_with("--") ? 2 : word.starts_with("-") ? 1 : 0;
        if (dashes == 0 || word.size() == dashes || !std::isalnum(static_cast<unsigned char>(word[dashes]))) continue;
        if (std::all_of(word.begin() + dashes, word.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }))
            names.insert(word);
    }
    return names;
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(command_test, manual_and_completion_know_every_option_of_the_help) {
    const std::string help = run({"--help"}).out;
    const std::set<std::string> options = namedOptions(help);
    for (const char* expected : {"-o", "--utf8", "-j", "--jobs", "-h", "--help", "--version", "--", "check"})
        ASSERT_EQ(1u, options.count(expected)) << expected << " not found in the help";

    // The manual's text, roff's escapes and fonts taken out.
    std::string manual = readFile(DUVALINE_MANUAL);
    for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP"}) manual = replaced(manual, font, " ");
    manual = replaced(manual, "\\-", "-");
    const std::set<std::string> inManual = namedOptions(manual);
    const std::set<std::string> inCompletion = namedOptions(readFile(DUVALINE_COMPLETION));
    for (const std::string& option : options) {
        EXPECT_EQ(1u, inManual.count(option)) << option << " is in the help but not in the manual";
        EXPECT_EQ(1u, inCompletion.count(option)) << option << " is in the help but not in the completion";
    }
}

// What bash completes after `words` (the last one being completed) with the
// completion script loaded.
std::string completions(const std::string& words) {
    const std::string script = "source '" DUVALINE_COMPLETION "'; COMP_WORDS=(" + words +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _duvaline; echo \"${COMPREPLY[*]}\"";
    std::string out;
    FILE* p = ::popen(("bash --norc -c '" + replaced(script, "'", "'\\''") + "'").c_str(), "r");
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
    const Case cases[] = {
        {"duvaline ''", "gb2big big2gb check\n"}, {"duvaline b", "big2gb\n"},
        {"duvaline --utf8 g", "gb2big\n"},        {"duvaline check --", "--jobs --\n"},
        {"duvaline gb2big --u", "--utf8\n"},      {"duvaline gb2big -j ''", "1 2 3 4\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, completions(c.words)) << c.words;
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
        // The same number of workers at both sizes, whatever the machine's load.
        ::execl(DUVALINE_EXE, DUVALINE_EXE, "-j", "4", mode, static_cast<char*>(nullptr));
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
