/*
 * Runs BuildTable end to end: a test writes a source file into a fresh TempDir, lets the build
 * fill a table the test owns and write the target, then compares the table, the target's bytes and
 * the log. RecordingHost takes the place of the user interface, so its log is one ordered account
 * of messages and event calls, and its last entry tells how the build ended. The expected result
 * is true when the target was created and written in full, even if some lines were unusable. The
 * later tests make the system refuse a step (a missing path, a missing right, a full file system,
 * a size limit) and check the exact message and that no partial target stays behind.
 */
#include "Resource/build_table.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_files.h"

using tabforge::BuildTable;
using tabforge_test::readFile;
using tabforge_test::TempDir;
using tabforge_test::writeFile;

namespace {

// Records what a build shows and when it lets events run, in order:
// "critical: TEXT", "message: TEXT" or "doEvents".
class RecordingHost : public tabforge::BuildHost {
public:
    // The critical flag is kept as a prefix of the text, so comparing whole log entries checks the
    // severity, the wording and the order at once.
    void showMessage(std::string_view text, bool critical) override {
        log.push_back((critical ? "critical: " : "message: ") + std::string(text));
    }
    void doEvents() override {
        // Logged before the callback runs, so whatever a nested build logs stands after the event
        // call that started it. The nested build test relies on this order.
        log.push_back("doEvents");
        // Calling an empty std::function throws, and only the nested build test sets one.
        if (onEvents) onEvents();
    }
    std::vector<std::string> log;
    // Runs while the calling build is still on the stack. It may start another build on the same
    // table and host, and may add entries to the log.
    std::function<void()> onEvents;
};

// The entry for one unusable or missing line. The build keeps the old table entry and goes on, so
// a log may hold several of these and still end in the completion message.
const std::string Error = "critical: ERROR!";
const std::string Events = "doEvents";

// Puts the text together at run time, since each TempDir has a path of its own. The message names
// directory and file apart, with no slash between them.
std::string completion(const TempDir& dir, const std::string& name) {
    return "message: 已经在" + dir.path() + "下面生成了" + name;
}

// The table file of `entries`, two bytes each, low byte first.
std::string tableBytes(const std::vector<std::int16_t>& entries) {
    std::string bytes;
    for (std::int16_t e : entries) {
        // The cast to unsigned comes before the shift, so that a negative entry brings in zeros
        // and not copies of its sign: 0xA140 gives the bytes 40 A1, and -8 gives F8 FF.
        bytes += char(std::uint16_t(e) & 0xFF);
        bytes += char(std::uint16_t(e) >> 8);
    }
    return bytes;
}

}  // namespace

TEST(build_table, builds_small_sources_line_by_line) {
    // Each line read into its entry, an ERROR! for each bad or missing line
    // with the entry kept, events after each line read, the file written
    // low byte first, and the completion message (`Done`) last.
    const std::string Done = "done";
    struct Case {
        const char* name;
        const char* source;  // the source's file name; the target's is it with .DAT
        std::string text;
        // The size of the table, not the length of the source, sets how many lines are wanted: two
        // entries and four lines mean that two lines are read, and five entries and two lines mean
        // three errors.
        std::vector<std::int16_t> before, after;
        std::string bytes;  // the table file
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"codes little-endian, completion named",
         "BIG5.TXT",
         "\"A1 40\",\"A140\"\r\n\"A1 41\",\"2020\"\r\n",
         {0, 0},
         {std::int16_t(0xA140), 0x2020},
         std::string("\x40\xA1\x20\x20", 4),
         {Events, Events, Done}},
        {"a bad line costs one error and the build goes on",
         "GB.TXT",
         "A140\"\n\nB0EA\n2020\"\n",
         {1, 2, 3, 4},
         {std::int16_t(0xA140), 2, 3, 0x2020},
         std::string("\x40\xA1\x02\x00\x03\x00\x20\x20", 8),
         {Events, Error, Events, Error, Events, Events, Done}},
        // No events run for an entry the source has no line for.
        {"a short source: one error per missing line, old entries kept",
         "GB.TXT",
         "A140\"\n2020\"\n",
         {1, 2, 3, 4, 5},
         {std::int16_t(0xA140), 0x2020, 3, 4, 5},
         std::string("\x40\xA1\x20\x20\x03\x00\x04\x00\x05\x00", 10),
         {Events, Events, Error, Error, Error, Done}},
        {"an empty source leaves every entry",
         "GB.TXT",
         "",
         {7, -8},
         {7, -8},
         std::string("\x07\x00\xF8\xFF", 4),
         {Error, Error, Done}},
        {"lines beyond the table are ignored",
         "GB.TXT",
         "A140\"\n2020\"\nnot a code\nB0EA\"\n",
         {0, 0},
         {std::int16_t(0xA140), 0x2020},
         std::string("\x40\xA1\x20\x20", 4),
         {Events, Events, Done}},
        {"an empty table writes an empty file", "GB.TXT", "A140\"\n", {}, {}, "", {Done}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Cuts the four characters of .TXT, so BIG5.TXT gives BIG5.DAT.
        const std::string source = c.source, target = source.substr(0, source.size() - 4) + ".DAT";
        writeFile(dir.file(source), c.text);
        // A copy, because the build changes the table in place and the case is const.
        std::vector<std::int16_t> table = c.before;
        RecordingHost host;
        EXPECT_TRUE(BuildTable(dir.file(source), dir.file(target), table, host)) << c.name;
        EXPECT_EQ(c.after, table) << c.name;
        EXPECT_EQ(c.bytes, readFile(dir.file(target))) << c.name;
        std::vector<std::string> log = c.log;
        // The completion text holds the path of the temporary directory, which isn't known when
        // the cases are set up, so the placeholder is replaced here. It can't be mistaken for a
        // recorded entry, since a recorded message has a prefix.
        std::replace(log.begin(), log.end(), Done, completion(dir, target));
        EXPECT_EQ(log, host.log) << c.name;
    }
}

