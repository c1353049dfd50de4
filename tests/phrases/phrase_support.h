// What the phrase layer's tests share: text in UTF-8 to and from GB2312 and
// Big5 bytes, the dictionaries' text form read on its own, its binary form
// written on its own, and a deliberately plain cover to hold the fast one to.
#pragma once

#include <codepage/codepage.h>
#include <codepage/cp950.h>
#include <convert/basBIG2GB.h>
#include <convert/grid.h>
#include <phrases/phrases.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace phrase_test {

using phrases::Direction;

inline std::u32string fromUtf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < len && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
        out += cp;
        i += std::size_t(len);
    }
    return out;
}

inline std::string toUtf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// GB2312 (code page 936) bytes of UTF-8 text.
inline std::string gbOf(std::string_view utf8) {
    std::u16string units;
    for (char32_t c : fromUtf8(utf8)) units += char16_t(c);
    return codepage::ToAnsi(units);
}

// Big5 (code page 950) bytes of UTF-8 text; ASCII as itself.
inline std::string big5Of(std::string_view utf8) {
    std::string out;
    for (char32_t c : fromUtf8(utf8)) {
        const std::uint16_t code = c < 0x80 ? 0 : codepage::cp950::Encode(char16_t(c));
        if (code) {
            out += char(code >> 8);
            out += char(code & 0xFF);
        } else {
            out += char(c < 0x80 ? c : '?');
        }
    }
    return out;
}

inline std::string utf8OfGB(std::string_view bytes) {
    std::u16string units = codepage::FromAnsi(bytes);
    return toUtf8(std::u32string(units.begin(), units.end()));
}

inline std::string utf8OfBig5(std::string_view bytes) {
    std::u32string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = bytes[i];
        if (c >= 0x81 && i + 1 < bytes.size()) {
            const char16_t ch =
                codepage::cp950::Decode(std::uint16_t(c << 8 | static_cast<unsigned char>(bytes[i + 1])));
            if (ch) {
                out += ch;
                i += 2;
                continue;
            }
        }
        out += char32_t(c < 0x80 ? c : 0xFFFD);
        ++i;
    }
    return toUtf8(out);
}

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::string stem(Direction d) { return d == Direction::GB2BIG ? "gb2big" : "big2gb"; }
inline std::string phrasesDir() { return std::string(DUVALINE_SOURCE_DIR) + "/phrases/"; }

struct TextPhrase {
    std::string source, target;  // UTF-8
    std::vector<std::uint16_t> sourceCodes, targetCodes;
    std::string changes;  // a mark a unit: '+' where the target is not the code table's, else '-'
    unsigned weight = 0;  // in ties between covers of as many segments
};

struct TextDictionary {
    std::string header;
    std::vector<TextPhrase> phrases;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> extra;
    std::map<std::uint16_t, unsigned> singles;  // the weight of a source character alone, by code
};

inline std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        fields.push_back(line.substr(at, tab - at));
    fields.push_back(line.substr(at));
    return fields;
}

inline std::vector<std::uint16_t> hexCodes(const std::string& field) {
    std::vector<std::uint16_t> codes;
    std::istringstream in(field);
    for (std::string word; in >> word;) codes.push_back(std::uint16_t(std::stoul(word, nullptr, 16)));
    return codes;
}

// The text forms of a direction, as committed (or as written into `dir`).
inline TextDictionary readText(Direction d, const std::string& dir = phrasesDir()) {
    TextDictionary t;
    std::istringstream in(readFile(dir + stem(d) + ".txt"));
    std::getline(in, t.header);
    for (std::string line; std::getline(in, line);) {
        auto f = splitTabs(line);
        if (f.size() != 6 || f[5].empty() || f[5].find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(f[5]) > 255)
            throw std::runtime_error("malformed phrase line: " + line);
        t.phrases.push_back({f[0], f[1], hexCodes(f[2]), hexCodes(f[3]), f[4], unsigned(std::stoul(f[5]))});
    }
    std::istringstream x(readFile(dir + "extra_" + stem(d) + ".txt"));
    std::string header;
    std::getline(x, header);
    for (std::string line; std::getline(x, line);) {
        auto f = splitTabs(line);
        if (f.size() != 4 || f[2].rfind("U+", 0) != 0 || f[3].rfind("U+", 0) != 0)
            throw std::runtime_error("malformed extra line: " + line);
        t.extra.emplace_back(std::stoul(f[2].substr(2), nullptr, 16), std::stoul(f[3].substr(2), nullptr, 16));
    }
    std::istringstream w(readFile(dir + "weights_" + stem(d) + ".txt"));
    std::getline(w, header);
    for (std::string line; std::getline(w, line);) {
        auto f = splitTabs(line);
        if (f.size() != 3 || hexCodes(f[1]).size() != 1) throw std::runtime_error("malformed weight line: " + line);
        t.singles[hexCodes(f[1])[0]] = unsigned(std::stoul(f[2]));
    }
    return t;
}

