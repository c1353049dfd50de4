// What the command says and how it ends: its exit statuses, its standard
// streams as it found them, its messages on standard error, and the quiet
// end by SIGPIPE that filters keep to.
#pragma once

#include <string>
#include <string_view>

#include "output.h"

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 1;  // ill-formed UTF-8, or a loss with --strict
inline constexpr int kExitError = 2;     // wrong usage, input refused, a file that can't be read or written

// The standard streams as the command found them: a closed one is reopened
// on /dev/null, so that no file opened later takes its number, and reported
// when it is used.
struct StandardStreams {
    bool closed[3] = {false, false, false};
    bool pipeSignalIgnored = false;  // SIGPIPE was ignored by whoever started the command
};
extern StandardStreams standard;

// Reopens a closed standard stream on /dev/null (noted in `standard`), and
// holds SIGPIPE off: a closed pipe shows as EPIPE from write.
void HoldStandardStreams();
// "duvaline: TEXT" on standard error; UsageError adds the line that points
// to --help and returns kExitError.
void Say(std::string_view text);
int UsageError(std::string_view text);
// Ends the process by SIGPIPE, as it would have died at the write had the
// signal not been held off.
[[noreturn]] void EndOnClosedPipe();
// Reports a failed write to `name` (dropping `output`'s new file); a closed
// pipe ends the process quietly unless whoever started it ignores SIGPIPE
// and so asks to be told. Returns kExitError.
int WriteFailed(const std::string& name, int error, Output* output = nullptr);
// Writes to standard output: kExitOk, or the failure reported.
int WriteStdout(std::string_view text);
// An input's name for messages: 'FILE', or standard input for "-".
std::string Quoted(const std::string& file);

}  // namespace cli
