// Regional vocabulary: the built-in word lists (phrases/vocabulary_*.txt,
// embedded as they are and read on first use), the search for words, and the
// two roads with words, on codes (CoverWords) and on bytes (WordConverter,
// over ByteConverter between the words).
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "dictionary.h"
#include "phrases.h"

namespace phrases {

namespace {
#include "vocabulary_cn_data.inc"
#include "vocabulary_hk_data.inc"
#include "vocabulary_tw_data.inc"

std::string_view text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
}  // namespace

struct Vocabulary::Impl {
    // Words sorted by source codes; their codes one after the other.
    std::vector<std::uint32_t> sourceAt, targetAt;  // one more at the end
    std::vector<std::uint16_t> source, target;
    std::vector<std::uint64_t> first = std::vector<std::uint64_t>(1024, 0);   // a bit per code that starts a word
    std::vector<std::uint64_t> second = std::vector<std::uint64_t>(1024, 0);  // ... that is a word's second
    // A bit per hash of the first two codes of each word: most places where a
    // word's first code stands start none.
    static constexpr int kPairBits = 16;
    std::vector<std::uint64_t> pairs = std::vector<std::uint64_t>((std::size_t(1) << kPairBits) / 64, 0);
    static std::uint32_t pairHash(std::uint16_t a, std::uint16_t b) {
        return ((std::uint32_t(a) << 16 | b) * 0x9E3779B1u) >> (32 - kPairBits);
    }
    bool mayStart(std::uint16_t a, std::uint16_t b) const {
        const std::uint32_t h = pairHash(a, b);
        return pairs[h >> 6] >> (h & 63) & 1;
    }
    std::vector<std::pair<std::uint16_t, std::uint16_t>> forms;  // by target code
    int maxLength = 0;
    // Looker flags for the built-in dictionary of the direction, made once.
    const Dictionary* builtin = nullptr;
    std::vector<std::uint8_t> builtinFlags;

    static void makeFlags(const Impl& v, const Dictionary& d, std::vector<std::uint8_t>& flags) {
        flags.assign(65536, 0);
        const Triggers& t = d.impl().triggers;
        for (std::size_t c = 0; c < 65536; ++c) {
            const auto code = std::uint16_t(c);
            flags[c] = std::uint8_t((t.codes && t.code(code) ? Looker::kTrigger : 0) |
                                    (v.first[c >> 6] >> (c & 63) & 1 ? Looker::kFirst : 0) |
                                    (v.second[c >> 6] >> (c & 63) & 1 ? Looker::kSecond : 0));
        }
    }
    const std::uint8_t* flagsFor(const Dictionary& d, std::vector<std::uint8_t>& own) const {
        if (&d == builtin) return builtinFlags.data();
        makeFlags(*this, d, own);
        return own.data();
    }

    std::size_t length(std::size_t k) const { return sourceAt[k + 1] - sourceAt[k]; }
    bool mayStart(std::uint16_t c) const { return first[c >> 6] >> (c & 63) & 1; }

