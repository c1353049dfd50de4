// Throughput of the library's facade over a few MB of mixed Chinese and
// ASCII text (the fortunes-zh texts, their GB2312 characters), in bytes of
// input per second: UTF-8 in and out by character (the command's --utf8) and
// by phrase, the legacy encodings in and out, and the streaming converter
// into a buffer kept from chunk to chunk.
#include <benchmark/benchmark.h>
#include <codepage/codepage.h>
#include <codepage/encodings.h>
#include <duvaline/duvaline.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace {

using duvaline::Direction;
using duvaline::Encoding;
using duvaline::Missing;
using duvaline::Options;

// The texts' ASCII and GB2312 characters in UTF-8, repeated to 4 MB;
// random GB2312 text with ASCII words where the package is absent.
const std::string& simplifiedUtf8() {
    static const std::string text = [] {
        std::string sample;
        for (const char* name : {"chinese", "tang300", "song100"}) {
            std::ifstream f(std::string("/usr/share/games/fortunes/") + name, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            const std::string s = ss.str();
            for (std::size_t i = 0; i < s.size();) {
                const auto c0 = static_cast<unsigned char>(s[i]);
                const std::size_t len = c0 < 0x80 ? 1 : c0 < 0xE0 ? 2 : c0 < 0xF0 ? 3 : 4;
                char32_t c = len == 1 ? c0 : len == 2 ? c0 & 0x1F : len == 3 ? c0 & 0x0F : c0 & 0x07;
                for (std::size_t k = 1; k < len && i + k < s.size(); ++k) c = c << 6 | (s[i + k] & 0x3F);
                // Kept where code page 936 has it in the GB2312 grid.
                const std::string gb = c < 0x10000 ? codepage::ToAnsi(std::u16string(1, char16_t(c))) : "";
                const auto lead = static_cast<unsigned char>(gb.size() == 2 ? gb[0] : 0);
                const auto trail = static_cast<unsigned char>(gb.size() == 2 ? gb[1] : 0);
                if (len == 1 || (lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1)) sample.append(s, i, len);
                i += len;
            }
        }
        if (sample.empty()) {
            std::mt19937 rng(1);
            for (int i = 0; i < 200000; ++i) {
                if (rng() % 5 == 0) {
                    sample += " word ";
                } else {
                    const std::string gb{char(0xB0 + rng() % 0x48), char(0xA1 + rng() % 0x5E)};
                    sample +=
                        duvaline::Convert(gb, {Direction::ToSimplified, Encoding::Gbk, Encoding::Utf8, true}).text;
                }
            }
        }
        std::string out;
        while (out.size() < (4u << 20)) out += sample;
        return out;
    }();
    return text;
}

const std::string& in(Encoding e, bool traditional) {
    static const std::string gb =
        duvaline::Convert(simplifiedUtf8(), {Direction::ToSimplified, Encoding::Utf8, Encoding::Gb2312, true}).text;
    static const std::string big5 = duvaline::Convert(gb, {Direction::ToTraditional, {}, {}, true}).text;
    static const std::string traditionalUtf8 =
        duvaline::Convert(simplifiedUtf8(), {Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8, true}).text;
    if (e == Encoding::Utf8) return traditional ? traditionalUtf8 : simplifiedUtf8();
    if (e == Encoding::Gb2312 || e == Encoding::Gbk || e == Encoding::Big5) return e == Encoding::Big5 ? big5 : gb;
    // The others: the UTF-8 text written in them character by character.
    static std::string others[2][9];
    std::string& out = others[traditional][int(e)];
    if (out.empty()) {
        const std::string& utf8 = traditional ? traditionalUtf8 : simplifiedUtf8();
        const auto charset = codepage::Charset(static_cast<unsigned char>(e));
        out = codepage::OpeningBytes(charset);
        const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
        for (std::size_t i = 0; i < utf8.size();) {
            const codepage::Decoded d = codepage::Decode(codepage::Charset::Utf8, p + i, utf8.size() - i);
            i += std::size_t(d.length ? d.length : 1);
            char bytes[4];
            if (d.length && d.character != codepage::kIllFormed)
                out.append(bytes, std::size_t(codepage::Encode(charset, d.character, bytes)));
        }
    }
    return out;
}

void setBytes(benchmark::State& state, std::size_t n) { state.SetBytesProcessed(std::int64_t(state.iterations() * n)); }

// One call over the whole text, as Convert gives it.
void whole(benchmark::State& state, Options o) {
    const std::string& text = in(*o.from, o.direction == Direction::ToSimplified);
    for (auto _ : state) benchmark::DoNotOptimize(duvaline::Convert(text, o));
    setBytes(state, text.size());
}

// The simplified UTF-8 text with every 16th character of three bytes one
// outside GB2312 that GBK has (some of them Big5 lacks): characters outside
// the source set, and losses, on every line; the phrase roads' slow units
// among plain ones.
const std::string& mixedUtf8() {
    static const std::string text = [] {
        static constexpr char32_t kOutside[] = {U'丂', U'丄', U'丅', U'丆', U'丏', U'丒', U'丗', U'丟'};
        const std::string& in = simplifiedUtf8();
        std::string out;
        out.reserve(in.size());
        std::size_t three = 0;
        for (std::size_t i = 0; i < in.size();) {
            const auto c0 = static_cast<unsigned char>(in[i]);
            const std::size_t len = c0 < 0x80 ? 1 : c0 < 0xE0 ? 2 : c0 < 0xF0 ? 3 : 4;
            if (len == 3 && ++three % 16 == 0) {
                const char32_t c = kOutside[three / 16 % 8];
                out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
            } else {
                out.append(in, i, len);
            }
            i += len;
        }
        return out;
    }();
    return text;
}

void wholeMixed(benchmark::State& state, Options o) {
    const std::string& text = mixedUtf8();
    for (auto _ : state) benchmark::DoNotOptimize(duvaline::Convert(text, o));
    setBytes(state, text.size());
}

// A converter kept, 256 KB at a time into one buffer, as a stream goes.
void streamed(benchmark::State& state, Options o) {
    const std::string& text = in(*o.from, o.direction == Direction::ToSimplified);
    duvaline::Converter c(o);
    constexpr std::size_t kChunk = std::size_t(256) << 10;
    std::unique_ptr<char[]> out(new char[c.maxOutput(kChunk + duvaline::kMaxHeld)]);
    for (auto _ : state) {
        c.setOffset(0);
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t n = std::min(kChunk, text.size() - pos);
            std::size_t written;
            auto p = c.convert(std::string_view(text).substr(pos, n), pos + n == text.size(), out.get(), written);
            benchmark::DoNotOptimize(out.get());
            pos += p.used ? p.used : n;
        }
    }
    setBytes(state, text.size());
}

