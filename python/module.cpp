// duvaline._duvaline: the library's conversions of str and bytes, its stream
// converter, its loss reports and its encoding detection, for the package
// duvaline (python/duvaline/__init__.py), which also defines the exception
// ill-formed input raises.
#include <Python.h>
#include <duvaline/duvaline.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "binding.h"
#include "stream.h"
#include "text.h"

namespace pyduvaline {

namespace {

// The whole of a bytes-like input converted with `options`.
py::bytes convertBytes(py::handle data, const duvaline::Options& options, const char* function) {
    // Held until the function returns, so the view stays valid while the interpreter is let go and
    // while an error copies it.
    Bytes in(data, function);
    const std::string_view view = in.view();
    CheckOptions(options);
    KeptConverter converter(options);
    // A converter that could not be set up reports it here, before it is asked for a size or a
    // conversion.
    if (duvaline::Status s = converter->status(); !s) RaiseStatus(s, options);
    // Sized for the longest output this input can have, so a single call to convert() is enough
    // and no growth is needed while the interpreter is let go.
    py::object out = NewBytes(converter->maxOutput(view.size()));
    std::size_t written = 0;
    duvaline::Converter::Progress p;
    {
        Released r(view.size() >= kReleaseAt);
        // The second argument says that the input ends here, so the converter keeps nothing back
        // for a later call.
        p = converter->convert(view, true, BytesData(out), written);
    }
    // Cut before the status is looked at, because the error for ill-formed input carries what was
    // converted ahead of it.
    ResizeBytes(out, written);
    // The error gets its own bytes copy of the input, which stays as it was even if the caller
    // later changes a bytearray. The whole input is one piece, so p.used is the place in it where
    // conversion stopped.
    if (p.status.kind == duvaline::Status::InvalidInput)
        RaiseInvalidInput(py::bytes(view.data(), view.size()), p.used, p.status.offset, out, py::none());
    if (!p.status) RaiseStatus(p.status, options);
    // Reached after success alone; on each throw above, the destructor frees the converter
    // instead.
    converter.giveBack();
    return py::reinterpret_steal<py::bytes>(out.release());
}

// Units of a str encoded and converted at a time: at most 1 MiB of UTF-8,
// which stays in cache from its encoding to its conversion.
constexpr std::size_t kChunkUnits = std::size_t(1) << 18;
// Units of a str short enough to be encoded on the stack.
constexpr std::size_t kShortUnits = 1024;

// What a conversion writes, grown with realloc, which moves a large block by
// remapping its pages rather than copying them.
template <typename Unit>
class Output {
public:
    Output() = default;
    // The block has one owner: a copy would free it a second time.
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { std::free(data_); }

    // Room for `more` units at end().
    void reserve(std::size_t more) {
        // size_ never passes capacity_ as long as grow() follows a sufficient reserve(), so the
        // subtraction does not wrap.
        if (more <= capacity_ - size_) return;
        // Keeps (size_ + more) * sizeof(Unit) from wrapping round to a small block.
        if (more > std::numeric_limits<std::size_t>::max() / sizeof(Unit) - size_) throw std::bad_alloc();
        // Grows by half at least, so that many small additions do not each reallocate. With
        // capacity 1000 and size 900, 200 more gives max(1100, 1500) = 1500, and 1000 more gives
        // 1900.
        const std::size_t want = std::max(size_ + more, capacity_ / 2 * 3);
        // The result goes into a separate variable because a failed realloc leaves the old block
        // in place: data_ still owns it and the destructor frees it. On success the block may have
        // moved, so earlier pointers from data() and end() are stale. Units are moved as raw
        // bytes, which suits character types.
        void* grown = std::realloc(data_, want * sizeof(Unit));
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<Unit*>(grown);
        capacity_ = want;
    }
    Unit* data() { return data_; }
    Unit* end() { return data_ + size_; }
    std::size_t size() const { return size_; }
    // Counts units already written at end(). Nothing is checked here, so reserve() must have made
    // room for them first.
    void grow(std::size_t written) { size_ += written; }

private:
    Unit* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// Where a conversion's UTF-16 goes: straight into the storage of a str of
// two-byte units made for it beforehand (twice the input's code points: no
// conversion writes more), else, once that is too short, into a buffer.
// Made and taken with the interpreter held; written without.
class Wide {
public:
    explicit Wide(std::size_t bound) {
        // Leaves inStr_ false, so that all writing goes to the buffer. An empty str is shared by
        // the whole interpreter and can't serve as storage to write into; a bound above the limit
        // is left to the buffer's own checks.
        if (bound == 0 || bound > std::size_t(PY_SSIZE_T_MAX) / 2) return;
        // The maximum 0xFFFF asks for two-byte units, the size of char16_t, whatever the text
        // turns out to hold.
        PyObject* s = PyUnicode_New(Py_ssize_t(bound), 0xFFFF);
        if (!s) throw py::error_already_set();
        str_ = py::reinterpret_steal<py::object>(s);
        inStr_ = true;
        data_ = static_cast<char16_t*>(PyUnicode_DATA(s));
        capacity_ = bound;
        // The size is in bytes, two for each unit.
        AdviseLargeOutput(data_, 2 * bound);
    }

    // Room for `more` units at end().
    void reserve(std::size_t more) {
        // May run without the interpreter: it touches raw memory and never the str object itself.
        // It can change where the units lie, so end() has to be fetched after it.
        if (inStr_ && more <= capacity_ - size_) return;
        if (inStr_) {
            // To the buffer, which grows from there.
            heap_.reserve(size_ + more);
            // Carries over what is already written. The buffer then counts these units itself, so
            // its own end() lies right behind them.
            std::memcpy(heap_.data(), data_, size_ * sizeof(char16_t));
            heap_.grow(size_);
            // From here on the buffer is used to the end. str_ keeps its str until this object is
            // destroyed, because dropping a reference needs the interpreter, which may be let go
            // at this point.
            inStr_ = false;
        }
        // Does nothing right after the move above, which already reserved size_ + more.
        heap_.reserve(more);
    }
    char16_t* begin() { return inStr_ ? data_ : heap_.data(); }
    std::size_t size() const { return size_; }
    char16_t* end() { return begin() + size_; }
    // size_ counts the units in either place; the buffer's own count has to follow it, or its next
    // reserve() would reckon from the wrong end.
    void grow(std::size_t written) {
        size_ += written;
        if (!inStr_) heap_.grow(written);
    }