TEST(build_table, completion_message_names_directory_and_file) {
    TempDir dir;
    writeFile(dir.file("GB.TXT"), "2020\"\n");
    std::vector<std::int16_t> table(1);
    RecordingHost host;
    ASSERT_TRUE(BuildTable(dir.file("GB.TXT"), dir.file("GB.DAT"), table, host));
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // logged.
    ASSERT_FALSE(host.log.empty());
    // Spelt out in full, so this check doesn't depend on the completion helper that other tests
    // share.
    EXPECT_EQ("message: 已经在" + dir.path() + "下面生成了GB.DAT", host.log.back());
}

// A line is usable when it ends in a double quote and the four units before that are hex digits in
// either case; whatever stands in front is skipped. Each case builds a table of one entry preset
// to 0x1234, a value that none of the codes has, so an entry left alone can be told from one that
// was read.
TEST(build_table, reads_the_four_digits_before_the_closing_quote) {
    struct Case {
        const char* name;
        std::string line;
        bool usable;
        std::uint16_t entry;  // when usable
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: \x81
    // directly before ABCD would be read as one long escape. In the full-width case the four units
    // are one double-byte character and 140, so the character doesn't count as a digit.
    const std::vector<Case> cases = {
        {"exactly five characters", "A140\"", true, 0xA140},
        {"no counterpart", "2020\"", true, 0x2020},
        {"text before is ignored", "\"\xA4\x40\",\"D2BB\"", true, 0xD2BB},
        {"a megabyte before the code", std::string(1 << 20, 'x') + "B0DA\"", true, 0xB0DA},
        {"NUL bytes before the code", std::string("\0x\0", 3) + "B0DA\"", true, 0xB0DA},
        {"NUL among the four", std::string("B0\0A\"", 5), false, 0},
        {"lower case", "b0ea\"", true, 0xB0EA},
        {"mixed case", "aBcD\"", true, 0xABCD},
        {"digits only", "0000\"", true, 0x0000},
        {"all bits", "ffff\"", true, 0xFFFF},
        {"empty line", "", false, 0},
        {"no quote", "A140", false, 0},
        {"quote not last", "A140\" ", false, 0},
        {"single quote", "A140'", false, 0},
        {"only a quote", "\"", false, 0},
        {"three characters before the quote", "140\"", false, 0},
        {"letter beyond F", "A14G\"", false, 0},
        {"space among the four", " 140\"", false, 0},
        {"sign among the four", "+140\"", false, 0},
        {"0x prefix among the four", "0x14\"", false, 0},
        {"full-width digit",
         "\xA3\xC1"
         "140\"",
         false, 0},
        // 81 41 is one character whose trail byte is 'A': the four units
        // before the quote are that character and BCD, not the bytes ABCD.
        {"double-byte character ending in a hex byte",
         "\x81"
         "ABCD\"",
         false, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The line end is added to each case, so the empty string makes a source with one empty
        // line. A source with no line at all would log no event call.
        writeFile(dir.file("GB.TXT"), c.line + "\r\n");
        const std::int16_t before = 0x1234;
        std::vector<std::int16_t> table{before};
        RecordingHost host;
        EXPECT_TRUE(BuildTable(dir.file("GB.TXT"), dir.file("GB.DAT"), table, host)) << c.name;
        // 0xA140 is above 32767, so the table holds it as the negative number with the same 16
        // bits; the cast makes the expected value the same way.
        std::int16_t expected = c.usable ? std::int16_t(c.entry) : before;
        EXPECT_EQ(expected, table[0]) << c.name;
        // An unusable line still leaves a file, with the old entry in it: 0x1234 goes out as 34
        // 12.
        EXPECT_EQ(tableBytes({expected}), readFile(dir.file("GB.DAT"))) << c.name;
        std::vector<std::string> log = {Events, completion(dir, "GB.DAT")};
        // The error belongs to the line just read, so it is expected ahead of that line's event
        // call.
        if (!c.usable) log.insert(log.begin(), Error);
        EXPECT_EQ(log, host.log) << c.name;
    }
}

// CR LF has to count as one line end, and a lone CR or LF as one too, even when they are mixed in
// one source. If CR LF counted twice, an empty line would follow the first code and the log would
// show an error where three plain event calls are expected.
TEST(build_table, accepts_each_kind_of_line_end) {
    struct Case {
        const char* name;
        std::string source;
    };
    const std::vector<Case> cases = {
        {"CR LF", "A140\"\r\nb0ea\"\r\n2020\"\r\n"},
        {"LF", "A140\"\nb0ea\"\n2020\"\n"},
        {"CR", "A140\"\rb0ea\"\r2020\"\r"},
        {"no end after the last line", "A140\"\r\nb0ea\"\n2020\""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.file("GB.TXT"), c.source);
        // The entries start at zero, which none of the three codes is, so a line that was missed
        // would show in the comparison.
        std::vector<std::int16_t> table(3);
        RecordingHost host;
        EXPECT_TRUE(BuildTable(dir.file("GB.TXT"), dir.file("GB.DAT"), table, host)) << c.name;
        EXPECT_EQ((std::vector<std::int16_t>{std::int16_t(0xA140), std::int16_t(0xB0EA), 0x2020}), table) << c.name;
        EXPECT_EQ((std::vector<std::string>{Events, Events, Events, completion(dir, "GB.DAT")}), host.log) << c.name;
    }
}

// The table is filled before the target is created. A second build that is refused for the
// existing file therefore still leaves the new source's codes in memory, while the file keeps
// those of the first build.
TEST(build_table, second_build_reads_again_and_leaves_the_existing_file_untouched) {
    TempDir dir;
    std::string source = dir.file("BIG5.TXT"), target = dir.file("BIG5.DAT");
    writeFile(source, "A140\"\n2020\"\n");
    std::vector<std::int16_t> table(2);
    RecordingHost first;
    ASSERT_TRUE(BuildTable(source, target, table, first));
    // An old, exact modification time shows any later write.
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, target.c_str(), old, 0));

    writeFile(source, "B0EA\"\nD2BB\"\n");
    RecordingHost second;
    EXPECT_FALSE(BuildTable(source, target, table, second));
    EXPECT_EQ((std::vector<std::int16_t>{std::int16_t(0xB0EA), std::int16_t(0xD2BB)}), table);
    // A140 and 2020, low byte first: the codes of the first source, not of the one written since.
    EXPECT_EQ(std::string("\x40\xA1\x20\x20", 4), readFile(target));
    struct stat st {};
    ASSERT_EQ(0, stat(target.c_str(), &st));
    EXPECT_EQ(1000000000, st.st_mtim.tv_sec);
    EXPECT_EQ(0, st.st_mtim.tv_nsec);
    EXPECT_EQ(
        (std::vector<std::string>{
            Events, Events, "critical: Cannot create " + target + ": the file already exists and was left unchanged"}),
        second.log);
}

