#include "basBIG2GB.h"

#include <codepage/codepage.h>
#include <codepage/tables.h>
#include <resources/resources.h>

#include <cstring>
#include <span>

#include "scanner.h"

namespace basBIG2GB {

std::int16_t GBOrder[GBCount];
std::int16_t BIG5Order[BIG5Count];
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

// Code page 936 bytes of each unit: a table entry's one or two bytes (as
// ToAnsi(AnsiChr(entry)) gives them), a copied byte as itself.
struct ByteSink {
    char* out;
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
    void run(const unsigned char* b, std::size_t n) {
        std::memcpy(out, b, n);
        out += n;
    }
};

// Host text of each unit, each decoded alone through AnsiChr.
struct TextSink {
    char16_t* out;
    void code(std::int16_t entry) { out += codepage::AnsiChrUnits(entry, out); }
    void byte(unsigned char b) { *out++ = codepage::detail::singleUnit(b); }
    void run(const unsigned char* b, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) out[k] = codepage::detail::singleUnit(b[k]);
        out += n;
    }
};

// Each unit of output comes from at least as many bytes of input as it has
// bytes or units itself, so the output never outgrows the input.
template <class Direction>
std::size_t convertChunk(std::string_view in, bool atEnd, std::string& out, const std::int16_t* table) {
    std::size_t base = out.size();
    out.resize(base + in.size());
    ByteSink sink{out.data() + base};
    auto* b = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t used = detail::scan<Direction>(b, in.size(), atEnd, table, sink);
    out.resize(std::size_t(sink.out - out.data()));
    return used;
}

template <class Direction>
std::u16string convertText(std::u16string_view text, const std::int16_t* table) {
    try {
        if (!ensureTables()) return std::u16string(text);
        std::string bytes = codepage::ToAnsi(text);
        std::u16string out(bytes.size(), u'\0');
        TextSink sink{out.data()};
        detail::scan<Direction>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), true, table,
                                sink);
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
    if (!gb || !big5 || !decodeTable(*gb, GBOrder, GBCount) || !decodeTable(*big5, BIG5Order, BIG5Count))
        DataReady = false;
}

std::u16string GB2BIG(std::u16string_view strGB) { return convertText<GBDirection>(strGB, GBOrder); }

std::u16string BIG2GB(std::u16string_view strBIG) { return convertText<BIG5Direction>(strBIG, BIG5Order); }

bool CheckBIG(std::u16string_view strSource) {
    for (char16_t c : strSource) {
        std::uint16_t v = codepage::detail::kEncode[c];
        // Surrogates give '?' or a reserved single byte, never two bytes.
        if (v != codepage::detail::kNoByte && v >= 0x100 && (v & 0xFF) >= 0x40 && (v & 0xFF) <= 0x7E) return true;
    }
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

std::size_t CheckBIGChunk(std::string_view in, bool atEnd, bool& found) {
    auto* b = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = b[i];
        if (c < 0x81 || c == 0xFF) {
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            if (!atEnd) return i;
            return n;
        }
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

bool CheckBIGBytes(std::string_view ansi) {
    bool found = false;
    CheckBIGChunk(ansi, true, found);
    return found;
}

}  // namespace basBIG2GB
