// The streaming loops of the command: one input stream in fixed-size
// buffers, converted or checked exactly as the module's byte forms do it over
// the whole stream, however the reads cut it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace cli {

// Fills up to `size` bytes at `data`; returns how many, 0 at the end of the
// input, or -1 with errno set on failure.
using Reader = std::function<std::ptrdiff_t(char* data, std::size_t size)>;

// Writes all of `bytes`; false with errno set on failure.
using Writer = std::function<bool(std::string_view bytes)>;

enum class Mode { GB2BIG, BIG2GB, Utf8GB2BIG, Utf8BIG2GB };

inline constexpr std::size_t kBufferSize = std::size_t(1) << 18;

struct StreamStatus {
    enum Kind { Done, ReadFailed, WriteFailed, InvalidUtf8 };
    Kind kind = Done;
    int error = 0;             // errno of a failed read or write
    std::uint64_t offset = 0;  // InvalidUtf8: offset in the stream of the ill-formed sequence
};

// Worker threads for the byte modes: one fewer than the processors, at
// least one and at most four.
unsigned DefaultWorkers();

// Converts streams in one mode, one after the other, with the same buffers
// (and the same tables, as they are when it is made). The byte modes read,
// convert and write pieces of the stream on `workers` threads, this one
// among them (none: one buffer, this thread alone), in the stream's order; a
// piece ends after a byte that never leads a pair, so the pieces convert
// exactly as the whole stream would.
class StreamConverter {
public:
    explicit StreamConverter(Mode mode, std::size_t bufferSize = kBufferSize, unsigned workers = DefaultWorkers());
    ~StreamConverter();
    StreamConverter(const StreamConverter&) = delete;
    StreamConverter& operator=(const StreamConverter&) = delete;

    // Converts the stream from `read` to `write`. The bytes written are
    // GB2BIGBytes / BIG2GBBytes of the whole stream, or for the UTF-8 modes
    // Utf8Converter's output over it. Memory is two buffers of about
    // `bufferSize` (the output one half as large again for UTF-8), whatever
    // the stream's length. Ill-formed UTF-8 stops the run after the output
    // for everything before it has been written.
    StreamStatus run(const Reader& read, const Writer& write);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One stream through a StreamConverter of its own.
StreamStatus ConvertStream(Mode mode, const Reader& read, const Writer& write, std::size_t bufferSize = kBufferSize,
                           unsigned workers = DefaultWorkers());

// Sets `big5` to CheckBIGBytes of the whole stream, reading no further than
// its first Big5 character.
StreamStatus CheckStream(const Reader& read, bool& big5, std::size_t bufferSize = kBufferSize);

// Reader and Writer over a file descriptor (retrying interrupted calls and
// short writes).
Reader FdReader(int fd);
Writer FdWriter(int fd);

}  // namespace cli
