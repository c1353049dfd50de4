#include "terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "stream.h"

namespace cli {

StandardStreams standard;

void HoldStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        standard.closed[fd] = true;
        // The lowest free number, which is fd since the ones below are open.
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) ::open("/", O_RDONLY | O_DIRECTORY);
    }
    struct sigaction old;
    standard.pipeSignalIgnored = sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
    // A closed pipe shows as EPIPE from write; EndOnClosedPipe then ends the
    // run as the signal would have, once there is nothing left to clean up.
    ::signal(SIGPIPE, SIG_IGN);
}

void Say(std::string_view text) {
    std::string line = "duvaline: ";
    line.append(text);
    line += '\n';
    FdWriter(2)(line);
}

int UsageError(std::string_view text) {
    Say(text);
    FdWriter(2)("Try 'duvaline --help'.\n");
    return kExitError;
}

void EndOnClosedPipe() {
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGPIPE);
    ::_exit(128 + SIGPIPE);
}

int WriteFailed(const std::string& name, int error, Output* output) {
    if (error == EPIPE && !standard.pipeSignalIgnored) {
        if (output) output->abort();
        EndOnClosedPipe();
    }
    Say("cannot write " + name + ": " + std::strerror(error));
    return kExitError;
}

int WriteStdout(std::string_view text) {
    if (standard.closed[1]) {
        Say("cannot write standard output: it is closed");
        return kExitError;
    }
    if (FdWriter(1)(text)) return kExitOk;
    return WriteFailed("standard output", errno);
}

std::string Quoted(const std::string& file) { return file == "-" ? "standard input" : "'" + file + "'"; }

}  // namespace cli
