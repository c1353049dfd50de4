/*
 * Turns a byte stream into converted Python bytes, piece by piece. Each feed passes its chunk
 * through carry_, which keeps bytes between calls, and finish converts what is still held with the
 * end flag set. Both allocate output at an upper bound, run the converter under the busy flag,
 * then let settle trim the result and either return it or record the failure and raise. Once
 * finished or failed, a converter takes no more input. The file-to-file loop is built on the same
 * two calls.
 */
#include "stream.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace pyduvaline {

namespace {

// Comparing with max - b cannot itself wrap. With a = max - 1 and b = 2 the test sees a > max - 2
// and gives max, where a plain sum would wrap to 0.
std::size_t saturatingSum(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// Marks the converter as converting for the scope: a second thread that
// calls it meanwhile gets RuntimeError rather than a converter in pieces.
class Busy {
public:
    explicit Busy(bool& busy) : busy_(busy) {
        // Throwing here means the destructor never runs, so the flag stays set for the thread that
        // owns it.
        if (busy_)
            throw std::runtime_error(
                "this Converter is converting in another thread; a Converter serves one at a time");
        busy_ = true;
    }
    ~Busy() { busy_ = false; }

private:
    bool& busy_;
};

}  // namespace

StreamConverter::StreamConverter(const duvaline::Options& options) : converter_(options) {
    CheckOptions(options);
    if (duvaline::Status s = converter_.status(); !s) RaiseStatus(s, options);
}

void StreamConverter::checkIdle() const {
    if (busy_)
        throw std::runtime_error("this Converter is converting in another thread; a Converter serves one at a time");
}

// A failed stream raises its stored error again on every later call, this time with empty output,
// since the first raise already handed over the converted part.
void StreamConverter::checkOpen(const char* call) const {
    checkIdle();
    switch (state_) {
        case State::Open: return;
        case State::Finished:
            throw py::value_error(std::string(call) +
                                  "() after finish(): the stream has ended; a new Converter starts another");
        case State::Failed:
            if (failure_.status.kind != duvaline::Status::InvalidInput) RaiseStatus(failure_.status, options());
            RaiseInvalidInput(py::bytes(failure_.fault), 0, failure_.status.offset, py::bytes(), py::none());
    }
}

// Needs only an idle converter, not an open one, so it still answers after finish() or a failure.
std::uint64_t StreamConverter::offset() const {
    checkIdle();
    return converter_.offset();
}

duvaline::Losses StreamConverter::losses() const {
    checkIdle();
    return converter_.losses();
}

bool StreamConverter::step(std::string_view in, bool atEnd, char* out, std::size_t& written, std::size_t& used,
                           Outcome& outcome) {
    std::size_t n = 0;
    duvaline::Converter::Progress p = converter_.convert(in, atEnd, out + written, n);
    written += n;
    used = p.used;
    if (p.status) return true;
    outcome.status = p.status;
    // Keeps up to four bytes from where conversion stopped: with 10 bytes in and 8 used, min(4, 2)
    // keeps 2.
    if (p.status.kind == duvaline::Status::InvalidInput)
        outcome.fault.assign(in.substr(p.used, std::min<std::size_t>(4, in.size() - p.used)));
    return false;
}

StreamConverter::Outcome StreamConverter::run(std::string_view chunk, char* out, std::size_t& written) {
    Outcome outcome;
    const bool went = carry_.take(chunk, false, [&](std::string_view in, bool atEnd, std::size_t& used) {
        return step(in, atEnd, out, written, used, outcome);
    });
    // A stop while the outcome is still good did not come from step, so it is reported as running
    // out of memory.
    if (!went && outcome.status) outcome.status = {duvaline::Status::OutOfMemory, 0};
    return outcome;
}

py::bytes StreamConverter::settle(py::object out, std::size_t written, Outcome& outcome) {
    // Trimmed before the status check because an invalid-input error also carries the output
    // written so far.
    ResizeBytes(out, written);
    if (outcome.status) return py::reinterpret_steal<py::bytes>(out.release());
    carry_.clear();
    state_ = State::Failed;
    // Stored before raising, as the raise leaves this function and checkOpen needs the copy later.
    failure_ = outcome;
    if (outcome.status.kind != duvaline::Status::InvalidInput) RaiseStatus(outcome.status, options());
    RaiseInvalidInput(py::bytes(outcome.fault), 0, outcome.status.offset, out, py::none());
}

py::bytes StreamConverter::feed(py::handle chunk) {
    checkOpen("feed");
    Bytes in(chunk, "feed");
    const std::string_view data = in.view();
    // Room for carry_'s first step plus the whole chunk; a wrapped sum would give a buffer smaller
    // than the output.
    const std::size_t room =
        saturatingSum(converter_.maxOutput(carry_.firstStep(data.size())), converter_.maxOutput(data.size()));
    py::object out = NewBytes(room);
    std::size_t written = 0;
    Outcome outcome;
    {
        // Declared before Released, so it is set first and cleared last.
        Busy busy(busy_);
        Released r(carry_.held().size() + data.size() >= kReleaseAt);
        try {
            outcome = run(data, BytesData(out), written);
        } catch (const std::bad_alloc&) {
            // Only noted here; settle raises it after both guards have ended.
            outcome.status = {duvaline::Status::OutOfMemory, 0};
        }
    }
    return settle(std::move(out), written, outcome);
}

py::bytes StreamConverter::finish() {
    checkOpen("finish");
    py::object out = NewBytes(converter_.maxOutput(carry_.held().size()));
    std::size_t written = 0;
    Outcome outcome;
    {
        Busy busy(busy_);
        Released r(carry_.held().size() >= kReleaseAt);
        std::size_t used = 0;
        step(carry_.held(), true, BytesData(out), written, used, outcome);
    }
    py::bytes result = settle(std::move(out), written, outcome);
    // Reached only on success, since settle throws otherwise and the state stays Failed.
    carry_.clear();
    state_ = State::Finished;
    return result;
}

namespace {

// Writes all of `bytes` with `write`, which may take fewer (a raw file).
void writeAll(const py::object& write, const py::bytes& bytes) {
    const std::size_t size = std::size_t(PyBytes_GET_SIZE(bytes.ptr()));
    std::size_t done = 0;
    py::object view;
    while (done < size) {
        // If 10 bytes are offered and 4 taken, the next call gets view[4:10]; the view is made
        // only after a short write.
        py::object n = done == 0 ? write(bytes) : write(view[py::slice(Py_ssize_t(done), Py_ssize_t(size), 1)]);
        if (n.is_none()) return;  // a writer that says nothing takes it all
        const std::size_t took = n.cast<std::size_t>();
        // Without this, a writer that keeps returning 0 would loop forever.
        if (took == 0) throw py::value_error("the target's write() took none of the output");
        done += took;
        if (done < size && !view) view = py::memoryview(bytes);
    }
}

}  // namespace

std::uint64_t StreamConverter::convertStream(py::handle source, py::handle target, std::size_t chunkSize) {
    // A read of 0 bytes returns an empty chunk, which the loop would take for the end of the
    // source.
    if (chunkSize == 0) throw py::value_error("chunk_size must be positive");
    checkOpen("convert_stream");
    const py::object read = source.attr("read");
    const py::object write = target.attr("write");
    std::uint64_t total = 0;
    for (;;) {
        py::object chunk = read(chunkSize);
        if (chunk.is_none())
            throw py::value_error("the source's read() returned None (a non-blocking file with no data yet)");
        // Tested before the length, so an empty str is an error too, not the end.
        if (PyUnicode_Check(chunk.ptr()))
            throw py::type_error("the source's read() returned str: open it in binary mode");
        if (py::len(chunk) == 0) break;
        py::bytes out = feed(chunk);
        writeAll(write, out);
        total += std::uint64_t(PyBytes_GET_SIZE(out.ptr()));
    }
    py::bytes out = finish();
    writeAll(write, out);
    return total + std::uint64_t(PyBytes_GET_SIZE(out.ptr()));
}

}  // namespace pyduvaline