    template <class Unit>
    int longest(const Unit& unit, std::size_t avail, bool& open) const {
        open = false;
        if (avail == 0 || sourceAt.size() < 2) return -1;
        const std::uint16_t c0 = unit(0);
        if (!(first[c0 >> 6] >> (c0 & 63) & 1)) return -1;
        // Few words: those that start with the code, in order.
        auto lo = std::lower_bound(sourceAt.begin(), sourceAt.end() - 1, c0,
                                   [&](std::uint32_t at, std::uint16_t c) { return source[at] < c; });
        int best = -1;
        for (auto it = lo; it != sourceAt.end() - 1 && source[*it] == c0; ++it) {
            const std::size_t k = std::size_t(it - sourceAt.begin()), len = length(k);
            std::size_t m = 1;
            while (m < len && m < avail && source[*it + m] == unit(m)) ++m;
            if (m == len)
                best = int(k);  // sorted: a longer word with this one as prefix comes later
            else if (m == avail)
                open = true;
        }
        return best;
    }
};

Vocabulary::Vocabulary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Vocabulary::~Vocabulary() = default;

std::unique_ptr<Vocabulary> Vocabulary::Parse(Direction direction, std::string_view text) {
    auto impl = std::make_unique<Impl>();
    struct Entry {
        std::vector<std::uint16_t> source, target;
    };
    std::vector<Entry> entries;
    auto codes = [&](std::string_view field, std::vector<std::uint16_t>& out) {
        for (std::size_t at = 0; at < field.size();) {
            if (field[at] == ' ') {
                ++at;
                continue;
            }
            unsigned v = 0;
            auto [end, error] = std::from_chars(field.data() + at, field.data() + field.size(), v, 16);
            if (error != std::errc() || v < 0x100 || v > 0xFFFF) return false;
            out.push_back(std::uint16_t(v));
            at = std::size_t(end - field.data());
        }
        return !out.empty();
    };
    bool firstLine = true;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (firstLine || line.empty()) {
            firstLine = false;
            continue;
        }
        std::array<std::string_view, 4> f;
        std::size_t from = 0;
        for (int k = 0; k < 4; ++k) {
            const std::size_t tab = k < 3 ? line.find('\t', from) : line.size();
            if (tab == std::string_view::npos) return nullptr;
            f[std::size_t(k)] = line.substr(from, tab - from);
            from = tab + 1;
        }
        if (f[3].find('\t') != std::string_view::npos) return nullptr;
        Entry e;
        // A word at most twice its source's length: the facade's room for output counts on it.
        if (!codes(f[2], e.source) || !codes(f[3], e.target) || e.source.size() > 255 ||
            e.target.size() > 2 * e.source.size())
            return nullptr;
        entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.source < b.source; });
    impl->sourceAt.push_back(0);
    impl->targetAt.push_back(0);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        if (k > 0 && entries[k - 1].source == e.source) return nullptr;
        if (e.source.size() == 1) {
            if (e.target.size() != 1) return nullptr;
            impl->forms.emplace_back(e.source[0], e.target[0]);
            continue;
        }
        impl->source.insert(impl->source.end(), e.source.begin(), e.source.end());
        impl->target.insert(impl->target.end(), e.target.begin(), e.target.end());
        impl->sourceAt.push_back(std::uint32_t(impl->source.size()));
        impl->targetAt.push_back(std::uint32_t(impl->target.size()));
        impl->first[e.source[0] >> 6] |= std::uint64_t(1) << (e.source[0] & 63);
        impl->second[e.source[1] >> 6] |= std::uint64_t(1) << (e.source[1] & 63);
        const std::uint32_t h = Impl::pairHash(e.source[0], e.source[1]);
        impl->pairs[h >> 6] |= std::uint64_t(1) << (h & 63);
        impl->maxLength = std::max(impl->maxLength, int(e.source.size()));
        // A word of codes its direction would not take as pairs could match
        // bytes the module reads otherwise.
        for (std::uint16_t c : e.source)
            if (!TakenPair(direction, c)) return nullptr;
    }
    return std::make_unique<Vocabulary>(std::move(impl));
}

const Vocabulary* Vocabulary::Builtin(Direction direction, Region region) {
    // Built-in data that fails to parse (never, the tests see to it) is no
    // vocabulary at all.
    auto load = [&](const unsigned char* data, std::size_t size) {
        auto v = Vocabulary::Parse(direction, text(data, size));
        if (!v) v = Vocabulary::Parse(direction, "");
        Impl& impl = *v->impl_;
        impl.builtin = &Dictionary::Builtin(direction);
        Impl::makeFlags(impl, *impl.builtin, impl.builtinFlags);
        return v;
    };
    if (direction == Direction::GB2BIG && region == Region::Taiwan) {
        static const auto tw = load(kVocabularyTWData, sizeof kVocabularyTWData);
        return tw.get();
    }
    if (direction == Direction::GB2BIG && region == Region::HongKong) {
        static const auto hk = load(kVocabularyHKData, sizeof kVocabularyHKData);
        return hk.get();
    }
    if (direction == Direction::BIG2GB && region == Region::Mainland) {
        static const auto cn = load(kVocabularyCNData, sizeof kVocabularyCNData);
        return cn.get();
    }
    return nullptr;
}

std::size_t Vocabulary::size() const { return impl_->sourceAt.size() - 1; }

