#include "basBIG2GB.h"

#include <codepage/append.h>
#include <codepage/codepage.h>
#include <codepage/tables.h>
#include <resources/resources.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "by_scan.h"
#include "grid.h"
#include "scanner.h"
#include "unit_tables.h"

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "pairs are read and written as 16-bit words in one of the two byte orders");

namespace basBIG2GB {

static_assert(kGBCount == grid::kGbCount && kBIG5Count == grid::kBig5Count, "the tables span the pair grids");

// The word tables of one code table, made from a copy of it: only the words
// of pairs the scan takes are set.
struct detail::WordTables {
    std::vector<std::int16_t> entries;
    // The output bytes of every pair where every entry has two (its output
    // then takes exactly its pair's place), else the entries.
    std::unique_ptr<std::uint16_t[]> outByWord;
    std::unique_ptr<std::int16_t[]> byWord;

    template <class Direction>
    static std::shared_ptr<const WordTables> make(const std::int16_t* table);
};

std::int16_t GBOrder[kGBCount];
std::int16_t BIG5Order[kBIG5Count];
bool DataReady = false;

namespace {

using codepage::detail::appendUninitialized;
using detail::WordTables;
using grid::Big5;
using grid::Gb;

// Loading, one at a time. The module reads and writes DataReady atomically,
// so that a conversion on one thread can look at it while another loads;
// `loading` is set for the whole of a load, during which DataReady may be
// true before the tables are, and a conversion that sees it waits for the
// load to end instead.
std::mutex loadMutex;
std::atomic<bool> loading{false};

static_assert(std::atomic_ref<bool>::required_alignment <= alignof(bool));
std::atomic_ref<bool> ready() { return std::atomic_ref<bool>(DataReady); }

// Decodes little-endian entries into `table`; false on more entries than the
// table holds or an odd byte count, with the entries before that decoded.
// Only entries that change are written, so that loading the same tables again
// leaves them untouched for conversions running meanwhile.
bool decodeTable(std::span<const unsigned char> bytes, std::int16_t* table, int count) {
    const std::size_t n = bytes.size();
    // Entries i = 0, 1, ... while i <= (n - 1) / 2 in real numbers, i.e. 2i < n.
    for (std::size_t i = 0; 2 * i < n; ++i) {
        if (i >= std::size_t(count) || 2 * i + 1 >= n) return false;
        auto entry = std::int16_t(std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
        if (table[i] != entry) table[i] = entry;
    }
    return true;
}

// InitDATA's steps; loadMutex is held.
void loadTables() {
    loading.store(true);
    ready().store(true);
    auto gb = resources::LoadResData(101, "INS");
    auto big5 = resources::LoadResData(102, "INS");
    if (!gb || !big5 || !decodeTable(*gb, GBOrder, kGBCount) || !decodeTable(*big5, BIG5Order, kBIG5Count))
        ready().store(false);
    loading.store(false);
}

bool ensureTables() {
    if (ready().load() && !loading.load()) return true;
    std::lock_guard lock(loadMutex);
    if (!ready().load()) loadTables();
    return ready().load();
}

// A pair's two bytes as a word, lead | trail << 8: the index of the word tables.
inline std::uint16_t pairWord(const unsigned char* b) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t w;
        std::memcpy(&w, b, 2);
        return w;
    } else {
        return std::uint16_t(b[0] | b[1] << 8);
    }
}

// The word whose two bytes in memory are `first` then `second`.
constexpr std::uint16_t inMemoryOrder(unsigned first, unsigned second) {
    return std::endian::native == std::endian::little ? std::uint16_t(first | second << 8)
                                                      : std::uint16_t(first << 8 | second);
}

// The sinks look a block's entries up by table position, or, given a word
// table (a pair's entry at the index of its two bytes), by the pair's bytes
// without computing positions.
struct Lookup {
    const std::int16_t* byWord = nullptr;
    // Where every entry has two bytes: each pair's output bytes by word, in
    // output order, for the byte form's fastest loop.
    const std::uint16_t* outByWord = nullptr;

