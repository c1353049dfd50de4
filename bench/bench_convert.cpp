// Throughput of basBIG2GB over a few MB of mixed Chinese and ASCII text, in
// bytes of code page 936 input per second.
#include <benchmark/benchmark.h>
#include <codepage/codepage.h>
#include <convert/basBIG2GB.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace {

// UTF-8 to UTF-16, enough for well-formed text.
std::u16string fromUtf8(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t cp;
        int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < len && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
        i += len;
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

// The Chinese texts of Debian's fortunes-zh, repeated to 4 MB of code page
// 936; random GB2312 text with ASCII words where the package is absent.
const std::string& gbText() {
    static const std::string text = [] {
        std::string sample;
        for (const char* name : {"chinese", "tang300", "song100"}) {
            std::ifstream f(std::string("/usr/share/games/fortunes/") + name, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            // Keep what GB2312 has, as iconv -c would: ASCII and GB2312 pairs.
            std::string b = codepage::ToAnsi(fromUtf8(ss.str()));
            for (std::size_t i = 0; i < b.size(); ++i) {
                auto lead = static_cast<unsigned char>(b[i]);
                if (lead < 0x80) {
                    sample += b[i];
                } else if (i + 1 < b.size()) {
                    auto trail = static_cast<unsigned char>(b[i + 1]);
                    if (lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE) sample.append(b, i, 2);
                    ++i;
                }
            }
        }
        if (sample.empty()) {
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

void setBytes(benchmark::State& state, std::size_t n) { state.SetBytesProcessed(std::int64_t(state.iterations() * n)); }

void GB2BIGBytes(benchmark::State& state) {
    const std::string& in = gbText();
    for (auto _ : state) benchmark::DoNotOptimize(basBIG2GB::GB2BIGBytes(in));
    setBytes(state, in.size());
}

void BIG2GBBytes(benchmark::State& state) {
    const std::string& in = big5Text();
    for (auto _ : state) benchmark::DoNotOptimize(basBIG2GB::BIG2GBBytes(in));
    setBytes(state, in.size());
}

void GB2BIGChunkReused(benchmark::State& state) {
    // The command line's way: one output buffer kept from chunk to chunk.
    const std::string& in = gbText();
    std::string out;
    out.reserve(in.size());
    for (auto _ : state) {
        out.clear();
        basBIG2GB::GB2BIGChunk(in, true, out);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, in.size());
}

// The streaming form over a table copy, into a buffer kept from run to run,
// as the command uses it.
void ByteConverter(benchmark::State& state, basBIG2GB::ByteConverter::Direction direction, const std::string& in) {
    const basBIG2GB::ByteConverter converter(direction);
    std::unique_ptr<char[]> out(new char[in.size() + 1]);
    for (auto _ : state) {
        std::size_t written;
        converter.convert(in, true, out.get(), written);
        benchmark::DoNotOptimize(out.get());
    }
    setBytes(state, in.size());
}

void GB2BIGConverter(benchmark::State& state) {
    ByteConverter(state, basBIG2GB::ByteConverter::Direction::GB2BIG, gbText());
}

void BIG2GBConverter(benchmark::State& state) {
    ByteConverter(state, basBIG2GB::ByteConverter::Direction::BIG2GB, big5Text());
}

void GB2BIG(benchmark::State& state) {
    const std::u16string text = codepage::FromAnsi(gbText());
    for (auto _ : state) benchmark::DoNotOptimize(basBIG2GB::GB2BIG(text));
    setBytes(state, gbText().size());
}

void BIG2GB(benchmark::State& state) {
    const std::u16string text = codepage::FromAnsi(big5Text());
    for (auto _ : state) benchmark::DoNotOptimize(basBIG2GB::BIG2GB(text));
    setBytes(state, big5Text().size());
}

void CheckBIG(benchmark::State& state) {
    // GB text holds no Big5 trail byte, so the whole text is looked at.
    const std::u16string text = codepage::FromAnsi(gbText());
    for (auto _ : state) benchmark::DoNotOptimize(basBIG2GB::CheckBIG(text));
    setBytes(state, gbText().size());
}

void CheckBIGBytes(benchmark::State& state) {
    const std::string& in = gbText();
    for (auto _ : state) benchmark::DoNotOptimize(basBIG2GB::CheckBIGBytes(in));
    setBytes(state, in.size());
}

void ToAnsi(benchmark::State& state) {
    const std::u16string text = codepage::FromAnsi(gbText());
    for (auto _ : state) benchmark::DoNotOptimize(codepage::ToAnsi(text));
    setBytes(state, gbText().size());
}

void FromAnsi(benchmark::State& state) {
    const std::string& in = gbText();
    for (auto _ : state) benchmark::DoNotOptimize(codepage::FromAnsi(in));
    setBytes(state, in.size());
}

void Memcpy(benchmark::State& state) {
    // For scale: a plain copy of the same bytes.
    const std::string& in = gbText();
    std::string out(in.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, in.size());
}

}  // namespace

BENCHMARK(GB2BIGBytes);
BENCHMARK(BIG2GBBytes);
BENCHMARK(GB2BIGChunkReused);
BENCHMARK(GB2BIGConverter);
BENCHMARK(BIG2GBConverter);
BENCHMARK(GB2BIG);
BENCHMARK(BIG2GB);
BENCHMARK(CheckBIG);
BENCHMARK(CheckBIGBytes);
BENCHMARK(ToAnsi);
BENCHMARK(FromAnsi);
BENCHMARK(Memcpy);
