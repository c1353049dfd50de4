// buildtable SOURCE TARGET ENTRIES
// Runs BuildTable over a table of ENTRIES zero entries: reads SOURCE, writes
// TARGET as a new file. Messages go to stderr, the completion message to
// stdout. Exits 0 only when TARGET was written and every entry had a usable
// line; 1 otherwise, 2 on wrong arguments.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "Resource/build_table.h"

namespace {

constexpr long kMaxEntries = 1L << 24;

// Prints BuildTable's messages, saying which entry each "ERROR!" is about.
// BuildTable lets events run after every line it reads, so an "ERROR!"
// followed by doEvents is about the line just read; one that isn't (another
// "ERROR!" or the end of the build follows) is about an entry the source has
// no line for.
class ConsoleHost : public tabforge::BuildHost {
public:
    explicit ConsoleHost(std::string source) : source_(std::move(source)) {}

    void showMessage(std::string_view text, bool critical) override {
        if (text == "ERROR!") {
            flushMissingLine();
            pending_ = true;
            ++errors_;
            return;
        }
        flushMissingLine();
        if (critical)
            std::fprintf(stderr, "buildtable: %.*s\n", int(text.size()), text.data());
        else
            std::fprintf(stdout, "%.*s\n", int(text.size()), text.data());
    }
    void doEvents() override {
        if (pending_) {
            std::fprintf(stderr, "buildtable: ERROR! line %ld of %s does not end in four hex digits and '\"'\n",
                         entry_ + 1, source_.c_str());
            pending_ = false;
        }
        ++entry_;
    }
    // Reports an "ERROR!" still waiting: the source had no line for the entry.
    void flushMissingLine() {
        if (!pending_) return;
        std::fprintf(stderr, "buildtable: ERROR! %s has no line for entry %ld\n", source_.c_str(), entry_);
        pending_ = false;
        ++entry_;
    }
    long errors() const { return errors_; }

private:
    std::string source_;
    long entry_ = 0;  // index of the entry being built
    long errors_ = 0;
    bool pending_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: buildtable SOURCE TARGET ENTRIES\n");
        return 2;
    }
    std::string_view count(argv[3]);
    long entries = 0;
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), entries);
    if (ec != std::errc() || end != count.data() + count.size() || entries < 0 || entries > kMaxEntries) {
        std::fprintf(stderr, "buildtable: ENTRIES must be a whole number from 0 to %ld, not '%s'\n", kMaxEntries,
                     argv[3]);
        return 2;
    }
    std::vector<std::int16_t> table(static_cast<std::size_t>(entries), 0);
    ConsoleHost host(argv[1]);
    bool written = tabforge::BuildTable(argv[1], argv[2], table, host);
    host.flushMissingLine();
    if (host.errors() > 0) {
        std::fprintf(stderr, "buildtable: %ld of %ld entries had no usable line in %s%s\n", host.errors(), entries,
                     argv[1], written ? " and were written as 0" : "");
    }
    return written && host.errors() == 0 ? 0 : 1;
}
