/*
 * Carries Windows-style file calls out with open, write, close and unlink. Each failing path goes
 * through fail, which keeps the error code in a per-thread variable that lastFileError wraps. A
 * successful call doesn't clear that variable, so it is meaningful only right after a failure and
 * before another call can fail.
 */
#include "file_api.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tabforge {

namespace {

thread_local int lastError = 0;

// Lets one return statement record the error and give either a handle or false.
template <typename T>
T fail(int error, T result) {
    lastError = error;
    return result;
}

}  // namespace

FileHandle CreateFileA(const char* fileName, std::uint32_t desiredAccess, std::uint32_t /*shareMode*/,
                       const void* securityAttributes, std::uint32_t creationDisposition,
                       std::uint32_t flagsAndAttributes, const void* templateFile) {
    if (fileName == nullptr || securityAttributes != nullptr || templateFile != nullptr ||
        (flagsAndAttributes != FILE_ATTRIBUTE_NORMAL && flagsAndAttributes != 0))
        return fail(EINVAL, kInvalidFileHandle);

    int flags = O_CLOEXEC;
    switch (desiredAccess) {
        case GENERIC_READ: flags |= O_RDONLY; break;
        case GENERIC_WRITE: flags |= O_WRONLY; break;
        case GENERIC_READ | GENERIC_WRITE: flags |= O_RDWR; break;
        default: return fail(EINVAL, kInvalidFileHandle);
    }
    switch (creationDisposition) {
        // O_EXCL makes open fail with EEXIST rather than open a file that is already there.
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
        default: return fail(EINVAL, kInvalidFileHandle);
    }
    // POSIX leaves O_TRUNC on a read-only open undefined, so the combination is refused before the
    // file is touched.
    if ((flags & O_TRUNC) && !(desiredAccess & GENERIC_WRITE)) return fail(EINVAL, kInvalidFileHandle);

    int fd;
    do {
        fd = ::open(fileName, flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno, kInvalidFileHandle);
    return fd;
}

bool WriteFile(FileHandle file, const void* buffer, std::uint32_t bytesToWrite, std::uint32_t* bytesWritten,
               void* overlapped) {
    std::uint32_t done = 0;
    // Cleared before the argument check, so a refused call reports zero bytes.
    if (bytesWritten != nullptr) *bytesWritten = 0;
    if (overlapped != nullptr || (buffer == nullptr && bytesToWrite > 0)) return fail(EINVAL, false);
    const char* p = static_cast<const char*>(buffer);
    // If write takes 4 of 10 bytes, the next round starts at p + 4 with 6 to go.
    while (done < bytesToWrite) {
        ssize_t n = ::write(file, p + done, bytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, false);
        }
        if (n == 0) return fail(EIO, false);  // no progress and no reason: don't spin
        done += std::uint32_t(n);
        // Updated every round, so the count is right even when a later write fails.
        if (bytesWritten != nullptr) *bytesWritten = done;
    }
    return true;
}

bool CloseHandle(FileHandle file) {
    // On Linux the descriptor is gone even when close is interrupted, and an
    // interruption loses nothing already written, so EINTR is not a failure.
    if (::close(file) != 0 && errno != EINTR) return fail(errno, false);
    return true;
}

bool DeleteFileA(const char* fileName) {
    if (fileName == nullptr) return fail(EINVAL, false);
    if (::unlink(fileName) != 0) return fail(errno, false);
    return true;
}

std::error_code lastFileError() { return std::error_code(lastError, std::generic_category()); }

}  // namespace tabforge