    template <class Direction>
    [[gnu::always_inline]] void prepare(const unsigned char* b, std::uint16_t pos[grid::Block::size]) const {
        if (!byWord) grid::blockPositions<Direction>(b, pos);
    }
    [[gnu::always_inline]] std::uint16_t entry(const unsigned char* b, int p, const std::uint16_t* pos,
                                               const std::int16_t* table) const {
        return std::uint16_t(byWord ? byWord[pairWord(b + p)] : table[pos[p]]);
    }
};

// Code page 936 bytes of each unit: a table entry's one or two bytes (as
// ToAnsi(AnsiChr(entry)) gives them), a copied byte as itself.
struct ByteSink {
    char* out;
    Lookup lookup;
    void code(std::int16_t entry) {
        auto v = std::uint16_t(entry);
        if (v < 0x100) {
            *out++ = char(v);
        } else {
            *out++ = char(v >> 8);
            *out++ = char(v & 0xFF);
        }
    }
    void byte(unsigned char b) { *out++ = char(b); }
    // In place: copied bytes keep their places and a pair's entry takes the
    // pair's two bytes, high byte first, unless an entry is a single byte.
    template <class Direction>
    [[gnu::always_inline]] bool block(const unsigned char* b, const grid::Block& block, const std::int16_t* table) {
        if (lookup.outByWord) {
            std::memcpy(out, b, grid::Block::size + 1);
            for (std::uint64_t taken = block.taken; taken; taken &= taken - 1) {
                int p = std::countr_zero(taken);
                std::memcpy(out + p, lookup.outByWord + pairWord(b + p), 2);
            }
            out += block.length;
            return true;
        }
        alignas(16) std::uint16_t pos[grid::Block::size];
        lookup.prepare<Direction>(b, pos);
        std::memcpy(out, b, grid::Block::size + 1);
        bool twoBytes = true;  // checked once at the end: a miss redoes the block
        for (std::uint64_t taken = block.taken; taken; taken &= taken - 1) {
            int p = std::countr_zero(taken);
            std::uint16_t v = lookup.entry(b, p, pos, table);
            twoBytes &= v >= 0x100;
            std::uint16_t hiFirst = inMemoryOrder(v >> 8, v & 0xFF);
            std::memcpy(out + p, &hiFirst, 2);
        }
        if (!twoBytes) return false;
        out += block.length;
        return true;
    }
};

// Host text of each unit, each decoded alone through AnsiChr.
struct TextSink {
    char16_t* out;
    void code(std::int16_t entry) { out += codepage::detail::ansiChrUnits(std::uint16_t(entry), out); }
    void byte(unsigned char b) { *out++ = codepage::detail::singleUnit(b); }
    template <class Direction>
    bool block(const unsigned char* b, const grid::Block& block, const std::int16_t* table) {
        alignas(16) std::uint16_t pos[grid::Block::size];
        grid::blockPositions<Direction>(b, pos);
        for (int p = 0; p < block.length;) {
            if (block.taken >> p & 1) {
                code(table[pos[p]]);
                p += 2;
            } else {
                byte(b[p]);
                ++p;
            }
        }
        return true;
    }
};

}  // namespace

template <class Direction>
std::shared_ptr<const WordTables> WordTables::make(const std::int16_t* table) {
    auto t = std::make_shared<WordTables>();
    t->entries.assign(table, table + Direction::count);
    const std::int16_t* copy = t->entries.data();
    if (std::all_of(copy, copy + Direction::count, [](std::int16_t e) { return std::uint16_t(e) >= 0x100; })) {
        t->outByWord.reset(new std::uint16_t[65536]);
        grid::forEachPair<Direction>([&](int lead, int trail, std::int32_t pos) {
            auto v = std::uint16_t(copy[pos]);
            t->outByWord[lead | trail << 8] = inMemoryOrder(v >> 8, v & 0xFF);
        });
    } else {
        t->byWord.reset(new std::int16_t[65536]);
        grid::forEachPair<Direction>(
            [&](int lead, int trail, std::int32_t pos) { t->byWord[lead | trail << 8] = copy[pos]; });
    }
    return t;
}

