// basBIG2GB: GB2312 <-> Big5 conversion through two code tables, and Big5
// detection. Host text is UTF-16; Big5 text is always Big5 bytes read as code
// page 936 characters (see codepage/codepage.h). Nothing here throws, prints
// or fails outward: a routine whose tables can't be loaded returns its input.
//
// Every conversion follows GBOrder and BIG5Order as they are when it is
// called: tables made from them for speed are kept only while the code table
// still holds what they were made from (one comparison per call, from a few
// KB of input on), so callers may change entries between calls.
//
// Threads. Each routine behaves as described for one thread. From several
// threads at once it is safe to
// - make first calls: any mix of InitDATA, the conversion routines and
//   ByteConverter's constructor while the tables may not be loaded yet. One
//   load runs at a time, and a conversion that finds one in progress waits
//   for it rather than use half-loaded tables;
// - convert (every form) and use ByteConverters once the tables are loaded;
//   CheckBIG, CheckBIGBytes and CheckBIGChunk need no tables at all;
// - call InitDATA again while others convert, as long as the resources hold
//   what the tables already do (embedded ones always do): it writes only the
//   entries that change.
// Not safe: writing GBOrder, BIG5Order or DataReady, or making or dropping
// resource registrations, while another thread uses the module; reading
// DataReady while another thread may be loading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace basBIG2GB {

namespace detail {
struct WordTables;
}

inline constexpr int kGBCount = 8178;     // 87 rows (lead 0xA1-0xF7) x 94 cells
inline constexpr int kBIG5Count = 14758;  // 94 rows (lead 0xA1-0xFE) x 157 cells

// Big5 code for each GB2312 position, GB2312 code for each Big5 position;
// 0x2020 where a character has no counterpart. Zero until loaded.
extern std::int16_t GBOrder[kGBCount];
extern std::int16_t BIG5Order[kBIG5Count];

// True once both tables have loaded; false at start and after a failed load.
extern bool DataReady;

// Loads GBOrder from resource "INS" 101 and BIG5Order from "INS" 102 (two
// bytes an entry, little-endian). A missing resource, more entries than the
// table holds or an odd byte count leaves DataReady false; entries decoded
// before the failure keep their new values. A shorter even resource loads,
// leaving the entries it doesn't reach as they were.
void InitDATA();

// GB2312 text to Big5 (as code page 936 characters), and back. Each GB2312
// (resp. Big5) pair of the text's code page 936 bytes becomes its table entry
// decoded by AnsiChr; every other byte is copied and decoded alone. When
// DataReady is false they call InitDATA first, and return the input unchanged
// if it still fails.
std::u16string GB2BIG(std::u16string_view strGB);
std::u16string BIG2GB(std::u16string_view strBIG);

// True when some character of the text has two code page 936 bytes and a
// trail byte 0x40-0x7E, which GB2312 never has. Needs no tables.
bool CheckBIG(std::u16string_view strSource);

// Byte forms: code page 936 bytes in, code page 936 bytes out, the same
// scanner as the host-text routines, so that for every text t
// ToAnsi(GB2BIG(t)) == GB2BIGBytes(ToAnsi(t)) (and BIG2GB likewise), and for
// every byte string b CheckBIGBytes(b) == CheckBIG(FromAnsi(b)).
std::string GB2BIGBytes(std::string_view ansi);
std::string BIG2GBBytes(std::string_view ansi);
bool CheckBIGBytes(std::string_view ansi);

// Streaming byte forms. Each converts a prefix of `in`, appends its output to
// `out` (or sets `found` on the first Big5 character) and returns how many
// bytes it consumed. Unless `atEnd`, a byte whose meaning depends on the next
// one is left unconsumed: pass it again at the front of the next chunk. A
// stream cut anywhere gives exactly the output of the stream in one piece.
// Tables are loaded as by the host-text routines; input is copied unchanged
// while they can't be.
std::size_t GB2BIGChunk(std::string_view in, bool atEnd, std::string& out);
std::size_t BIG2GBChunk(std::string_view in, bool atEnd, std::string& out);
std::size_t CheckBIGChunk(std::string_view in, bool atEnd, bool& found);

// The streaming byte form over a copy of one table, taken when the converter
// is made (after loading the tables if DataReady is false): its output is
// exactly that of GB2BIGChunk or BIG2GBChunk over the table as it was then,
// later changes to the table aside. It looks pairs up by their two bytes in a
// 64K-entry table made from that copy (shared with the byte forms and other
// converters while the table is unchanged), which is faster than computing
// positions. Made once, it may be used from several threads at a time.
class ByteConverter {
public:
    enum class Direction { GB2BIG, BIG2GB };

    explicit ByteConverter(Direction direction);
    ~ByteConverter();
    ByteConverter(const ByteConverter&) = delete;
    ByteConverter& operator=(const ByteConverter&) = delete;

    // False when the tables could not be loaded; convert then copies its
    // input, as the chunk forms do.
    bool ready() const { return ready_; }

    // As GB2BIGChunk: converts a prefix of `in` and returns its length. The
    // output goes to `out`, which has room for in.size() + 1 bytes (the last
    // one scratch); `written` is set to its length, never above in.size().
    std::size_t convert(std::string_view in, bool atEnd, char* out, std::size_t& written) const;

    // The same, appending to `out`.
    std::size_t convert(std::string_view in, bool atEnd, std::string& out) const;

private:
    Direction direction_;
    bool ready_;
    std::shared_ptr<const detail::WordTables> tables_;
};

}  // namespace basBIG2GB