// The binary form of a dictionary, written from its description in
// phrases/dictionary.cpp.
inline std::vector<unsigned char> binaryOf(const TextDictionary& t, Direction d) {
    std::vector<unsigned char> out{'D', 'V', 'P', 'H'};
    auto put = [&](std::uint64_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) out.push_back(static_cast<unsigned char>(v >> 8 * k));
    };
    std::size_t units = 0;
    for (const auto& p : t.phrases) units += p.sourceCodes.size();
    put(3, 2);
    put(d == Direction::GB2BIG ? 0 : 1, 2);
    put(t.phrases.size(), 4);
    put(units, 4);
    put(t.extra.size(), 4);
    for (const auto& p : t.phrases) put(p.sourceCodes.size(), 1);
    while (out.size() % 4) out.push_back(0);
    for (const auto& p : t.phrases) put(p.weight, 1);
    while (out.size() % 4) out.push_back(0);
    // The marks, a bit a unit; a phrase without marks changes every unit.
    std::vector<unsigned char> bits((units + 7) / 8);
    std::size_t k = 0;
    for (const auto& p : t.phrases)
        for (std::size_t u = 0; u < p.sourceCodes.size(); ++u, ++k)
            if (u >= p.changes.size() || p.changes[u] == '+') bits[k / 8] |= static_cast<unsigned char>(1 << (k % 8));
    out.insert(out.end(), bits.begin(), bits.end());
    while (out.size() % 4) out.push_back(0);
    for (const auto& p : t.phrases)
        for (auto c : p.sourceCodes) put(c, 2);
    for (const auto& p : t.phrases)
        for (auto c : p.targetCodes) put(c, 2);
    while (out.size() % 4) out.push_back(0);
    for (const auto& [a, b] : t.extra) put(a, 4), put(b, 4);
    put(t.singles.size(), 4);
    for (const auto& [code, weight] : t.singles) put(code, 2), put(weight, 1), put(0, 1);
    return out;
}

// The segmentation rule written plainly: every occurrence found by trying
// every length at every unit; stretches of overlapping occurrences covered
// one at a time (one longer than kMaxHold cut kMaxHold units from its start);
// in each, every cover tried by its segments, then by its phrases' weights:
// the fewest segments; of those, the greatest sum of weights (a unit alone
// weighs as its character); of those, the longest last segment, then the same again before
// it. Returns the target code of each unit a chosen phrase covers, 0
// elsewhere.
class ReferenceCover {
public:
    explicit ReferenceCover(const TextDictionary& text) : singles_(text.singles) {
        for (const auto& p : text.phrases) {
            byCodes_[p.sourceCodes] = p.targetCodes;
            weight_[p.sourceCodes] = p.weight;
            longest_ = std::max(longest_, p.sourceCodes.size());
        }
    }