    // The str: the one written into when it has the width the text needs
    // (cut to its length), else one made from the units.
    py::str take(const Utf8Shape& shape, bool release) {
        // CPython expects a str in the narrowest units that hold its largest character. A text up
        // to 0xE9 must therefore become one-byte units and one with U+20000 four-byte units; just
        // the range between can use the two-byte str as it stands.
        if (inStr_ && shape.maxChar >= 0x100 && shape.maxChar <= 0xFFFF) {
            // Gives up str_, so take() may be called once. In this range each unit is one code
            // point, so shape.length is also the number of units written.
            PyObject* s = str_.release().ptr();
            // The str was made for the bound and is cut to the text. It may move, which is why its
            // address is passed; nobody else has a reference to it yet.
            if (std::size_t(PyUnicode_GET_LENGTH(s)) != shape.length &&
                PyUnicode_Resize(&s, Py_ssize_t(shape.length)) != 0)
                throw py::error_already_set();
            return py::reinterpret_steal<py::str>(s);
        }
        // The length counts code points, which can be fewer than the UTF-16 units: U+20000 is two
        // units and one code point.
        PyObject* s = PyUnicode_New(Py_ssize_t(shape.length), Py_UCS4(shape.maxChar));
        if (!s) throw py::error_already_set();
        py::str result = py::reinterpret_steal<py::str>(s);
        AdviseLargeOutput(PyUnicode_DATA(s), shape.length * PyUnicode_KIND(s));
        {
            Released r(release);
            // The new str is known to this function alone, so it can be filled while other threads
            // run.
            StoreUtf16(inStr_ ? data_ : heap_.data(), size_, int(PyUnicode_KIND(s)), PyUnicode_DATA(s));
        }
        return result;
    }

private:
    py::object str_;
    bool inStr_ = false;
    char16_t* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
    Output<char16_t> heap_;
};

// The library's UTF-16 in this machine's byte order: a str's two-byte units.
constexpr duvaline::Encoding kHostUtf16 =
    std::endian::native == std::endian::little ? duvaline::Encoding::Utf16Le : duvaline::Encoding::Utf16Be;

// Units of the UTF-16 road's output a short text's conversion writes on the stack.
constexpr std::size_t kShortRoom = 2 * kShortUnits + 64;

// InvalidInputError for the surrogate units[at], with `output`, the text's
// before it: the error shows the whole text's UTF-8, surrogates as
// 'surrogatepass' writes them, and offsets into it.
[[noreturn]] void raiseSurrogate(const Units& units, std::size_t at, py::object output) {
    // Utf8Size gives the exact length, and EncodeUtf8 then writes into the string without growing
    // it.
    std::string utf8(Utf8Size(units), '\0');
    EncodeUtf8(units, utf8.data());
    // The UTF-8 size of the units before the surrogate is its byte offset: after 'a' and one
    // three-byte character, at = 2 gives offset 4. The index in the str stays 2.
    const std::size_t offset = Utf8Size({units.kind, units.data, at});
    RaiseInvalidInput(py::bytes(utf8), offset, offset, std::move(output), py::int_(at));
}

// A str of two- or four-byte units converted as the library's UTF-16 into
// the storage of the str it becomes: two-byte units where they lie, four-byte
// ones written as UTF-16 a stretch at a time (on the stack for a short text).
// A surrogate in either stands alone (a str keeps a character beyond the BMP
// in four-byte units); the library would count it as a loss, so the text
// before it is converted and the error raised as the UTF-8 form raises it.
py::str convertUtf16(const Units& units, duvaline::Options options, bool release) {
    // The units are two or four bytes wide here, as convertText handles the one-byte kind itself.
    // Of the two pointers below, just the one that fits the kind is read.
    const bool four = units.kind == 4;
    const auto* in = static_cast<const char16_t*>(units.data);
    const auto* in32 = static_cast<const char32_t*>(units.data);
    // Gives units.length when there is no surrogate, which is what the tests of `end` against it
    // further down rely on.
    auto firstSurrogate = [&] { return four ? FirstSurrogate(in32, units.length) : FirstSurrogate(in, units.length); };
    // Errors are worded from the options as they came in, since the change to UTF-16 is internal
    // and would name an encoding the caller did not ask for.
    const duvaline::Options asked = options;
    options.from = options.to = kHostUtf16;
    KeptConverter converter(options);
    if (duvaline::Status s = converter->status(); !s) RaiseStatus(s, asked);
    // maxOutput counts bytes. A four-byte unit can become a surrogate pair, so ten of them count
    // as 40 bytes of input and ten two-byte units as 20. Half the result is units, and the 1 makes
    // up for rounding down.
    const std::size_t room = converter->maxOutput(2 * (four ? 2 : 1) * units.length) / 2 + 1;
    // Both arrays must be large enough: `small` for the output and, for four-byte units, `wide16`
    // for the input at two units a character. 1000 such characters need up to 2000 of the 2112
    // units.
    if (room <= kShortRoom && (!four || 2 * units.length <= kShortRoom)) {
        // A short text's result is written on the stack first, and its str
        // made to measure: a str of the room's size would be allocated and
        // then cut, each costing more than the copy.
        char16_t small[kShortRoom], wide16[kShortRoom];
        // Text from the first surrogate on is left out, so the converter sees well-formed UTF-16
        // and treats the part before it as a complete input. This branch keeps the interpreter
        // throughout.
        const std::size_t end = firstSurrogate();
        // Two-byte units are already UTF-16 in the machine's byte order and are read where they
        // lie, without a copy.
        const std::size_t n = four ? WriteUtf16(in32, end, wide16) : end;
        std::size_t written = 0;
        const duvaline::Converter::Progress p = converter->convert(
            {reinterpret_cast<const char*>(four ? wide16 : in), 2 * n}, true, reinterpret_cast<char*>(small), written);
        if (!p.status) RaiseStatus(p.status, asked);
        // Nothing below uses the converter, so it can go back before the str is made.
        converter.giveBack();
        // written counts bytes, hence the halving. The shape gives the code points and the largest
        // character that the new str needs.
        const Utf8Shape shape = MeasureUtf16(small, written / 2);
        PyObject* made = PyUnicode_New(Py_ssize_t(shape.length), Py_UCS4(shape.maxChar));
        if (!made) throw py::error_already_set();
        py::str result = py::reinterpret_steal<py::str>(made);
        StoreUtf16(small, written / 2, int(PyUnicode_KIND(made)), PyUnicode_DATA(made));
        // Raised after the conversion and not when the surrogate is found, because the exception
        // carries the converted text before it.
        if (end < units.length) raiseSurrogate(units, end, result);
        return result;
    }
    // Made before the interpreter is let go, since it creates a str.
    Wide wide(room);
    std::size_t end = 0;
    Utf8Shape shape;
    duvaline::Converter::Progress p;
    // Converts one piece and appends it. Room is reserved before wide.end() is read, because
    // reserving can move the output to the buffer; the bytes written are then counted as units.
    // The progress goes to the outer p, which the loop and the final status test read.
    auto step = [&](std::string_view bytes, bool atEnd) {
        wide.reserve(converter->maxOutput(bytes.size()) / 2 + 1);
        std::size_t written = 0;
        p = converter->convert(bytes, atEnd, reinterpret_cast<char*>(wide.end()), written);
        wide.grow(written / 2);
    };
    {
        Released r(release);
        // The search for a surrogate covers the whole text, so it too runs while the interpreter
        // may be let go.
        end = firstSurrogate();
        if (!four) {
            // The whole text goes in one call, read from the str's own storage, which the caller's
            // reference keeps alive.
            step({reinterpret_cast<const char*>(in), 2 * end}, true);
        } else {
            // What the converter left over, then the next stretch in UTF-16.
            const std::size_t stretch = std::min(kChunkUnits, end);
            // Has room for what the converter may leave over plus two units for each character of
            // a stretch: 262144 characters take up to 524288 units, or 1 MiB. A plain new leaves
            // it uninitialized, as each part is written before it is read.
            std::unique_ptr<char16_t[]> window(new char16_t[duvaline::kMaxHeld / 2 + 2 * stretch]);
            std::size_t next = 0, held = 0;  // held: bytes
            // A text of 600000 characters goes in stretches of 262144, 262144 and 75712. When the
            // surrogate comes first, end is 0 and one empty piece is converted with atEnd set.
            while (true) {
                const std::size_t take = std::min(stretch, end - next);
                // The new units go right behind the bytes left over, so that the converter sees
                // both as one run.
                const std::size_t n = WriteUtf16(in32 + next, take, window.get() + held / 2);
                const std::string_view bytes(reinterpret_cast<const char*>(window.get()), held + 2 * n);
                next += take;
                step(bytes, next == end);
                // A failure leaves the loop with its status in p, and the exception is raised once
                // the interpreter is held again.
                if (next == end || !p.status) break;
                // What the converter did not use is the tail of the piece, to be offered again
                // ahead of the next stretch.
                held = bytes.size() - p.used;
                // The window has room for kMaxHeld bytes besides a stretch, so more would overrun
                // it, and an odd count would put the next units across two places.
                if (held > duvaline::kMaxHeld || held % 2)
                    throw std::logic_error("the converter left more over than it may");
                // Source and target lie in the same window and may overlap, which memcpy does not
                // allow.
                std::memmove(window.get(), bytes.data() + p.used, held);
            }
        }
        shape = MeasureUtf16(wide.begin(), wide.size());
    }
    // A failed conversion is reported ahead of a surrogate, whose error needs the output of a
    // conversion that succeeded.
    if (!p.status) RaiseStatus(p.status, asked);
    converter.giveBack();
    if (end < units.length) raiseSurrogate(units, end, wide.take(shape, false));
    return wide.take(shape, release);
}

// A str converted through the library's UTF-8 form (one of one-byte units,
// mostly ASCII, which that form skips fastest), with the interpreter let go
// for long texts: a stretch of it at a time is encoded, converted, and
// decoded to UTF-16 while the stretch's output is in cache, measured for the
// str it becomes, most often into that str itself. A lone surrogate is
// encoded as 'surrogatepass' does, which the library finds ill-formed.
py::str convertText(py::handle text, duvaline::Direction direction, bool byCharacter, py::handle missing,
                    py::handle vocabulary, const char* function) {
    // Comes first because the PyUnicode macros below do not check the type themselves.
    if (!PyUnicode_Check(text.ptr()))
        throw py::type_error(std::string(function) + "() takes a str, not '" + Py_TYPE(text.ptr())->tp_name +
                             "' (gb2big, big2gb and Converter take bytes)");
#if PY_VERSION_HEX < 0x030C0000
    // From 3.12 on every str is ready.
    if (PyUnicode_READY(text.ptr()) != 0) throw py::error_already_set();
#endif
    const duvaline::Options options{direction,   duvaline::Encoding::Utf8, duvaline::Encoding::Utf8,
                                    byCharacter, ParseMissing(missing),    ParseVocabulary(vocabulary)};
    // Checked before the return for ASCII below, so that wrong options raise for every text and
    // not just for one that needs converting.
    CheckOptions(options);
    // Borrows the str's storage. A str's characters do not change and the caller holds a
    // reference, so the pointer stays valid with the interpreter let go.
    const Units units{int(PyUnicode_KIND(text.ptr())), PyUnicode_DATA(text.ptr()),
                      std::size_t(PyUnicode_GET_LENGTH(text.ptr()))};
    // An ASCII str's units are its UTF-8.
    const bool ascii = PyUnicode_IS_ASCII(text.ptr());
    // Counts code points, not bytes: a str of 4096 characters is the shortest that lets the
    // interpreter go.
    const bool release = units.length >= kReleaseAt;
    // ASCII holds no character that either direction converts.
    if (ascii) {
        // A plain str can be returned itself, as it never changes. An instance of a subclass is
        // copied, so that the result is a plain str in that case too.
        if (PyUnicode_CheckExact(text.ptr())) return py::reinterpret_borrow<py::str>(text);
        PyObject* copy = PyUnicode_FromKindAndData(PyUnicode_1BYTE_KIND, units.data, Py_ssize_t(units.length));
        if (!copy) throw py::error_already_set();
        return py::reinterpret_steal<py::str>(copy);
    }
    // Left over for the loop below are texts of one-byte units with at least one character above
    // 0x7F.
    if (units.kind != 1) return convertUtf16(units, options, release);

    Output<char> out;  // one stretch's UTF-8 output at a time
    Wide wide(2 * units.length);
    Utf8Shape shape;
    duvaline::Converter::Progress p;
    KeptConverter converter(options);
    {
        Released r(release);
        // Put into p so that one status governs the loop: if the converter could not be set up,
        // the loop is skipped and the error raised further down, with the interpreter held.
        p.status = converter->status();
        // What the converter left over, then the next units in UTF-8: a text
        // of one stretch leaves nothing over, and a short one is encoded on
        // the stack.
        const std::size_t stretch = std::min(kChunkUnits, units.length);
        // UTF-8 takes at most four bytes a character, and room for leftovers is added when there
        // is more than one stretch. For 1000 units this is 4000, which fits the 4096 bytes on the
        // stack; for 1025 it is 4100 and goes to the heap.
        const std::size_t windowSize = (units.length > stretch ? duvaline::kMaxHeld : 0) + 4 * stretch;
        char small[4 * kShortUnits];
        std::unique_ptr<char[]> heap(ascii || windowSize <= sizeof small ? nullptr : new char[windowSize]);
        char* const window = heap ? heap.get() : small;
        std::size_t next = 0, held = 0;
        while (p.status) {
            // A text of 300000 units is taken as 262144 and then 37856.
            const std::size_t take = std::min(stretch, units.length - next);
            std::string_view in;
            if (ascii) {
                in = {static_cast<const char*>(units.data) + next - held, held + take};
            } else {
                // `next` counts units, so it is multiplied by their width to get a byte address.
                const Units piece{units.kind, static_cast<const char*>(units.data) + next * units.kind, take};
                in = {window, held + EncodeUtf8(piece, window + held)};
            }
            next += take;
            // On the last stretch the converter is told that nothing follows, and so leaves
            // nothing over.
            const bool atEnd = next == units.length;
            // The size of `out` stays 0 from one stretch to the next, so each is written over the
            // one before, and the block grows just to the largest need.
            out.reserve(converter->maxOutput(in.size()));
            std::size_t written = 0;
            p = converter->convert(in, atEnd, out.data(), written);
            // The bytes written are enough of a bound for the UTF-16: one to three bytes of UTF-8
            // make one unit and four bytes make two.
            wide.reserve(written);
            // The same shape is handed in for each stretch and gathers length and largest
            // character, so that after the loop it describes the whole text.
            const std::size_t decoded = DecodeUtf8ToUtf16({out.data(), written}, wide.end(), shape);
            if (!shape.valid) {
                out.grow(written);  // kept for the error
                break;
            }
            wide.grow(decoded);
            // Tested after decoding, so that what a failing stretch did convert is already in
            // `wide` for the error to carry.
            if (atEnd || !p.status) break;
            held = in.size() - p.used;
            // The window was sized for no more than kMaxHeld bytes ahead of a stretch; more would
            // make the next encoding run past its end.
            if (held > duvaline::kMaxHeld) throw std::logic_error("the converter left more over than it may");
            if (!ascii) std::memmove(window, in.data() + p.used, held);
        }
    }
    // Output that is no UTF-8 (which the library never writes): Python's own
    // decoder says where.
    if (!shape.valid) StrFromUtf8({out.data(), out.size()}, shape, false);
    // Comes before the general status test, because RaiseStatus has no exception of its own for
    // ill-formed input.
    if (p.status.kind == duvaline::Status::InvalidInput) {
        // The error shows the whole text's UTF-8.
        std::string utf8(Utf8Size(units), '\0');
        EncodeUtf8(units, utf8.data());
        // The status counts its offset from the start of the whole input, not of the stretch, so
        // it fits the UTF-8 of the full text.
        const std::size_t at = std::size_t(p.status.offset);
        // The offset is in bytes, while the index in a str is in code points: after 'éa' the
        // offset is 3 and the index 2.
        RaiseInvalidInput(py::bytes(utf8), at, at, wide.take(shape, false),
                          py::int_(CountCodePoints(std::string_view(utf8).substr(0, at))));
    }
    if (!p.status) RaiseStatus(p.status, options);
    // Just a converter that came through without an error is kept for later calls.
    converter.giveBack();
    return wide.take(shape, release);
}

// The flag is parsed while the arguments are evaluated, so a bad by_character raises before the
// type of the text is looked at.
py::str toTraditional(py::handle text, py::handle byCharacter, py::handle missing, py::handle vocabulary) {
    return convertText(text, duvaline::Direction::ToTraditional, ParseFlag(byCharacter, "by_character"), missing,
                       vocabulary, "to_traditional");
}

py::str toSimplified(py::handle text, py::handle byCharacter, py::handle missing, py::handle vocabulary) {
    return convertText(text, duvaline::Direction::ToSimplified, ParseFlag(byCharacter, "by_character"), missing,
                       vocabulary, "to_simplified");
}

// to_traditional and to_simplified as the interpreter's own fast calls:
// pybind11's dispatch (a tuple of the arguments, its records of the call)
// costs a short text's call a tenth of its time. A call that gives the text
// and each keyword at most once, by the names the interpreter keeps, goes
// straight to the conversion; any other goes to pybind11's function, which
// converts it the same or raises the TypeError it always has.
struct TextFunction {
    // The fast call and pybind11's function run this same conversion, so they can't differ in
    // their results.
    py::str (*convert)(py::handle text, py::handle byCharacter, py::handle missing, py::handle vocabulary);
    PyObject* dispatched = nullptr;  // pybind11's function, kept for the interpreter's life
};
TextFunction traditionalFunction{&toTraditional}, simplifiedFunction{&toSimplified};
// The parameters' names, interned, and their defaults (the text has none).
constexpr int kTextParameters = 4;
// Filled while the module is set up; position k in both arrays belongs to parameter k of
// TextFunction::convert.
PyObject* textNames[kTextParameters] = {};
PyObject* textDefaults[kTextParameters] = {};

// The interpreter's call passes no data of ours, so each TextFunction is a template argument and
// gets a C function of its own. The arguments and the result follow the vectorcall layout:
// positional values first, then keyword values in the order of `names`.
template <TextFunction& F>
PyObject* fastText(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* names) {
    PyObject* given[kTextParameters];
    // Starts from the defaults, which the arguments then replace. These are borrowed references:
    // the module holds the defaults, and the caller holds its arguments for the length of the
    // call.
    std::copy(std::begin(textDefaults), std::end(textDefaults), given);
    const Py_ssize_t keywords = names ? PyTuple_GET_SIZE(names) : 0;
    // More than one positional argument is not plain, since the parameters after the text are
    // keyword-only.
    bool plain = nargs <= 1;
    // Bit k is set once parameter k has been given; bit 0 is the text.
    unsigned seen = nargs == 1 ? 1u : 0u;
    if (nargs == 1) given[0] = args[0];
    for (Py_ssize_t k = 0; plain && k < keywords; ++k) {
        PyObject* name = PyTuple_GET_ITEM(names, k);
        // Compares pointers, which finds the interned names that ordinary calls use. An equal name
        // that is another object is not found and gives kTextParameters; that call then takes the
        // slower way with the same outcome.
        const auto at = std::find(std::begin(textNames), std::end(textNames), name) - std::begin(textNames);
        // The range is tested before the shift. A bit already set means that the parameter was
        // given twice, which pybind11's function is left to refuse.
        plain = at < kTextParameters && !(seen & (1u << at));
        // For a call with the text and missing='mark', nargs is 1 and the name is found at 2, so
        // given[2] becomes args[1] and seen becomes 5.
        if (plain) seen |= 1u << at, given[at] = args[nargs + k];
    }
    // Passes on the untouched arguments. Leaving out the text comes here too, so its placeholder
    // default never reaches the conversion.
    if (!plain || !(seen & 1u)) return PyObject_Vectorcall(F.dispatched, args, std::size_t(nargs), names);
    // A C++ exception must not pass through the interpreter's C frames, so it is made the pending
    // Python error and null is returned.
    try {
        // release() hands the new reference to the interpreter.
        return F.convert(given[0], given[1], given[2], given[3]).release().ptr();
    } catch (...) {
        py::detail::translate_exception(std::current_exception());
        return nullptr;
    }
}

// The two empty fields leave the encodings unset, which selects the library's own pair for the
// direction and the first road in slotOf. The list is evaluated from left to right, so with
// several bad arguments by_character is reported first.
py::bytes gb2big(py::handle data, py::handle byCharacter, py::handle missing, py::handle vocabulary) {
    return convertBytes(data,
                        {duvaline::Direction::ToTraditional,
                         {},
                         {},
                         ParseFlag(byCharacter, "by_character"),
                         ParseMissing(missing),
                         ParseVocabulary(vocabulary)},
                        "gb2big");
}

// Differs from gb2big in the direction and in the name given in errors; the unset encodings follow
// the direction.
py::bytes big2gb(py::handle data, py::handle byCharacter, py::handle missing, py::handle vocabulary) {
    return convertBytes(data,
                        {duvaline::Direction::ToSimplified,
                         {},
                         {},
                         ParseFlag(byCharacter, "by_character"),
                         ParseMissing(missing),
                         ParseVocabulary(vocabulary)},
                        "big2gb");
}

// duvaline.Detection, a named tuple (encoding, confidence).
PyObject* detectionType = nullptr;

py::object detect(py::handle data, py::handle complete) {
    Bytes in(data, "detect");
    // Parsed before the interpreter is let go, as it reads a Python object and can raise.
    const bool flag = ParseFlag(complete, "complete");
    duvaline::Detection d;
    {
        Released r(in.view().size() >= kReleaseAt);
        d = duvaline::Detect(in.view(), flag);
    }
    // Calls the named tuple's class, which needs the interpreter and so stands outside the scope
    // above. The class is borrowed because detectionType keeps its own reference.
    return py::reinterpret_borrow<py::object>(detectionType)(py::str(d.name.data(), d.name.size()), d.confidence);
}

// The whole input converted from the encoding the detector finds in it.
py::bytes convertAuto(py::handle data, py::handle direction, py::handle to, py::handle byCharacter, py::handle missing,
                      py::handle vocabulary) {
    duvaline::Options options{ParseDirection(direction),
                              {},
                              ParseEncoding(to, "to_encoding"),
                              ParseFlag(byCharacter, "by_character"),
                              ParseMissing(missing),
                              ParseVocabulary(vocabulary)};
    // Refuses bad options before the input is read through. The source encoding is still unset
    // here, so convertBytes checks again once it has been filled in.
    CheckOptions(options);
    duvaline::Detection d;
    {
        // The order of these two matters: the later one is destroyed first, so the interpreter is
        // held again when the buffer is released.
        Bytes in(data, "convert_auto");
        Released r(in.view().size() >= kReleaseAt);
        // The input is complete, so a character cut off at its end is not excused as the start of
        // more.
        d = duvaline::Detect(in.view(), true);
        options.from = duvaline::FromDetected(d, in.view());
    }
    // Nothing to convert from: the detector's label is not an encoding that the library reads. The
    // result object is built just for the library's wording of the reason.
    if (!options.from) {
        duvaline::DetectedResult refused;
        refused.status.kind = duvaline::Status::Undetected;
        refused.detection = d;
        throw py::value_error("convert_auto(): the input is " + refused.reason());
    }
    // Takes its own hold on the data, as the one above ended with its scope.
    return convertBytes(data, options, "convert_auto");
}

// 0 stands for no character and becomes None. PyUnicode_FromOrdinal accepts surrogates, so a byte
// such as 0x80, carried as U+DC80, comes through as a str.
py::object character(char32_t c) {
    if (c == 0) return py::none();
    return py::reinterpret_steal<py::object>(PyUnicode_FromOrdinal(int(c)));
}

// Undoes character(), so that a Loss can be built again from its Python fields. None and 0 stand
// for each other, so a str holding U+0000 reads back as None.
char32_t characterOf(py::handle value) {
    if (value.is_none()) return 0;
    if (!PyUnicode_Check(value.ptr()) || PyUnicode_GET_LENGTH(value.ptr()) != 1)
        throw py::type_error("character must be a str of one character, or None");
    return char32_t(PyUnicode_READ_CHAR(value.ptr(), 0));
}

std::string lossRepr(const duvaline::Loss& l) {
    std::string s = "Loss(count=" + std::to_string(l.count);
    // Without a loss the offset and the character mean nothing, and the text is just
    // Loss(count=0).
    if (l.count) {
        s += ", offset=" + std::to_string(l.offset) + ", character=";
        s += py::repr(character(l.character)).cast<std::string>();
    }
    return s + ")";
}

// Compares the three fields one by one, the offset and the character even when both counts are 0.
bool sameLoss(const duvaline::Loss& a, const duvaline::Loss& b) {
    return a.count == b.count && a.offset == b.offset && a.character == b.character;
}

// The order is that of lossFrom's parameters, through which unpickling restores the object.
py::tuple lossState(const duvaline::Loss& l) { return py::make_tuple(l.count, l.offset, character(l.character)); }

duvaline::Loss lossFrom(std::uint64_t count, std::uint64_t offset, py::handle c) {
    return {count, offset, characterOf(c)};
}

std::unique_ptr<StreamConverter> newConverter(py::handle direction, py::handle from, py::handle to,
                                              py::handle byCharacter, py::handle missing) {
    // The list stops before the vocabulary, which therefore keeps its default. Bad arguments raise
    // in the order direction, from_encoding, to_encoding, by_character, missing.
    return std::make_unique<StreamConverter>(duvaline::Options{
        ParseDirection(direction), ParseEncoding(from, "from_encoding"), ParseEncoding(to, "to_encoding"),
        ParseFlag(byCharacter, "by_character"), ParseMissing(missing)});
}

std::string encodingName(duvaline::Encoding e) { return std::string(duvaline::Name(e)); }

}  // namespace

}  // namespace pyduvaline

namespace py = pybind11;
using namespace py::literals;
using pyduvaline::StreamConverter;

PYBIND11_MODULE(_duvaline, m) {
    py::options options;
    // The docstrings below begin with signatures of their own, so pybind11's would only repeat
    // them. The setting lasts as long as `options`, that is, until the end of this function.
    options.disable_function_signatures();

    m.doc() = "The native part of the package duvaline; import duvaline.";
    m.attr("__version__") = std::string(duvaline::Version());

    py::object namedtuple = py::module_::import("collections").attr("namedtuple");
    // Naming the module makes the class show itself as part of duvaline, where pickle also looks
    // it up by name.
    py::object detection = namedtuple("Detection", py::make_tuple("encoding", "confidence"), "module"_a = "duvaline");
    detection.attr("__doc__") =
        "The likeliest encoding of some bytes and how sure detect() is of it, from 0 to 1.\n\n"
        "encoding is the label iconv and Python's codecs know it by: 'ascii', 'utf-8', 'utf-16le', 'utf-16be',\n"
        "'gb2312', 'gbk', 'gb18030', 'big5', 'big5-hkscs', 'shift_jis', 'euc-kr', 'windows-1252', ...; 'unknown'\n"
        "for text no model fits, 'binary' for bytes that are no text.";
    pyduvaline::detectionType = detection.release().ptr();  // kept for the interpreter's life
    // A second reference: the module's attribute and detectionType each own one, so deleting the
    // attribute does not leave detect() with a dead class.
    m.attr("Detection") = py::reinterpret_borrow<py::object>(pyduvaline::detectionType);

    static const char* const toTraditionalDoc =
        "to_traditional(text, *, by_character=False, missing='keep', vocabulary=None) -> str\n\n"
        "The text with its simplified characters (those of GB2312) made traditional (those of Big5),\n"
        "phrase by phrase, or with by_character=True one character at a time through the code tables.\n"
        "A character without counterpart stays as it is (missing='keep'), or becomes two spaces\n"
        "('spaces') or the mark U+25A1 ('mark'). A lone surrogate in the text raises\n"
        "InvalidInputError (it is no character, and neither UTF-8 nor UTF-16 can hold it).\n"
        "A text of 4096 characters or more is converted with the interpreter let go, so that other\n"
        "threads run meanwhile. vocabulary='tw' writes Taiwan's words too (软件 -> 軟體), 'hk' Hong\n"
        "Kong's character forms; by phrase only.";
    static const char* const toSimplifiedDoc =
        "to_simplified(text, *, by_character=False, missing='keep', vocabulary=None) -> str\n\n"
        "The text with its traditional characters (those of Big5) made simplified (those of GB2312);\n"
        "vocabulary='cn' writes the mainland's words too (軟體 -> 软件); otherwise as to_traditional.";
    // fastText finds a parameter by its position here, so this order must match textDefaults and
    // the arguments of TextFunction::convert.
    const char* const textParameters[] = {"text", "by_character", "missing", "vocabulary"};
    // The first is a placeholder, because the text has to be given. 'keep' is possible here since
    // a str holds every character, unlike the Big5 and GB2312 output of gb2big and big2gb.
    const py::object textDefaults[] = {py::none(), py::bool_(false), py::str("keep"), py::none()};
    for (int k = 0; k < pyduvaline::kTextParameters; ++k) {
        // Kept for the interpreter's life.
        pyduvaline::textNames[k] = PyUnicode_InternFromString(textParameters[k]);
        // The extra reference outlives the local array, which drops its own at the end of this
        // function.
        pyduvaline::textDefaults[k] = textDefaults[k].inc_ref().ptr();
    }
    // Each one fast in the module, and pybind11's function for the other
    // calls, kept for the interpreter's life.
    static PyMethodDef fastDefs[] = {
        {"to_traditional",
         reinterpret_cast<PyCFunction>(
             reinterpret_cast<void (*)()>(&pyduvaline::fastText<pyduvaline::traditionalFunction>)),
         METH_FASTCALL | METH_KEYWORDS, toTraditionalDoc},
        {"to_simplified",
         reinterpret_cast<PyCFunction>(
             reinterpret_cast<void (*)()>(&pyduvaline::fastText<pyduvaline::simplifiedFunction>)),
         METH_FASTCALL | METH_KEYWORDS, toSimplifiedDoc},
    };
    // Paired with fastDefs by index, so both must list the two functions in the same order.
    pyduvaline::TextFunction* textFunctions[] = {&pyduvaline::traditionalFunction, &pyduvaline::simplifiedFunction};
    for (int k = 0; k < 2; ++k) {
        const PyMethodDef& def = fastDefs[k];
        // The same conversion and name as the fast function, with the keyword-only rule spelled
        // out for pybind11, so that its TypeErrors read right. It is not added to the module;
        // fastText alone calls it. The reference is released into `dispatched` and never dropped.
        textFunctions[k]->dispatched =
            py::cpp_function(textFunctions[k]->convert, py::name(def.ml_name), py::scope(m), py::sibling(py::none()),
                             py::arg(textParameters[0]), py::kw_only(), py::arg_v(textParameters[1], textDefaults[1]),
                             py::arg_v(textParameters[2], textDefaults[2]),
                             py::arg_v(textParameters[3], textDefaults[3]), def.ml_doc)
                .release()
                .ptr();
        // The function object keeps a pointer to its definition and does not copy it, which is why
        // fastDefs is static.
        PyObject* function = PyCFunction_NewEx(&fastDefs[k], m.ptr(), m.attr("__name__").ptr());
        if (!function) throw py::error_already_set();
        // The name in the module leads to the fast function; the module takes over the new
        // reference.
        m.add_object(def.ml_name, py::reinterpret_steal<py::object>(function));
    }
    // 'default' and not 'keep', as 'keep' is refused for output such as Big5 that can't hold every
    // character.
    m.def("gb2big", &pyduvaline::gb2big, "data"_a, py::kw_only(), "by_character"_a = false, "missing"_a = "default",
          "vocabulary"_a = py::none(),
          "gb2big(data, *, by_character=False, missing='default', vocabulary=None) -> bytes\n\n"
          "GB2312 bytes (any bytes-like object) converted to Big5 bytes, by phrase, or with\n"
          "by_character=True one pair at a time through the code table. Bytes that are no GB2312 pair\n"
          "are copied unchanged. A character without counterpart becomes the mark U+25A1\n"
          "('default' by phrase, or 'mark') or two spaces ('default' by character, or 'spaces').\n"
          "Input of 4096 bytes or more is converted with the interpreter let go. vocabulary as for\n"
          "to_traditional.");
    m.def("big2gb", &pyduvaline::big2gb, "data"_a, py::kw_only(), "by_character"_a = false, "missing"_a = "default",
          "vocabulary"_a = py::none(),
          "big2gb(data, *, by_character=False, missing='default', vocabulary=None) -> bytes\n\n"
          "Big5 bytes converted to GB2312 bytes; otherwise as gb2big.");
    m.def("detect", &pyduvaline::detect, "data"_a, py::kw_only(), "complete"_a = true,
          "detect(data, *, complete=True) -> Detection\n\n"
          "The likeliest encoding of the bytes, all of them, as a named tuple (encoding, confidence):\n"
          "the label iconv and Python's codecs know it by ('gb2312', 'gbk', 'big5', 'utf-8',\n"
          "'shift_jis', 'euc-kr', 'windows-1252', ..., 'unknown', 'binary'), and the probability\n"
          "that it is right. complete=False says the bytes are the start of a longer input, so\n"
          "that a character cut off at their end counts against no encoding.");

    // Direction may be given by position here, the options after it by keyword only.
    m.def("convert_auto", &pyduvaline::convertAuto, "data"_a, "direction"_a = "traditional", py::kw_only(),
          "to_encoding"_a = py::none(), "by_character"_a = false, "missing"_a = "default", "vocabulary"_a = py::none(),
          "convert_auto(data, direction='traditional', *, to_encoding=None, by_character=False,\n"
          "             missing='default', vocabulary=None) -> bytes\n\n"
          "The bytes converted from the encoding detect() finds in all of them (gb2312, gbk, gb18030,\n"
          "big5, big5-hkscs, utf-8 for ascii and utf-8, utf-16le or utf-16be, by its byte order mark\n"
          "where it has one) to to_encoding (unset: Big5 for 'traditional', GB2312 for 'simplified');\n"
          "the options as for Converter and gb2big. Bytes that are no text in an encoding duvaline\n"
          "reads (Japanese, Korean, Western or Russian text, 'unknown', 'binary') raise ValueError\n"
          "naming the label detect() gives them.");

    // Registered before Losses, whose default arguments are turned into Python Loss objects while
    // that class is being defined. Of the two __eq__ overloads the one for a Loss is tried first;
    // any other object reaches the second and compares unequal instead of raising TypeError.
    py::class_<duvaline::Loss>(
        m, "Loss",
        "One kind of loss in a conversion: how many (count), and the first one: its byte offset\n"
        "in the input and its character (a str of one character; '\\udc00' plus the byte for a\n"
        "byte that is no character, as Python's 'surrogateescape' spells it; None for a Big5\n"
        "pair that is no character, and when count is 0).")
        .def(py::init(&pyduvaline::lossFrom), "count"_a = 0, "offset"_a = 0, "character"_a = py::none())
        .def_readonly("count", &duvaline::Loss::count)
        .def_readonly("offset", &duvaline::Loss::offset)
        .def_property_readonly("character", [](const duvaline::Loss& l) { return pyduvaline::character(l.character); })
        .def("__repr__", &pyduvaline::lossRepr)
        .def("__eq__", [](const duvaline::Loss& a, const duvaline::Loss& b) { return pyduvaline::sameLoss(a, b); })
        .def("__eq__", [](const duvaline::Loss&, py::handle) { return false; })
        .def(py::pickle(&pyduvaline::lossState, [](py::tuple t) {
            // Reads the entries by position, in the order lossState wrote them.
            return pyduvaline::lossFrom(t[0].cast<std::uint64_t>(), t[1].cast<std::uint64_t>(), t[2]);
        }));
    // Equality goes by value, so the class is marked unhashable, as Python does for a class that
    // defines __eq__ alone.
    m.attr("Loss").attr("__hash__") = py::none();

    py::class_<duvaline::Losses>(
        m, "Losses",
        "What a conversion could not carry over, by kind:\n"
        "  no_counterpart  characters of the source set without counterpart\n"
        "  outside_source  characters outside the source set written unchanged into GB2312\n"
        "                  or Big5 output\n"
        "  unencodable     characters the output encoding lacks, written as U+25A1; and bytes\n"
        "                  of input other than UTF-8 that are no character\n"
        "  outside_encoding  Big5-HKSCS codes in Big5 input (convert it from 'big5-hkscs')\n"
        "A Losses is true when there is any.")
        .def(py::init([](const duvaline::Loss& a, const duvaline::Loss& b, const duvaline::Loss& c,
                         const duvaline::Loss& d) {
                 duvaline::Losses l;
                 // The four kinds come in the order of the keyword names below and of the pickled
                 // tuple.
                 l.noCounterpart = a, l.outsideSource = b, l.unencodable = c, l.outsideEncoding = d;
                 return l;
             }),
             "no_counterpart"_a = duvaline::Loss{}, "outside_source"_a = duvaline::Loss{},
             "unencodable"_a = duvaline::Loss{}, "outside_encoding"_a = duvaline::Loss{})
        .def_readonly("no_counterpart", &duvaline::Losses::noCounterpart)
        .def_readonly("outside_source", &duvaline::Losses::outsideSource)
        .def_readonly("unencodable", &duvaline::Losses::unencodable)
        .def_readonly("outside_encoding", &duvaline::Losses::outsideEncoding)
        .def("__bool__", &duvaline::Losses::any)
        .def("__repr__",
             [](const duvaline::Losses& l) {
                 return "Losses(no_counterpart=" + pyduvaline::lossRepr(l.noCounterpart) +
                        ", outside_source=" + pyduvaline::lossRepr(l.outsideSource) +
                        ", unencodable=" + pyduvaline::lossRepr(l.unencodable) +
                        ", outside_encoding=" + pyduvaline::lossRepr(l.outsideEncoding) + ")";
             })
        .def("__eq__",
             [](const duvaline::Losses& a, const duvaline::Losses& b) {
                 // Lists each kind by hand, as the constructor, the repr and the pickling do, so a
                 // further kind has to be added in all of them.
                 return pyduvaline::sameLoss(a.noCounterpart, b.noCounterpart) &&
                        pyduvaline::sameLoss(a.outsideSource, b.outsideSource) &&
                        pyduvaline::sameLoss(a.unencodable, b.unencodable) &&
                        pyduvaline::sameLoss(a.outsideEncoding, b.outsideEncoding);
             })
        .def("__eq__", [](const duvaline::Losses&, py::handle) { return false; })
        .def(py::pickle(
            [](const duvaline::Losses& l) {
                // Each entry is a Loss object, which is pickled through its own state.
                return py::make_tuple(l.noCounterpart, l.outsideSource, l.unencodable, l.outsideEncoding);
            },
            [](py::tuple t) {
                duvaline::Losses l;
                l.noCounterpart = t[0].cast<duvaline::Loss>();
                l.outsideSource = t[1].cast<duvaline::Loss>();
                l.unencodable = t[2].cast<duvaline::Loss>();
                // A state of three entries is accepted too and leaves the fourth kind without
                // losses.
                if (t.size() > 3) l.outsideEncoding = t[3].cast<duvaline::Loss>();
                return l;
            }));
    m.attr("Losses").attr("__hash__") = py::none();

    // Python owns each converter through the unique_ptr that newConverter returns. The properties
    // for the encodings and for missing show the values in use, not the arguments as given.
    py::class_<StreamConverter>(
        m, "Converter",
        "Converter(direction='traditional', *, from_encoding=None, to_encoding=None, by_character=False,\n"
        "          missing='default')\n\n"
        "Converts a stream given in chunks of bytes cut anywhere: the outputs of feed() and finish(),\n"
        "joined, are exactly the output of the whole input, and so are the losses.\n\n"
        "direction is 'traditional' (simplified characters to traditional) or 'simplified'. The input\n"
        "is read as from_encoding and the output written as to_encoding: 'gb2312', 'gbk', 'gb18030',\n"
        "'big5', 'big5-hkscs', 'utf-8', 'utf-16' (by its byte order mark; written little-endian with\n"
        "one), 'utf-16le' or 'utf-16be' (aliases such as 'cp936', 'cp950', 'big5hkscs', 'utf16' or\n"
        "'utf8' too); unset, they are GB2312 -> Big5 for 'traditional' and Big5 -> GB2312 for\n"
        "'simplified'. by_character=True converts through the code tables alone, one character at\n"
        "a time. missing says what a character without counterpart becomes: 'spaces' (two), 'mark'\n"
        "(U+25A1), 'keep' (itself; into UTF-8, UTF-16 and GB18030 only), or 'default': spaces by\n"
        "character, else the mark into GB2312, GBK, Big5 and Big5-HKSCS (GBK, GB18030 and Big5-HKSCS\n"
        "write such a character as itself where they have it) and the character itself into the\n"
        "others.\n\n"
        "Ill-formed UTF-8 input raises InvalidInputError with its offset in the stream. Options\n"
        "the library refuses raise ValueError. A Converter serves one thread at a time (another\n"
        "thread calling it meanwhile gets RuntimeError); many Converters run at once.")
        .def(py::init(&pyduvaline::newConverter), "direction"_a = "traditional", py::kw_only(),
             "from_encoding"_a = py::none(), "to_encoding"_a = py::none(), "by_character"_a = false,
             "missing"_a = "default")
        .def("feed", &StreamConverter::feed, "chunk"_a,
             "feed(chunk) -> bytes\n\n"
             "The output for the input so far that no later chunk can change (bytes-like chunk); the\n"
             "rest is kept for the next call. Ill-formed UTF-8 raises InvalidInputError, whose output\n"
             "is what this call converted before it; every later call raises it again. A chunk of 4096\n"
             "bytes or more is converted with the interpreter let go.")
        .def("finish", &StreamConverter::finish,
             "finish() -> bytes\n\n"
             "The output for what feed() kept: the stream ends here, and later calls raise ValueError.")
        .def("convert_stream", &StreamConverter::convertStream, "source"_a, "target"_a, "chunk_size"_a = 1 << 20,
             "convert_stream(source, target, chunk_size=1048576) -> int\n\n"
             "Reads the binary file-like source to its end (source.read(chunk_size)), writes the\n"
             "output to the binary file-like target (target.write) and finishes; returns the number of\n"
             "bytes written. Memory stays within a few chunks whatever the input's size.")
        .def_property_readonly(
            "direction", [](const StreamConverter& c) { return pyduvaline::DirectionName(c.options().direction); })
        .def_property_readonly(
            "from_encoding", [](const StreamConverter& c) { return pyduvaline::encodingName(c.from()); },
            "The input's encoding, by its name ('gb2312', 'gbk', 'gb18030', 'big5', 'big5-hkscs', 'utf-8', ...).")
        .def_property_readonly(
            "to_encoding", [](const StreamConverter& c) { return pyduvaline::encodingName(c.to()); },
            "The output's encoding, by its name ('gb2312', 'gbk', 'gb18030', 'big5', 'big5-hkscs', 'utf-8', ...).")
        .def_property_readonly("by_character", [](const StreamConverter& c) { return c.options().byCharacter; })
        .def_property_readonly(
            "missing", [](const StreamConverter& c) { return pyduvaline::MissingName(c.missing()); },
            "What a character without counterpart becomes, 'default' resolved: 'spaces', 'mark' or 'keep'.")
        .def_property_readonly("offset", &StreamConverter::offset,
                               "The input bytes converted so far: the stream offset where the bytes kept for a later\n"
                               "chunk begin.")
        .def_property_readonly("losses", &StreamConverter::losses,
                               "The losses so far (Losses), with offsets in the stream.")
        .def_property_readonly("finished", &StreamConverter::finished, "Whether finish() has ended the stream.")
        .def("__repr__", [](const StreamConverter& c) {
            // Direction and by_character come from the options; the rest is shown resolved, so a
            // Converter() made without arguments names 'gb2312' and 'big5' where None was passed.
            const duvaline::Options& o = c.options();
            return std::string("Converter('") + pyduvaline::DirectionName(o.direction) + "', from_encoding='" +
                   pyduvaline::encodingName(c.from()) + "', to_encoding='" + pyduvaline::encodingName(c.to()) +
                   "', by_character=" + (o.byCharacter ? "True" : "False") + ", missing='" +
                   pyduvaline::MissingName(c.missing()) + "')";
        });
}
