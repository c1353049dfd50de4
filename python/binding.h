// What the module's functions share: bytes-like arguments, the interpreter
// let go while the library works, new bytes and str objects, the options in
// their Python spelling, and the exceptions the library's statuses become.
#pragma once

#include <Python.h>
#include <duvaline/duvaline.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "text.h"

namespace pyduvaline {

namespace py = pybind11;

// Inputs shorter than this are converted holding the interpreter: letting it
// go and taking it back costs more than other threads gain in that time.
inline constexpr std::size_t kReleaseAt = 4096;

// Lets the interpreter go for the scope when `release`.
class Released {
public:
    explicit Released(bool release) {
        if (release) r_.emplace();
    }

private:
    std::optional<py::gil_scoped_release> r_;
};

// A converter for one whole input with `options`, taken ready from those the
// module keeps (one for each set of options of the str and bytes roads) or
// made: making one allocates its phrase blocks, which costs a short text
// about as much as its conversion. giveBack() after a conversion that went
// through hands it to the next call, which starts a stream again (offset 0,
// no losses: a conversion with atEnd leaves nothing else behind); one not
// given back is freed. Any thread may take and give back: the kept ones
// pass by atomic exchange and are freed when the module is unloaded.
class KeptConverter {
public:
    explicit KeptConverter(const duvaline::Options& options);
    ~KeptConverter();
    KeptConverter(const KeptConverter&) = delete;
    KeptConverter& operator=(const KeptConverter&) = delete;

    duvaline::Converter& operator*() const { return *converter_; }
    duvaline::Converter* operator->() const { return converter_.get(); }
    void giveBack();

private:
    std::size_t slot_;  // where it is kept, or kNoSlot
    std::unique_ptr<duvaline::Converter> converter_;
};

// A bytes-like argument (bytes, bytearray, memoryview, ...), held for the
// call: a bytearray can't be resized meanwhile. A str or any other object
// raises TypeError naming `function`.
class Bytes {
public:
    Bytes(py::handle object, const char* function);
    ~Bytes() { PyBuffer_Release(&view_); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    std::string_view view() const { return {static_cast<const char*>(view_.buf), std::size_t(view_.len)}; }

private:
    Py_buffer view_;
};

// Asks the kernel to back the whole 2 MiB pages of a new object's storage
// at `data` (`size` bytes, a large output about to be written) with huge
// pages: they fault in once for 512 small ones, which the kernel would
// otherwise map one by one as the output is written (a fifth of a long
// text's conversion). Only advice: where there are none, small pages serve.
void AdviseLargeOutput(void* data, std::size_t size);

// A new bytes object of `size` bytes to write into, and the same cut to
// `size` (at most what it had) once written.
py::object NewBytes(std::size_t size);
void ResizeBytes(py::object& bytes, std::size_t size);
char* BytesData(const py::object& bytes);

// A str from UTF-8 the library wrote; the decoding runs with the interpreter
// let go when `release`. The second form takes MeasureUtf8's shape of it.
py::str StrFromUtf8(std::string_view utf8, bool release);
py::str StrFromUtf8(std::string_view utf8, const Utf8Shape& shape, bool release);

// The Python spellings of the options: "traditional" and "simplified"; an
// encoding name as duvaline::ParseEncoding reads it, or None; "default",
// "spaces", "mark", "keep". Anything else raises ValueError (TypeError for
// what is no str).
duvaline::Direction ParseDirection(py::handle value);
std::optional<duvaline::Encoding> ParseEncoding(py::handle value, const char* argument);
duvaline::Missing ParseMissing(py::handle value);
// None, 'tw', 'hk' or 'cn'; ValueError otherwise.
duvaline::Vocabulary ParseVocabulary(py::handle value);
// A yes-or-no option: True or False, anything else (None, 1, "yes") raises
// TypeError naming `argument`.
bool ParseFlag(py::handle value, const char* argument);
const char* DirectionName(duvaline::Direction direction);
const char* MissingName(duvaline::Missing missing);
// Raises ValueError for options the library refuses (duvaline::CheckOptions
// says which), before it is asked to convert with them.
void CheckOptions(const duvaline::Options& options);
// Raises the exception for a status that is no Ok: InvalidInputError is
// raised by the callers, who know the input; BadOptions ValueError, NoTables
// RuntimeError, OutOfMemory MemoryError, Undetected ValueError.
[[noreturn]] void RaiseStatus(const duvaline::Status& status, const duvaline::Options& options);

// Raises duvaline.InvalidInputError: the ill-formed sequence starts at
// object[start] and at `offset` in the whole input; `output` is what came of
// the input before it; `index`, for a str, the code point there (None
// otherwise).
[[noreturn]] void RaiseInvalidInput(py::object object, std::size_t start, std::uint64_t offset, py::object output,
                                    py::object index);

}  // namespace pyduvaline
