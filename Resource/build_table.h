// BuildTable: turns a text source (one code per line, each line ending in
// four hexadecimal digits and a double quote) into a binary table file, two
// bytes an entry, little-endian. Qt-free; the Tabforge window drives it
// through BuildHost.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tabforge {

// What a build needs from the window it runs in. Texts are UTF-8.
class BuildHost {
public:
    virtual ~BuildHost() = default;
    // A modal box with an OK button only and the program's title; `critical`
    // gives it the stop icon.
    virtual void showMessage(std::string_view text, bool critical) = 0;
    // Lets pending window events run (a click may start a nested build).
    virtual void doEvents() = 0;
};

inline constexpr int BIG5Entries = 14758;
inline constexpr int GBEntries = 8178;

// Reads `source` line k into table[k] for every entry, then creates `target`
// as a new file holding the whole table and shows the completion message
// "已经在" + target's directory + "下面生成了" + target's file name.
// A missing or unusable line shows "ERROR!" (critical) and leaves its entry as
// it was. A source that can't be opened, a target that exists or can't be
// created, and a failed write each show one message naming the file and the
// reason, leave no file of this build behind and show no completion message.
// Returns true when the target was written.
bool BuildTable(const std::string& source, const std::string& target, std::span<std::int16_t> table,
                BuildHost& host);

}  // namespace tabforge