namespace {

// A table made from a code table (with `entries`, a copy of it, and a
// static make<Direction>(table)) as the code table is now: the one made last
// while the code table still holds what it was made from (a comparison of the
// whole table, a few hundred nanoseconds), else a new one. Null when memory
// runs out.
template <class Derived, class Direction>
std::shared_ptr<const Derived> derived(const std::int16_t* table) noexcept {
    static std::mutex mutex;
    static std::shared_ptr<const Derived> last;
    try {
        std::shared_ptr<const Derived> t;
        {
            std::lock_guard lock(mutex);
            t = last;
        }
        if (t && std::memcmp(t->entries.data(), table, Direction::count * sizeof *table) == 0) return t;
        t = Derived::template make<Direction>(table);
        std::lock_guard lock(mutex);
        last = t;
        return t;
    } catch (...) {
        return nullptr;
    }
}

// Inputs from this size on are converted through the word tables, which cost
// a comparison of the table per call and pay for it from here.
constexpr std::size_t kWordTablesFrom = 4096;

// Each unit of output comes from at least as many bytes of input as it has
// bytes itself, so the output never outgrows the input; one byte of room past
// it takes a block's last pair.
template <class Direction>
std::size_t scanInto(std::string_view in, bool atEnd, std::string& out, const std::int16_t* table,
                     const WordTables* words) {
    const Lookup lookup = words ? Lookup{words->byWord.get(), words->outByWord.get()} : Lookup{};
    auto* b = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t used = 0;
    appendUninitialized(out, in.size() + 1, [&](char* p, std::size_t) {
        ByteSink sink{p, lookup};
        used = detail::scan<Direction>(b, in.size(), atEnd, table, sink);
        return std::size_t(sink.out - p);
    });
    return used;
}

template <class Direction>
std::size_t chunk(std::string_view in, bool atEnd, std::string& out, const std::int16_t* table) {
    if (!ensureTables()) {
        out.append(in);
        return in.size();
    }
    std::shared_ptr<const WordTables> words;
    if (in.size() >= kWordTablesFrom) words = derived<WordTables, Direction>(table);
    return scanInto<Direction>(in, atEnd, out, table, words.get());
}

template <class Direction>
std::string convertBytes(std::string_view ansi, const std::int16_t* table) {
    try {
        std::string out;
        chunk<Direction>(ansi, true, out, table);
        return out;
    } catch (...) {
        return std::string(ansi);
    }
}

constexpr bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The output unit of a host unit at a unit boundary by its class
// (unit_tables.h), kTwoUnits where it has none of its own: a taken pair's
// entry decoded, or what the class's own code decodes to.
[[gnu::always_inline]] inline char16_t unitByClass(std::uint32_t cls, const std::int16_t* table) {
    const bool pair = cls < detail::kNoPair;
    const std::uint32_t entry = std::uint16_t(table[pair ? cls : 0]);
    return detail::kUnitOfCode[pair ? entry : cls - detail::kNoPair];
}

// unitByClass of every unit for one table, made from a copy of it.
struct UnitTable {
    std::vector<std::int16_t> entries;
    std::unique_ptr<char16_t[]> unitOf;

    template <class Direction>
    static std::shared_ptr<const UnitTable> make(const std::int16_t* table) {
        auto t = std::make_shared<UnitTable>();
        t->entries.assign(table, table + Direction::count);
        t->unitOf.reset(new char16_t[65536]);
        const auto& classes = detail::kUnitClassOf<Direction>;
        for (std::size_t c = 0; c < 65536; ++c) t->unitOf[c] = unitByClass(classes[c], t->entries.data());
        return t;
    }
};

// How the host-text routines find a unit's output: through its class and the
// table, or looked up whole in a UnitTable.
template <class Direction>
struct UnitsByClass {
    static constexpr std::size_t kRun = 8;  // short texts take this path: short runs leave fewer units over
    const std::int16_t* table;
    char16_t operator()(char16_t c) const { return unitByClass(detail::kUnitClassOf<Direction>[c], table); }
};

struct UnitsByTable {
    static constexpr std::size_t kRun = 16;
    const char16_t* unitOf;
    char16_t operator()(char16_t c) const { return unitOf[c]; }
};

// Texts from this many units on take a UnitTable, which costs a comparison of
// the code table per call and pays for it from here.
constexpr std::size_t kUnitTableFrom = 2048;

// The host-text routines from unit to unit, without making the text's bytes:
// each unit's class says which table position its bytes take, or what else
// it becomes. Where a unit's last byte may pair with the next unit's first,
// the byte scanner takes over until a byte that can lead no pair (below 0xA1)
// puts units and pairs back in step.
template <class Direction, class Units>
class TextConverter {
public:
    TextConverter(std::u16string_view text, const std::int16_t* table, Units units)
        : s_(text.data()), n_(text.size()), table_(table), units_(units) {}

    bool done() const { return i_ == n_; }
    std::size_t remaining() const { return n_ - i_; }