TEST(build_table, nested_build_from_events_runs_to_its_end_first) {
    // A click during a build starts the same build again; the inner one
    // writes the file, so the outer one finds it present.
    TempDir dir;
    std::string source = dir.file("GB.TXT"), target = dir.file("GB.DAT");
    writeFile(source, "A140\"\n2020\"\n");
    std::vector<std::int16_t> table(2);
    RecordingHost host;
    bool nested = false, innerResult = false;
    // Captures by reference, since it sets the two flags and uses the host it is stored in. It
    // must not be called after these locals are gone.
    host.onEvents = [&] {
        // The inner build runs this hook too. Without the flag, which is set before the inner
        // call, builds would nest without end.
        if (nested) return;
        nested = true;
        host.log.push_back("nested");
        innerResult = BuildTable(source, target, table, host);
        host.log.push_back("nested end");
    };
    EXPECT_FALSE(BuildTable(source, target, table, host));
    EXPECT_TRUE(innerResult);
    EXPECT_EQ(std::string("\x40\xA1\x20\x20", 4), readFile(target));
    EXPECT_EQ((std::vector<std::string>{
                  Events, "nested", Events, Events, completion(dir, "GB.DAT"), "nested end", Events,
                  "critical: Cannot create " + target + ": the file already exists and was left unchanged"}),
              host.log);
}

