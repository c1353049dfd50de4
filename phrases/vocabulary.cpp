// Regional vocabulary: the built-in word lists (phrases/vocabulary_*.txt,
// embedded as they are and read on first use), the search for words, and the
// two roads with words, on codes (CoverWords) and on bytes (WordConverter,
// over ByteConverter between the words).
#include <algorithm>
#include <array>
#include <bit>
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
    // The words by their first two codes, a small open hash (key 0 where
    // none: no code is below 0x100): the first word of those that start so,
    // and how many. Most places where a word's first code stands start none.
    struct Prefix {
        std::uint32_t key = 0, word = 0, count = 0;
    };
    std::vector<Prefix> prefixes = std::vector<Prefix>(16);
    int prefixShift = 28;  // 32 less the hash's bits
    static std::uint32_t key(std::uint16_t a, std::uint16_t b) { return std::uint32_t(a) << 16 | b; }
    std::size_t slot(std::uint32_t k) const { return (k * 0x9E3779B1u) >> prefixShift; }
    const Prefix* prefix(std::uint16_t a, std::uint16_t b) const {
        const std::uint32_t k = key(a, b);
        for (std::size_t h = slot(k);; h = (h + 1) & (prefixes.size() - 1)) {
            const Prefix& p = prefixes[h];
            if (p.key == k) return &p;
            if (p.key == 0) return nullptr;
        }
    }
    bool mayStart(std::uint16_t a, std::uint16_t b) const { return prefix(a, b) != nullptr; }
    // A bit per hash of the first two codes of each word, to tell most
    // places that start none without a branch: by the two codes as one key.
    static constexpr int kPairBits = 16;
    std::vector<std::uint64_t> pairs = std::vector<std::uint64_t>((std::size_t(1) << kPairBits) / 64, 0);
    static std::uint32_t pairHash(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kPairBits); }
    bool mayStart(std::uint32_t key) const {
        const std::uint32_t h = pairHash(key);
        return pairs[h >> 6] >> (h & 63) & 1;
    }
    // Each word's target as the bytes it is written in (the region's forms).
    std::vector<char> targetBytes;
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
        if (avail == 0) return -1;
        const std::uint16_t c0 = unit(0);
        if (!mayStart(c0)) return -1;
        if (avail == 1) {
            open = true;  // every word has two units or more
            return -1;
        }
        const Prefix* p = prefix(c0, unit(1));
        return p ? longest(*p, unit, avail, open) : -1;
    }
    // The same among the words of `p`, which the units start with.
    template <class Unit>
    int longest(const Prefix& p, const Unit& unit, std::size_t avail, bool& open) const {
        int best = -1;
        for (std::size_t k = p.word, end = k + p.count; k < end; ++k) {
            const std::size_t len = length(k);
            const std::uint16_t* s = source.data() + sourceAt[k];
            std::size_t m = 2;
            while (m < len && m < avail && s[m] == unit(m)) ++m;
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
        impl->maxLength = std::max(impl->maxLength, int(e.source.size()));
        // A word of codes its direction would not take as pairs could match
        // bytes the module reads otherwise.
        for (std::uint16_t c : e.source)
            if (!TakenPair(direction, c)) return nullptr;
    }
    Impl& v = *impl;
    const std::size_t words = v.sourceAt.size() - 1;
    std::size_t size = 16;
    while (size < 2 * words) size *= 2;
    v.prefixes.assign(size, {});
    v.prefixShift = 32 - std::countr_zero(size);
    for (std::size_t k = 0; k < words; ++k) {
        const std::uint16_t* s = v.source.data() + v.sourceAt[k];
        const std::uint32_t key = Impl::key(s[0], s[1]);
        std::size_t h = v.slot(key);
        while (v.prefixes[h].key != 0 && v.prefixes[h].key != key) h = (h + 1) & (size - 1);
        Impl::Prefix& p = v.prefixes[h];
        if (p.key == 0) p = {key, std::uint32_t(k), 0};
        ++p.count;  // sorted: the words of a prefix are one after the other
        const std::uint32_t bit = Impl::pairHash(key);
        v.pairs[bit >> 6] |= std::uint64_t(1) << (bit & 63);
    }
    for (std::uint16_t c : v.target) {
        auto f = std::lower_bound(v.forms.begin(), v.forms.end(), c,
                                  [](const auto& form, std::uint16_t t) { return form.first < t; });
        if (f != v.forms.end() && f->first == c) c = f->second;
        v.targetBytes.push_back(char(c >> 8));
        v.targetBytes.push_back(char(c & 0xFF));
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

namespace {

// The search for words along the byte form: it is told each taken pair
// whose code is a word's first one, and looks there as the module takes
// pairs (a word starts only at a taken pair; a byte that is none moves on by
// one, so those are the places it comes to). It reads the words in the whole
// input, whatever stretch of it the byte form is given.
class PairFinder {
public:
    PairFinder(const Vocabulary::Impl& v, const unsigned char* b, std::size_t n, bool atEnd, std::vector<WordAt>& words)
        : v_(v), b_(b), n_(n), atEnd_(atEnd), words_(words) {}

    // The pairs at + p for the bits p of `pairs`, in order (some again).
    void look(std::size_t at, std::uint64_t pairs) {
        // Those seen before are skipped.
        if (next_ > at) pairs = next_ - at >= 64 ? 0 : pairs & (~std::uint64_t(0) << (next_ - at));
        if (!pairs || stop_ < n_) return;
        next_ = at + 64 - std::size_t(__builtin_clzll(pairs));
        // Those whose first two codes are a word's, by the bits of their
        // hash, without a branch; near the end, all.
        std::uint64_t starts = pairs;
        if (at + 68 <= n_) {
            starts = 0;
            for (std::uint64_t t = pairs; t; t &= t - 1) {
                const int p = __builtin_ctzll(t);
                std::uint32_t four;
                std::memcpy(&four, b_ + at + std::size_t(p), 4);
                starts |= std::uint64_t(v_.mayStart(__builtin_bswap32(four))) << p;
            }
        }
        for (; starts; starts &= starts - 1) {
            const std::size_t k = at + std::size_t(__builtin_ctzll(starts));
            if (k >= past_ && !find(k)) return;
        }
    }
    // Where the search could not go on: n when it went to the end.
    std::size_t stop() const { return std::min(stop_, n_); }

private:
    // The word at k, if any; false where the search stops there.
    bool find(std::size_t k) {
        const unsigned char* at = b_ + k;
        const std::size_t avail = (n_ - k) / 2;
        bool open = avail < 2;  // a word's first code, the last unit
        int w = -1;
        if (!open) {
            const Vocabulary::Impl::Prefix* p =
                v_.prefix(std::uint16_t(at[0] << 8 | at[1]), std::uint16_t(at[2] << 8 | at[3]));
            if (!p) return true;
            w = v_.longest(
                *p, [at](std::size_t m) { return std::uint16_t(at[2 * m] << 8 | at[2 * m + 1]); }, avail, open);
        }
        if (open && !atEnd_) {
            stop_ = k;  // a longer word may yet match: for the next call to say
            return false;
        }
        if (w >= 0) {
            words_.push_back({k, std::uint32_t(w)});
            past_ = k + 2 * v_.length(std::size_t(w));
        }
        return true;
    }

    const Vocabulary::Impl& v_;
    const unsigned char* b_;
    std::size_t n_;
    bool atEnd_;
    std::vector<WordAt>& words_;
    std::size_t next_ = 0, past_ = 0, stop_ = ~std::size_t(0);
};

}  // namespace

struct WordConverter::Impl {
    Direction direction;
    const Vocabulary& vocabulary;
    std::vector<std::uint8_t> ownFlags;  // the vocabulary's flags when it has none for the built-in phrases
    ByteConverter bytes;
    Impl(Direction d, const std::int16_t* table, const Vocabulary& v, Missing m)
        : direction(d), vocabulary(v), bytes(d, table, m, v.impl().flagsFor(Dictionary::Builtin(d), ownFlags)) {}

    // Where a word may start: a taken pair.
    bool taken(const unsigned char* b) const {
        return b[0] >= 0x80 && TakenPair(direction, std::uint16_t(b[0] << 8 | b[1]));
    }

    // Moves o[0, n), the byte form's output of in[0, n) (at the same
    // offsets), to `to` (at or before it), with the region's forms over the
    // pairs taken; returns the end of what it wrote.
    char* copy(const unsigned char* in, const char* o, std::size_t n, char* to) const {
        std::memmove(to, o, n);
        if (!vocabulary.impl().forms.empty()) {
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
    : impl_(new Impl(direction, nullptr, vocabulary, missing)) {}
WordConverter::WordConverter(Direction direction, std::span<const std::int16_t> table, const Vocabulary& vocabulary,
                             Missing missing)
    : impl_(new Impl(direction, table.data(), vocabulary, missing)) {}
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
    const Vocabulary::Impl& vi = v.impl();
    std::vector<WordAt> words;
    PairFinder finder(vi, b, n, atEnd, words);
    // The byte form goes over the input a window at a time, showing the
    // finder its pairs, and writes each window's output to the upper half of
    // `out` at the window's offsets; it is moved down past the words at
    // once, while in cache: what is written (at most twice what is read)
    // never reaches what is still to be read. A word may be open, or the
    // byte form settle inside a word, only near the end: the last window
    // there is small, and such a call goes back to the window before the
    // place and converts up to it.
    constexpr std::size_t kWindow = std::size_t(64) << 10;
    const std::size_t tail = 2 * std::size_t(v.maxLength()) + 4;
    struct Start {  // of a window
        std::size_t pos, emitted, word, lastWord;
        char* o;
        Losses losses;
    };
    std::vector<Start> starts;
    std::vector<std::uint64_t> shown;
    std::size_t pos = 0;       // where the next window starts: all before it is converted
    std::size_t emitted = 0;   // input written to out: pos, or the end of a word across it
    std::size_t next = 0;      // the next word to write
    std::size_t lastWord = 0;  // where the last word written starts
    char* o = out;
    Losses all;
    std::size_t limit = n;
    bool final = atEnd;
    while (true) {
        while (pos < limit) {
            std::size_t we = std::min(limit, pos + kWindow);
            if (!final && we + tail > limit && pos + tail < limit) we = limit - tail;
            starts.push_back({pos, emitted, next, lastWord, o, all});
            Losses found;
            std::size_t used, bytes;
            char* const converted = out + n + pos;
            while (true) {
                found = Losses();
                bytes = 0;
                shown.clear();
                used = m.bytes.convert(in.substr(pos, we - pos), final && we == n, converted, bytes, offset + pos,
                                       found, shown);
                if (used > 0 || we == limit) break;
                we = limit;  // a window too small to settle anything
            }
            for (std::size_t k = 0; k < shown.size(); k += 2) finder.look(pos + shown[k], shown[k + 1]);
            if (bytes != used) {
                // Words over the output need its offsets to be the input's
                // (two-byte entries, as every shipped table has): else the
                // byte form's alone.
                return m.bytes.convert(in, atEnd, out, written, offset, losses);
            }
            if (used == 0) {
                starts.pop_back();
                break;
            }
            const std::size_t settled = pos + used;
            // The output between words that change the length moves down
            // as one, and the words of the same length are written over it.
            const char* const from = converted - pos;  // by input offset
            std::size_t run = next;                    // the first word of the stretch moved next
            auto move = [&](std::size_t end) {
                char* const to = o;
                o = m.copy(b + emitted, from + emitted, end - emitted, o);
                for (; run < next; ++run) {
                    const WordAt& w = words[run];
                    std::memcpy(to + (w.start - emitted), vi.targetBytes.data() + 2 * vi.targetAt[w.word],
                                2 * vi.length(w.word));
                }
            };
            for (; next < words.size() && words[next].start < settled; ++next) {
                const WordAt& w = words[next];
                const std::size_t length = vi.length(w.word), end = w.start + 2 * length;
                const std::size_t t = vi.targetAt[w.word], targets = vi.targetAt[w.word + 1] - t;
                if (targets == length && end <= settled) continue;
                move(w.start);
                ++run;
                std::memcpy(o, vi.targetBytes.data() + 2 * t, 2 * targets);
                o += 2 * targets;
                lastWord = w.start;
                emitted = end;
            }
            if (emitted < settled) {
                move(settled);
                emitted = settled;
            }
            all.merge(found);
            pos = settled;
        }
        // What is settled must end outside a word and where the search for
        // words came to.
        std::size_t back = finder.stop() < pos ? finder.stop() : pos;
        if (emitted > pos) back = std::min(back, lastWord);
        if (back == pos) break;
        limit = back;
        final = false;
        while (starts.back().pos > back) starts.pop_back();
        const Start& s = starts.back();
        pos = s.pos, emitted = s.emitted, next = s.word, lastWord = s.lastWord, o = s.o, all = s.losses;
        starts.pop_back();
    }
    written = std::size_t(o - out);
    losses.merge(all);
    return pos;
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