Vocabulary::Word Vocabulary::word(std::size_t k) const {
    const Impl& v = *impl_;
    return {std::span<const std::uint16_t>(v.source.data() + v.sourceAt[k], v.sourceAt[k + 1] - v.sourceAt[k]),
            std::span<const std::uint16_t>(v.target.data() + v.targetAt[k], v.targetAt[k + 1] - v.targetAt[k])};
}

int Vocabulary::maxLength() const { return impl_->maxLength; }

int Vocabulary::longest(const std::uint16_t* codes, std::size_t avail, bool& open) const {
    return impl_->longest([codes](std::size_t m) { return codes[m]; }, avail, open);
}

int Vocabulary::longest(const unsigned char* bytes, std::size_t avail, bool& open) const {
    return impl_->longest([bytes](std::size_t m) { return std::uint16_t(bytes[2 * m] << 8 | bytes[2 * m + 1]); }, avail,
                          open);
}

std::uint16_t Vocabulary::form(std::uint16_t target) const {
    const auto& forms = impl_->forms;
    if (forms.empty()) return target;
    auto it = std::lower_bound(forms.begin(), forms.end(), target,
                               [](const auto& f, std::uint16_t c) { return f.first < c; });
    return it != forms.end() && it->first == target ? it->second : target;
}

bool Vocabulary::hasForms() const { return !impl_->forms.empty(); }

namespace {

// The search for words along a cover: each word's first code the cover
// shows, not inside a word found before, is where one may start (a unit that
// starts none moves the search on by one, so those are the places it comes
// to).
class WordFinder final : public Looker {
public:
    WordFinder(const Vocabulary::Impl& v, const std::uint16_t* codes, std::size_t n, bool atEnd,
               std::vector<WordAt>& words)
        : v_(v), codes_(codes), n_(n), atEnd_(atEnd), words_(words) {}

    void look(std::size_t k) override {
        if (k < next_ || stop_ < n_) return;
        next_ = k + 1;
        if (k < past_) return;
        const std::uint16_t* at = codes_ + k;
        if (k + 1 < n_ && !v_.mayStart(at[0], at[1])) return;
        bool open;
        const int w = v_.longest([at](std::size_t m) { return at[m]; }, n_ - k, open);
        if (open && !atEnd_) {
            stop_ = k;  // a longer word may yet match: for the next call to say
            return;
        }
        if (w < 0) return;
        words_.push_back({k, std::uint32_t(w)});
        past_ = k + v_.length(std::size_t(w));
    }
    // Where the search could not go on: n when it went to the end.
    std::size_t stop() const { return std::min(stop_, n_); }

private:
    const Vocabulary::Impl& v_;
    const std::uint16_t* codes_;
    std::size_t n_;
    bool atEnd_;
    std::vector<WordAt>& words_;
    std::size_t next_ = 0, past_ = 0, stop_ = ~std::size_t(0);
};

}  // namespace

std::size_t CoverWords(const Dictionary& dictionary, const Vocabulary& vocabulary, const std::uint16_t* codes,
                       std::size_t n, bool atEnd, std::uint16_t* out, std::vector<WordAt>& words) {
    words.clear();
    if (vocabulary.size() == 0) return Cover(dictionary, codes, n, atEnd, out);
    const Vocabulary::Impl& v = vocabulary.impl();
    WordFinder finder(v, codes, n, atEnd, words);
    std::vector<std::uint8_t> own;
    finder.flags = v.flagsFor(dictionary, own);
    std::size_t k = CoverLooking(dictionary, codes, n, atEnd, out, finder);
    // What is settled must end where the search for words came to, outside
    // a word (a place it comes to again from there).
    if (finder.stop() < k) k = Cover(dictionary, codes, finder.stop(), false, out);
    while (true) {
        while (!words.empty() && words.back().start >= k) words.pop_back();
        if (words.empty() || words.back().start + v.length(words.back().word) <= k) return k;
        const std::size_t limit = words.back().start;
        words.pop_back();
        k = Cover(dictionary, codes, limit, false, out);
    }
}

struct WordConverter::Impl {
    Direction direction;
    const Vocabulary& vocabulary;
    ByteConverter bytes;
    Impl(Direction d, const Vocabulary& v, Missing m) : direction(d), vocabulary(v), bytes(d, true, m) {}
    Impl(Direction d, std::span<const std::int16_t> table, const Vocabulary& v, Missing m)
        : direction(d), vocabulary(v), bytes(d, table, true, m) {}

