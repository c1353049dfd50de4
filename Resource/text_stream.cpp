#include "text_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "codepage/codepage.h"

namespace tabforge {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

TextStream::~TextStream() { ::close(fd_); }

bool TextStream::fill() {
    if (ended_) return false;
    // Drop what has been returned before growing, so the buffer holds at
    // most one line plus a block.
    if (pos_ > 0) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    std::size_t old = buffer_.size();
    buffer_.resize(old + kBlockSize);
    ssize_t n;
    do {
        n = ::read(fd_, buffer_.data() + old, kBlockSize);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        buffer_.resize(old);
        ended_ = true;
        if (n < 0) error_ = std::error_code(errno, std::generic_category());
        return false;
    }
    buffer_.resize(old + std::size_t(n));
    return true;
}

bool TextStream::AtEndOfStream() {
    while (pos_ == buffer_.size()) {
        if (!fill()) return true;
    }
    return false;
}

std::u16string TextStream::ReadLine() {
    if (AtEndOfStream()) return {};
    // CR and LF are below every trail byte of code page 936, so line ends
    // found in the bytes are exactly those of the decoded text.
    std::size_t scanned = 0;  // bytes after pos_ known to hold no line end
    for (;;) {
        const char* begin = buffer_.data() + pos_;
        std::size_t size = buffer_.size() - pos_;
        const char* end = nullptr;
        for (std::size_t i = scanned; i < size; ++i) {
            if (begin[i] == '\r' || begin[i] == '\n') {
                end = begin + i;
                break;
            }
        }
        if (end == nullptr) {
            scanned = size;
            if (fill()) continue;
            std::u16string line = codepage::FromAnsi(std::string_view(buffer_.data() + pos_, buffer_.size() - pos_));
            pos_ = buffer_.size();
            return line;
        }
        std::size_t length = std::size_t(end - begin);
        std::size_t next = length + 1;
        if (*end == '\r') {
            // A CR at the end of the buffer may be the first half of CR LF.
            if (next == size && fill()) {
                scanned = length;
                continue;
            }
            if (next < buffer_.size() - pos_ && buffer_[pos_ + next] == '\n') ++next;
        }
        std::u16string line = codepage::FromAnsi(std::string_view(buffer_.data() + pos_, length));
        pos_ += next;
        return line;
    }
}

std::unique_ptr<TextStream> OpenTextFile(const std::string& path, int iomode, bool create, int format,
                                         std::error_code& error) {
    error.clear();
    if (iomode != ForReading || (format != TristateFalse && format != TristateUseDefault)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return nullptr;
    }
    int flags = O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return nullptr;
    }
    return std::unique_ptr<TextStream>(new TextStream(fd));
}

}  // namespace tabforge
