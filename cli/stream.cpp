#include "stream.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "page_buffer.h"

namespace cli {

namespace {

// A worker's converter and input buffer.
struct Worker {
    std::unique_ptr<PieceConverter> converter;
    PageBuffer in;
};

StreamStatus ended(StreamStatus::Kind kind, int error, const PieceReport& report) {
    StreamStatus s;
    s.kind = kind;
    s.error = error;
    s.big5 = report.big5;
    s.losses = report.losses;
    if (kind == StreamStatus::InvalidUtf8 && report.invalid) s.offset = *report.invalid;
    return s;
}

// How a stream ends when its converter stopped for `failure`.
StreamStatus failed(const duvaline::Status& failure, const PieceReport& report) {
    if (failure.kind == duvaline::Status::OutOfMemory) return ended(StreamStatus::OutOfMemory, ENOMEM, report);
    StreamStatus s = ended(StreamStatus::Failed, 0, report);
    s.failure = failure;
    return s;
}

// Reads at `offset` until `size` bytes are in or the input ends; how many,
// or -1 with errno set.
std::ptrdiff_t readFully(const PositionalReader& readAt, char* data, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const std::ptrdiff_t n = readAt(data + done, size - done, offset + done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += std::size_t(n);
    }
    return std::ptrdiff_t(done);
}

// A piece of the stream as a worker takes it (under the read lock) and
// completes it (outside).
struct Piece {
    std::uint64_t offset = 0;  // in the stream
    std::string_view bytes;    // the piece, once read
    bool last = false;         // the stream ends with it
    // Converted already, because nothing could be cut off: with atEnd
    // false, what is left over goes to the next piece.
    bool converted = false;
    PieceConverter::Converted result;
    bool failed = false;  // a read in it failed: the run ends before it
    // Positional reads: the part still to read outside the lock, in front
    // of a tail read under it.
    std::size_t pending = 0;
    std::size_t tail = 0;
};

enum class Taken { Piece, End, Failed };

}  // namespace

struct StreamConverter::Impl {
    StreamOptions options;
    std::size_t readSize = 1;
    // workers[0] converts on this thread, in one buffer (`carry`) and in
    // pieces; the others are made when pieces first need them.
    std::vector<Worker> workers;
    std::unique_ptr<duvaline::Carry> carry;  // what one buffer's conversion leaves over

    // Bytes a read for a piece asks for: readSize, or less to keep the
    // workers within the memory budget (fitBudget).
    std::size_t pieceRead = 1;

    PieceConverter& converter() const { return *workers[0].converter; }
    std::size_t pieceRoom() const { return roomFor(pieceRead); }
    std::size_t roomFor(std::size_t read) const { return RoundToPages(std::max(read / 2, converter().maxHeld())); }
    // The input a worker's piece takes for reads of `read` bytes: what the
    // last read left over, then the read; read at offsets, the read alone,
    // made longer than what a conversion may leave over (so that every piece
    // gets further).
    std::size_t pieceBytes(std::size_t read, bool positional) const {
        if (!positional) return roomFor(read) + RoundToPages(read);
        const std::size_t held = converter().maxHeld();
        return read > held ? read : RoundToPages(held + 1);
    }
    // A worker's buffers for such pieces: its input and its output's room.
    std::size_t workerBytes(std::size_t read, bool positional) const {
        const std::size_t in = pieceBytes(read, positional);
        return RoundToPages(in) + RoundToPages(converter().outputRoom(in));
    }
    // Sets pieceRead for `count` workers within options.memoryBudget: reads
    // halved down to kShortestPieceRead, then no more workers than the
    // budget holds (at least one). Returns the workers to start.
    unsigned fitBudget(unsigned count, bool positional) {
        pieceRead = readSize;
        const std::size_t budget = options.memoryBudget;
        const std::size_t shortest = std::min(readSize, kShortestPieceRead);
        while (pieceRead > shortest && count * workerBytes(pieceRead, positional) > budget)
            pieceRead = std::max(shortest, pieceRead / 2);
        const std::size_t fits = budget / workerBytes(pieceRead, positional);
        return unsigned(std::clamp<std::size_t>(fits, 1, count));
    }

