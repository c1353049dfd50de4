#include "stream.h"

#include <convert/basBIG2GB.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "utf8_convert.h"

namespace cli {

namespace {

// Room kept in front of each read for the bytes a chunk left unconsumed (one
// lead byte, or up to three bytes of a UTF-8 sequence).
constexpr std::size_t kCarry = 8;

// Whether `b` never leads a pair the byte mode takes: it is copied alone or
// ends a pair, so the next byte starts a unit whatever came before, and a
// piece of the stream ending with `b` converts as it would in the whole.
bool endsPiece(Mode mode, unsigned char b) {
    if (mode == Mode::GB2BIG) return b < 0xA1 || b > 0xF7;
    return b < 0xA1 || b == 0xFF;
}

// A worker's buffers: one read with what the last read left over (at most
// half a read) in front, and room for its output, which is never longer.
struct Piece {
    std::unique_ptr<char[]> in, out;
};

}  // namespace

unsigned DefaultWorkers() {
    unsigned n = std::thread::hardware_concurrency();
    return std::clamp(n > 1 ? n - 1 : 1u, 1u, 4u);
}

struct StreamConverter::Impl {
    Mode mode = Mode::GB2BIG;
    std::size_t capacity = 0;
    std::unique_ptr<char[]> in;
    std::string out;
    std::optional<Utf8Converter> utf8;
    std::optional<basBIG2GB::ByteConverter> bytes;
    std::vector<Piece> pieces;  // one per worker of the byte modes

