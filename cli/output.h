// Where the command writes: standard output, or a file OUT replaced only by
// a run that succeeds. The new content goes to a file in OUT's directory
// (so that naming it OUT is atomic) that has no name until it is complete:
// an unnamed file (O_TMPFILE), synced, then linked as OUT, or linked under a
// short temporary name and renamed over OUT when OUT exists. A run that fails
// or is ended by any signal, SIGKILL included, leaves OUT as it was and no
// file behind. Where unnamed files aren't supported, the file has a short
// temporary name from the start, removed on failure and on the signals that
// end a process (all but SIGKILL and SIGSTOP's kind). OUT's mode is kept when
// it exists. An OUT that exists and is no regular file (a device such as
// /dev/full, a FIFO) is written directly.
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

    // How the new content of a replaced OUT is kept until it is complete.
    enum class Temporary {
        Unnamed,  // an unnamed file where the system supports it, else a named one
        Named,    // a file with a temporary name
    };

    // Prepares to replace `path`; false with a message saying what failed
    // ("cannot create 'OUT': ...") when it can't be written.
    bool open(const std::string& path, std::string& message, Temporary temporary = Temporary::Unnamed);

    int fd() const { return fd_; }
    // The name for messages: 'OUT' quoted, or "standard output".
    std::string name() const;
    // Whether OUT is replaced through a new file, and whether it existed.
    bool replaces() const { return replaces_; }
    bool existed() const { return existed_; }
    // Whether the new content has a temporary name (an unnamed file has none).
    bool named() const { return !temp_.empty(); }

    // Makes the output final: syncs the new file and gives it OUT's name.
    // False with a message saying what failed, leaving OUT as it was.
    bool commit(std::string& message);

    // Drops the new file, if any; OUT stays as it was.
    void abort();

private:
    bool linkAsTarget(std::string& message);

    int fd_ = 1;
    int dir_ = -1;        // OUT's directory (O_PATH)
    std::string path_;    // OUT as given
    std::string target_;  // the file to replace (OUT, or where its link points)
    std::string dirName_, base_;
    std::string temp_;  // the new file's temporary name in dir_, if it has one
    bool replaces_ = false;
    bool existed_ = false;
    bool pending_ = false;  // the new file is still to be named or dropped
};

}  // namespace cli
