// The buildtable command: its exit status and where its messages go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_files.h"

using tabforge_test::readFile;
using tabforge_test::TempDir;
using tabforge_test::writeFile;

namespace {

struct CommandRun {
    int status = -1;  // exit status, -1 when it didn't exit normally
    std::string out, err;
};

// Runs `command` (BUILDTABLE_COMMAND unless given) with `args`, its output
// kept in `dir`.
CommandRun runCommand(const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& program = BUILDTABLE_COMMAND) {
    // Both files land in the directory under test, so a check of its contents has to expect them.
    std::string outPath = dir.file("stdout"), errPath = dir.file("stderr");
    pid_t pid = fork();
    // The child sends its output to the files before execv, which keeps descriptors 1 and 2 across
    // the change of program.
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        std::string command = program;
        argv.push_back(command.data());
        // execv wants writable char pointers, so argv points into these copies; they must stay
        // alive and unchanged until the call.
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(command.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output
        // inherited from the test process, and 127 differs from the 0, 1 and 2 that the cases
        // expect.
        _exit(127);
    }
    CommandRun run;
    int status = 0;
    // When the process can't be started or waited for, status stays -1 and both texts stay empty.
    // A command ended by a signal also gives -1, but its output is still read.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

}  // namespace

TEST(build_command, exit_status_and_messages) {
    struct Case {
        const char* name;
        std::string source;             // content of GB.TXT, none when null
        std::vector<std::string> args;  // GB.TXT and GB.DAT stand for their paths
        int status;
        std::string out;
        std::string err;  // a piece stderr holds ({src}: the source), none when empty
        bool written;
    };
    // Status 1 goes with a build that met errors and 2 with wrong arguments. A short source or a
    // bad line still leaves GB.DAT written, while a missing source creates none.
    const std::vector<Case> cases = {
        {"clean build", "A140\"\n2020\"\n", {"GB.TXT", "GB.DAT", "2"}, 0, "下面生成了GB.DAT\n", "", true},
        {"short source",
         "A140\"\n",
         {"GB.TXT", "GB.DAT", "3"},
         1,
         "下面生成了GB.DAT\n",
         "ERROR! {src} has no line for entry 1\nbuildtable: ERROR! {src} has no line for entry 2\n",
         true},
        {"bad line",
         "A140\"\nA140\n2020\"\n",
         {"GB.TXT", "GB.DAT", "3"},
         1,
         "下面生成了GB.DAT\n",
         "ERROR! line 2 of {src} does not end",
         true},
        {"missing source", "", {"none.txt", "GB.DAT", "2"}, 1, "", "Cannot open none.txt", false},
        {"wrong count", "A140\"\n", {"GB.TXT", "GB.DAT", "2x"}, 2, "", "ENTRIES must be", false},
        {"negative count", "A140\"\n", {"GB.TXT", "GB.DAT", "-1"}, 2, "", "ENTRIES must be", false},
        {"missing argument", "A140\"\n", {"GB.TXT", "GB.DAT"}, 2, "", "usage: buildtable", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.file("GB.TXT"), c.source);
        std::vector<std::string> args;
        // Only these two exact names become paths in the directory; "none.txt" is passed as it
        // stands, so the message is expected to show it without a directory.
        for (const std::string& a : c.args) args.push_back(a == "GB.TXT" || a == "GB.DAT" ? dir.file(a) : a);
        CommandRun run = runCommand(dir, args);
        EXPECT_EQ(c.status, run.status) << c.name << "\n" << run.err;
        if (c.out.empty()) {
            EXPECT_EQ("", run.out) << c.name;
        } else {
            // Only the end is compared, so the command may print more before this line.
            EXPECT_TRUE(run.out.ends_with(c.out)) << c.name << ": " << run.out;
        }
        std::string err = c.err;
        // Repeats because the "short source" message names the source twice.
        for (auto at = err.find("{src}"); at != std::string::npos; at = err.find("{src}"))
            err.replace(at, 5, dir.file("GB.TXT"));
        if (!err.empty()) {
            EXPECT_NE(std::string::npos, run.err.find(err)) << c.name << ": " << run.err;
        }
        EXPECT_EQ(c.written, std::filesystem::exists(dir.file("GB.DAT"))) << c.name;
    }
}

// A target that exists must be refused before anything is printed or overwritten; unlike the cases
// above, stderr is compared whole.
TEST(build_command, existing_target_fails_and_stays) {
    TempDir dir;
    writeFile(dir.file("GB.TXT"), "A140\"\n");
    writeFile(dir.file("GB.DAT"), "old");
    CommandRun run = runCommand(dir, {dir.file("GB.TXT"), dir.file("GB.DAT"), "1"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("buildtable: Cannot create " + dir.file("GB.DAT") + ": the file already exists and was left unchanged\n",
              run.err);
    EXPECT_EQ("old", readFile(dir.file("GB.DAT")));
}

// The tabforge_tables target's script over copies of the shipped sources in
// a directory of the test.
CommandRun buildTables(const TempDir& dir) {
    // Runs CMake in script mode, where the -D definitions have to come before -P for the script to
    // see them.
    return runCommand(dir,
                      {"-DBUILDTABLE=" BUILDTABLE_COMMAND, "-DSOURCE_DIR=" + dir.path(), "-DWORK=" + dir.file("work"),
                       "-P", DUVALINE_RESOURCE_DIR "/build_tables.cmake"},
                      CMAKE_COMMAND);
}

TEST(build_command, tables_are_replaced_only_when_both_build) {
    const std::string gb = readFile(DUVALINE_RESOURCE_DIR "/GB.TXT"),
                      big5 = readFile(DUVALINE_RESOURCE_DIR "/BIG5.TXT");
    // The text with its line `number` (from 1) no longer ending in a code.
    auto breakLine = [](std::string text, int number) {
        // Skips number - 1 newlines to reach the start of the line, then inserts before the
        // newline that ends it: "a\nb\n" with 2 becomes "a\nbx\n". The text must have at least
        // `number` newlines.
        std::size_t at = 0;
        for (int k = 1; k < number; ++k) at = text.find('\n', at) + 1;
        text.insert(text.find('\n', at), "x");
        return text;
    };
    struct Case {
        const char* name;
        std::string gb, big5;
        std::string message;  // a piece of what is said; none when it builds
    };
    // The last two failing cases keep GB.TXT good, so they show that a table which builds is not
    // put in place when the other fails.
    const Case cases[] = {
        {"both build", gb, big5, ""},
        {"a bad line in GB.TXT", breakLine(gb, 5), big5, "ERROR! line 5 of {dir}/GB.TXT does not end"},
        {"a bad line in BIG5.TXT", gb, breakLine(big5, 14758), "ERROR! line 14758 of {dir}/BIG5.TXT does not end"},
        {"BIG5.TXT missing", gb, "", "Cannot open {dir}/BIG5.TXT"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.file("GB.TXT"), c.gb);
        // An empty text stands for a missing file: BIG5.TXT is then not created at all.
        if (!c.big5.empty()) writeFile(dir.file("BIG5.TXT"), c.big5);
        // Known old contents, so that a replaced table can be told from one left alone.
        writeFile(dir.file("GB.DAT"), "old GB");
        writeFile(dir.file("BIG5.DAT"), "old BIG5");
        CommandRun run = buildTables(dir);
        if (c.message.empty()) {
            EXPECT_EQ(0, run.status) << c.name << "\n" << run.err;
            // Compares with the shipped tables byte for byte, so this also fails when a shipped
            // source changes without its table being rebuilt.
            EXPECT_EQ(readFile(DUVALINE_RESOURCE_DIR "/GB.DAT"), readFile(dir.file("GB.DAT"))) << c.name;
            EXPECT_EQ(readFile(DUVALINE_RESOURCE_DIR "/BIG5.DAT"), readFile(dir.file("BIG5.DAT"))) << c.name;
        } else {
            std::string message = c.message;
            // One replacement is enough, as each message that isn't empty names {dir} once.
            message.replace(message.find("{dir}"), 5, dir.path());
            EXPECT_NE(0, run.status) << c.name;
            EXPECT_NE(std::string::npos, run.err.find(message)) << c.name << ": " << run.err;
            EXPECT_NE(std::string::npos, run.err.find("GB.DAT and BIG5.DAT were left as they were")) << c.name;
            EXPECT_EQ("old GB", readFile(dir.file("GB.DAT"))) << c.name;
            EXPECT_EQ("old BIG5", readFile(dir.file("BIG5.DAT"))) << c.name;
        }
        // Nothing but the sources, the tables and the captured output is left.
        std::set<std::string> names;
        // Comparing the whole set of names also shows that the script's "work" directory is gone,
        // after a failure as well as after success.
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename());
        std::set<std::string> expected{"GB.TXT", "GB.DAT", "BIG5.DAT", "stdout", "stderr"};
        if (!c.big5.empty()) expected.insert("BIG5.TXT");
        EXPECT_EQ(expected, names) << c.name;
    }
}
