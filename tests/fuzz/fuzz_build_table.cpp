// BuildTable over arbitrary source files: each entry takes the code its line
// gives or keeps its value, one "ERROR!" for each entry without a usable
// line, events after every line read, and a table file that holds exactly
// the table. The expectation is worked out from the source text itself.
//
// Input: flags (bits 0-5: table size - 1, so 1 to 64 entries; bit 6: build a
// second time into the same target; bit 7: put the rest of the input across
// the reader's 64 KiB block edge), a seed for the entries' prior values, with
// bit 7 a byte placing the edge, then the source file's bytes. Across the
// edge, the file starts with a run of 'x' (no line end, so it joins the first
// line) that puts the edge 0 to 31 bytes into the input's bytes.
#include <Resource/build_table.h>
#include <codepage/codepage.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

// Where the text reader's first block of the file ends.
constexpr std::size_t kBlockEdge = 64 * 1024;

// Records what a build shows and when it lets events run, in order.
class RecordingHost : public tabforge::BuildHost {
public:
    void showMessage(std::string_view text, bool critical) override {
        log.push_back((critical ? "critical: " : "message: ") + std::string(text));
    }
    void doEvents() override { log.push_back("doEvents"); }
    std::vector<std::string> log;
};

// A directory of this run's own, removed at exit.
const fs::path& workDir() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "duvaline-fuzz-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "a temporary directory can be made");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(workDir(), ignored);
        });
        return fs::path(pattern);
    }();
    return dir;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The source's lines: the decoded text split at CR LF, LF or a lone CR; a
// last line without an end is a line, and a text that ends with a line end
// has no empty line after it.
std::vector<std::u16string> linesOf(std::string_view bytes) {
    std::u16string text = codepage::FromAnsi(bytes);
    std::vector<std::u16string> lines;
    std::u16string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.push_back(line);
            line.clear();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The code of a usable line: one ending in '"' with four hexadecimal digits
// before it.
bool usable(const std::u16string& line, std::int16_t& code) {
    if (line.size() < 5 || line.back() != u'"') return false;
    unsigned value = 0;
    for (std::size_t k = line.size() - 5; k < line.size() - 1; ++k) {
        int d = hexDigit(line[k]);
        if (d < 0) return false;
        value = value * 16 + unsigned(d);
    }
    code = std::int16_t(std::uint16_t(value));
    return true;
}

std::string fileOf(const std::vector<std::int16_t>& table) {
    std::string bytes;
    for (std::int16_t e : table) {
        bytes.push_back(char(std::uint16_t(e) & 0xFF));
        bytes.push_back(char(std::uint16_t(e) >> 8));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t flags = in.u8();
    const std::size_t entries = std::size_t(flags & 63) + 1;
    const bool twice = flags & 64;
    const std::uint16_t seed = in.u16();
    std::string source;
    if (flags & 128) source.assign(kBlockEdge - in.u8() % 32, 'x');
    source += in.rest();

    const fs::path sourcePath = workDir() / "source.txt";
    const fs::path targetPath = workDir() / "target.dat";
    {
        std::ofstream out(sourcePath, std::ios::binary | std::ios::trunc);
        out.write(source.data(), std::streamsize(source.size()));
        FUZZ_CHECK(out.good(), "the source file can be written");
    }
    std::error_code ignored;
    fs::remove(targetPath, ignored);

    std::vector<std::int16_t> table(entries);
    for (std::size_t k = 0; k < entries; ++k) table[k] = std::int16_t(seed * 31u + k * 2654435761u);

    // What the build must do, from the source's lines alone.
    const std::vector<std::u16string> lines = linesOf(source);
    std::vector<std::int16_t> expected = table;
    std::vector<std::string> readLog;
    std::size_t errors = 0;
    for (std::size_t k = 0; k < entries; ++k) {
        std::int16_t code;
        if (k < lines.size() && usable(lines[k], code)) {
            expected[k] = code;
        } else {
            readLog.push_back("critical: ERROR!");
            ++errors;
        }
        if (k < lines.size()) readLog.push_back("doEvents");
    }

    RecordingHost host;
    bool written = tabforge::BuildTable(sourcePath.string(), targetPath.string(), table, host);
    FUZZ_CHECK(written, "a readable source and a new target give a table file");
    FUZZ_CHECK(table == expected, "each entry holds its line's code or keeps its value");
    std::size_t shown = 0;
    for (const std::string& m : host.log) shown += m == "critical: ERROR!";
    FUZZ_CHECK(shown == errors, "one \"ERROR!\" for each entry without a usable line");
    std::vector<std::string> log = readLog;
    log.push_back("message: 已经在" + workDir().string() + "下面生成了target.dat");
    FUZZ_CHECK(host.log == log, "messages and events come in entry order, then the completion message");
    FUZZ_CHECK(readAll(targetPath) == fileOf(table), "the table file holds the whole table, little-endian");

    if (twice) {
        // The same source again into the same table; the existing target
        // is left as it is.
        RecordingHost again;
        bool rewritten = tabforge::BuildTable(sourcePath.string(), targetPath.string(), table, again);
        FUZZ_CHECK(!rewritten, "an existing target is not written");
        FUZZ_CHECK(table == expected, "reading the same source again gives the same table");
        FUZZ_CHECK(
            again.log.size() == readLog.size() + 1 && std::equal(readLog.begin(), readLog.end(), again.log.begin()),
            "the second build reads the source as the first did, then shows one message");
        const std::string& last = again.log.back();
        FUZZ_CHECK(last.rfind("critical: ", 0) == 0 && last.find(targetPath.string()) != std::string::npos,
                   "the refused target is named in a critical message");
        FUZZ_CHECK(readAll(targetPath) == fileOf(table), "the existing target is left unchanged");
    }
    fs::remove(targetPath, ignored);
    return 0;
}