// The source has to be read before the table or the target is touched. Linux lets a directory be
// opened for reading and then refuses the read, so that case expects the message about reading,
// with the note on the target, and not the one about opening.
TEST(build_table, source_that_cannot_be_read_writes_nothing) {
    TempDir dir;
    writeFile(dir.file("plain"), "x");
    struct Case {
        const char* name;
        std::string source;
        std::string message;
    };
    // The cases can share one target because none of them may create it.
    const std::string target = dir.file("GB.DAT");
    const std::vector<Case> cases = {
        {"missing", dir.file("GB.TXT"), "Cannot open " + dir.file("GB.TXT") + ": No such file or directory"},
        {"parent is a file", dir.file("plain/GB.TXT"), "Cannot open " + dir.file("plain/GB.TXT") + ": Not a directory"},
        {"a directory", dir.path(), "Cannot read " + dir.path() + ": Is a directory; " + target + " was not written"},
    };
    for (const Case& c : cases) {
        std::vector<std::int16_t> table{1, 2};
        RecordingHost host;
        EXPECT_FALSE(BuildTable(c.source, target, table, host)) << c.name;
        EXPECT_EQ((std::vector<std::int16_t>{1, 2}), table) << c.name;
        EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
        EXPECT_EQ((std::vector<std::string>{"critical: " + c.message}), host.log) << c.name;
    }
}

