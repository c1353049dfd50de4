// detect/frequencies.inc and detect/models.inc as their generators make them
// from the installed help texts; skipped, naming what is missing, where they
// are not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Asks dpkg and compares the reply with the one status that means fully installed. If the shell
// can't be started the answer is false, so the test skips instead of failing.
bool installed(const std::string& package) {
    // The single quotes keep the shell from expanding ${Status}, which is for dpkg-query to fill
    // in.
    std::string command = "dpkg-query -W -f='${Status}' " + package + " 2>/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return false;
    char buffer[256];
    std::string status;
    while (std::fgets(buffer, sizeof buffer, p)) status += buffer;
    // The exit code alone is not enough: dpkg also knows packages that were removed but left their
    // configuration behind, and those report another status.
    return ::pclose(p) == 0 && status == "install ok installed";
}

// getline drops the newline, so a last line with or without one compares equal.
std::vector<std::string> lines(std::istream& in) {
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Each generated file of the detector, its generator and the packages it reads.
struct Generated {
    const char* file;
    const char* script;
    std::vector<const char*> packages;
};

TEST(frequencies_test, regenerated_from_the_help_texts_it_is_unchanged) {
    const Generated generated[] = {
        {"detect/frequencies.inc",
         "tools/make_frequencies.py",
         {"libreoffice-help-zh-cn", "libreoffice-help-zh-tw", "python3-icu"}},
        {"detect/models.inc",
         "tools/make_models.py",
         {"libreoffice-help-ja", "libreoffice-help-ko", "libreoffice-help-ru", "libreoffice-help-de",
          "libreoffice-help-fr", "libreoffice-help-es", "libreoffice-help-zh-tw", "python3-icu", "unicode-data"}},
    };
    // Gathers what could not be checked, so one file's missing packages don't keep the other from
    // being compared.
    std::string skipped;
    for (const Generated& g : generated) {
        std::string missing;
        for (const char* package : g.packages)
            if (!installed(package)) missing += std::string(missing.empty() ? "" : ", ") + package;
        if (!missing.empty()) {
            skipped += std::string(g.file) + " (not installed: " + missing + ") ";
            continue;
        }
        const std::string source = DUVALINE_SOURCE_DIR;
        FILE* p = ::popen(("/usr/bin/python3 " + source + "/" + g.script).c_str(), "r");
        ASSERT_NE(nullptr, p);
        std::string out;
        char buffer[65536];
        // Reads to the end of the output before pclose, so the generator is never cut off while
        // still writing.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        ASSERT_EQ(0, ::pclose(p)) << g.script << " failed";

        std::istringstream made(out);
        std::ifstream committed(source + "/" + g.file);
        ASSERT_TRUE(committed) << "no " << g.file;
        std::vector<std::string> want = lines(made), have = lines(committed);
        // The first line names the packages' versions; a new version with the
        // same text changes nothing else.
        ASSERT_FALSE(want.empty()) << g.file;
        ASSERT_FALSE(have.empty()) << g.file;
        // Runs to the longer of the two: with 3 lines wanted and 5 present, i = 3 compares "(end
        // of file)" with the fourth line and fails there.
        for (std::size_t i = 1; i < std::max(want.size(), have.size()); ++i) {
            std::string w = i < want.size() ? want[i] : "(end of file)",
                        h = i < have.size() ? have[i] : "(end of file)";
            ASSERT_EQ(w, h) << g.file << " differs at line " << i + 1 << "; regenerate it with: /usr/bin/python3 "
                            << g.script << " > " << g.file;
        }
    }
    // Comes after the loop, so a difference in a file that could be checked fails the test before
    // any skip is reported.
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
