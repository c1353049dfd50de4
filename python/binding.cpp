/*
 * Sits between the module's functions and the library: it turns Python arguments into options and
 * byte views, lends out converters, makes the result objects and turns refusals into exceptions. A
 * call parses its options, passes them through CheckOptions, takes a KeptConverter and writes its
 * output into a new object, which is then cut to the length written. The converter goes back after
 * a conversion that succeeded and is freed otherwise. The state shared between threads is one
 * array of atomic pointers, from which a converter is taken out whole. Calls that touch Python
 * objects need the interpreter held, so Released scopes enclose just the work on raw memory.
 */
#include "binding.h"

#include <array>
#include <atomic>
#include <limits>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pyduvaline {

namespace {

// No index below kSlots equals this, so it marks options whose converter is made for one call and
// then freed.
constexpr std::size_t kNoSlot = std::size_t(-1);
// Roads kept: the legacy pair (from and to unset), UTF-8, UTF-16 in either
// byte order (not by its byte order mark, which a converter reads or writes
// once); by direction, by character or not, what becomes of a missing
// character, vocabulary: every field of the options.
constexpr std::size_t kSlots = 4 * 2 * 2 * 4 * 4;

// Numbers a set of options by treating each field as a digit of a mixed-base number, so that two
// different sets never share a slot.
std::size_t slotOf(const duvaline::Options& o) {
    std::size_t road;
    // Past this test and the next, both encodings are set and equal, since an empty optional
    // differs from a set one; reading *o.from below depends on that.
    if (!o.from && !o.to)
        road = 0;
    else if (o.from != o.to)
        return kNoSlot;
    else if (*o.from == duvaline::Encoding::Utf8)
        road = 1;
    else if (*o.from == duvaline::Encoding::Utf16Le)
        road = 2;
    else if (*o.from == duvaline::Encoding::Utf16Be)
        road = 3;
    else
        return kNoSlot;
    const auto direction = std::size_t(o.direction), missing = std::size_t(o.missing);
    const auto vocabulary = std::size_t(o.vocabulary);
    // A field beyond its base would carry into the next digit and name the slot of other options:
    // vocabulary 4 would count as missing + 1.
    if (direction > 1 || missing > 3 || vocabulary > 3) return kNoSlot;
    // With road 1, direction 0, by phrase, missing 3 and vocabulary 0 this gives 2, 4, 19 and then
    // 76; the largest digits give 255, the last of the 256 slots.
    return (((road * 2 + direction) * 2 + o.byCharacter) * 4 + missing) * 4 + vocabulary;
}

// The converters kept between calls, freed when the module is unloaded
// (at the process's exit), never with a thread.
struct Kept {
    // A non-null pointer is owned by its slot; null means that nothing is kept there at the
    // moment.
    std::array<std::atomic<duvaline::Converter*>, kSlots> slots{};
    ~Kept() {
        for (auto& slot : slots) delete slot.exchange(nullptr, std::memory_order_acquire);
    }
};
Kept kept;

}  // namespace

// Taking a converter leaves null in its slot, so no two calls hold the same one: a second call
// with equal options meanwhile makes its own. The acquire pairs with the release in giveBack(),
// which makes the reset done there visible here.
KeptConverter::KeptConverter(const duvaline::Options& options) : slot_(slotOf(options)) {
    if (slot_ != kNoSlot) converter_.reset(kept.slots[slot_].exchange(nullptr, std::memory_order_acquire));
    if (!converter_) converter_ = std::make_unique<duvaline::Converter>(options);
}

// Frees a converter that was not given back, as when an exception leaves the caller.
KeptConverter::~KeptConverter() = default;

// Does nothing for options without a slot, for a failed converter or when called again. Afterwards
// converter_ is null, so the caller must not use the converter any more.
void KeptConverter::giveBack() {
    if (slot_ == kNoSlot || !converter_ || !converter_->status()) return;
    // The reset comes before the exchange, because from then on another thread may take the
    // converter.
    converter_->setOffset(0);
    converter_->takeLosses();
    // One kept for each set of options: another thread's given back meanwhile makes way.
    delete kept.slots[slot_].exchange(converter_.release(), std::memory_order_acq_rel);
}

// If this throws, no buffer has been acquired and the destructor does not run, so nothing is
// released by mistake.
Bytes::Bytes(py::handle object, const char* function) {
    if (PyUnicode_Check(object.ptr()))
        throw py::type_error(std::string(function) +
                             "() takes bytes-like data, not str (to_traditional and to_simplified take str)");
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) {
        // A TypeError means the object offers no buffer and gets the clearer message below; other
        // errors, such as the BufferError of a memoryview with gaps, pass on unchanged.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::type_error(std::string(function) + "() takes bytes-like data, not '" +
                             Py_TYPE(object.ptr())->tp_name + "'");
    }
}