// The source is in order here, so its one line is read and its events run before the creation
// fails. Nothing was created, so the message has no note about a removed file.
TEST(build_table, target_that_cannot_be_created_is_reported) {
    TempDir dir;
    writeFile(dir.file("GB.TXT"), "A140\"\n");
    writeFile(dir.file("plain"), "x");
    struct Case {
        const char* name;
        std::string target;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing directory", dir.file("none/GB.DAT"), "No such file or directory"},
        {"parent is a file", dir.file("plain/GB.DAT"), "Not a directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::int16_t> table(1);
        RecordingHost host;
        EXPECT_FALSE(BuildTable(dir.file("GB.TXT"), c.target, table, host)) << c.name;
        EXPECT_EQ((std::vector<std::string>{Events, "critical: Cannot create " + c.target + ": " + c.reason}), host.log)
            << c.name;
    }
}

// Runs `body` in a child process as the user nobody when the tests run as
// root (whom no file mode refuses), else here; returns what it returns, or
// -1 when the child could not become that user.
int withoutRoot(const std::function<int()>& body) {
    // File modes already bind an ordinary user, so no child is needed and the body runs in this
    // process.
    if (geteuid() != 0) return body();
    pid_t child = fork();
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. The status 255 is kept for a failure here, so a body must not return it.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
        // _exit leaves out the exit handlers and the stdio buffers copied from the parent, whose
        // pending output would otherwise be printed twice. A plain return would let the child run
        // the remaining tests as well.
        _exit(body());
    }
    int status = 0;
    // A child ended by a signal has no exit status; it counts as -1, like a failed fork.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// Each case is stopped at another step. Mode 0555 keeps a file from being added to the directory,
// which shows after the source line and its events; mode 0 stops the opening of the source, before
// any event runs.
TEST(build_table, source_or_directory_without_the_right_is_reported) {
    TempDir dir;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));  // the other user may look in
    const std::string source = dir.file("GB.TXT"), locked = dir.file("locked"), unreadable = dir.file("secret.TXT");
    writeFile(source, "A140\"\n");
    writeFile(unreadable, "A140\"\n");
    // Set outright, so that a strict umask can't take the read right from the other user and make
    // this case fail at the source.
    ASSERT_EQ(0, chmod(source.c_str(), 0644));
    ASSERT_EQ(0, chmod(unreadable.c_str(), 0));
    ASSERT_EQ(0, mkdir(locked.c_str(), 0555));
    struct Case {
        const char* name;
        std::string source, target;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"directory not writable",
         source,
         locked + "/GB.DAT",
         {Events, "critical: Cannot create " + locked + "/GB.DAT: Permission denied"}},
        {"source not readable",
         unreadable,
         locked + "/GB.DAT",
         {"critical: Cannot open " + unreadable + ": Permission denied"}},
    };
    for (const Case& c : cases) {
        // The child can only answer by its exit status; the log goes to its
        // standard error when it differs.
        int result = withoutRoot([&] {
            // A gtest failure recorded in a forked child would be lost with the child's memory, so
            // the body compares by hand and returns a number.
            std::vector<std::int16_t> table(1);
            RecordingHost host;
            bool written = BuildTable(c.source, c.target, table, host);
            if (host.log != c.log)
                for (const auto& line : host.log) fprintf(stderr, "%s: got %s\n", c.name, line.c_str());
            return written || host.log != c.log || std::filesystem::exists(c.target) ? 1 : 0;
        });
        ASSERT_NE(-1, result) << "cannot run as another user";
        EXPECT_EQ(0, result) << c.name;
    }
    // An empty directory could be removed as it is, but if a target was created in it after all,
    // the clean-up needs the write right back to delete it.
    chmod(locked.c_str(), 0755);
}

