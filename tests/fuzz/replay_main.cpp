// Runs a fuzz target over files instead of under libFuzzer, so that the
// corpora replay with any compiler as ordinary tests. Arguments are files or
// directories (every regular file in them, in name order).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Defined by the one fuzz target linked with this main. A broken FUZZ_CHECK traps inside it, so a
// return means the input passed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        fs::path arg(argv[i]);
        // The error_code overloads answer false for a missing path instead of throwing, which
        // leads to the message below.
        std::error_code error;
        if (fs::is_directory(arg, error)) {
            std::vector<fs::path> inDir;
            for (const auto& entry : fs::directory_iterator(arg))
                if (entry.is_regular_file()) inDir.push_back(entry.path());
            // Directory iteration order is unspecified; sorting makes replays repeatable.
            // Subdirectories are not entered.
            std::sort(inDir.begin(), inDir.end());
            files.insert(files.end(), inDir.begin(), inDir.end());
        } else if (fs::is_regular_file(arg, error)) {
            files.push_back(arg);
        } else {
            std::fprintf(stderr, "%s: no such file or directory\n", argv[i]);
            return 2;
        }
    }
    // Also reached when the directories given hold no regular files, so an empty corpus fails
    // instead of passing.
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...: nothing to run\n", argv[0]);
        return 2;
    }
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot open\n", file.c_str());
            return 2;
        }
        // The extra parentheses keep this from parsing as a function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Printed before the run, so after a trap the last "running" line names the input
        // responsible.
        std::fprintf(stderr, "running %s (%zu bytes)\n", file.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs ran without a broken property\n", files.size());
    return 0;
}
