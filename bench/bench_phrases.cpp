// Throughput of the phrase layer's byte form on the fortunes-zh texts, beside
// the per-character form over the same bytes, in bytes of input per second,
// single-threaded. The texts are prepared as bench_convert prepares them.
#include <benchmark/benchmark.h>
#include <codepage/codepage.h>
#include <convert/basBIG2GB.h>
#include <phrases/phrases.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace {

// Decodes without validating: the lead byte alone sets the sequence length, its marker bits are
// masked off, and each following byte adds six bits. E4 B8 AD gives 4, then 0x138, then 0x4E2D. A
// sequence cut off by the end of the string yields whatever bits were there, and the step past the
// end stops the loop.
std::u16string fromUtf8(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < len && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
        i += len;
        // Code points beyond 16 bits become a surrogate pair: U+20000 less 0x10000 is 0x10000,
        // giving D840 and DC00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

// fortunes-zh's chinese, tang300 and song100 in GB2312 (what iconv -c keeps),
// repeated to 4 MB; random GB2312 text where the package is absent.
const std::string& gbText() {
    // Built once, on the first call, and then shared by all the benchmarks here, so the runs read
    // the same bytes.
    static const std::string text = [] {
        std::string sample;
        for (const char* name : {"chinese", "tang300", "song100"}) {
            // A file that can't be opened adds nothing to the sample; only when all three give
            // nothing does the random text below stand in.
            std::ifstream f(std::string("/usr/share/games/fortunes/") + name, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            std::string b = codepage::ToAnsi(fromUtf8(ss.str()));
            for (std::size_t i = 0; i < b.size(); ++i) {
                auto lead = static_cast<unsigned char>(b[i]);
                if (lead < 0x80) {
                    sample += b[i];
                } else if (i + 1 < b.size()) {
                    auto trail = static_cast<unsigned char>(b[i + 1]);
                    // Only pairs inside the GB2312 range are kept; others are dropped whole. The
                    // trail byte is skipped either way, so it can't be taken for the next lead,
                    // and a lone lead at the end is dropped.
                    if (lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE) sample.append(b, i, 2);
                    ++i;
                }
            }
        }
        if (sample.empty()) {
            // The fixed seed gives the same text on every run. About one draw in five is an ASCII
            // word; the others are pairs with lead B0 to F7 and trail A1 to FE.
            std::mt19937 rng(1);
            for (int i = 0; i < 200000; ++i) {
                if (rng() % 5 == 0) {
                    sample += " word ";
                } else {
                    sample += char(0xB0 + rng() % 0x48);
                    sample += char(0xA1 + rng() % 0x5E);
                }
            }
        }
        // Whole copies are appended, so no pair is split at a seam and the result may run past 4
        // MB by part of a sample. The loop ends only because the sample can't be empty here.
        std::string out;
        while (out.size() < (4u << 20)) out += sample;
        return out;
    }();
    return text;
}

const std::string& big5Text() {
    static const std::string text = basBIG2GB::GB2BIGBytes(gbText());
    return text;
}

// The whole text in 64 KB chunks, as a stream is read, left-overs passed again.
void convertStream(benchmark::State& state, phrases::Direction direction, bool usePhrases, const std::string& in) {
    const phrases::ByteConverter converter(direction, usePhrases);
    constexpr std::size_t kChunk = 64 << 10;
    std::unique_ptr<char[]> out(new char[kChunk + 64 * 1024]);
    std::string pending;
    for (auto _ : state) {
        phrases::Losses losses;
        std::size_t at = 0;
        std::uint64_t offset = 0;
        pending.clear();
        // Goes on after the text is used up while bytes are left over: take is then 0 and the
        // left-over alone is passed, still marked as the end of the input.
        while (at < in.size() || !pending.empty()) {
            const std::size_t take = std::min(kChunk, in.size() - at);
            std::string_view chunk;
            // With nothing left over the chunk is a view straight into the text; only a left-over
            // forces a copy, to make both parts contiguous. Such a chunk can be longer than
            // kChunk.
            if (pending.empty()) {
                chunk = std::string_view(in).substr(at, take);
            } else {
                pending.append(in, at, take);
                chunk = pending;
            }
            at += take;
            std::size_t written;
            // at has already moved past this chunk, so the comparison is true for the last one.
            // offset is the position in the whole text of the chunk's first byte, left-over
            // included.
            const std::size_t used = converter.convert(chunk, at == in.size(), out.get(), written, offset, losses);
            benchmark::DoNotOptimize(out.get());
            offset += used;
            // chunk may be a view into pending itself, so it must not be read after this; the next
            // round sets it anew.
            pending.assign(chunk.substr(used));
            if (at == in.size() && pending.empty()) break;
        }
        benchmark::DoNotOptimize(losses);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * in.size()));
}

// The text is built while the arguments are evaluated, before the timed loop starts, so its
// preparation isn't measured.
void GB2BIGPhrases(benchmark::State& state) { convertStream(state, phrases::Direction::GB2BIG, true, gbText()); }
void GB2BIGByCharacter(benchmark::State& state) { convertStream(state, phrases::Direction::GB2BIG, false, gbText()); }
void BIG2GBPhrases(benchmark::State& state) { convertStream(state, phrases::Direction::BIG2GB, true, big5Text()); }
void BIG2GBByCharacter(benchmark::State& state) { convertStream(state, phrases::Direction::BIG2GB, false, big5Text()); }

// With a regional vocabulary (Taiwan words; mainland words back), over the
// same chunks: against GB2BIGPhrases and BIG2GBPhrases.
void convertWords(benchmark::State& state, phrases::Direction direction, phrases::Region region,
                  const std::string& in) {
    const phrases::WordConverter converter(direction, *phrases::Vocabulary::Builtin(direction, region));
    constexpr std::size_t kChunk = 64 << 10;
    std::string out, pending;
    // Reserved outside the timed loop; clearing the string keeps its storage, so passes needn't
    // allocate for output up to twice the input.
    out.reserve(in.size() * 2);
    for (auto _ : state) {
        phrases::Losses losses;
        std::size_t at = 0;
        std::uint64_t offset = 0;
        pending.clear();
        out.clear();
        while (true) {
            const std::size_t take = std::min(kChunk, in.size() - at);
            // Unlike in convertStream, each chunk is copied behind the left-over, even when that
            // is empty.
            pending.append(in, at, take);
            at += take;
            const std::size_t used = converter.convert(pending, at == in.size(), out, offset, losses);
            offset += used;
            pending.erase(0, used);
            // Tested after the call, so the converter is told of the end exactly once per pass.
            if (at == in.size()) break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(losses);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * in.size()));
}

void GB2BIGWordsTaiwan(benchmark::State& state) {
    convertWords(state, phrases::Direction::GB2BIG, phrases::Region::Taiwan, gbText());
}
void BIG2GBWordsMainland(benchmark::State& state) {
    convertWords(state, phrases::Direction::BIG2GB, phrases::Region::Mainland, big5Text());
}

// The module's streaming form over the same chunks, for scale.
void GB2BIGModule(benchmark::State& state) {
    const basBIG2GB::ByteConverter converter(basBIG2GB::ByteConverter::Direction::GB2BIG);
    const std::string& in = gbText();
    std::unique_ptr<char[]> out(new char[(64 << 10) + 1]);
    for (auto _ : state) {
        for (std::size_t at = 0; at < in.size();) {
            std::size_t written;
            std::string_view chunk = std::string_view(in).substr(at, 64 << 10);
            // No left-over buffer is needed: the next view starts at the first byte not taken. If
            // 65,535 of 65,536 bytes are used, the last one opens the next chunk.
            at += converter.convert(chunk, at + chunk.size() == in.size(), out.get(), written);
            benchmark::DoNotOptimize(out.get());
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * in.size()));
}

// Cover on the codes of the GB2312 text's pairs (the facade's way for UTF-8).
void GB2BIGCover(benchmark::State& state) {
    const std::string& in = gbText();
    std::vector<std::uint16_t> codes;
    for (std::size_t i = 0; i + 1 < in.size();) {
        // The text holds only ASCII and whole pairs, so the walk stays aligned. B0 A1 becomes the
        // single code 0xB0A1, and an ASCII byte keeps its value.
        if (static_cast<unsigned char>(in[i]) >= 0xA1) {
            codes.push_back(
                std::uint16_t(static_cast<unsigned char>(in[i]) << 8 | static_cast<unsigned char>(in[i + 1])));
            i += 2;
        } else {
            codes.push_back(std::uint16_t(static_cast<unsigned char>(in[i])));
            ++i;
        }
    }
    std::vector<std::uint16_t> out(codes.size());
    const auto& dictionary = phrases::Dictionary::Builtin(phrases::Direction::GB2BIG);
    const phrases::Vocabulary* words =
        state.range(0) ? phrases::Vocabulary::Builtin(phrases::Direction::GB2BIG, phrases::Region::Taiwan) : nullptr;
    // Kept outside the loop so that its storage can be reused between passes.
    std::vector<phrases::WordAt> found;
    for (auto _ : state) {
        if (words)
            phrases::CoverWords(dictionary, *words, codes.data(), codes.size(), true, out.data(), found);
        else
            phrases::Cover(dictionary, codes.data(), codes.size(), true, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // Counts bytes of text, not codes, to compare with the other benchmarks: a pair is one code
    // but two bytes.
    state.SetBytesProcessed(std::int64_t(state.iterations() * in.size()));
}

}  // namespace

BENCHMARK(GB2BIGPhrases);
BENCHMARK(GB2BIGByCharacter);
BENCHMARK(BIG2GBPhrases);
BENCHMARK(BIG2GBByCharacter);
BENCHMARK(GB2BIGWordsTaiwan);
BENCHMARK(BIG2GBWordsMainland);
BENCHMARK(GB2BIGModule);
// 0: Cover; 1: CoverWords with the Taiwan words.
BENCHMARK(GB2BIGCover)->Arg(0)->Arg(1);