void Memcpy(benchmark::State& state) {
    const std::string& text = simplifiedUtf8();
    std::string out(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, text.size());
}

const Options kUtf8ByCharacter{Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8, true, Missing::Keep};
const Options kUtf8Phrases{Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8, false, Missing::Keep};

}  // namespace

BENCHMARK_CAPTURE(whole, utf8_to_traditional_by_character, kUtf8ByCharacter);
BENCHMARK_CAPTURE(whole, utf8_to_traditional_by_phrase, kUtf8Phrases);
// With Taiwan's words, against utf8_to_traditional_by_phrase; the legacy
// pair with them, against the phrase layer's byte form (bench_phrases).
BENCHMARK_CAPTURE(whole, utf8_to_traditional_by_phrase_tw_words,
                  Options{Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8, false, Missing::Keep,
                          duvaline::Vocabulary::Taiwan});
BENCHMARK_CAPTURE(whole, gb2312_to_big5_by_phrase, Options{Direction::ToTraditional, {}, {}});
BENCHMARK_CAPTURE(whole, gb2312_to_big5_by_phrase_tw_words,
                  Options{Direction::ToTraditional, {}, {}, false, Missing::Default, duvaline::Vocabulary::Taiwan});
BENCHMARK_CAPTURE(whole, utf8_to_simplified_by_character,
                  Options{Direction::ToSimplified, Encoding::Utf8, Encoding::Utf8, true, Missing::Keep});
BENCHMARK_CAPTURE(whole, utf8_to_simplified_by_phrase,
                  Options{Direction::ToSimplified, Encoding::Utf8, Encoding::Utf8, false, Missing::Keep});
BENCHMARK_CAPTURE(whole, gb2312_to_big5_by_character, Options{Direction::ToTraditional, {}, {}, true});
BENCHMARK_CAPTURE(whole, gb2312_to_utf8_by_character,
                  Options{Direction::ToTraditional, Encoding::Gb2312, Encoding::Utf8, true});