    // Where a word may start: a taken pair.
    bool taken(const unsigned char* b) const {
        return b[0] >= 0x80 && TakenPair(direction, std::uint16_t(b[0] << 8 | b[1]));
    }

    // The words of in[0, n), searched for as the module takes pairs (a word
    // starts only at a taken pair; a byte that is none moves on by one), as
    // far as they are decided; returns where the search stopped.
    std::size_t find(const unsigned char* b, std::size_t n, bool atEnd, std::vector<WordAt>& words) const {
        return direction == Direction::GB2BIG ? find<basBIG2GB::grid::Gb>(b, n, atEnd, words)
                                              : find<basBIG2GB::grid::Big5>(b, n, atEnd, words);
    }

    // The longest word at b[0, n), a taken pair; -1 for none.
    int word(const unsigned char* b, std::size_t n, bool& open) const {
        const Vocabulary::Impl& v = vocabulary.impl();
        open = false;
        const std::uint16_t c0 = std::uint16_t(b[0] << 8 | b[1]);
        if (!v.mayStart(c0) || (n >= 4 && !v.mayStart(c0, std::uint16_t(b[2] << 8 | b[3])))) return -1;
        return v.longest([b](std::size_t m) { return std::uint16_t(b[2 * m] << 8 | b[2 * m + 1]); }, n / 2, open);
    }

    template <class Grid>
    std::size_t find(const unsigned char* b, std::size_t n, bool atEnd, std::vector<WordAt>& words) const {
        const Vocabulary::Impl& v = vocabulary.impl();
        std::size_t i = 0;
        while (i < n) {
            // A block of 64 bytes at a time: its pairs as the grid reads them,
            // and a look only at those that are a word's first code before
            // a word's second (the two bytes after its last pair can be read).
            if (i + basBIG2GB::grid::Block::size + 4 <= n) {
                basBIG2GB::grid::Block block;
                if (basBIG2GB::grid::readBlock<Grid>(b + i, block)) {
                    std::uint64_t candidates = 0;
                    for (std::uint64_t t = block.taken; t; t &= t - 1) {
                        const int p = __builtin_ctzll(t);
                        const unsigned char* at = b + i + p;
                        const unsigned c0 = unsigned(at[0]) << 8 | at[1], c1 = unsigned(at[2]) << 8 | at[3];
                        candidates |= (v.first[c0 >> 6] >> (c0 & 63) & v.second[c1 >> 6] >> (c1 & 63) & 1) << p;
                    }
                    std::size_t past = i;  // the end of the last word found
                    for (; candidates; candidates &= candidates - 1) {
                        const std::size_t at = i + std::size_t(__builtin_ctzll(candidates));
                        if (at < past) continue;
                        bool open;
                        const int w = word(b + at, n - at, open);
                        if (open && !atEnd) return at;
                        if (w < 0) continue;
                        words.push_back({at, std::uint32_t(w)});
                        past = at + 2 * v.length(std::size_t(w));
                    }
                    i = std::max(i + std::size_t(block.length), past);
                    continue;
                }
            }
            if (i + 1 == n) {
                if (!atEnd) break;  // what the last byte is, is for the next chunk to say
                ++i;
                continue;
            }
            if (!taken(b + i)) {
                ++i;
                continue;
            }
            bool open;
            const int w = word(b + i, n - i, open);
            if (open && !atEnd) break;
            if (w < 0) {
                i += 2;
                continue;
            }
            words.push_back({i, std::uint32_t(w)});
            i += 2 * v.length(std::size_t(w));
        }
        return i;
    }

    // Moves o[0, n), the byte form's output of in[0, n) (at the same
    // offsets), to `to` (at or before it), with the region's forms over the
    // pairs taken; returns the end of what it wrote.
    char* copy(const unsigned char* in, const char* o, std::size_t n, char* to) const {
        std::memmove(to, o, n);
        if (vocabulary.hasForms()) {
            for (std::size_t k = 0; k + 1 < n;) {
                if (!taken(in + k)) {
                    ++k;
                    continue;
                }
                auto* p = reinterpret_cast<unsigned char*>(to + k);
                const std::uint16_t f = vocabulary.form(std::uint16_t(p[0] << 8 | p[1]));
                p[0] = static_cast<unsigned char>(f >> 8), p[1] = static_cast<unsigned char>(f & 0xFF);
                k += 2;
            }
        }
        return to + n;
    }
};