// The 8178 lines make 16356 bytes, nearly four times the 4096 that fit. The child mounts, builds
// and answers by its status: 0 when all is as expected, 1 when not, 77 when it couldn't mount,
// with the reason in words through the pipe.
TEST(build_table, full_file_system_leaves_no_partial_file) {
    // A 4 KB file system of our own, in a mount namespace of a child process
    // so that nothing outside sees it; the 16 KB table does not fit.
    TempDir dir;
    const std::string source = dir.file("GB.TXT"), small = dir.file("small"), target = small + "/GB.DAT";
    std::string lines;
    for (int i = 0; i < 8178; ++i) lines += "2020\"\n";
    writeFile(source, lines);
    ASSERT_EQ(0, mkdir(small.c_str(), 0755));
    int why[2];  // the child's reason when it cannot mount
    ASSERT_EQ(0, pipe(why));
    pid_t child = fork();
    if (child == 0) {
        close(why[0]);
        // Ends the child, so the steps after a failed one don't run. The hint is added just for
        // the error that it explains.
        const auto cannot = [&](const std::string& step, int hintFor, const char* hint) {
            // Saved first, because building the string may change errno.
            const int error = errno;
            std::string reason = step + " failed: " + std::strerror(error);
            if (error == hintFor) reason += hint;
            // The child leaves next, so a failed write has no consequence; the variable is there
            // because the compiler warns when the result of write is dropped.
            [[maybe_unused]] ssize_t sent = write(why[1], reason.data(), reason.size());
            _exit(77);
        };
        // Mounts made under / while it shares them with the rest of the
        // system would show there too, so / must become private first.
        if (unshare(CLONE_NEWNS) != 0) cannot("unshare(CLONE_NEWNS)", EPERM, " (it needs CAP_SYS_ADMIN)");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            cannot("making / a private mount", EINVAL, " (/ is no mount point here, as in a chroot)");
        // The mount lives in the child's own namespace and goes when the child ends, so nothing
        // has to be unmounted.
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0)
            cannot("mounting a 4 KB tmpfs", EPERM, " (it needs CAP_SYS_ADMIN)");
        std::vector<std::int16_t> table(8178);
        RecordingHost host;
        bool written = BuildTable(source, target, table, host);
        const std::string expected =
            "critical: Cannot write " + target + ": No space left on device; the incomplete file was removed";
        if (host.log.empty() || host.log.back() != expected)
            fprintf(stderr, "got %s\n", host.log.empty() ? "nothing" : host.log.back().c_str());
        _exit(written || host.log.back() != expected || std::filesystem::exists(target) ? 1 : 0);
    }
    // As long as the parent holds this copy of the write end, the loop below never sees the end of
    // the pipe and hangs.
    close(why[1]);
    std::string reason;
    char buffer[256];
    // Ends when the child exits and its write end closes with it. An empty reason is the normal
    // case, in which each mount step worked.
    for (ssize_t n; (n = read(why[0], buffer, sizeof buffer)) > 0;) reason.append(buffer, std::size_t(n));
    close(why[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    // Kept apart from a failed check, as a machine that forbids mounts says nothing about the
    // build.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no small file system of its own can be mounted here: " << reason;
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// Takes the same path as the full file system, through a write that fails halfway, but needs no
// special rights, so it also runs where mounting isn't allowed.
TEST(build_table, failed_write_removes_the_partial_file) {
    TempDir dir;
    std::string source = dir.file("GB.TXT"), target = dir.file("GB.DAT");
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "2020\"\n";
    writeFile(source, lines);
    std::vector<std::int16_t> table(1000);
    RecordingHost host;

    // Files may grow to 1000 bytes: the 2000-byte table goes out in part,
    // then the system refuses the rest.
    rlimit old{};
    // The limit and the signal setting hold for the whole process, so both are saved here and put
    // back before the checks, which may themselves write output.
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // Writing beyond the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, write fails with EFBIG instead, whose text is "File too large".
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowers the soft limit alone. An ordinary process couldn't raise the hard limit again
    // afterwards.
    small.rlim_cur = 1000;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    bool written = BuildTable(source, target, table, host);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_FALSE(written);
    EXPECT_FALSE(std::filesystem::exists(target));
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ("critical: Cannot write " + target + ": File too large; the incomplete file was removed",
              host.log.back());
    EXPECT_EQ(1001u, host.log.size());  // the events of 1000 lines, then the message
}

// Expects a usable line for each entry of the real sources: no error, and exactly as many event
// calls as entries. After that the built file must equal the shipped one byte for byte.
TEST(build_table, rebuilds_the_shipped_tables_exactly) {
    struct Case {
        const char* name;
        const char* source;
        const char* dat;
        int entries;
        std::size_t bytes;
    };
    // The last number is the file's size at two bytes an entry: 16356 bytes are 8178 entries, and
    // 29516 are 14758.
    const std::vector<Case> cases = {
        {"GB", "GB.TXT", "GB.DAT", tabforge::kGBEntries, 16356},
        {"BIG5", "BIG5.TXT", "BIG5.DAT", tabforge::kBIG5Entries, 29516},
    };
    const std::filesystem::path resources = DUVALINE_RESOURCE_DIR;
    // A loop of its own, because a skip returns from the whole test and has to come before any
    // build has run.
    for (const Case& c : cases) {
        if (!std::filesystem::exists(resources / c.source) || !std::filesystem::exists(resources / c.dat))
            GTEST_SKIP() << (resources / c.source).string() << " or " << c.dat << " does not exist yet";
    }
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::int16_t> table(std::size_t(c.entries));
        RecordingHost host;
        ASSERT_TRUE(BuildTable((resources / c.source).string(), dir.file(c.dat), table, host)) << c.name;
        EXPECT_EQ(0, std::count(host.log.begin(), host.log.end(), Error)) << c.name;
        EXPECT_EQ(std::size_t(c.entries), std::size_t(std::count(host.log.begin(), host.log.end(), Events)))
            << c.name << ": one line read for every entry";
        EXPECT_EQ(completion(dir, c.dat), host.log.back()) << c.name;
        std::string built = readFile(dir.file(c.dat));
        std::string shipped = readFile((resources / c.dat).string());
        EXPECT_EQ(c.bytes, shipped.size()) << c.name;
        // Stops the test on a mismatch, since the loop below uses one index for both strings.
        ASSERT_EQ(shipped.size(), built.size()) << c.name;
        for (std::size_t i = 0; i < built.size(); ++i) {
            // Stops at the first difference, so a table shifted by one entry gives one message and
            // not thousands.
            ASSERT_EQ(shipped[i], built[i]) << c.name << ": first difference at byte " << i;
        }
    }
}