    // Converts on from where it stopped into out[0, room) and returns how many
    // units it wrote. Every unit gives at most two, and it goes on to the end
    // of the text whenever the room holds two for each unit left.
    std::size_t run(char16_t* out, std::size_t room) noexcept {
        const auto& classes = detail::kUnitClassOf<Direction>;
        char16_t* o = out;
        char16_t* const end = out + room;
        while (i_ < n_) {
            const std::size_t ones = oneForOne(s_ + i_, n_ - i_, o, std::size_t(end - o), units_);
            i_ += ones;
            o += ones;
            const std::size_t stop = std::min(n_, i_ + kRun);
            while (i_ < stop) {
                if (end - o < 2) return std::size_t(o - out);
                const char16_t c = s_[i_];
                const std::uint16_t cls = classes[c];
                if (cls < detail::kNoPair) {
                    o += codepage::detail::ansiChrUnits(std::uint16_t(table_[cls]), o);
                } else if (cls < detail::kSame + 0x100) {
                    *o++ = c;
                } else if (cls == detail::kSplit) {
                    const std::uint16_t bytes = codepage::detail::kEncode[c];
                    *o++ = codepage::detail::singleUnit(std::uint8_t(bytes >> 8));
                    *o++ = codepage::detail::singleUnit(std::uint8_t(bytes));
                } else if (cls == detail::kShifts) {
                    const std::size_t j = inStepAgain(i_);
                    if (std::size_t(end - o) < 2 * (j - i_)) return std::size_t(o - out);
                    o = byScan(i_, j, o);
                    i_ = j;
                    continue;
                } else {  // kQuestion, kHighSurrogate
                    *o++ = u'?';
                    if (cls == detail::kHighSurrogate && i_ + 1 < n_ && isLowSurrogate(s_[i_ + 1])) ++i_;
                }
                ++i_;
            }
        }
        return std::size_t(o - out);
    }

private:
    static constexpr std::size_t kRun = Units::kRun;

    // Converts runs of kRun units from s[0, n) to o (room for `room`) while
    // each unit of a run gives one, and returns how many units that was:
    // without a branch on the units' kinds, and with the run that finds a unit
    // of any other kind written again unit by unit. The last units, fewer than
    // a run, go as the last kRun of what it converted.
    [[gnu::noinline]] static std::size_t oneForOne(const char16_t* s, std::size_t n, char16_t* o, std::size_t room,
                                                   Units units) {
        const std::size_t limit = std::min(n, room);
        std::size_t i = 0;
        for (; i + kRun <= limit; i += kRun)
            if (!convertRun(s + i, o + i, units)) return i;
        if (i >= kRun && i < n && n <= room && convertRun(s + n - kRun, o + n - kRun, units)) return n;
        return i;
    }

    // One run: false where some unit of it has no unit of its own.
    [[gnu::always_inline]] static bool convertRun(const char16_t* s, char16_t* o, Units units) {
        // Bit 16 of a unit plus one is set only for kTwoUnits.
        std::uint32_t twoUnits = 0;
#pragma GCC unroll 16
        for (std::size_t k = 0; k < kRun; ++k) {
            const char16_t unit = units(s[k]);
            o[k] = unit;
            twoUnits |= std::uint32_t(unit) + 1;
        }
        return !(twoUnits >> 16);
    }

    // The end of the units after a kShifts unit at i that the byte scanner
    // converts: just after the first unit whose last byte can't lead a pair.
    std::size_t inStepAgain(std::size_t i) const {
        for (std::size_t j = i + 1; j < n_; ++j) {
            const char16_t c = s_[j];
            if (isHighSurrogate(c)) return j + (j + 1 < n_ && isLowSurrogate(s_[j + 1]) ? 2 : 1);  // '?'
            const std::uint16_t bytes = codepage::detail::kEncode[c];
            if (bytes == codepage::detail::kNoByte || (bytes & 0xFF) < 0xA1) return j + 1;
        }
        return n_;
    }

    // Units [i, j) through their bytes and the byte scanner, in pieces small
    // enough for the stack; a last byte that may lead a pair waits for the
    // next piece. Writes at most one unit a byte.
    char16_t* byScan(std::size_t i, std::size_t j, char16_t* out) const noexcept {
        constexpr std::size_t kPiece = 512;
        char bytes[1 + 2 * kPiece + 1];
        std::size_t carried = 0;
        TextSink sink{out};
        for (std::size_t k = i; k < j;) {
            std::size_t m = std::min(j - k, kPiece);
            if (k + m < j && isHighSurrogate(s_[k + m - 1])) --m;  // a surrogate pair stays whole
            std::size_t n = carried + codepage::ToAnsiInto(std::u16string_view(s_ + k, m), bytes + carried);
            k += m;
            auto* b = reinterpret_cast<const unsigned char*>(bytes);
            std::size_t used = detail::scan<Direction>(b, n, k == j, table_, sink);
            carried = n - used;
            if (carried) bytes[0] = bytes[used];
        }
        return sink.out;
    }

