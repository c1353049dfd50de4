/*
 * Reads one source line into each table entry, then packs the whole table into bytes and writes
 * them to a file that must not exist yet. The host regains control after each line read, and can
 * start another build there; each call has its own stream and byte buffer, while the table belongs
 * to the caller. The source is closed before the target is created. A failure that ends the build
 * goes to the host once as a BuildFailure, which describe can put into words.
 */
#include "build_table.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "file_api.h"
#include "text_stream.h"

namespace tabforge {

namespace {

// Gives -1 for any other character, full-width digits included, so lineCode can turn the line
// down.
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// The code a source line gives: the four hexadecimal digits before its
// closing double quote. False when the line has no such ending.
bool lineCode(std::u16string_view line, std::int16_t& code) {
    // The size test has to come first: back() on an empty line is undefined, and size() - 5 would
    // wrap around on a short one.
    if (line.size() < 5 || line.back() != u'"') return false;
    unsigned value = 0;
    for (char16_t c : line.substr(line.size() - 5, 4)) {
        int digit = hexValue(c);
        // Returning before `code` is assigned is what keeps the old table entry when a line is
        // unusable.
        if (digit < 0) return false;
        // For a line ending in B0A1" the value goes 11, 176, 2826, 45217, which is 0xB0A1; stored
        // as a signed entry it reads -20319 with the same bits.
        value = value * 16 + unsigned(digit);
    }
    code = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    return true;
}

std::string reason(std::error_code error) { return error.message(); }

// Removes the file this build created after a failed write or close; the
// reason it could not be removed, or none.
std::error_code removeIncomplete(const std::string& target) {
    if (DeleteFileA(target.c_str())) return {};
    return lastFileError();
}

// Writes `bytes` to the new file `target`; on failure reports it once and
// leaves no file behind.
bool writeTarget(const std::string& target, const std::vector<char>& bytes, BuildHost& host) {
    // CREATE_NEW checks and creates in one step, so an existing file is never overwritten and the
    // removal after a later failure is aimed at a file made here.
    FileHandle file = CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == kInvalidFileHandle) {
        std::error_code error = lastFileError();
        if (error == std::errc::file_exists)
            host.showFailure({BuildFailure::Kind::TargetExists, target, {}, {}, {}});
        else
            host.showFailure({BuildFailure::Kind::CreateTarget, target, error, {}, {}});
        return false;
    }
    // Takes the write error by value, because the removal inside can fail too and replace what
    // lastFileError() gives.
    const auto writeFailed = [&](std::error_code error) {
        host.showFailure({BuildFailure::Kind::WriteTarget, target, error, {}, removeIncomplete(target)});
        return false;
    };
    // WriteFile takes at most 4 GiB - 1 bytes a call.
    constexpr std::size_t kChunk = std::size_t(1) << 30;
    // An empty table skips the loop and leaves a file of zero bytes. 2.5 GiB would go out as 1, 1
    // and 0.5 GiB.
    for (std::size_t done = 0; done < bytes.size();) {
        auto count = static_cast<std::uint32_t>(std::min(kChunk, bytes.size() - done));
        std::uint32_t written = 0;
        if (!WriteFile(file, bytes.data() + done, count, &written, nullptr)) {
            // Saved before CloseHandle, whose own failure would overwrite it.
            std::error_code error = lastFileError();
            CloseHandle(file);
            return writeFailed(error);
        }
        // WriteFile returns true only after the full count went out, so `written` need not be
        // consulted.
        done += count;
    }
    if (!CloseHandle(file)) return writeFailed(lastFileError());
    return true;
}

std::string completionMessage(const std::string& target) {
    std::filesystem::path path(target);
    std::string directory = path.parent_path().string();
    // A bare name such as GB.DAT has no parent path; "." stands in if the current directory can't
    // be found either.
    if (directory.empty()) {
        std::error_code ignored;
        directory = std::filesystem::current_path(ignored).string();
        if (directory.empty()) directory = ".";
    }
    return "已经在" + directory + "下面生成了" + path.filename().string();
}

}  // namespace

std::string describe(const BuildFailure& failure) {
    const std::string& file = failure.file;
    switch (failure.kind) {
        case BuildFailure::Kind::OpenSource: return "Cannot open " + file + ": " + reason(failure.reason);
        case BuildFailure::Kind::ReadSource:
            return "Cannot read " + file + ": " + reason(failure.reason) + "; " + failure.target + " was not written";
        case BuildFailure::Kind::TargetExists:
            return "Cannot create " + file + ": the file already exists and was left unchanged";
        case BuildFailure::Kind::CreateTarget: return "Cannot create " + file + ": " + reason(failure.reason);
        case BuildFailure::Kind::WriteTarget:
            return "Cannot write " + file + ": " + reason(failure.reason) +
                   (failure.removeError ? "; the incomplete file could not be removed: " + reason(failure.removeError)
                                        : "; the incomplete file was removed");
    }
    // Reached only by a kind outside the enumeration, since each listed one returns above.
    return "Cannot build " + file;
}

bool BuildTable(const std::string& source, const std::string& target, std::span<std::int16_t> table, BuildHost& host) {
    std::error_code error;
    std::unique_ptr<TextStream> stream = OpenTextFile(source, ForReading, false, TristateFalse, error);
    if (!stream) {
        host.showFailure({BuildFailure::Kind::OpenSource, source, error, {}, {}});
        return false;
    }
    // The stream looks ended after a failure as well as at the real end, so this is asked after
    // both AtEndOfStream and ReadLine.
    auto readFailed = [&] {
        if (!stream->error()) return false;
        host.showFailure({BuildFailure::Kind::ReadSource, source, stream->error(), target, {}});
        return true;
    };

    for (std::int16_t& entry : table) {
        // With three lines for five entries, the last two each show "ERROR!" and skip doEvents
        // through the `continue`.
        if (stream->AtEndOfStream()) {
            if (readFailed()) return false;
            host.showMessage("ERROR!", true);
            continue;
        }
        std::u16string line = stream->ReadLine();
        // A failure in mid-line makes ReadLine return the part it had; checking first keeps that
        // fragment from being taken for a code.
        if (readFailed()) return false;
        if (!lineCode(line, entry)) host.showMessage("ERROR!", true);
        // Pending window events may start a nested build; nothing here is
        // shared with it but the caller's table.
        host.doEvents();
    }
    stream.reset();  // the source is released before the target is made

    // Packed after the last doEvents, so the bytes include whatever a nested build put into the
    // same table.
    std::vector<char> bytes(table.size() * 2);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The unsigned type keeps sign bits out of the shift: 0xB0A1 becomes the bytes A1, B0.
        auto code = static_cast<std::uint16_t>(table[i]);
        bytes[2 * i] = static_cast<char>(code & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(code >> 8);
    }
    if (!writeTarget(target, bytes, host)) return false;
    host.showMessage(completionMessage(target), false);
    return true;
}

}  // namespace tabforge
