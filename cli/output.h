// Where the command writes: standard output, or a file OUT replaced only by
// a run that succeeds. The new content goes to a temporary file beside OUT
// (same directory, so the rename is atomic), which is synced and renamed over
// OUT at the end; a failed or interrupted run removes it and leaves OUT as it
// was. OUT's mode is kept when it exists. An OUT that exists and is no
// regular file (a device such as /dev/full, a FIFO) is written directly.
#pragma once

#include <string>

namespace cli {

class Output {
public:
    // Standard output.
    Output() = default;
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Prepares to replace `path`; false with the reason in `error` (an
    // errno value) when it can't be written.
    bool open(const std::string& path, int& error);

    int fd() const { return fd_; }
    // The name for messages: 'OUT' quoted, or "standard output".
    std::string name() const;
    // Whether OUT is replaced through a temporary file, and whether it existed.
    bool replaces() const { return replaces_; }
    bool existed() const { return existed_; }

    // Makes the output final: syncs and renames the temporary file over OUT.
    // False with errno set when that fails, leaving OUT as it was.
    bool commit();

    // Drops the temporary file, if any; OUT stays as it was.
    void abort();

private:
    int fd_ = 1;
    std::string path_;    // OUT as given
    std::string target_;  // the file to replace (OUT, or where its link points)
    std::string temp_;
    bool replaces_ = false;
    bool existed_ = false;
};

}  // namespace cli