    const char16_t* s_;
    std::size_t n_;
    const std::int16_t* table_;
    Units units_;
    std::size_t i_ = 0;
};

template <class Direction, class Units>
std::u16string convertTextWith(std::u16string_view text, const std::int16_t* table, Units units) {
    TextConverter<Direction, Units> converter(text, table, units);
    std::u16string out;
    // Room for the usual output, one unit a unit, and a little more; a text
    // with many two-unit outputs gets the room for all of them later.
    std::size_t room = text.size() + text.size() / 16 + 16;
    for (;;) {
        appendUninitialized(out, room, [&](char16_t* p, std::size_t r) { return converter.run(p, r); });
        if (converter.done()) return out;
        room = 2 * converter.remaining();
    }
}

template <class Direction>
std::u16string convertText(std::u16string_view text, const std::int16_t* table) {
    try {
        if (!ensureTables()) return std::u16string(text);
        std::shared_ptr<const UnitTable> units;
        if (text.size() >= kUnitTableFrom) units = derived<UnitTable, Direction>(table);
        if (units) return convertTextWith<Direction>(text, table, UnitsByTable{units->unitOf.get()});
        return convertTextWith<Direction>(text, table, UnitsByClass<Direction>{table});
    } catch (...) {
        return std::u16string(text);
    }
}

template <class Direction>
std::u16string convertTextByScan(std::u16string_view text, const std::int16_t* table) {
    try {
        if (!ensureTables()) return std::u16string(text);
        const std::string bytes = codepage::ToAnsi(text);
        std::u16string out;
        appendUninitialized(out, bytes.size(), [&](char16_t* p, std::size_t) {
            TextSink sink{p};
            detail::scan<Direction>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), true, table,
                                    sink);
            return std::size_t(sink.out - p);
        });
        return out;
    } catch (...) {
        return std::u16string(text);
    }
}

}  // namespace

void InitDATA() {
    std::lock_guard lock(loadMutex);
    loadTables();
}

std::u16string GB2BIG(std::u16string_view strGB) { return convertText<Gb>(strGB, GBOrder); }

std::u16string BIG2GB(std::u16string_view strBIG) { return convertText<Big5>(strBIG, BIG5Order); }

std::u16string detail::GB2BIGByScan(std::u16string_view strGB) { return convertTextByScan<Gb>(strGB, GBOrder); }

std::u16string detail::BIG2GBByScan(std::u16string_view strBIG) { return convertTextByScan<Big5>(strBIG, BIG5Order); }

bool CheckBIG(std::u16string_view strSource) {
    // Each unit on its own, as ToAnsi of one character: a surrogate gives '?'
    // or a reserved single byte, never two bytes. Units are tested 64 at a
    // time without a branch, then the block's answer is looked at.
    const auto& flags = codepage::detail::kLowTrail;
    const char16_t* s = strSource.data();
    const std::size_t n = strSource.size();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint64_t any = 0;
        for (int k = 0; k < 64; ++k) any |= flags.word[s[i + k] >> 6] >> (s[i + k] & 63);
        if (any & 1) return true;
    }
    for (; i < n; ++i)
        if (flags[s[i]]) return true;
    return false;
}

std::string GB2BIGBytes(std::string_view ansi) { return convertBytes<Gb>(ansi, GBOrder); }

std::string BIG2GBBytes(std::string_view ansi) { return convertBytes<Big5>(ansi, BIG5Order); }

std::size_t GB2BIGChunk(std::string_view in, bool atEnd, std::string& out) {
    return chunk<Gb>(in, atEnd, out, GBOrder);
}

std::size_t BIG2GBChunk(std::string_view in, bool atEnd, std::string& out) {
    return chunk<Big5>(in, atEnd, out, BIG5Order);
}

