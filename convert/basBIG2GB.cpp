#include "basBIG2GB.h"

#include <codepage/codepage.h>
#include <codepage/tables.h>
#include <resources/resources.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "scanner.h"

namespace basBIG2GB {

std::int16_t GBOrder[kGBCount];
std::int16_t BIG5Order[kBIG5Count];
bool DataReady = false;

namespace {

using detail::BIG5Direction;
using detail::GBDirection;

// Decodes little-endian entries into `table`; false on more entries than the
// table holds or an odd byte count, with the entries before that decoded.
bool decodeTable(std::span<const unsigned char> bytes, std::int16_t* table, int count) {
    const std::size_t n = bytes.size();
    // Entries i = 0, 1, ... while i <= (n - 1) / 2 in real numbers, i.e. 2i < n.
    for (std::size_t i = 0; 2 * i < n; ++i) {
        if (i >= std::size_t(count) || 2 * i + 1 >= n) return false;
        table[i] = std::int16_t(std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
    return true;
}

bool ensureTables() {
    if (!DataReady) InitDATA();
    return DataReady;
}

// Reads a pair's two bytes as a little-endian word, the index of a word table.
inline std::uint16_t pairWord(const unsigned char* b) {
    std::uint16_t w;
    std::memcpy(&w, b, 2);
    return w;
}

// The sinks look a block's entries up by table position, or, given a word
// table (a pair's entry at the index of its two bytes, made from the table
// for one conversion), by the pair's bytes without computing positions.
struct Lookup {
    const std::int16_t* byWord = nullptr;
    // Where every entry has two bytes: each pair's output bytes by word, in
    // output order, for the byte form's fastest loop.
    const std::uint16_t* outByWord = nullptr;

    template <class Direction>
    [[gnu::always_inline]] void prepare(const unsigned char* b, std::uint16_t pos[detail::Block::size]) const {
        if (!byWord) detail::blockPositions<Direction>(b, pos);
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
    [[gnu::always_inline]] bool block(const unsigned char* b, const detail::Block& block, const std::int16_t* table) {
        if (lookup.outByWord) {
            std::memcpy(out, b, detail::Block::size + 1);
            for (std::uint64_t taken = block.taken; taken; taken &= taken - 1) {
                int p = std::countr_zero(taken);
                std::memcpy(out + p, lookup.outByWord + pairWord(b + p), 2);
            }
            out += block.length;
            return true;
        }
        alignas(16) std::uint16_t pos[detail::Block::size];
        lookup.prepare<Direction>(b, pos);
        std::memcpy(out, b, detail::Block::size + 1);
        bool twoBytes = true;  // checked once at the end: a miss redoes the block
        for (std::uint64_t taken = block.taken; taken; taken &= taken - 1) {
            int p = std::countr_zero(taken);
            std::uint16_t v = lookup.entry(b, p, pos, table);
            twoBytes &= v >= 0x100;
            auto hiFirst = std::uint16_t(v << 8 | v >> 8);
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
    Lookup lookup;
    void code(std::int16_t entry) { out += codepage::detail::ansiChrUnits(std::uint16_t(entry), out); }
    void byte(unsigned char b) { *out++ = codepage::detail::singleUnit(b); }
    template <class Direction>
    bool block(const unsigned char* b, const detail::Block& block, const std::int16_t* table) {
        if (unitByWord) {
            for (int p = 0; p < block.length;) {
                if (block.taken >> p & 1) {
                    char16_t unit = unitByWord[pairWord(b + p)];
                    if (unit != kTwoUnits) {
                        *out++ = unit;
                    } else {
                        std::int32_t pos;
                        Direction::take(b[p], b[p + 1], pos);
                        code(table[pos]);
                    }
                    p += 2;
                } else {
                    byte(b[p]);
                    ++p;
                }
            }
            return true;
        }
        alignas(16) std::uint16_t pos[detail::Block::size];
        lookup.prepare<Direction>(b, pos);
        for (int p = 0; p < block.length;) {
            if (block.taken >> p & 1) {
                code(std::int16_t(lookup.entry(b, p, pos, table)));
                p += 2;
            } else {
                byte(b[p]);
                ++p;
            }
        }
        return true;
    }

    // Where set: the one character AnsiChr gives each pair's entry, by the
    // pair's word, or kTwoUnits where it gives two (no byte decodes to it).
    static constexpr char16_t kTwoUnits = 0xFFFF;
    const char16_t* unitByWord = nullptr;
};

// Every pair the scan can take in `Direction`, with its table position.
template <class Direction, class F>
void forEachPair(F f) {
    for (int lead = 0xA1; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            std::int32_t pos;
            if (Direction::take(std::uint8_t(lead), std::uint8_t(trail), pos)) f(lead, trail, pos);
        }
}

// The word table of `table`: only the words of pairs the scan takes are set.
template <class Direction>
std::unique_ptr<std::int16_t[]> makeWordTable(const std::int16_t* table) {
    std::unique_ptr<std::int16_t[]> byWord(new std::int16_t[65536]);
    forEachPair<Direction>([&](int lead, int trail, std::int32_t pos) { byWord[lead | trail << 8] = table[pos]; });
    return byWord;
}

// The output bytes of every pair by word, or nothing when some entry has a
// single byte (its output would not take exactly its pair's place).
template <class Direction>
std::unique_ptr<std::uint16_t[]> makeOutWordTable(const std::int16_t* table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (std::uint16_t(table[i]) < 0x100) return nullptr;
    std::unique_ptr<std::uint16_t[]> outByWord(new std::uint16_t[65536]);
    forEachPair<Direction>([&](int lead, int trail, std::int32_t pos) {
        auto v = std::uint16_t(table[pos]);
        outByWord[lead | trail << 8] = std::uint16_t(v >> 8 | v << 8);
    });
    return outByWord;
}

// The character of each pair's entry by word, for the host-text form.
template <class Direction>
std::unique_ptr<char16_t[]> makeUnitWordTable(const std::int16_t* table) {
    std::unique_ptr<char16_t[]> unitByWord(new char16_t[65536]);
    forEachPair<Direction>([&](int lead, int trail, std::int32_t pos) {
        char16_t units[2];
        int n = codepage::detail::ansiChrUnits(std::uint16_t(table[pos]), units);
        unitByWord[lead | trail << 8] = n == 1 ? units[0] : TextSink::kTwoUnits;
    });
    return unitByWord;
}

// Inputs from this size on are converted through a word table made for them,
// which costs about as much as converting this many bytes by positions.
constexpr std::size_t kWordTableFrom = std::size_t(1) << 16;

// Each unit of output comes from at least as many bytes of input as it has
// bytes or units itself, so the output never outgrows the input.
template <class Direction>
std::size_t convertChunk(std::string_view in, bool atEnd, std::string& out, const std::int16_t* table) {
    std::unique_ptr<std::uint16_t[]> outByWord;
    std::unique_ptr<std::int16_t[]> byWord;
    if (in.size() >= kWordTableFrom) {
        outByWord = makeOutWordTable<Direction>(table, Direction::count);
        if (!outByWord) byWord = makeWordTable<Direction>(table);
    }
    std::size_t base = out.size();
    // One byte of room past the input for a block's last pair.
    out.resize(base + in.size() + 1);
    ByteSink sink{out.data() + base, {byWord.get(), outByWord.get()}};
    auto* b = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t used = detail::scan<Direction>(b, in.size(), atEnd, table, sink);
    out.resize(std::size_t(sink.out - out.data()));
    return used;
}

template <class Direction>
std::u16string convertText(std::u16string_view text, const std::int16_t* table) {
    try {
        if (!ensureTables()) return std::u16string(text);
        // The bytes are scratch: left uninitialised rather than zero-filled.
        std::unique_ptr<char[]> bytes(new char[2 * text.size() + 1]);
        std::size_t n = codepage::ToAnsiInto(text, bytes.get());
        std::unique_ptr<char16_t[]> unitByWord;
        if (n >= kWordTableFrom) unitByWord = makeUnitWordTable<Direction>(table);
        std::u16string out(n, u'\0');
        TextSink sink{out.data(), {}};
        sink.unitByWord = unitByWord.get();
        detail::scan<Direction>(reinterpret_cast<const unsigned char*>(bytes.get()), n, true, table, sink);
        out.resize(std::size_t(sink.out - out.data()));
        return out;
    } catch (...) {
        return std::u16string(text);
    }
}

template <class Direction>
std::size_t chunk(std::string_view in, bool atEnd, std::string& out, const std::int16_t* table) {
    if (!ensureTables()) {
        out.append(in);
        return in.size();
    }
    return convertChunk<Direction>(in, atEnd, out, table);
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

}  // namespace

void InitDATA() {
    DataReady = true;
    auto gb = resources::LoadResData(101, "INS");
    auto big5 = resources::LoadResData(102, "INS");
    if (!gb || !big5 || !decodeTable(*gb, GBOrder, kGBCount) || !decodeTable(*big5, BIG5Order, kBIG5Count))
        DataReady = false;
}

std::u16string GB2BIG(std::u16string_view strGB) { return convertText<GBDirection>(strGB, GBOrder); }

std::u16string BIG2GB(std::u16string_view strBIG) { return convertText<BIG5Direction>(strBIG, BIG5Order); }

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

std::string GB2BIGBytes(std::string_view ansi) { return convertBytes<GBDirection>(ansi, GBOrder); }

std::string BIG2GBBytes(std::string_view ansi) { return convertBytes<BIG5Direction>(ansi, BIG5Order); }

std::size_t GB2BIGChunk(std::string_view in, bool atEnd, std::string& out) {
    return chunk<GBDirection>(in, atEnd, out, GBOrder);
}

std::size_t BIG2GBChunk(std::string_view in, bool atEnd, std::string& out) {
    return chunk<BIG5Direction>(in, atEnd, out, BIG5Order);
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
#if defined(__SSE2__)
    // A Big5 trail needs a byte 0x40-0x7E right after a possible lead byte
    // 0x81-0xFE. Blocks without such a candidate are skipped whole; each
    // candidate is settled by the exact scan from the nearest boundary.
    unsigned prevLead = 0;
    for (std::size_t j = 0; j + 16 <= n; j += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
        std::uint32_t low = detail::simd::inRange(x, 0x40, 0x7E);
        std::uint32_t lead = detail::simd::inRange(x, 0x81, 0xFE);
        std::uint32_t neither = detail::simd::inRange(x, 0x00, 0x3F) |
                                std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)))) |
                                std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(char(0xFF)))));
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
#endif
    return scanCharacters(b, n, std::max(known, sync), n, atEnd, found);
}

// The copy of one table and its word table (output bytes where every entry
// has two, entries otherwise).
struct ByteConverter::Tables {
    std::vector<std::int16_t> entries;
    std::unique_ptr<std::int16_t[]> byWord;
    std::unique_ptr<std::uint16_t[]> outByWord;
};

ByteConverter::ByteConverter(Direction direction) : direction_(direction), ready_(false) {
    try {
        ready_ = ensureTables();
        if (!ready_) return;
        tables_ = std::make_unique<Tables>();
        const bool gb = direction == Direction::GB2BIG;
        const std::int16_t* table = gb ? GBOrder : BIG5Order;
        tables_->entries.assign(table, table + (gb ? kGBCount : kBIG5Count));
        const std::int16_t* copy = tables_->entries.data();
        const std::size_t count = tables_->entries.size();
        tables_->outByWord =
            gb ? makeOutWordTable<GBDirection>(copy, count) : makeOutWordTable<BIG5Direction>(copy, count);
        if (!tables_->outByWord)
            tables_->byWord = gb ? makeWordTable<GBDirection>(copy) : makeWordTable<BIG5Direction>(copy);
    } catch (...) {
        // Out of memory: behave as the chunk forms do while tables are missing.
        ready_ = false;
        tables_.reset();
    }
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
                           ? detail::scan<GBDirection>(b, in.size(), atEnd, tables_->entries.data(), sink)
                           : detail::scan<BIG5Direction>(b, in.size(), atEnd, tables_->entries.data(), sink);
    written = std::size_t(sink.out - out);
    return used;
}

std::size_t ByteConverter::convert(std::string_view in, bool atEnd, std::string& out) const {
    std::size_t base = out.size(), written = 0;
    out.resize(base + in.size() + 1);
    std::size_t used = convert(in, atEnd, out.data() + base, written);
    out.resize(base + written);
    return used;
}

bool CheckBIGBytes(std::string_view ansi) {
    bool found = false;
    CheckBIGChunk(ansi, true, found);
    return found;
}

}  // namespace basBIG2GB
