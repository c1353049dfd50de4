#include "stream.h"

#include <convert/basBIG2GB.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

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

// One piece of a byte-mode stream: its input, and its output once converted.
struct Piece {
    std::unique_ptr<char[]> in, out;
    std::size_t inLength = 0, outLength = 0;
    bool queued = false;  // handed to the workers or converted, not yet written
    bool done = false;    // converted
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

    // The byte modes' pieces and workers.
    std::vector<Piece> pieces;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable work, finished;
    std::deque<Piece*> queue;
    bool stopping = false;

    void worker() {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) return;
            Piece* piece = queue.front();
            queue.pop_front();
            lock.unlock();
            bytes->convert(std::string_view(piece->in.get(), piece->inLength), true, piece->out.get(),
                           piece->outLength);
            lock.lock();
            piece->done = true;
            finished.notify_all();
        }
    }

    StreamStatus runSequential(const Reader& read, const Writer& write);
    StreamStatus runPieces(const Reader& read, const Writer& write);
};

StreamConverter::StreamConverter(Mode mode, std::size_t bufferSize, unsigned workers)
    : impl_(new Impl) {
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
        // Two pieces more than workers: one being read, one being written.
        // A piece holds a read, what the last one left over (at most half a
        // read), and room for its output, which is never longer.
        s.pieces.resize(workers + 2);
        for (Piece& piece : s.pieces) {
            piece.in.reset(new char[c + c / 2]);
            piece.out.reset(new char[c + c / 2 + 1]);
        }
        for (unsigned k = 0; k < workers; ++k) s.threads.emplace_back([&s] { s.worker(); });
    }
}

StreamConverter::~StreamConverter() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->work.notify_all();
    for (std::thread& t : impl_->threads) t.join();
}

StreamStatus StreamConverter::run(const Reader& read, const Writer& write) {
    return impl_->threads.empty() ? impl_->runSequential(read, write) : impl_->runPieces(read, write);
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

// Reads into the pieces in turn and writes their output in the same order.
// Each read, with what the last piece left over, is cut after its last byte
// that ends a piece; the rest goes to the front of the next piece. A read
// with no such byte in its last half read's length is converted here at
// once instead, leaving at most a lead byte over.
StreamStatus StreamConverter::Impl::runPieces(const Reader& read, const Writer& write) {
    const std::size_t readSize = capacity - kCarry;
    std::size_t next = 0, toWrite = 0;  // pieces filled and written so far
    StreamStatus status;
    // Waits for the oldest piece and writes it; false once a write failed.
    auto writeOldest = [&] {
        Piece& piece = pieces[toWrite % pieces.size()];
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return piece.done; });
        }
        piece.queued = false;
        ++toWrite;
        if (status.kind != StreamStatus::Done || piece.outLength == 0) return status.kind == StreamStatus::Done;
        if (!write(std::string_view(piece.out.get(), piece.outLength)))
            status = {StreamStatus::WriteFailed, errno, 0};
        return status.kind == StreamStatus::Done;
    };
    std::size_t leftOver = 0;
    for (;;) {
        Piece& piece = pieces[next % pieces.size()];
        if (piece.queued && !writeOldest()) break;
        Piece& previous = pieces[(next + pieces.size() - 1) % pieces.size()];
        if (next > 0 && leftOver > 0)
            std::memcpy(piece.in.get(), previous.in.get() + previous.inLength, leftOver);
        std::ptrdiff_t got = read(piece.in.get() + leftOver, readSize);
        if (got < 0) {
            status = {StreamStatus::ReadFailed, errno, 0};
            break;
        }
        const bool atEnd = got == 0;
        const std::size_t length = leftOver + std::size_t(got);
        // What is left over stays under half a read, so that it and the next
        // read fit in a piece.
        std::size_t cut = atEnd ? length : 0;
        const std::size_t least = length > readSize / 2 ? length - readSize / 2 : 0;
        for (std::size_t k = length; !atEnd && k > least; --k) {
            if (endsPiece(mode, static_cast<unsigned char>(piece.in[k - 1]))) {
                cut = k;
                break;
            }
        }
        piece.queued = true;
        piece.done = false;
        if (cut > 0) {
            piece.inLength = cut;
            std::lock_guard lock(mutex);
            queue.push_back(&piece);
            work.notify_one();
        } else {
            piece.inLength = bytes->convert(std::string_view(piece.in.get(), length), atEnd, piece.out.get(),
                                            piece.outLength);
            piece.done = true;
        }
        leftOver = length - piece.inLength;
        ++next;
        if (atEnd) break;
    }
    // Whatever happened, every piece handed to the workers is waited for
    // before its buffers can be reused or freed.
    while (toWrite < next) writeOldest();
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