void AdviseLargeOutput(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Rounds the start up and the end down to 2 MiB. Storage from 3 MiB to 7 MiB gives 4 to 6, one
    // whole page; from 3 to 4 MiB gives first == last, and nothing is advised.
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1), last = (start + size) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data, (void)size;
#endif
}

// The contents are uninitialized: the caller writes them and cuts the object to the written length
// before anyone else sees it.
py::object NewBytes(std::size_t size) {
    // A larger size would turn negative in the cast to Py_ssize_t.
    if (size > std::size_t(std::numeric_limits<Py_ssize_t>::max())) throw std::bad_alloc();
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(size));
    if (!bytes) throw py::error_already_set();
    AdviseLargeOutput(PyBytes_AS_STRING(bytes), size);
    return py::reinterpret_steal<py::object>(bytes);
}

// `bytes` must hold the one reference to the object, which may move; pointers from BytesData() are
// then stale. On failure `bytes` is left empty.
void ResizeBytes(py::object& bytes, std::size_t size) {
    PyObject* raw = bytes.release().ptr();
    // On failure the object is freed and raw set to null.
    if (_PyBytes_Resize(&raw, Py_ssize_t(size)) != 0) throw py::error_already_set();
    bytes = py::reinterpret_steal<py::object>(raw);
}

char* BytesData(const py::object& bytes) { return PyBytes_AS_STRING(bytes.ptr()); }

py::str StrFromUtf8(std::string_view utf8, bool release) {
    Utf8Shape shape;
    {
        // Measuring reads raw memory alone, and the scope closes before the str is made, which
        // needs the interpreter.
        Released r(release);
        shape = MeasureUtf8(utf8);
    }
    return StrFromUtf8(utf8, shape, release);
}

// `shape` must have been measured from this same text: it sizes the storage that DecodeUtf8 fills.
py::str StrFromUtf8(std::string_view utf8, const Utf8Shape& shape, bool release) {
    if (!shape.valid) {
        // Not from the library: Python's own decoder says where it fails.
        PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), Py_ssize_t(utf8.size()), "strict");
        if (!s) throw py::error_already_set();
        return py::reinterpret_steal<py::str>(s);
    }
    // The largest character decides the unit width: 0xE9 gives one-byte units, 0x8EDF two, 0x20000
    // four.
    PyObject* s = PyUnicode_New(Py_ssize_t(shape.length), Py_UCS4(shape.maxChar));
    if (!s) throw py::error_already_set();
    py::str result = py::reinterpret_steal<py::str>(s);
    {
        Released r(release);
        DecodeUtf8(utf8, shape, int(PyUnicode_KIND(s)), PyUnicode_DATA(s));
    }
    return result;
}

namespace {

std::string text(py::handle value, const char* argument) {
    // Checked here because pybind11's cast to std::string would accept bytes too.
    if (!PyUnicode_Check(value.ptr()))
        throw py::type_error(std::string(argument) + " must be a str, not '" + Py_TYPE(value.ptr())->tp_name + "'");
    return value.cast<std::string>();
}

std::string reprOf(py::handle value) { return py::repr(value).cast<std::string>(); }

// The encodings a converter reads (or, `output`, writes), quoted:
// "'gb2312', 'big5' or 'utf-8'".
std::string encodingChoices(bool output) {
    std::vector<std::string> names;
    for (duvaline::Encoding e : duvaline::Encodings())
        if (!output || duvaline::Writable(e)) names.push_back("'" + std::string(duvaline::Name(e)) + "'");
    std::string text;
    // The first name gets no separator, even when it is also the last; with three names, k = 1
    // gets a comma and k = 2 gets " or ".
    for (std::size_t k = 0; k < names.size(); ++k)
        text.append(k == 0 ? "" : k + 1 == names.size() ? " or " : ", ").append(names[k]);
    return text;
}

}  // namespace

duvaline::Direction ParseDirection(py::handle value) {
    const std::string name = text(value, "direction");
    if (name == "traditional") return duvaline::Direction::ToTraditional;
    if (name == "simplified") return duvaline::Direction::ToSimplified;
    throw py::value_error("direction is 'traditional' or 'simplified', not " + reprOf(value));
}

std::optional<duvaline::Encoding> ParseEncoding(py::handle value, const char* argument) {
    // None leaves the encoding unset, which is not an error: the library fills it in by direction.
    if (value.is_none()) return std::nullopt;
    if (std::optional<duvaline::Encoding> e = duvaline::ParseEncoding(text(value, argument))) return e;
    throw py::value_error(std::string(argument) + " " + reprOf(value) + " is no encoding duvaline reads: " +
                          encodingChoices(false) + " (or 'euc-cn', 'cp936', 'cp950', 'utf8', ...)");
}