    void makeWorkers(unsigned count) {
        for (std::size_t k = workers.size(); k < count; ++k) {
            Worker w;
            w.converter = converter().fork();
            workers.push_back(std::move(w));
        }
    }

    StreamStatus runSequential(const Reader& read, const Writer& write, std::uint64_t length);
    StreamStatus runStreamedPieces(const Reader& read, const Writer& write, std::string_view held, std::uint64_t offset,
                                   PieceReport report, unsigned count);
    StreamStatus runPositionalPieces(const PositionalReader& readAt, const Writer& write, unsigned count,
                                     std::uint64_t length);
    // The workers' loop: each makes its buffers on its own thread
    // (`prepare(worker)`), then takes a piece under the read lock
    // (`take(worker, piece, error)`), completes it outside
    // (`complete(worker, piece, error)`, false on a failed read), converts
    // it, and writes it in the stream's order.
    // `length`, the stream's when known, sets how many of the `count`
    // workers start where options.workerSpan asks for it.
    template <class Prepare, class Take, class Complete>
    StreamStatus runOrdered(const Writer& write, PieceReport report, unsigned count, std::uint64_t length,
                            Prepare prepare, Take take, Complete complete);
};

StreamConverter::StreamConverter(std::unique_ptr<PieceConverter> converter, const StreamOptions& options)
    : impl_(new Impl) {
    impl_->workers.resize(1);
    impl_->workers[0].converter = std::move(converter);
    setOptions(options);
}

StreamConverter::~StreamConverter() = default;

void StreamConverter::setOptions(const StreamOptions& options) {
    impl_->options = options;
    impl_->readSize = std::max<std::size_t>(options.bufferSize, 1);
}

StreamStatus StreamConverter::run(const Reader& read, const Writer& write, std::uint64_t length) {
    return run(read, nullptr, write, length);
}

StreamStatus StreamConverter::run(const Reader& read, const PositionalReader& readAt, const Writer& write,
                                  std::uint64_t length) {
    Impl& s = *impl_;
    unsigned count = s.options.workers;
    if (length != kUnknownLength) {
        // No more workers than the stream has reads.
        const std::uint64_t reads = length / s.readSize + 1;
        count = unsigned(std::min<std::uint64_t>(count, reads));
        if (length < s.options.parallelFrom) count = 0;
    }
    // A stream that can be read again has the lines of its losses counted
    // after the run, as far as the first ones, not all along.
    for (Worker& w : s.workers) w.converter->countLines(!readAt);
    try {
        StreamStatus status;
        if (count > 0 && readAt)
            status = s.runPositionalPieces(readAt, write, count, length);
        else if (count > 0 && (length != kUnknownLength || s.options.parallelFrom == 0))
            status = s.runStreamedPieces(read, write, {}, 0, {}, count);
        else
            status = s.runSequential(read, write, length);
        if (readAt) s.converter().fillLines(status.losses, readAt);
        return status;
    } catch (const std::bad_alloc&) {
        return ended(StreamStatus::OutOfMemory, ENOMEM, {});
    }
}

// One buffer on this thread: each read goes after what the last conversion
// left over, and the two are converted together. A stream of unknown length
// that outgrows options.parallelFrom goes on in pieces.
StreamStatus StreamConverter::Impl::runSequential(const Reader& read, const Writer& write, std::uint64_t length) {
    PieceConverter& converter = this->converter();
    if (!carry) carry = std::make_unique<duvaline::Carry>(converter.maxHeld());
    carry->clear();
    std::uint64_t offset = 0;  // stream offset of the bytes held
    PieceReport report;
    StreamStatus stop;
    auto step = [&](std::string_view in, bool atEnd, std::size_t& used) {
        converter.setOffset(offset);
        const PieceConverter::Converted c = converter.convert(in, atEnd);
        used = c.used;
        report.merge(converter.takeReport());
        if (!c.output.empty() && !write(c.output))
            stop = ended(StreamStatus::WriteFailed, errno, report);
        else if (c.end == PieceConverter::End::Invalid)
            stop = ended(StreamStatus::InvalidUtf8, 0, report);
        else if (c.end == PieceConverter::End::Failed)
            stop = failed(c.failure, report);
        else if (c.end == PieceConverter::End::Decided || atEnd)
            stop = ended(StreamStatus::Done, 0, report);
        else
            return offset += c.used, true;
        return false;
    };
    for (;;) {
        char* const at = carry->room(readSize);
        if (!at) throw std::bad_alloc();
        const std::ptrdiff_t got = read(at, readSize);
        if (got < 0) return ended(StreamStatus::ReadFailed, errno, report);
        if (!carry->take(std::size_t(got), got == 0, step)) {
            if (carry->outOfMemory()) throw std::bad_alloc();
            return stop;
        }
        if (options.workers > 0 && length == kUnknownLength && offset >= options.parallelFrom)
            return runStreamedPieces(read, write, carry->held(), offset, report, options.workers);
    }
}

// Each worker in turn takes a piece into its own buffer, converts it and
// writes it when the pieces before it are written, so a piece's bytes stay
// with one processor from read to write.
template <class Prepare, class Take, class Complete>
StreamStatus StreamConverter::Impl::runOrdered(const Writer& write, PieceReport report, unsigned count,
                                               std::uint64_t length, Prepare prepare, Take take, Complete complete) {
    std::mutex readMutex, writeMutex;
    // The pieces still to be written are held by distinct workers, so at most
    // `ways` of them (the workers running), numbered in a row: the one
    // numbered n waits for its turn on turn[n % ways] alone, and only its
    // worker is woken.
    std::vector<std::condition_variable> turn(count);
    unsigned ways = count;
    std::uint64_t nextRead = 0, nextWrite = 0;  // pieces taken and written
    std::uint64_t firstLength = 0;              // the first piece's
    std::atomic<bool> done{false};              // take no more: the input ended or failed, or the run stopped
    int readError = 0;                          // errno of a failed read
    bool stopped = false;                       // a piece stopped the run: write no more
    bool decided = false;                       // by the report's answer, before any failed read
    StreamStatus status;                        // how the written pieces ended

    // Makes the worker's buffers on its own thread, before its first piece.
    auto start = [&](Worker& w) {
        try {
            prepare(w);
        } catch (const std::bad_alloc&) {
            // Made again when the first piece needs them, which reports it.
        }
    };
    // Takes pieces until there are no more, or `most` of them.
    auto work = [&](Worker& w, std::uint64_t most) {
        PieceConverter& converter = *w.converter;
        for (; most > 0; --most) {
            Piece piece;
            std::uint64_t number;
            bool noMemory = false;
            {
                std::lock_guard lock(readMutex);
                if (done) return;
                int error = 0;
                Taken t = Taken::End;
                try {
                    t = take(w, piece, error);
                } catch (const std::bad_alloc&) {
                    noMemory = true;
                    t = Taken::Piece;
                }
                if (t == Taken::Failed) readError = error;
                if (t != Taken::Piece) {
                    done = true;
                    return;
                }
                if (piece.last || noMemory || (piece.converted && piece.result.end != PieceConverter::End::More))
                    done = true;
                number = nextRead++;
            }
            int error = 0;
            if (!noMemory && !complete(w, piece, error)) {
                // A failed read in the middle of a piece: what is written ends
                // before it.
                std::lock_guard lock(readMutex);
                if (!readError) readError = error;
                done = true;
                piece.failed = true;
            }
            if (number == 0) firstLength = piece.bytes.size();
            PieceConverter::Converted& c = piece.result;
            if (!piece.converted && !noMemory && !piece.failed) {
                converter.setOffset(piece.offset);
                try {
                    c = converter.convert(piece.bytes, true);
                } catch (const std::bad_alloc&) {
                    noMemory = true;
                }
                if (c.end != PieceConverter::End::More || noMemory) done = true;
            }
            const PieceReport found = converter.takeReport();
            std::unique_lock lock(writeMutex);
            turn[number % ways].wait(lock, [&] { return nextWrite == number; });
            // Pieces after one that stopped the run are dropped; those before
            // a failed read are still written.
            if (!stopped) {
                if (piece.failed) {
                    stopped = true;  // the failed read is reported once the run is over
                } else if (noMemory) {
                    stopped = true;
                    status = ended(StreamStatus::OutOfMemory, ENOMEM, report);
                } else if (!c.output.empty() && !write(c.output)) {
                    stopped = true;
                    status = ended(StreamStatus::WriteFailed, errno, report);
                    done = true;
                } else {
                    report.merge(found);
                    if (c.end == PieceConverter::End::Invalid) {
                        stopped = true;
                        status = ended(StreamStatus::InvalidUtf8, 0, report);
                    } else if (c.end == PieceConverter::End::Failed) {
                        stopped = true;
                        status = failed(c.failure, report);
                    } else if (c.end == PieceConverter::End::Decided) {
                        stopped = decided = true;
                    }
                }
            }
            ++nextWrite;
            turn[nextWrite % ways].notify_one();
        }
    };
    constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
    start(workers[0]);
    if (options.workerSpan > 0 && length != kUnknownLength && count > 1) {
        // The first piece, alone on this thread, tells how long the rest
        // takes on one; each other worker starts only for workerSpan of it.
        ways = 1;
        const auto begun = std::chrono::steady_clock::now();
        work(workers[0], 1);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        if (done || firstLength == 0 || length <= firstLength) {
            count = 1;
        } else {
            const double rest = took * double(length - firstLength) / double(firstLength);
            count = unsigned(std::clamp(std::ceil(rest / options.workerSpan), 1.0, double(count)));
        }
        ways = count;
    }
    makeWorkers(count);
    std::vector<std::thread> threads;
    try {
        for (unsigned k = 1; k < count; ++k)
            threads.emplace_back(
                [&](Worker& w) {
                    start(w);
                    work(w, kAll);
                },
                std::ref(workers[k]));
    } catch (const std::system_error&) {
        // Fewer threads than asked for: those running share the work.
    }
    work(workers[0], kAll);  // this thread is a worker too
    for (std::thread& t : threads) t.join();
    if (status.kind != StreamStatus::Done) return status;
    if (readError != 0 && !decided) return ended(StreamStatus::ReadFailed, readError, report);
    return ended(StreamStatus::Done, 0, report);
}

// Pieces of a stream read in turn: a read, with what the last one left over
// in front, is cut at the converter's last cut within the last half read's
// length; the rest goes in front of the next piece. A read with no such cut
// is converted at once, before the next read, leaving at most maxHeld bytes
// over.
StreamStatus StreamConverter::Impl::runStreamedPieces(const Reader& read, const Writer& write, std::string_view held,
                                                      std::uint64_t offset, PieceReport report, unsigned count) {
    count = fitBudget(count, false);
    const std::size_t room = pieceRoom();
    auto prepare = [&](Worker& w) {
        w.in.room(room + pieceRead);
        w.in.populate(room + pieceRead);
        w.converter->reserve(room + pieceRead);
    };
    PageBuffer carryBuffer;
    char* const carry = carryBuffer.room(room);
    if (!held.empty()) std::memcpy(carry, held.data(), held.size());
    std::size_t carried = held.size();
    std::uint64_t nextOffset = offset;  // stream offset of carry[0]

    auto take = [&](Worker& w, Piece& piece, int& error) {
        char* const readAt = w.in.room(room + pieceRead) + room;
        char* const start = readAt - carried;
        std::memcpy(start, carry, carried);
        const std::ptrdiff_t got = read(readAt, pieceRead);
        if (got < 0) {
            error = errno;
            return Taken::Failed;
        }
        const bool atEnd = got == 0;
        const std::size_t length = carried + std::size_t(got);
        PieceConverter& converter = *w.converter;
        piece.offset = nextOffset;
        piece.last = atEnd;
        std::size_t cut = length;
        if (!atEnd) {
            cut = converter.lastCut(std::string_view(start, length));
            if (cut + pieceRead / 2 < length) cut = 0;  // too far back
        }
        if (cut == 0) {
            converter.setOffset(piece.offset);
            piece.converted = true;
            piece.result = converter.convert(std::string_view(start, length), false);
            cut = piece.result.used;
        }
        piece.bytes = std::string_view(start, cut);
        carried = length - cut;
        std::memcpy(carry, start + cut, carried);
        nextOffset = piece.offset + cut;
        return Taken::Piece;
    };
    auto complete = [](Worker&, Piece&, int&) { return true; };
    return runOrdered(write, report, count, kUnknownLength, prepare, take, complete);
}

// Pieces of a stream that can be read at any offset: each is a read's length
// from where the last one was cut. Under the read lock only the last bytes of
// the read are read, to find its cut; the rest is read outside, by all the
// workers at once. With no cut in those last bytes, the whole read is read
// under the lock and cut as a streamed piece is (converted at once when it
// has no cut either, what it leaves over read again by the next piece).
StreamStatus StreamConverter::Impl::runPositionalPieces(const PositionalReader& readAt, const Writer& write,
                                                        unsigned count, std::uint64_t length) {
    // A piece always longer than what a conversion may leave over, so that
    // every piece gets further; in whole pages when made longer for that, so
    // that its tail is read to a page boundary too.
    count = fitBudget(count, true);
    const std::size_t size = pieceBytes(pieceRead, true);
    const std::size_t tailSize = std::min(kPageSize, std::max<std::size_t>(size / 4, 1));
    auto prepare = [&](Worker& w) {
        w.in.room(size);
        w.in.populate(size);
        w.converter->reserve(size);
    };
    std::uint64_t nextOffset = 0;

    auto take = [&](Worker& w, Piece& piece, int& error) {
        char* const buffer = w.in.room(size);
        PieceConverter& converter = *w.converter;
        piece.offset = nextOffset;
        piece.pending = size - tailSize;
        const std::ptrdiff_t tail = readFully(readAt, buffer + piece.pending, tailSize, piece.offset + piece.pending);
        if (tail < 0) {
            error = errno;
            return Taken::Failed;
        }
        piece.tail = std::size_t(tail);
        if (piece.tail < tailSize) {
            // The stream ends within this piece; the rest read outside says
            // where.
            piece.last = true;
            return Taken::Piece;
        }
        const std::size_t cut = converter.lastCut(std::string_view(buffer + piece.pending, tailSize));
        if (cut > 0) {
            piece.tail = cut;
            nextOffset = piece.offset + piece.pending + cut;
            return Taken::Piece;
        }
        // No cut near the end: the whole read, cut or converted here.
        const std::ptrdiff_t head = readFully(readAt, buffer, piece.pending, piece.offset);
        if (head < 0) {
            error = errno;
            return Taken::Failed;
        }
        if (std::size_t(head) < piece.pending) {
            // The stream got shorter meanwhile: it ends where the read did.
            piece.bytes = std::string_view(buffer, std::size_t(head));
            piece.pending = piece.tail = 0;
            piece.last = true;
            return Taken::Piece;
        }
        const std::string_view whole(buffer, size);
        std::size_t at = converter.lastCut(whole);
        if (at + size / 2 < size) at = 0;  // too far back
        if (at == 0) {
            converter.setOffset(piece.offset);
            piece.converted = true;
            piece.result = converter.convert(whole, false);
            at = piece.result.used;
        }
        piece.bytes = std::string_view(buffer, at);
        piece.pending = piece.tail = 0;
        nextOffset = piece.offset + at;
        return Taken::Piece;
    };
    auto complete = [&](Worker& w, Piece& piece, int& error) {
        if (piece.pending == 0 && piece.tail == 0) return true;  // read whole under the lock
        char* const buffer = w.in.room(size);
        const std::ptrdiff_t head = readFully(readAt, buffer, piece.pending, piece.offset);
        if (head < 0) {
            error = errno;
            return false;
        }
        // A head that ends early (the stream got shorter meanwhile) ends the
        // stream there.
        const std::size_t length = std::size_t(head) < piece.pending ? std::size_t(head) : piece.pending + piece.tail;
        piece.bytes = std::string_view(buffer, length);
        return true;
    };
    return runOrdered(write, {}, count, length, prepare, take, complete);
}

Reader FdReader(int fd) {
    return [fd](char* data, std::size_t size) -> std::ptrdiff_t {
        for (;;) {
            ssize_t n = ::read(fd, data, size);
            if (n >= 0 || errno != EINTR) return n;
        }
    };
}

PositionalReader FdPositionalReader(int fd, std::uint64_t start) {
    return [fd, start](char* data, std::size_t size, std::uint64_t offset) -> std::ptrdiff_t {
        for (;;) {
            ssize_t n = ::pread(fd, data, size, off_t(start + offset));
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
