// BuildTable: turns a text source (one code per line, each line ending in
// four hexadecimal digits and a double quote) into a binary table file, two
// bytes an entry, little-endian. Qt-free; the Tabforge window drives it
// through BuildHost.
#pragma once

#include <convert/grid.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace tabforge {

// A failure that ends a build without a complete table file.
struct BuildFailure {
    enum class Kind {
        OpenSource,    // `file` (the source) can't be opened: `reason`
        ReadSource,    // reading `file` (the source) failed: `reason`; `target` was not written
        TargetExists,  // `file` (the target) exists and was left unchanged
        CreateTarget,  // `file` (the target) can't be created: `reason`
        WriteTarget,   // writing or closing `file` (the target) failed: `reason`; the
                       // incomplete file was removed, unless `removeError` says why not
    };
    Kind kind;
    std::string file;
    std::error_code reason;       // the system's reason (errno value); none for TargetExists
    std::string target;           // ReadSource only
    std::error_code removeError;  // WriteTarget only; none when the file was removed
};

// The failure in English words, naming the file and the reason:
// "Cannot open FILE: REASON", "Cannot read FILE: REASON; TARGET was not
// written", "Cannot create FILE: the file already exists and was left
// unchanged", "Cannot create FILE: REASON", "Cannot write FILE: REASON; the
// incomplete file was removed" (or "...could not be removed: WHY").
std::string describe(const BuildFailure& failure);

// What a build needs from the window it runs in. Texts are UTF-8.
class BuildHost {
public:
    virtual ~BuildHost() = default;
    // A modal box with an OK button only and the program's title; `critical`
    // gives it the stop icon.
    virtual void showMessage(std::string_view text, bool critical) = 0;
    // Reports a failure that ends the build; by default a critical message
    // in the words of describe().
    virtual void showFailure(const BuildFailure& failure) { showMessage(describe(failure), true); }
    // Lets pending window events run (a click may start a nested build).
    virtual void doEvents() = 0;
};

// Entries of the two tables, one for each code of the pair grids.
inline constexpr int kBIG5Entries = basBIG2GB::grid::kBig5Count;
inline constexpr int kGBEntries = basBIG2GB::grid::kGbCount;

// Reads `source` (code page 936 text) line k into table[k] for every entry
// of `table` (its size is the entry count; the caller owns it, and entries
// keep their values between builds), then creates `target` as a new file
// holding the whole table and shows the completion message "已经在" +
// target's directory + "下面生成了" + target's file name (no icon; a target
// without a directory is named with the current one).
// A line is usable when its last character is '"' and the four before it
// are hexadecimal digits (either case); the entry becomes their 16-bit
// pattern. A missing or unusable line shows "ERROR!" (critical) and leaves
// its entry as it was. Events run (doEvents) after every line read, never for
// an entry the source has no line for; a nested build started from them runs
// to its end first.
// A source that can't be opened or read, a target that exists or can't be
// created, and a failed write or close are each reported once through
// showFailure, leave no file of this build behind (an existing target is
// never touched) and show no completion message. Entries read before a read
// failure keep their new values.
// Returns true when the target was written.
bool BuildTable(const std::string& source, const std::string& target, std::span<std::int16_t> table, BuildHost& host);

}  // namespace tabforge
