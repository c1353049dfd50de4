// Where the command writes: standard output, or a file OUT replaced only by
// a run that succeeds. The new content goes to a file in OUT's directory
// (so that naming it OUT is atomic) that has no name until it is complete:
// an unnamed file (O_TMPFILE), synced, then linked as OUT, or linked under a
// short temporary name and renamed over OUT when OUT exists. Where unnamed
// files aren't supported, the file has a short temporary name from the
// start. A run that fails or is ended by a signal leaves OUT as it was; the
// signals that end a process are blocked from the naming of OUT until the
// process exits, so a run never dies of one with OUT new. A temporary name
// is removed on failure and on those signals; only a run killed outright
// (SIGKILL, a crash of the system) between a temporary name and the rename
// can leave one, `.duvaline-` and eight letters or digits, and the next run
// that writes into that directory removes it (the user's own, held by no
// live run: each run holds its file locked until it exits). OUT's mode is
// kept when it exists. An OUT that is a symbolic link replaces the file it
// points to, which is created where there is none yet, as `cat > OUT` would.
// An OUT that exists and is no regular file (a device such as /dev/full, a
// FIFO) is written directly.
#pragma once

#include <string>

namespace cli {

// The steps of a commit, and a function called at each (none but in tests,
// which end a run there).
enum class CommitStep {
    Synced,  // the new content is on disk, not yet named
    Linked,  // an unnamed file linked under a temporary name, not yet renamed
    Named,   // OUT has the new content
};
extern void (*CommitStepHook)(CommitStep);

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
    // False with a message saying what failed, leaving OUT as it was. From
    // the naming of OUT on, the signals that end a process stay blocked in
    // the calling thread for the rest of the process (the command exits
    // right after): a run that named OUT ends with success.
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
