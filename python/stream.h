// duvaline.Converter: the library's stream converter for chunks of bytes,
// and a loop over file-like objects.
#pragma once

#include <duvaline/duvaline.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "binding.h"

namespace pyduvaline {

class StreamConverter {
public:
    // Raises ValueError for options the library refuses (and what
    // RaiseStatus raises for the rest).
    explicit StreamConverter(const duvaline::Options& options);

    // The output for everything fed so far that no later chunk can change;
    // the rest is kept for the next call. Ill-formed UTF-8 input raises
    // InvalidInputError with the output of this call up to it; every later
    // call raises it again. Feeding after finish raises ValueError.
    py::bytes feed(py::handle chunk);
    // The output for what is kept; the stream has ended.
    py::bytes finish();
    // Reads `source` (its read(chunkSize) returns bytes, b"" at the end),
    // writes the output to `target` (its write takes bytes) and finishes.
    // The output bytes written.
    std::uint64_t convertStream(py::handle source, py::handle target, std::size_t chunkSize);

    const duvaline::Options& options() const { return converter_.options(); }
    duvaline::Encoding from() const { return converter_.from(); }
    duvaline::Encoding to() const { return converter_.to(); }
    duvaline::Missing missing() const { return converter_.missing(); }
    // The input bytes converted or kept so far.
    std::uint64_t offset() const;
    duvaline::Losses losses() const;
    bool finished() const { return state_ == State::Finished; }

private:
    enum class State { Open, Finished, Failed };
    // What one call's conversion came to.
    struct Outcome {
        duvaline::Status status;
        std::string fault;  // on InvalidInput, the input bytes from the ill-formed sequence on (at most 4)
    };

    void checkOpen(const char* call) const;
    void checkIdle() const;
    // Converts `in` (room for maxOutput(in.size()) bytes at out + written),
    // adding to `written` and setting `used`; false with `outcome` set when
    // it stopped.
    bool step(std::string_view in, bool atEnd, char* out, std::size_t& written, std::size_t& used, Outcome& outcome);
    Outcome run(std::string_view chunk, char* out, std::size_t& written);
    // The output cut to `written`, or the exception for `outcome`.
    py::bytes settle(py::object out, std::size_t written, Outcome& outcome);

    duvaline::Converter converter_;
    duvaline::Carry carry_;  // input a later chunk can still change
    State state_ = State::Open;
    bool busy_ = false;  // converting with the interpreter let go
    Outcome failure_;    // what a failed stream raises again
};

}  // namespace pyduvaline