    StreamStatus runSequential(const Reader& read, const Writer& write);
    StreamStatus runPieces(const Reader& read, const Writer& write);
};

StreamConverter::StreamConverter(Mode mode, std::size_t bufferSize, unsigned workers) : impl_(new Impl) {
    Impl& s = *impl_;
    s.mode = mode;
    s.capacity = bufferSize + kCarry;
    s.in.reset(new char[s.capacity]);
    if (mode == Mode::Utf8GB2BIG) s.utf8.emplace(Direction::GB2BIG);
    if (mode == Mode::Utf8BIG2GB) s.utf8.emplace(Direction::BIG2GB);
    if (mode == Mode::GB2BIG) s.bytes.emplace(basBIG2GB::ByteConverter::Direction::GB2BIG);
    if (mode == Mode::BIG2GB) s.bytes.emplace(basBIG2GB::ByteConverter::Direction::BIG2GB);
    const std::size_t c = s.capacity;
    s.out.reserve(s.utf8 ? c + c / 2 + 16 : c + 1);
    if (s.bytes && workers > 0) {
        s.pieces.resize(workers);
        for (Piece& piece : s.pieces) {
            piece.in.reset(new char[c + c / 2]);
            piece.out.reset(new char[c + c / 2 + 1]);
        }
    }
}

StreamConverter::~StreamConverter() = default;

StreamStatus StreamConverter::run(const Reader& read, const Writer& write) {
    return impl_->pieces.empty() ? impl_->runSequential(read, write) : impl_->runPieces(read, write);
}

StreamStatus StreamConverter::Impl::runSequential(const Reader& read, const Writer& write) {
    char* const buffer = in.get();
    std::size_t held = 0;      // unconsumed bytes at the front of `buffer`
    std::uint64_t offset = 0;  // stream offset of buffer[0]
    for (;;) {
        std::ptrdiff_t got = read(buffer + held, capacity - held);
        if (got < 0) return {StreamStatus::ReadFailed, errno, 0};
        const bool atEnd = got == 0;
        const std::string_view chunk(buffer, held + std::size_t(got));
        out.clear();
        std::size_t used;
        bool invalid = false;
        if (bytes) {
            used = bytes->convert(chunk, atEnd, out);
        } else {
            auto r = utf8->convert(chunk, atEnd, out);
            used = r.used;
            invalid = r.invalid;
        }
        if (!out.empty() && !write(out)) return {StreamStatus::WriteFailed, errno, 0};
        if (invalid) return {StreamStatus::InvalidUtf8, 0, offset + used};
        if (atEnd) return {};
        held = chunk.size() - used;
        std::memmove(buffer, buffer + used, held);
        offset += used;
    }
}

// Each worker in turn reads a piece into its own buffers, converts it and
// writes it when the pieces before it are written, so a piece's bytes stay
// with one processor from read to write. A read, with what the last one left
// over, is cut after its last byte that ends a piece, within the last half
// read's length; the rest goes to the front of the next piece. A read with no
// such byte is converted at once, before the next read, leaving at most a
// lead byte over.
StreamStatus StreamConverter::Impl::runPieces(const Reader& read, const Writer& write) {
    const std::size_t readSize = capacity - kCarry;
    std::mutex readMutex, writeMutex;
    std::condition_variable turn;
    std::unique_ptr<char[]> carry(new char[readSize / 2 + kCarry]);
    std::size_t carried = 0;
    std::uint64_t nextRead = 0, nextWrite = 0;  // pieces read and written
    bool ended = false;                         // the input ended or failed, or a write failed
    StreamStatus status;                        // the first failure
    bool writeFailed = false;

    auto work = [&](Piece& piece) {
        for (;;) {
            std::uint64_t number;
            std::size_t length, cut, written = 0;
            bool converted = false;
            {
                std::lock_guard lock(readMutex);
                if (ended) return;
                std::memcpy(piece.in.get(), carry.get(), carried);
                std::ptrdiff_t got = read(piece.in.get() + carried, readSize);
                if (got < 0) {
                    std::lock_guard w(writeMutex);
                    if (status.kind == StreamStatus::Done) status = {StreamStatus::ReadFailed, errno, 0};
                    ended = true;
                    return;
                }
                const bool atEnd = got == 0;
                length = carried + std::size_t(got);
                cut = atEnd ? length : 0;
                const std::size_t least = length > readSize / 2 ? length - readSize / 2 : 0;
                for (std::size_t k = length; !atEnd && k > least; --k) {
                    if (endsPiece(mode, static_cast<unsigned char>(piece.in[k - 1]))) {
                        cut = k;
                        break;
                    }
                }
                if (cut == 0) {
                    cut = bytes->convert(std::string_view(piece.in.get(), length), false, piece.out.get(), written);
                    converted = true;
                }
                carried = length - cut;
                std::memcpy(carry.get(), piece.in.get() + cut, carried);
                number = nextRead++;
                if (atEnd) ended = true;
            }
            if (!converted) bytes->convert(std::string_view(piece.in.get(), cut), true, piece.out.get(), written);
            std::unique_lock lock(writeMutex);
            turn.wait(lock, [&] { return nextWrite == number; });
            // Pieces read before a failed read are still written.
            if (!writeFailed && written > 0 && !write(std::string_view(piece.out.get(), written))) {
                writeFailed = true;
                if (status.kind == StreamStatus::Done) status = {StreamStatus::WriteFailed, errno, 0};
                lock.unlock();
                std::lock_guard r(readMutex);
                ended = true;
                lock.lock();
            }
            ++nextWrite;
            turn.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < pieces.size(); ++k) threads.emplace_back(work, std::ref(pieces[k]));
    work(pieces[0]);  // this thread is a worker too
    for (std::thread& t : threads) t.join();
    return status;
}

StreamStatus ConvertStream(Mode mode, const Reader& read, const Writer& write, std::size_t bufferSize,
                           unsigned workers) {
    return StreamConverter(mode, bufferSize, workers).run(read, write);
}

StreamStatus CheckStream(const Reader& read, bool& big5, std::size_t bufferSize) {
    big5 = false;
    const std::size_t capacity = bufferSize + kCarry;
    std::unique_ptr<char[]> in(new char[capacity]);
    std::size_t held = 0;
    for (;;) {
        std::ptrdiff_t got = read(in.get() + held, capacity - held);
        if (got < 0) return {StreamStatus::ReadFailed, errno, 0};
        const bool atEnd = got == 0;
        const std::string_view chunk(in.get(), held + std::size_t(got));
        std::size_t used = basBIG2GB::CheckBIGChunk(chunk, atEnd, big5);
        if (big5 || atEnd) return {};
        held = chunk.size() - used;
        std::memmove(in.get(), in.get() + used, held);
    }
}

Reader FdReader(int fd) {
    return [fd](char* data, std::size_t size) -> std::ptrdiff_t {
        for (;;) {
            ssize_t n = ::read(fd, data, size);
            if (n >= 0 || errno != EINTR) return n;
        }
    };
}

Writer FdWriter(int fd) {
    return [fd](std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            bytes.remove_prefix(std::size_t(n));
        }
        return true;
    };
}

}  // namespace cli