bool ParseFlag(py::handle value, const char* argument) {
    if (!PyBool_Check(value.ptr()))
        throw py::type_error(std::string(argument) + " must be True or False, not '" + Py_TYPE(value.ptr())->tp_name +
                             "'");
    // True is a single object, so comparing pointers is enough.
    return value.ptr() == Py_True;
}

duvaline::Missing ParseMissing(py::handle value) {
    const std::string name = text(value, "missing");
    if (name == "default") return duvaline::Missing::Default;
    if (name == "spaces") return duvaline::Missing::Spaces;
    if (name == "mark") return duvaline::Missing::Mark;
    if (name == "keep") return duvaline::Missing::Keep;
    throw py::value_error("missing is 'default', 'spaces', 'mark' or 'keep', not " + reprOf(value));
}

duvaline::Vocabulary ParseVocabulary(py::handle value) {
    if (value.is_none()) return duvaline::Vocabulary::None;
    const std::optional<duvaline::Vocabulary> v = duvaline::ParseVocabulary(text(value, "vocabulary"));
    // A name that the library reads as no vocabulary is refused as well, so None is the one way to
    // ask for that.
    if (!v || *v == duvaline::Vocabulary::None)
        throw py::value_error("vocabulary is None, 'tw' or 'hk' (to traditional) or 'cn' (to simplified), not " +
                              reprOf(value));
    return *v;
}

const char* DirectionName(duvaline::Direction direction) {
    return direction == duvaline::Direction::ToTraditional ? "traditional" : "simplified";
}

const char* MissingName(duvaline::Missing missing) {
    switch (missing) {
        case duvaline::Missing::Default: return "default";
        case duvaline::Missing::Spaces: return "spaces";
        case duvaline::Missing::Mark: return "mark";
        case duvaline::Missing::Keep: return "keep";
    }
    // Reached just for a value outside the enumerators.
    return "default";
}

void CheckOptions(const duvaline::Options& o) {
    const duvaline::Status status = duvaline::Validate(o);
    // o.to may be unset, so the encoding named in the message is taken from the resolved options.
    if (status.refused == duvaline::Status::Refused::Output)
        throw py::value_error("to_encoding '" + std::string(duvaline::Name(*duvaline::Resolved(o).to)) +
                              "' is read only: the output is " + encodingChoices(true));
    if (status.refused == duvaline::Status::Refused::Keep)
        throw py::value_error(std::string("missing='keep' needs output that holds every character (utf-8, utf-16, "
                                          "gb18030): ") +
                              std::string(duvaline::Name(*duvaline::Resolved(o).to)) + " can't");
    // The phrase rule is named first; after it the direction decides. 'cn' with the direction to
    // traditional gets the text that it goes to simplified.
    if (status.refused == duvaline::Status::Refused::Vocabulary)
        throw py::value_error("vocabulary '" + std::string(duvaline::Name(o.vocabulary)) + "' " +
                              (o.byCharacter ? "goes by phrase, not with by_character=True"
                               : o.direction == duvaline::Direction::ToTraditional
                                   ? "goes to simplified: to traditional takes 'tw' or 'hk'"
                                   : "goes to traditional: to simplified takes 'cn'"));
    if (!status) throw py::value_error("duvaline refuses these options: " + std::string(status.reason()));
}

void RaiseStatus(const duvaline::Status& status, const duvaline::Options& options) {
    switch (status.kind) {
        case duvaline::Status::BadOptions:
            // Usually throws with a message that names the argument; the line after it serves when
            // it returns.
            CheckOptions(options);
            throw py::value_error("duvaline refuses these options: " + std::string(status.reason()));
        case duvaline::Status::NoTables:
            throw std::runtime_error("the code tables built into duvaline can't be loaded");
        case duvaline::Status::OutOfMemory: throw std::bad_alloc();
        case duvaline::Status::Undetected: throw py::value_error("the input is " + std::string(status.reason()));
        // Neither has an exception here: callers raise ill-formed input themselves, and arriving
        // with either ends in the RuntimeError below.
        case duvaline::Status::InvalidInput:
        case duvaline::Status::Ok: break;
    }
    throw std::runtime_error("duvaline stopped with status " + std::to_string(int(status.kind)));
}

void RaiseInvalidInput(py::object object, std::size_t start, std::uint64_t offset, py::object output,
                       py::object index) {
    // Looked up when needed, because the class is defined by the Python package and not by this
    // module.
    py::object type = py::module_::import("duvaline").attr("InvalidInputError");
    py::object error = type(object, start, offset, output, index);
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

}  // namespace pyduvaline
