#include "costs.h"

#include <codepage/codepage.h>
#include <codepage/cp950.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

namespace detect::detail {

namespace {

struct CostRow {
    int cost;
    std::u8string_view chars;
};

#include "frequencies.inc"

// How likely a character is that the text the frequencies came from never
// had: the help text knows about 1,700 characters, ordinary text uses many
// more. The code pages rank them: GB2312 and Big5 each put the characters in
// everyday use in a first level and rarer ones in a second, and the
// extensions beyond them (GBK's, and characters only the other script uses)
// are rarer still. Symbols (punctuation, box drawing) are as common as
// first-level characters; letters of other scripts (kana, Greek, Cyrillic,
// pinyin, bopomofo) much less.
enum Class {
    kLevel1,
    kLevel2,
    kExtension,
    kSymbols,
    kOtherSymbols,
    kLetters,
    kOtherLetters,
    kPrivate,
    kNone,
    kClasses
};
constexpr double kClassWeight[kClasses] = {1, 0.1, 0.01, 1, 0.1, 0.05, 0.01, 1e-4, 0.01};

// Share of each model left to the class weights, for text unlike the help.
constexpr double kUnseen = 0.1;
// Share of each model taken from the other script's frequencies: the
// characters the two scripts share are as common in both, and either script
// quotes the other now and then.
constexpr double kOtherScript = 0.1;

bool isIdeograph(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool isPrivate(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

bool isLetter(char32_t c) {
    return (c >= 0x00C0 && c <= 0x02FF) || (c >= 0x0370 && c <= 0x052F) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0x3100 && c <= 0x312F) || (c >= 0x31A0 && c <= 0x31BF);
}

// The class of a character that a code page has: `level` 1 or 2 for an
// ideograph in the code page's first or second level, 0 for one outside them
// (the extension); `base` whether the character is in the base set (GB2312,
// or Big5 proper) rather than an extension.
Class classOf(char16_t c, int level, bool base) {
    if (isPrivate(c)) return kPrivate;
    if (isIdeograph(c)) return level == 1 ? kLevel1 : level == 2 ? kLevel2 : kExtension;
    if (isLetter(c)) return base ? kLetters : kOtherLetters;
    return base ? kSymbols : kOtherSymbols;
}

// GB2312 is the grid 0xA1-0xF7 x 0xA1-0xFE less what code page 936 leaves to
// private use, and less a few symbols GBK added inside the grid.
bool inGB2312(unsigned lead, unsigned trail, char16_t c) {
    if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || isPrivate(c)) return false;
    unsigned code = lead << 8 | trail;
    bool added =
        (code >= 0xA2A1 && code <= 0xA2AA) || (code >= 0xA6E0 && code <= 0xA6F5) || (code >= 0xA8BB && code <= 0xA8C0);
    return !added;
}

int big5Level(unsigned code) {
    if (code >= 0xA440 && code <= 0xC67E) return 1;
    if (code >= 0xC940 && code <= 0xF9D5) return 2;
    return 0;
}

// Share of the characters counted, from a table of generated rows (costs in
// eighths of a nat).
template <std::size_t N>
void readShares(const CostRow (&rows)[N], std::unique_ptr<float[]>& share) {
    for (const CostRow& row : rows) {
        auto p = float(std::exp(-double(row.cost) / 8));
        for (std::size_t i = 0; i < row.chars.size();) {
            // The generated text is valid UTF-8 of BMP characters.
            auto b = static_cast<unsigned char>(row.chars[i]);
            char32_t c;
            int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
            if (len == 1)
                c = b;
            else if (len == 2)
                c = (b & 0x1F) << 6 | (row.chars[i + 1] & 0x3F);
            else
                c = (b & 0x0F) << 12 | (row.chars[i + 1] & 0x3F) << 6 | (row.chars[i + 2] & 0x3F);
            share[c] = p;
            i += std::size_t(len);
        }
    }
}

unsigned costOf(double p) {
    double units = -kUnitsPerNat * std::log(p);
    return unsigned(std::clamp(std::lround(units), 1L, long(kMaxCost)));
}

std::unique_ptr<CostTables> build() {
    auto t = std::make_unique<CostTables>();
    std::unique_ptr<float[]> simplified(new float[65536]()), traditional(new float[65536]());
    readShares(kSimplified, simplified);
    readShares(kTraditional, traditional);

    // Each unit's class in either script: simplified by its place in code
    // page 936, traditional by its place in code page 950.
    std::unique_ptr<unsigned char[]> classS(new unsigned char[65536]), classT(new unsigned char[65536]);
    std::fill_n(classS.get(), 65536, kNone);
    std::fill_n(classT.get(), 65536, kNone);
    double totalS = 0, totalT = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (!codepage::IsDoubleByte(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))) continue;
            char16_t units[2];
            codepage::AnsiChrUnits(int(lead << 8 | trail), units);
            char16_t c = units[0];
            bool base = inGB2312(lead, trail, c);
            Class k = classOf(c, base ? (lead < 0xD8 ? 1 : 2) : 0, base);
            classS[c] = static_cast<unsigned char>(k);
            totalS += kClassWeight[k];
        }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            auto code = std::uint16_t(lead << 8 | trail);
            char16_t c = codepage::cp950::Decode(code);
            if (!c) continue;
            Class k = classOf(c, big5Level(code), lead >= 0xA1 && lead <= 0xF9);
            // A character with two codes keeps its commoner class.
            if (classT[c] == kNone || kClassWeight[k] > kClassWeight[classT[c]]) {
                if (classT[c] != kNone) totalT -= kClassWeight[classT[c]];
                classT[c] = static_cast<unsigned char>(k);
                totalT += kClassWeight[k];
            }
        }
    classS[0x20AC] = kOtherSymbols;  // the euro sign, a single byte in code page 936

    // What a unit costs under either model, and whether it is a symbol.
    for (unsigned c = 0; c < 0x10000; ++c) {
        double s = simplified[c], tr = traditional[c];
        double pS =
            (1 - kUnseen) * ((1 - kOtherScript) * s + kOtherScript * tr) + kUnseen * kClassWeight[classS[c]] / totalS;
        double pT =
            (1 - kUnseen) * ((1 - kOtherScript) * tr + kOtherScript * s) + kUnseen * kClassWeight[classT[c]] / totalT;
        auto k = classS[c] != kNone ? classS[c] : classT[c];
        bool symbol = k == kSymbols || k == kOtherSymbols;
        t->unit[c] = std::uint16_t(costOf(pS) | costOf(pT) << unit::kCostTShift | (symbol ? unit::kSymbol : 0));
    }
    t->rare = std::uint16_t(costOf(kUnseen * kClassWeight[kNone] / totalS) |
                            costOf(kUnseen * kClassWeight[kNone] / totalT) << unit::kCostTShift);

    auto costS = [&](char16_t c) -> Cell { return t->unit[c] & 0x7F; };
    auto costT = [&](char16_t c) -> Cell { return t->unit[c] >> unit::kCostTShift & 0x7F; };
    auto symbol = [&](char16_t c) { return (t->unit[c] & unit::kSymbol) != 0; };
    auto gbCell = [&](char16_t c) {
        return costS(c) << cell::kGbCostSShift | costT(c) << cell::kGbCostTShift | (symbol(c) ? cell::kGbSymbol : 0);
    };
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            Cell v = cell::kEitherInvalid;
            auto l = static_cast<unsigned char>(lead), tr = static_cast<unsigned char>(trail);
            if (codepage::IsDoubleByte(l, tr)) {
                char16_t units[2];
                codepage::AnsiChrUnits(int(lead << 8 | trail), units);
                v &= ~cell::kGbInvalid;
                v |= gbCell(units[0]) | (inGB2312(lead, trail, units[0]) ? 0 : cell::kOutsideGB2312);
                v |= Cell(1) << cell::kCountShift;
            }
            if (char16_t c = codepage::cp950::Decode(std::uint16_t(lead << 8 | trail))) {
                v &= ~cell::kBig5Invalid;
                v |= costT(c) << cell::kBig5CostShift | (symbol(c) ? cell::kBig5Symbol : 0);
            }
            t->pair[CostTables::index(lead, trail)] = v;
        }
    t->gbEuro = gbCell(0x20AC) | cell::kOutsideGB2312;
    return t;
}

}  // namespace

const CostTables& costTables() {
    static const std::unique_ptr<CostTables> tables = build();
    return *tables;
}

}  // namespace detect::detail
