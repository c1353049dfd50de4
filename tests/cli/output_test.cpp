// The command's output file: new content without a name, or with a short
// temporary one, until the run commits it; nothing left behind otherwise.
#include <cli/output.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using cli::Output;

namespace {

// Drives cli::Output through open, write and commit, and looks at the directory after each stage
// for what another process would see there. Cases that end in a signal run in a forked child,
// since the signal would take the test program with it; the parent then reads the wait status and
// the files left. The tests go through both kinds of temporary file, unnamed and named. Children
// leave through _exit, so neither the destructors nor the test framework's own ending run in them.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class output_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "duvaline-output-XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(tmpl.data()));
        dir = tmpl;
    }
    void TearDown() override {
        fs::remove_all(dir);
        // A commit leaves the ending signals blocked for the rest of the
        // process; later tests and the children they fork need them.
        sigset_t all;
        // Unblocking the full set is simpler than naming the signals a commit blocks, and does
        // nothing for those not blocked.
        sigfillset(&all);
        pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
    }

    // Hidden names are included, as directory_iterator leaves out only "." and "..", so a
    // forgotten temporary name starting with a dot shows up.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
        return names;
    }

    fs::path dir;
};

const char* kindName(Output::Temporary t) { return t == Output::Temporary::Unnamed ? "unnamed" : "named"; }

TEST_F(output_test, the_new_content_has_OUT_s_name_only_once_committed) {
    // 255 bytes is the usual limit for a file name on Linux, so a temporary name made by adding to
    // OUT's would be too long here.
    const std::string longest(255, 'n');
    for (Output::Temporary kind : {Output::Temporary::Unnamed, Output::Temporary::Named}) {
        for (const std::string& name : {std::string("out.txt"), longest}) {
            const fs::path out = dir / name;
            // The stream is a temporary that is closed at the end of the statement, so the content
            // is in the file before open looks at it.
            std::ofstream(out) << "old content";
            Output output;
            std::string message;
            ASSERT_TRUE(output.open(out, message, kind)) << kindName(kind) << ": " << message;
            ASSERT_EQ(9, ::write(output.fd(), "new bytes", 9));
            // Before the commit: OUT as it was, and at most a short temporary name.
            EXPECT_EQ("old content", readFile(out)) << kindName(kind);
            std::set<std::string> others = listing();
            others.erase(name);
            // Asking for an unnamed file may still give a named one, which is accepted; asking for
            // a named one must give a name, as the other branch checks.
            if (output.named()) {
                ASSERT_EQ(1u, others.size()) << kindName(kind);
                // 18 is the length of ".duvaline-" (10) and eight more characters.
                EXPECT_GE(18u, others.begin()->size()) << *others.begin();
            } else {
                EXPECT_EQ(Output::Temporary::Unnamed, kind);
                EXPECT_TRUE(others.empty()) << kindName(kind);
            }
            ASSERT_TRUE(output.commit(message)) << kindName(kind) << ": " << message;
            EXPECT_EQ("new bytes", readFile(out)) << kindName(kind);
            // Nothing but OUT may remain: the temporary name has to be gone once the commit
            // returns.
            EXPECT_EQ(std::set<std::string>{name}, listing()) << kindName(kind);
            fs::remove(out);
        }
    }
}

TEST_F(output_test, an_output_dropped_leaves_OUT_as_it_was_and_nothing_else) {
    for (Output::Temporary kind : {Output::Temporary::Unnamed, Output::Temporary::Named}) {
        for (bool existing : {true, false}) {
            if (existing) std::ofstream(dir / "out.txt") << "old content";
            {
                Output output;
                std::string message;
                ASSERT_TRUE(output.open(dir / "out.txt", message, kind)) << message;
                ASSERT_EQ(3, ::write(output.fd(), "new", 3));
                // The two ways of dropping are split over the cases: abort() with an old file
                // present, the destructor at the closing brace without one.
                if (existing) output.abort();  // else the destructor drops it
            }
            EXPECT_EQ(existing ? std::set<std::string>{"out.txt"} : std::set<std::string>{}, listing())
                << kindName(kind);
            if (existing) {
                EXPECT_EQ("old content", readFile(dir / "out.txt")) << kindName(kind);
            }
            // Removing a file that isn't there is no error, so this serves both cases.
            fs::remove(dir / "out.txt");
        }
    }
}