namespace {

// The exact scan of code page 936 characters from the character boundary
// `i` until one ends at or past `to`: returns where it stopped, having set
// `found` (and stopped) at a double-byte character with a trail 0x40-0x7E.
std::size_t scanCharacters(const unsigned char* b, std::size_t n, std::size_t i, std::size_t to, bool atEnd,
                           bool& found) {
    while (i < to) {
        unsigned char c = b[i];
        if (c < 0x81 || c == 0xFF) {
            ++i;
            continue;
        }
        if (i + 1 >= n) return atEnd ? n : i;  // a lead byte whose trail is still to come waits for it
        unsigned char t = b[i + 1];
        if (codepage::IsDoubleByte(c, t)) {
            if (t <= 0x7E) {
                found = true;
                return i + 2;
            }
            i += 2;
        } else {
            ++i;
        }
    }
    return i;
}

}  // namespace

std::size_t CheckBIGChunk(std::string_view in, bool atEnd, bool& found) {
    auto* b = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    // `known` is a character boundary the exact scan has reached; `sync` one
    // past the last byte that can be neither lead nor trail (below 0x40, 0x7F
    // or 0xFF), which is a boundary too whatever came before.
    std::size_t known = 0, sync = 0;
    // A Big5 trail needs a byte 0x40-0x7E right after a possible lead byte
    // 0x81-0xFE. Blocks without such a candidate are skipped whole; each
    // candidate is settled by the exact scan from the nearest boundary.
    unsigned prevLead = 0;
    for (std::size_t j = 0; j + 16 <= n; j += 16) {
        std::uint32_t low = grid::rangeMask16(b + j, 0x40, 0x7E);
        std::uint32_t lead = grid::rangeMask16(b + j, 0x81, 0xFE);
        std::uint32_t neither = grid::rangeMask16(b + j, 0x00, 0x3F) | grid::rangeMask16(b + j, 0x7F, 0x7F) |
                                grid::rangeMask16(b + j, 0xFF, 0xFF);
        std::uint32_t candidates = low & (lead << 1 | prevLead);
        prevLead = lead >> 15;
        for (; candidates; candidates &= candidates - 1) {
            std::size_t q = j + std::size_t(std::countr_zero(candidates));
            if (q + 1 <= known) continue;  // settled by an earlier exact scan
            if (q > j) {                   // the last boundary byte of this block before the candidate's lead
                std::uint32_t before = neither & ((1u << (q - j - 1)) - 1);
                if (before) sync = std::max(sync, j + 32 - std::size_t(std::countl_zero(before)));
            }
            known = scanCharacters(b, n, std::max(known, sync), q + 1, atEnd, found);
            if (found) return known;
        }
        if (neither) sync = std::max(sync, j + 32 - std::size_t(std::countl_zero(neither)));
    }
    return scanCharacters(b, n, std::max(known, sync), n, atEnd, found);
}

ByteConverter::ByteConverter(Direction direction) : direction_(direction), ready_(false) {
    if (!ensureTables()) return;
    tables_ = direction == Direction::GB2BIG ? derived<WordTables, Gb>(GBOrder) : derived<WordTables, Big5>(BIG5Order);
    // Out of memory: behave as the chunk forms do while tables are missing.
    ready_ = tables_ != nullptr;
}

ByteConverter::~ByteConverter() = default;

std::size_t ByteConverter::convert(std::string_view in, bool atEnd, char* out, std::size_t& written) const {
    if (!ready_) {
        std::memcpy(out, in.data(), in.size());
        written = in.size();
        return in.size();
    }
    auto* b = reinterpret_cast<const unsigned char*>(in.data());
    ByteSink sink{out, {tables_->byWord.get(), tables_->outByWord.get()}};
    std::size_t used = direction_ == Direction::GB2BIG
                           ? detail::scan<Gb>(b, in.size(), atEnd, tables_->entries.data(), sink)
                           : detail::scan<Big5>(b, in.size(), atEnd, tables_->entries.data(), sink);
    written = std::size_t(sink.out - out);
    return used;
}

std::size_t ByteConverter::convert(std::string_view in, bool atEnd, std::string& out) const {
    std::size_t used = 0;
    appendUninitialized(out, in.size() + 1, [&](char* p, std::size_t) {
        std::size_t written = 0;
        used = convert(in, atEnd, p, written);
        return written;
    });
    return used;
}

bool CheckBIGBytes(std::string_view ansi) {
    bool found = false;
    CheckBIGChunk(ansi, true, found);
    return found;
}

}  // namespace basBIG2GB
