/*
 * Checks a file interface with the calls and constants of the Win32 file API by its effect on real
 * files in a TempDir. A call reports success by a handle or a bool, and lastFileError holds the
 * reason of a failure, so the tests read it straight after the call that failed. Whoever gets a
 * handle from createNew has to close it, also after a write has failed.
 */
#include "Resource/file_api.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "test_files.h"

using namespace tabforge;
using tabforge_test::readFile;
using tabforge_test::TempDir;
using tabforge_test::writeFile;

namespace {

// Works just for a path that doesn't exist yet, since CREATE_NEW refuses an existing file instead
// of opening or emptying it.
FileHandle createNew(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

TEST(file_api, create_new_writes_a_new_file) {
    TempDir dir;
    std::string path = dir.file("t.dat");
    FileHandle file = createNew(path);
    ASSERT_NE(kInvalidFileHandle, file) << lastFileError().message();
    // Starts at a wrong value, so the 4 expected below must come from the call.
    std::uint32_t written = 99;
    ASSERT_TRUE(WriteFile(file, "\x40\xA1\x20\x20", 4, &written, nullptr));
    EXPECT_EQ(4u, written);
    ASSERT_TRUE(CloseHandle(file));
    // The bytes hold no zero, so the literal needs no length here.
    EXPECT_EQ(std::string("\x40\xA1\x20\x20"), readFile(path));
}

TEST(file_api, create_new_refuses_an_existing_file_and_leaves_it) {
    TempDir dir;
    std::string path = dir.file("t.dat");
    writeFile(path, "old");
    EXPECT_EQ(kInvalidFileHandle, createNew(path));
    EXPECT_EQ(std::make_error_code(std::errc::file_exists), lastFileError());
    EXPECT_EQ("old", readFile(path));
}

TEST(file_api, create_failures_carry_the_reason) {
    TempDir dir;
    writeFile(dir.file("plain"), "x");
    struct Case {
        const char* name;
        std::string path;
        std::uint32_t access;
        std::uint32_t disposition;
        std::uint32_t attributes;
        std::errc expected;
    };
    const std::uint32_t rw = GENERIC_READ | GENERIC_WRITE;
    // The file system refuses the first three; the last three are refused for their arguments,
    // before any file is made. Each path is different, so the check that nothing exists there
    // can't be upset by another case.
    const std::vector<Case> cases = {
        {"missing directory", dir.file("none/t.dat"), rw, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
         std::errc::no_such_file_or_directory},
        {"parent is a file", dir.file("plain/t.dat"), rw, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
         std::errc::not_a_directory},
        {"open a missing file", dir.file("none.dat"), rw, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
         std::errc::no_such_file_or_directory},
        {"no access", dir.file("a.dat"), 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, std::errc::invalid_argument},
        {"unknown disposition", dir.file("b.dat"), rw, 9, FILE_ATTRIBUTE_NORMAL, std::errc::invalid_argument},
        {"unknown attributes", dir.file("c.dat"), rw, CREATE_NEW, 0x1, std::errc::invalid_argument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kInvalidFileHandle,
                  CreateFileA(c.path.c_str(), c.access, 0, nullptr, c.disposition, c.attributes, nullptr))
            << c.name;
        EXPECT_EQ(std::make_error_code(c.expected), lastFileError()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(c.path)) << c.name;
    }
}

TEST(file_api, write_failure_reports_the_reason_and_what_went_out) {
    TempDir dir;
    std::string path = dir.file("t.dat");
    FileHandle file = createNew(path);
    ASSERT_NE(kInvalidFileHandle, file) << lastFileError().message();

    // Files may grow to 100 bytes: the write goes out in part, then fails.
    rlimit old{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // Without this, going over the limit would end the test program by SIGXFSZ instead of making
    // the write fail.
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    std::string bytes(300, 'x');
    std::uint32_t written = 0;
    bool ok = WriteFile(file, bytes.data(), 300, &written, nullptr);
    // Read before the limit and the signal are put back, so that no other system call comes
    // between the failure and its reason.
    std::error_code error = lastFileError();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_FALSE(ok);
    EXPECT_EQ(std::make_error_code(std::errc::file_too_large), error);
    // Of the 300 bytes, 100 fit under the limit. The count is set although the call fails, so a
    // caller can tell how much went out.
    EXPECT_EQ(100u, written);
    // The failed write leaves the handle open, so closing it is still up to the caller.
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(file_api, close_and_delete_report_failures) {
    TempDir dir;
    EXPECT_FALSE(CloseHandle(kInvalidFileHandle));
    EXPECT_EQ(std::make_error_code(std::errc::bad_file_descriptor), lastFileError());
    EXPECT_FALSE(DeleteFileA(dir.file("none").c_str()));
    EXPECT_EQ(std::make_error_code(std::errc::no_such_file_or_directory), lastFileError());
}
