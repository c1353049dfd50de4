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
    void TearDown() override { fs::remove_all(dir); }

    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
        return names;
    }

    fs::path dir;
};

const char* kindName(Output::Temporary t) { return t == Output::Temporary::Unnamed ? "unnamed" : "named"; }

TEST_F(output_test, the_new_content_has_OUT_s_name_only_once_committed) {
    const std::string longest(255, 'n');
    for (Output::Temporary kind : {Output::Temporary::Unnamed, Output::Temporary::Named}) {
        for (const std::string& name : {std::string("out.txt"), longest}) {
            const fs::path out = dir / name;
            std::ofstream(out) << "old content";
            Output output;
            std::string message;
            ASSERT_TRUE(output.open(out, message, kind)) << kindName(kind) << ": " << message;
            ASSERT_EQ(9, ::write(output.fd(), "new bytes", 9));
            // Before the commit: OUT as it was, and at most a short temporary name.
            EXPECT_EQ("old content", readFile(out)) << kindName(kind);
            std::set<std::string> others = listing();
            others.erase(name);
            if (output.named()) {
                ASSERT_EQ(1u, others.size()) << kindName(kind);
                EXPECT_GE(18u, others.begin()->size()) << *others.begin();
            } else {
                EXPECT_EQ(Output::Temporary::Unnamed, kind);
                EXPECT_TRUE(others.empty()) << kindName(kind);
            }
            ASSERT_TRUE(output.commit(message)) << kindName(kind) << ": " << message;
            EXPECT_EQ("new bytes", readFile(out)) << kindName(kind);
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
                if (existing) output.abort();  // else the destructor drops it
            }
            EXPECT_EQ(existing ? std::set<std::string>{"out.txt"} : std::set<std::string>{}, listing())
                << kindName(kind);
            if (existing) {
                EXPECT_EQ("old content", readFile(dir / "out.txt")) << kindName(kind);
            }
            fs::remove(dir / "out.txt");
        }
    }
}

TEST_F(output_test, the_signals_that_end_a_process_remove_a_temporary_name) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGXCPU}) {
        int ready[2];
        ASSERT_EQ(0, ::pipe(ready));
        pid_t pid = ::fork();
        if (pid == 0) {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            Output output;
            std::string message;
            if (!output.open(dir / "out.txt", message, Output::Temporary::Named) || !output.named()) ::_exit(1);
            if (::write(ready[1], "x", 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte;
        ASSERT_EQ(1, ::read(ready[0], &byte, 1)) << strsignal(sig);
        ::close(ready[0]);
        EXPECT_EQ(1u, listing().size()) << strsignal(sig);
        ::kill(pid, sig);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << strsignal(sig);
        EXPECT_EQ(std::set<std::string>{}, listing()) << strsignal(sig);
    }
}

}  // namespace
