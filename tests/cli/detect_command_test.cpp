// duvaline detect, run as a user runs it.
#include <detect/detect.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../detect/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Runs the built duvaline program in a child process and checks its exit status, its two output
// streams and how far it read its input. A test puts its files into the fixture's fresh directory,
// then calls run, which forks, redirects the three standard streams to files there, executes the
// program and gathers an Outcome once it has ended. Names in the arguments are relative to that
// directory, because the child changes into it first.
struct Outcome {
    int status = -1;
    std::string out, err;
    off_t stdinRead = -1;  // how far the program read its standard input, a file
};

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class detect_command_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "duvaline-detect-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the real name is in tmpl only after this call.
        ASSERT_NE(nullptr, ::mkdtemp(tmpl.data()));
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs duvaline in `dir` with `in` as standard input, a file, and its
    // standard output to `out`.
    Outcome run(const std::vector<std::string>& args, const std::string& in = "", const char* out = "stdout") {
        writeFile(dir / "stdin", in);
        // Opened before the fork, so parent and child share one file offset; that is what lets the
        // parent measure the child's reading afterwards.
        int fin = ::open((dir / "stdin").c_str(), O_RDONLY);
        pid_t pid = ::fork();
        if (pid == 0) {
            // The change of directory comes before the opens, so "stdout" and "stderr" land in the
            // test's directory, while an absolute name such as /dev/full is used as it is.
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            int fout = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int ferr = ::open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fin, 0);
            ::dup2(fout, 1);
            ::dup2(ferr, 2);
            // The argument list is built by hand because execv wants writable pointers ending in a
            // null one; the strings in args outlive the call.
            std::vector<char*> argv{const_cast<char*>(DUVALINE_EXE)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(DUVALINE_EXE, argv.data());
            ::_exit(127);
        }
        Outcome r;
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        // A death by signal is mapped as shells do it, 128 plus the number: SIGABRT (6) gives 134,
        // which no expected status here equals.
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        // Moving by 0 from the current place only reports the shared offset, which the child's
        // reads have advanced.
        r.stdinRead = ::lseek(fin, 0, SEEK_CUR);
        ::close(fin);
        // When the output went elsewhere and no such file exists, this gives an empty string.
        r.out = readFile(dir / "stdout");
        r.err = readFile(dir / "stderr");
        return r;
    }

    fs::path dir;
};

TEST_F(detect_command_test, prints_one_line_per_input) {
    writeFile(dir / "gb.txt", fixtures::gb(u"这是一个简单的中文句子。"));
    writeFile(dir / "big5.txt", fixtures::big5(u"這是一個簡單的中文句子。"));
    writeFile(dir / "empty.txt", "");
    // "-" stands for standard input and may come between files; the lines keep the order of the
    // arguments.
    Outcome r = run({"detect", "gb.txt", "-", "big5.txt", "empty.txt"}, fixtures::utf8(u8"中文"));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ("gb.txt: gb2312 1.00\n-: utf-8 1.00\nbig5.txt: big5 1.00\nempty.txt: ascii 1.00\n", r.out);

    Outcome piped = run({"detect"}, "plain text\n");
    EXPECT_EQ(0, piped.status);
    EXPECT_EQ("-: ascii 1.00\n", piped.out);
}

TEST_F(detect_command_test, the_confidence_has_two_decimals) {
    // One character: the detector is not sure, and says how unsure.
    const std::string one = fixtures::big5(u"愛");
    writeFile(dir / "one.txt", one);
    // The expected number comes from the library itself, so this test holds the format and not a
    // particular confidence.
    detect::Result expected = detect::Detect(one);
    char line[64];
    std::snprintf(line, sizeof line, "one.txt: %s %.2f\n", std::string(detect::Name(expected.encoding)).c_str(),
                  expected.confidence);
    Outcome r = run({"detect", "one.txt"});
    EXPECT_EQ(line, r.out);
}

TEST_F(detect_command_test, files_it_cannot_read_are_named_and_the_others_detected) {
    writeFile(dir / "a.txt", "abc");
    fs::create_directory(dir / "folder");
    Outcome r = run({"detect", "missing.txt", "a.txt", "folder"});
    // One input that can't be read makes the status 2, though the readable one still gets its
    // line.
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("a.txt: ascii 1.00\n", r.out);
    EXPECT_NE(std::string::npos, r.err.find("cannot open 'missing.txt': No such file or directory")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("cannot read 'folder': Is a directory")) << r.err;
}

TEST_F(detect_command_test, reads_64_KiB_of_standard_input_and_a_whole_file) {
    // Valid UTF-8 up to the cut and NUL bytes after it: from standard input
    // only the first 64 KiB count, and the cut falls inside a character; a
    // file counts whole.
    std::string text;
    while (text.size() < detect::kMaxLook + 1) text += fixtures::utf8(u8"中文");
    std::string in = text + std::string(100000, '\0');
    Outcome r = run({"detect"}, in);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("-: utf-8 1.00\n", r.out);
    // The offset shows what was taken from the input, not merely what was looked at.
    EXPECT_LE(r.stdinRead, off_t(detect::kMaxLook));

    writeFile(dir / "big.txt", in);
    EXPECT_EQ("big.txt: binary 1.00\n", run({"detect", "big.txt"}).out);
}

TEST_F(detect_command_test, a_failed_write_is_no_success) {
    // Writes to /dev/full fail with ENOSPC, so a full disk is played without filling one.
    Outcome r = run({"detect", "-"}, "abc", "/dev/full");
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("cannot write standard output: No space left on device")) << r.err;
}

TEST_F(detect_command_test, takes_no_output_file) {
    Outcome r = run({"detect", "-o", "out.txt", "-"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    // The refusal must come before the named file is created.
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    EXPECT_NE(std::string::npos, r.err.find("detect takes no -o or --utf8")) << r.err;
}

}  // namespace