TEST_F(output_test, the_signals_that_end_a_process_remove_a_temporary_name) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGXCPU}) {
        int ready[2];
        // The pipe tells the parent when the child's temporary name exists; a signal sent earlier
        // could find nothing to remove.
        ASSERT_EQ(0, ::pipe(ready));
        pid_t pid = ::fork();
        if (pid == 0) {
            // Some of these signals, SIGQUIT among them, dump core by default; a limit of 0
            // prevents the file.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            Output output;
            std::string message;
            if (!output.open(dir / "out.txt", message, Output::Temporary::Named) || !output.named()) ::_exit(1);
            // Sent only after open has succeeded and given a name. A child that fails before this
            // exits, and the parent's read then returns 0.
            if (::write(ready[1], "x", 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte;
        // The parent has closed its own writing end, so a child that died early gives end of file
        // here instead of a wait without end.
        ASSERT_EQ(1, ::read(ready[0], &byte, 1)) << strsignal(sig);
        ::close(ready[0]);
        // The single entry is the temporary name, since out.txt was never created.
        EXPECT_EQ(1u, listing().size()) << strsignal(sig);
        ::kill(pid, sig);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        // The child must die of the signal itself and not exit normally after tidying up, so that
        // whoever waits for it sees the true cause.
        EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << strsignal(sig);
        EXPECT_EQ(std::set<std::string>{}, listing()) << strsignal(sig);
    }
}

// Ends a child's commit at one of its steps.
struct StepSignal {
    cli::CommitStep step;
    int signal;
};
// The hook is given only the step, so what to raise and when is passed through this global. It is
// set in the child after the fork, and the parent's copy stays as it was.
StepSignal stepSignal{};

void raiseAtStep(cli::CommitStep step) {
    // The signal is raised in the middle of commit; whether it kills at once depends on whether
    // commit has blocked it by then.
    if (step == stepSignal.step) ::raise(stepSignal.signal);
}

// Commits OUT ("out.txt" in `dir`, "old" before) in a child that raises
// `sig` at `step`: whether it died of a signal, and which, or its exit status.
std::pair<int, int> commitRaising(const fs::path& dir, Output::Temporary kind, cli::CommitStep step, int sig) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        Output output;
        std::string message;
        // Exit status 3 means the preparation failed and 4 that commit reported a failure, so
        // neither passes for the 0 of a finished commit.
        if (!output.open(dir / "out.txt", message, kind)) ::_exit(3);
        if (::write(output.fd(), "new", 3) != 3) ::_exit(3);
        stepSignal = {step, sig};
        cli::CommitStepHook = raiseAtStep;
        ::_exit(output.commit(message) ? 0 : 4);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // The first value is the signal, or 0 for a normal exit; the second is the exit status, or -1
    // after a signal.
    return WIFSIGNALED(wstatus) ? std::pair{WTERMSIG(wstatus), -1} : std::pair{0, WEXITSTATUS(wstatus)};
}

TEST_F(output_test, a_run_killed_at_a_commit_step_leaves_OUT_old_and_one_that_named_it_succeeds) {
    using cli::CommitStep;
    struct Case {
        const char* name;
        Output::Temporary kind;
        CommitStep step;
        int signal;
        bool outNew;  // else killed by the signal, OUT old
    };
    // The turning point lies between Synced and Linked: a signal at Synced still kills and leaves
    // OUT old, while one at Linked or later must not stop the run, which goes on to exit with 0.
    const Case cases[] = {
        {"SIGTERM before naming, unnamed", Output::Temporary::Unnamed, CommitStep::Synced, SIGTERM, false},
        {"SIGTERM before naming, named", Output::Temporary::Named, CommitStep::Synced, SIGTERM, false},
        {"SIGINT before naming", Output::Temporary::Unnamed, CommitStep::Synced, SIGINT, false},
        {"SIGTERM between link and rename", Output::Temporary::Unnamed, CommitStep::Linked, SIGTERM, true},
        {"SIGTERM after the rename, unnamed", Output::Temporary::Unnamed, CommitStep::Named, SIGTERM, true},
        {"SIGTERM after the rename, named", Output::Temporary::Named, CommitStep::Named, SIGTERM, true},
        {"SIGHUP after the rename", Output::Temporary::Unnamed, CommitStep::Named, SIGHUP, true},
    };
    for (const Case& c : cases) {
        // Opening the stream truncates, so each case starts from "old" even after one that wrote
        // "new".
        std::ofstream(dir / "out.txt") << "old";
        const auto [sig, code] = commitRaising(dir, c.kind, c.step, c.signal);
        if (c.outNew) {
            EXPECT_EQ(0, sig) << c.name << ": never killed once OUT is new";
            EXPECT_EQ(0, code) << c.name;
            EXPECT_EQ("new", readFile(dir / "out.txt")) << c.name;
        } else {
            EXPECT_EQ(c.signal, sig) << c.name;
            EXPECT_EQ("old", readFile(dir / "out.txt")) << c.name;
        }
        EXPECT_EQ(std::set<std::string>{"out.txt"}, listing()) << c.name << ": nothing else left";
    }
}

TEST_F(output_test, a_temporary_name_left_by_SIGKILL_is_removed_by_the_next_run_in_that_directory) {
    std::ofstream(dir / "out.txt") << "old";
    // SIGKILL can be neither caught nor blocked, so at Linked, between link and rename, the run
    // dies with its temporary name still in the directory.
    const auto [sig, code] = commitRaising(dir, Output::Temporary::Unnamed, cli::CommitStep::Linked, SIGKILL);
    ASSERT_EQ(SIGKILL, sig) << code;
    EXPECT_EQ("old", readFile(dir / "out.txt"));
    std::set<std::string> left = listing();
    left.erase("out.txt");
    // One name besides OUT proves that there is something for the next run to remove.
    ASSERT_EQ(1u, left.size());
    EXPECT_TRUE(left.begin()->starts_with(".duvaline-")) << *left.begin();
    // Names of another shape, links, and files of mode 0 (a run may still be
    // locking one) stay.
    std::ofstream(dir / ".duvaline-zz") << "not ours";
    fs::create_symlink("out.txt", dir / ".duvaline-abcdefgh");
    std::ofstream(dir / ".duvaline-00000000") << "locking";
    fs::permissions(dir / ".duvaline-00000000", fs::perms::none);
    {
        Output next;
        std::string message;
        // The next run writes another file on purpose: the clearing goes by directory and not by
        // output name.
        ASSERT_TRUE(next.open(dir / "other.txt", message)) << message;
        ASSERT_TRUE(next.commit(message)) << message;
    }
    EXPECT_EQ(
        (std::set<std::string>{"out.txt", "other.txt", ".duvaline-zz", ".duvaline-abcdefgh", ".duvaline-00000000"}),
        listing());
    EXPECT_EQ("old", readFile(dir / "out.txt"));
}

TEST_F(output_test, a_temporary_name_of_a_live_run_is_never_removed) {
    // kind is that of the second run; the live one is always named, so that there is a name which
    // could be removed by mistake.
    for (Output::Temporary kind : {Output::Temporary::Named, Output::Temporary::Unnamed}) {
        std::ofstream(dir / "out.txt") << "old";
        Output live;
        std::string message;
        ASSERT_TRUE(live.open(dir / "out.txt", message, Output::Temporary::Named)) << message;
        ASSERT_EQ(3, ::write(live.fd(), "new", 3));
        ASSERT_TRUE(live.named());
        // Another run, in a process of its own, into the same directory.
        const pid_t pid = ::fork();
        if (pid == 0) {
            Output other;
            ::_exit(other.open(dir / "b.txt", message, kind) && other.commit(message) ? 0 : 1);
        }
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << kindName(kind);
        // A count of 2 would mean that the other run took the live file for one left behind.
        EXPECT_EQ(3u, listing().size()) << kindName(kind) << ": out.txt, b.txt and the live run's file";
        // The live run must still be able to rename its file into place after the other one has
        // come and gone.
        ASSERT_TRUE(live.commit(message)) << kindName(kind) << ": " << message;
        EXPECT_EQ("new", readFile(dir / "out.txt")) << kindName(kind);
        fs::remove(dir / "b.txt");
    }
}

TEST_F(output_test, a_symbolic_link_to_no_file_creates_the_file_it_names) {
    struct Case {
        const char* name;
        std::string link;     // where "out" points
        std::string created;  // the file that gets the content, from dir; "" for a refusal
    };
    // The second link is made only for its case, giving out -> second -> target.txt. In the loop
    // "out" points at itself and never reaches a name that could be created.
    const Case cases[] = {
        {"relative", "target.txt", "target.txt"},
        {"into a subdirectory", "sub/target.txt", "sub/target.txt"},
        {"through a second link", "second", "target.txt"},
        {"into no directory", "missing/target.txt", ""},
        {"a loop", "out", ""},
    };
    fs::create_directory(dir / "sub");
    for (const Case& c : cases) {
        fs::create_symlink(c.link, dir / "out");
        if (c.link == "second") fs::create_symlink("target.txt", dir / "second");
        Output output;
        std::string message;
        const bool opened = output.open(dir / "out", message);
        if (c.created.empty()) {
            EXPECT_FALSE(opened) << c.name;
            EXPECT_NE(std::string::npos, message.find("cannot create '")) << c.name << ": " << message;
        } else {
            ASSERT_TRUE(opened) << c.name << ": " << message;
            ASSERT_EQ(3, ::write(output.fd(), "new", 3));
            ASSERT_TRUE(output.commit(message)) << c.name << ": " << message;
            // Renaming onto "out" itself would put a file in place of the link; the new file has
            // to appear where the chain ends.
            EXPECT_TRUE(fs::is_symlink(dir / "out")) << c.name << ": the link stays a link";
            EXPECT_EQ("new", readFile(dir / c.created)) << c.name;
            EXPECT_EQ("new", readFile(dir / "out")) << c.name;
        }
        // This removes the link and not what it points at, so the possible targets are removed one
        // by one; those a case didn't create are passed over.
        fs::remove(dir / "out");
        fs::remove(dir / "second");
        fs::remove(dir / "target.txt");
        fs::remove(dir / "sub/target.txt");
    }
}

}  // namespace