BENCHMARK_CAPTURE(whole, gbk_to_big5_by_phrase, Options{Direction::ToTraditional, Encoding::Gbk, Encoding::Big5});
BENCHMARK_CAPTURE(whole, utf8_to_big5_by_character,
                  Options{Direction::ToTraditional, Encoding::Utf8, Encoding::Big5, true});
BENCHMARK_CAPTURE(whole, big5_to_utf8_by_phrase, Options{Direction::ToSimplified, Encoding::Big5, Encoding::Utf8});
// The other encodings' roads, beside today's UTF-8 one above: GBK and
// GB18030 by character against GB2312 by character into the same output.
BENCHMARK_CAPTURE(whole, gbk_to_utf8_by_character,
                  Options{Direction::ToTraditional, Encoding::Gbk, Encoding::Utf8, true});
BENCHMARK_CAPTURE(whole, gb18030_to_utf8_by_character,
                  Options{Direction::ToTraditional, Encoding::Gb18030, Encoding::Utf8, true});
BENCHMARK_CAPTURE(whole, gbk_to_big5_by_character,
                  Options{Direction::ToTraditional, Encoding::Gbk, Encoding::Big5, true});
BENCHMARK_CAPTURE(whole, gb18030_to_big5_by_character,
                  Options{Direction::ToTraditional, Encoding::Gb18030, Encoding::Big5, true});
// Legacy bytes into UTF-16 and Big5 into UTF-8 by character, against the
// legacy pair by character.
BENCHMARK_CAPTURE(whole, gb2312_to_utf16_by_character,
                  Options{Direction::ToTraditional, Encoding::Gb2312, Encoding::Utf16Le, true});
BENCHMARK_CAPTURE(whole, big5_to_utf8_by_character,
                  Options{Direction::ToSimplified, Encoding::Big5, Encoding::Utf8, true});
// Big5 input by character against big2gb's legacy pair by character.
BENCHMARK_CAPTURE(whole, big5_to_gbk_by_character,
                  Options{Direction::ToSimplified, Encoding::Big5, Encoding::Gbk, true});
BENCHMARK_CAPTURE(whole, big5_to_gb2312_by_character, Options{Direction::ToSimplified, {}, {}, true});
BENCHMARK_CAPTURE(whole, gb18030_to_utf8_by_phrase,
                  Options{Direction::ToTraditional, Encoding::Gb18030, Encoding::Utf8});
BENCHMARK_CAPTURE(whole, big5hkscs_to_utf8_by_phrase,
                  Options{Direction::ToSimplified, Encoding::Big5Hkscs, Encoding::Utf8});
BENCHMARK_CAPTURE(whole, big5_to_gbk_by_phrase, Options{Direction::ToSimplified, Encoding::Big5, Encoding::Gbk});
BENCHMARK_CAPTURE(whole, big5_to_gb18030_by_phrase,
                  Options{Direction::ToSimplified, Encoding::Big5, Encoding::Gb18030});
BENCHMARK_CAPTURE(whole, gb2312_to_big5hkscs_by_phrase,
                  Options{Direction::ToTraditional, Encoding::Gb2312, Encoding::Big5Hkscs});
BENCHMARK_CAPTURE(whole, utf16_to_utf8_by_character,
                  Options{Direction::ToTraditional, Encoding::Utf16, Encoding::Utf8, true});
BENCHMARK_CAPTURE(whole, utf16_to_utf8_by_phrase, Options{Direction::ToTraditional, Encoding::Utf16, Encoding::Utf8});
BENCHMARK_CAPTURE(whole, utf8_to_utf16_by_character,
                  Options{Direction::ToTraditional, Encoding::Utf8, Encoding::Utf16, true});
BENCHMARK_CAPTURE(whole, utf8_to_utf16_by_phrase, Options{Direction::ToTraditional, Encoding::Utf8, Encoding::Utf16});
BENCHMARK_CAPTURE(whole, utf8_to_gb18030_by_phrase,
                  Options{Direction::ToTraditional, Encoding::Utf8, Encoding::Gb18030});
BENCHMARK_CAPTURE(wholeMixed, utf8_to_traditional_by_phrase, kUtf8Phrases);
BENCHMARK_CAPTURE(wholeMixed, utf8_to_big5_by_phrase,
                  Options{Direction::ToTraditional, Encoding::Utf8, Encoding::Big5});
BENCHMARK_CAPTURE(streamed, utf8_to_traditional_by_character, kUtf8ByCharacter);
BENCHMARK_CAPTURE(streamed, utf8_to_traditional_by_phrase, kUtf8Phrases);
BENCHMARK(Memcpy);