    std::vector<std::uint16_t> operator()(const std::vector<std::uint16_t>& codes) const {
        const std::size_t n = codes.size();
        std::vector<std::vector<std::size_t>> ends(n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t len = 2; len <= longest_ && i + len <= n; ++len)
                if (byCodes_.count(std::vector<std::uint16_t>(codes.begin() + long(i), codes.begin() + long(i + len))))
                    ends[i].push_back(i + len);
        std::vector<std::uint16_t> out(n, 0);
        std::size_t pos = 0;
        while (pos < n) {
            std::size_t a = pos;
            while (a < n && ends[a].empty()) ++a;
            if (a == n) break;
            std::size_t reach = a + 1;
            for (std::size_t i = a; i < reach; ++i)
                for (std::size_t e : ends[i]) reach = std::max(reach, e);
            const std::size_t b = reach - a <= phrases::kMaxHold ? reach : a + phrases::kMaxHold;
            // Best (segments, weight) from a to each place; on a tie the
            // cover whose last segment starts earliest.
            struct Best {
                std::size_t segments;
                long weight;
            };
            std::vector<Best> best(b - a + 1, Best{n + 1, 0});
            std::vector<std::size_t> from(b - a + 1, 0);
            best[0] = {0, 0};
            for (std::size_t k = a; k < b; ++k) {
                const auto alone = singles_.find(codes[k]);
                std::vector<std::pair<std::size_t, long>> next{
                    {k + 1, alone == singles_.end() ? 0 : long(alone->second)}};
                for (std::size_t e : ends[k])
                    if (e <= b) next.push_back({e, weightOf(codes, k, e)});
                for (const auto& [e, w] : next) {
                    const Best c{best[k - a].segments + 1, best[k - a].weight + w};
                    Best& old = best[e - a];
                    if (c.segments < old.segments || (c.segments == old.segments && c.weight > old.weight))
                        old = c, from[e - a] = k;
                }
            }
            for (std::size_t j = b; j > a; j = from[j - a]) {
                const std::size_t s = from[j - a];
                if (j - s < 2) continue;
                const auto& t =
                    byCodes_.at(std::vector<std::uint16_t>(codes.begin() + long(s), codes.begin() + long(j)));
                std::copy(t.begin(), t.end(), out.begin() + long(s));
            }
            pos = b;
        }
        return out;
    }

private:
    long weightOf(const std::vector<std::uint16_t>& codes, std::size_t s, std::size_t e) const {
        return long(weight_.at(std::vector<std::uint16_t>(codes.begin() + long(s), codes.begin() + long(e))));
    }
    std::map<std::vector<std::uint16_t>, std::vector<std::uint16_t>> byCodes_;
    std::map<std::vector<std::uint16_t>, unsigned> weight_;
    std::map<std::uint16_t, unsigned> singles_;
    std::size_t longest_ = 0;
};

// The code the module's table gives a source code (a pair the module takes).
inline std::uint16_t byTable(Direction d, std::uint16_t code) {
    static const basBIG2GB::ByteConverter loaded(basBIG2GB::ByteConverter::Direction::GB2BIG);  // loads the tables
    if (d == Direction::GB2BIG) return std::uint16_t(basBIG2GB::GBOrder[basBIG2GB::grid::gbIndex(code)]);
    return std::uint16_t(basBIG2GB::BIG5Order[basBIG2GB::grid::big5Index(code)]);
}

// The byte form by the reference: the module's per-character output, with the
// reference cover of each run of pairs the module takes written over it.
inline std::string referenceBytes(Direction d, const ReferenceCover& cover, std::string_view in) {
    const bool gb = d == Direction::GB2BIG;
    std::string out = gb ? basBIG2GB::GB2BIGBytes(in) : basBIG2GB::BIG2GBBytes(in);
    auto taken = [&](unsigned lead, unsigned trail) {
        if (gb) return lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE;
        return lead >= 0xA1 && lead <= 0xFE && ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE));
    };
    std::size_t i = 0;
    while (i < in.size()) {
        std::vector<std::uint16_t> run;
        const std::size_t start = i;
        while (i + 1 < in.size() && taken(static_cast<unsigned char>(in[i]), static_cast<unsigned char>(in[i + 1]))) {
            run.push_back(
                std::uint16_t(static_cast<unsigned char>(in[i]) << 8 | static_cast<unsigned char>(in[i + 1])));
            i += 2;
        }
        const auto targets = cover(run);
        for (std::size_t k = 0; k < run.size(); ++k)
            if (targets[k]) {
                out[start + 2 * k] = char(targets[k] >> 8);
                out[start + 2 * k + 1] = char(targets[k] & 0xFF);
            }
        if (i == start) ++i;
    }
    return out;
}

// A whole stream through the byte form in one call.
inline std::string convertAll(const phrases::ByteConverter& c, std::string_view in, phrases::Losses* losses = nullptr) {
    std::string out(in.size() + 1, '\0');
    std::size_t written = 0;
    phrases::Losses ignored;
    c.convert(in, true, out.data(), written, 0, losses ? *losses : ignored);
    out.resize(written);
    return out;
}

}  // namespace phrase_test
