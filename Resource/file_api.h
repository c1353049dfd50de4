// File calls in the shape of the Windows kernel's CreateFileA, WriteFile,
// CloseHandle and DeleteFileA, over POSIX descriptors. Failures leave the
// errno value in lastFileError(), as GetLastError does on Windows.
#pragma once

#include <cstdint>
#include <system_error>

namespace tabforge {

// An open file: a POSIX descriptor, or kInvalidFileHandle.
using FileHandle = int;
inline constexpr FileHandle kInvalidFileHandle = -1;

// Access rights.
inline constexpr std::uint32_t GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
// Creation dispositions.
inline constexpr std::uint32_t CREATE_NEW = 1;     // fails when the file exists
inline constexpr std::uint32_t CREATE_ALWAYS = 2;  // creates or empties
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t OPEN_ALWAYS = 4;        // opens or creates
inline constexpr std::uint32_t TRUNCATE_EXISTING = 5;  // opens and empties
// Attributes: a plain file, mode 0644 less the umask.
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// Opens or creates `fileName` as `creationDisposition` says, for the access
// in `desiredAccess` (GENERIC_READ, GENERIC_WRITE or both). `shareMode` is
// accepted and not enforced (POSIX has no mandatory sharing modes).
// `securityAttributes` and `templateFile` must be null and
// `flagsAndAttributes` FILE_ATTRIBUTE_NORMAL (or 0). Returns the handle, or
// kInvalidFileHandle with lastFileError() set (EEXIST for CREATE_NEW on an
// existing file, EINVAL for arguments outside the above).
FileHandle CreateFileA(const char* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                       const void* securityAttributes, std::uint32_t creationDisposition,
                       std::uint32_t flagsAndAttributes, const void* templateFile);

// Writes all `bytesToWrite` bytes of `buffer`, carrying on over partial
// writes and interruptions. `overlapped` must be null. Sets *bytesWritten
// (when not null) to the bytes that went out, all of them on success. Returns
// false with lastFileError() set when the system refuses a write (ENOSPC,
// EFBIG...); what was written before stays in the file.
bool WriteFile(FileHandle file, const void* buffer, std::uint32_t bytesToWrite, std::uint32_t* bytesWritten,
               void* overlapped);

// Closes `file`. The handle is released even when false is returned; false
// means the system reported an error on closing (lastFileError()), so the
// file's content can't be trusted.
bool CloseHandle(FileHandle file);

// Removes `fileName`. Returns false with lastFileError() set on failure.
bool DeleteFileA(const char* fileName);

// The errno value of this thread's last failing call above, as an error code.
std::error_code lastFileError();

}  // namespace tabforge
