/*
 * Feeds byte sequences to OpenTextFile through real files and compares the UTF-16 lines that come
 * back. The tests of line ends, decoding and block edges go through readLines, which writes the
 * bytes, drains the stream and checks that it ended without an error. The others open the stream
 * themselves, to look at open errors, at creation of a missing file and at a read that fails.
 * Errors come by two ways: opening fills the error_code argument, while a later read failure is
 * kept in the stream.
 */
#include "Resource/text_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"

using tabforge::ForReading;
using tabforge::OpenTextFile;
using tabforge::TristateFalse;
using tabforge_test::TempDir;
using tabforge_test::writeFile;

namespace {

// Every line of `bytes`, read the way BuildTable reads: AtEndOfStream before
// each ReadLine.
std::vector<std::u16string> readLines(const std::string& bytes) {
    // Declared before the stream, so it is destroyed after it: the file is closed by the time the
    // directory is removed.
    TempDir dir;
    std::string path = dir.file("source.txt");
    writeFile(path, bytes);
    std::error_code error;
    auto stream = OpenTextFile(path, ForReading, false, TristateFalse, error);
    EXPECT_TRUE(stream) << error.message();
    std::vector<std::u16string> lines;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed open is recorded
    // above and leaves here.
    if (!stream) return lines;
    while (!stream->AtEndOfStream()) lines.push_back(stream->ReadLine());
    // AtEndOfStream is also true after a failed read, so only error() tells a complete file from
    // one cut short.
    EXPECT_FALSE(stream->error()) << stream->error().message();
    EXPECT_EQ(u"", stream->ReadLine());
    return lines;
}

}  // namespace

TEST(text_stream, splits_lines_at_each_kind_of_end) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::u16string> lines;
    };
    // In "a\n\n\r\n\rb" the ends are LF, LF, CR LF and CR, which gives "a", three empty lines and
    // "b". An end at the close of the file starts no further line. The NUL case passes its length,
    // since a plain literal would stop at the NUL.
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"LF", "ab\ncd\n", {u"ab", u"cd"}},
        {"CR LF", "ab\r\ncd\r\n", {u"ab", u"cd"}},
        {"lone CR", "ab\rcd\r", {u"ab", u"cd"}},
        {"last line without end", "ab\ncd", {u"ab", u"cd"}},
        {"single line without end", "x", {u"x"}},
        {"one empty line", "\n", {u""}},
        {"one empty CR LF line", "\r\n", {u""}},
        {"empty lines between", "a\n\n\r\n\rb", {u"a", u"", u"", u"", u"b"}},
        {"LF CR is two ends", "a\n\rb", {u"a", u"", u"b"}},
        {"CR CR LF", "a\r\r\nb", {u"a", u"", u"b"}},
        {"mixed ends", "a\r\nb\nc\rd", {u"a", u"b", u"c", u"d"}},
        {"NUL is data", std::string("a\0b\n", 4), {std::u16string(u"a\0b", 3)}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.lines, readLines(c.bytes)) << c.name;
}

TEST(text_stream, decodes_code_page_936) {
    // B0 A1 is U+554A; 81 41 is U+4E04, a character whose trail byte is 'A';
    // a lead byte before the line end keeps its own unit (U+DC81).
    EXPECT_EQ((std::vector<std::u16string>{u"\u554A1234\"", u"\u4E04BCD\"", u"x\xDC81"}), readLines("\xB0\xA1"
                                                                                                    "1234\"\r\n\x81"
                                                                                                    "ABCD\"\nx\x81\n"));
}

TEST(text_stream, reads_lines_longer_than_a_block) {
    // Lengths around the 64 KiB read block, so line ends and the halves of a
    // CR LF pair fall on both sides of a block edge, and a megabyte line.
    for (std::size_t length : {65534u, 65535u, 65536u, 65537u, 131071u, 1u << 20}) {
        // With length 65535 the CR is the last byte of the first block and the LF the first byte
        // of the second; with 65534 the pair just fits, and with 65536 it opens the second block.
        std::string first(length, 'a');
        std::string bytes = first + "\r\n" + "bc\r\n" + std::string(length, 'd');
        std::vector<std::u16string> expected = {std::u16string(length, u'a'), u"bc", std::u16string(length, u'd')};
        EXPECT_EQ(expected, readLines(bytes)) << "length " << length;
    }
}

TEST(text_stream, keeps_a_double_byte_character_across_a_block_edge) {
    // The lead byte B0 lands at offset 65535, the last of the first block, and A1 starts the next.
    // Decoded, they are one unit, so the line has 65535 + 1 = 65536.
    std::string bytes(65535, 'a');
    bytes += "\xB0\xA1\n";
    std::vector<std::u16string> lines = readLines(bytes);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(u'\u554A', lines[0].back());
    EXPECT_EQ(65536u, lines[0].size());
}

TEST(text_stream, reports_why_a_file_cannot_be_opened) {
    TempDir dir;
    writeFile(dir.file("plain"), "x");
    struct Case {
        const char* name;
        std::string path;
        int mode;
        int format;
        std::errc expected;
    };
    // The last two rows name a file that exists, so only the mode or the format can be the reason
    // for the refusal.
    const std::vector<Case> cases = {
        {"missing file", dir.file("missing.txt"), ForReading, TristateFalse, std::errc::no_such_file_or_directory},
        {"parent is a file", dir.file("plain/x.txt"), ForReading, TristateFalse, std::errc::not_a_directory},
        {"writing mode", dir.file("plain"), 2, TristateFalse, std::errc::invalid_argument},
        {"Unicode format", dir.file("plain"), ForReading, -1, std::errc::invalid_argument},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so an error from the one before cannot satisfy the check.
        std::error_code error;
        auto stream = OpenTextFile(c.path, c.mode, false, c.format, error);
        EXPECT_FALSE(stream) << c.name;
        EXPECT_EQ(std::make_error_code(c.expected), error) << c.name;
    }
}

TEST(text_stream, create_makes_a_missing_file_empty) {
    TempDir dir;
    std::error_code error;
    auto stream = OpenTextFile(dir.file("new.txt"), ForReading, true, TristateFalse, error);
    ASSERT_TRUE(stream) << error.message();
    EXPECT_TRUE(stream->AtEndOfStream());
    EXPECT_TRUE(std::filesystem::exists(dir.file("new.txt")));
}

TEST(text_stream, read_failure_ends_the_stream_and_is_reported) {
    // A directory opens for reading but every read of it fails.
    TempDir dir;
    std::error_code error;
    auto stream = OpenTextFile(dir.path(), ForReading, false, TristateFalse, error);
    ASSERT_TRUE(stream) << error.message();
    // The failure shows as the end of the stream, so a loop on AtEndOfStream stops instead of
    // spinning.
    EXPECT_TRUE(stream->AtEndOfStream());
    EXPECT_EQ(std::make_error_code(std::errc::is_a_directory), stream->error());
}