WordConverter::WordConverter(Direction direction, const Vocabulary& vocabulary, Missing missing)
    : impl_(new Impl(direction, vocabulary, missing)) {}
WordConverter::WordConverter(Direction direction, std::span<const std::int16_t> table, const Vocabulary& vocabulary,
                             Missing missing)
    : impl_(new Impl(direction, table, vocabulary, missing)) {}
WordConverter::~WordConverter() = default;

bool WordConverter::ready() const { return impl_->bytes.ready(); }

std::size_t WordConverter::convert(std::string_view in, bool atEnd, std::string& out, std::uint64_t offset,
                                   Losses& losses) const {
    const std::size_t base = out.size();
    out.resize(base + 2 * in.size() + 1);
    std::size_t written = 0;
    const std::size_t used = convert(in, atEnd, out.data() + base, written, offset, losses);
    out.resize(base + written);
    return used;
}

std::size_t WordConverter::convert(std::string_view in, bool atEnd, char* out, std::size_t& written,
                                   std::uint64_t offset, Losses& losses) const {
    const Impl& m = *impl_;
    const auto* b = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    const Vocabulary& v = m.vocabulary;
    std::vector<WordAt> words;
    std::size_t limit = m.find(b, n, atEnd, words);
    bool end = atEnd && limit >= n;
    // The byte form's output goes to the upper half of `out` and is moved
    // down past the words: what is written (at most twice what is read)
    // never reaches what is still to be read.
    char* const converted = out + n;
    while (true) {
        Losses found;
        std::size_t bytes = 0;
        const std::size_t used = m.bytes.convert(in.substr(0, limit), end, converted, bytes, offset, found);
        // Words over the output need its offsets to be the input's (two-byte
        // entries, as every shipped table has): else the byte form's alone.
        if (bytes != used) words.clear();
        while (!words.empty() && words.back().start >= used) words.pop_back();
        if (!words.empty() && words.back().start + 2 * v.word(words.back().word).source.size() > used) {
            // The byte form settled less than the words need: up to the word.
            limit = words.back().start;
            words.pop_back();
            end = false;
            continue;
        }
        char* o = out;
        std::size_t at = 0;
        for (const WordAt& w : words) {
            o = m.copy(b + at, converted + at, w.start - at, o);
            const auto word = v.word(w.word);
            for (std::uint16_t c : word.target) {
                const std::uint16_t f = v.form(c);
                *o++ = char(f >> 8);
                *o++ = char(f & 0xFF);
            }
            at = w.start + 2 * word.source.size();
        }
        if (bytes == used) {
            o = m.copy(b + at, converted + at, used - at, o);
        } else {
            std::memmove(o, converted, bytes);
            o += bytes;
        }
        written = std::size_t(o - out);
        losses.merge(found);
        return used;
    }
}

std::size_t WordConverter::lastCut(std::string_view in) const {
    const Impl& m = *impl_;
    const auto* b = reinterpret_cast<const unsigned char*>(in.data());
    const Vocabulary& v = m.vocabulary;
    for (std::size_t limit = in.size();;) {
        const std::size_t cut = m.bytes.lastCut(in.substr(0, limit));
        if (cut == 0 || v.size() == 0) return cut;
        // The search for words from the start must arrive at the cut, with
        // no word across it and none undecided before it.
        std::size_t i = 0;
        while (i < cut) {
            if (i + 1 == in.size() || !m.taken(b + i)) {
                ++i;
                continue;
            }
            bool open;
            const int w = v.longest(b + i, (in.size() - i) / 2, open);
            if (open) break;
            const std::size_t step = w < 0 ? 2 : 2 * v.word(std::size_t(w)).source.size();
            if (i + step > cut) break;
            i += step;
        }
        if (i == cut) return cut;
        limit = std::min(i, cut - 1);
        if (limit == 0) return 0;
    }
}

}  // namespace phrases
