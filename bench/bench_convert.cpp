// basBIG2GB and the code page services in process, on Chinese text from
// Debian's fortunes-zh (GB2312 and its Big5 conversion):
//   sweep/<routine>/<bytes>   throughput over inputs from 1 KB to 64 MB of
//                             code page 936 bytes (powers of two and 96 KB,
//                             192 KB, 384 KB), beside memcpy of the same size;
//   latency/<routine>/<chars> one call on 10, 100 and 1000 characters;
//   latency/<routine>/100/varied
//                             one call on 100 characters as a window gives
//                             them: each call another of 256 texts (ASCII
//                             and GB2312 mixed, or their Big5), so that the
//                             branches can't learn one text.
// Throughput is in bytes of code page 936 input per second, for the host-text
// routines too. DUVALINE_BENCH_SWEEP_MAX_MB raises the sweep's largest size
// (1024 for 1 GB, which needs about 8 GB of memory); --benchmark_filter picks
// routines or sizes, e.g. --benchmark_filter='sweep/GB2BIG/'.
#include <benchmark/benchmark.h>
#include <codepage/codepage.h>
#include <convert/basBIG2GB.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kKB = 1024, kMB = 1024 * kKB;

std::size_t sweepMax() {
    const char* v = std::getenv("DUVALINE_BENCH_SWEEP_MAX_MB");
    std::size_t mb = v && *v ? std::strtoull(v, nullptr, 10) : 64;
    return (mb ? mb : 64) * kMB;
}

// UTF-8 to UTF-16, enough for well-formed text.
std::u16string fromUtf8(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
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

// The Chinese texts of fortunes-zh kept to what GB2312 has (ASCII and GB2312
// pairs, as iconv -c would); random GB2312 text with ASCII words where the
// package is absent.
std::string gbSample() {
    std::string sample;
    for (const char* name : {"chinese", "tang300", "song100"}) {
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
    return sample;
}

// One input of each kind, as long as the largest size asked for; each size
// reads a prefix of it. Made on first use, so that a filtered run makes only
// what it needs.
const std::string& gbBytes() {
    static const std::string text = [] {
        const std::string sample = gbSample();
        std::string out;
        out.reserve(sweepMax() + sample.size());
        while (out.size() < sweepMax()) out += sample;
        return out;
    }();
    return text;
}

const std::string& big5Bytes() {
    static const std::string text = basBIG2GB::GB2BIGBytes(gbBytes());
    return text;
}

const std::u16string& gbText() {
    static const std::u16string text = codepage::FromAnsi(gbBytes());
    return text;
}

const std::u16string& big5Text() {
    static const std::u16string text = codepage::FromAnsi(big5Bytes());
    return text;
}

// The prefix of `text` whose code page 936 bytes are the first n or n + 1:
// the texts have one byte for each ASCII unit and two for every other.
std::u16string_view textPrefix(const std::u16string& text, std::size_t n) {
    std::size_t units = 0, b = 0;
    while (b < n && units < text.size()) b += text[units++] < 0x80 ? 1 : 2;
    return std::u16string_view(text).substr(0, units);
}

void setBytes(benchmark::State& state, std::size_t n) {
    state.SetBytesProcessed(std::int64_t(state.iterations() * n));
    state.counters["bytes"] = double(n);
}

void sweepGB2BIG(benchmark::State& state, std::size_t n) {
    const auto text = textPrefix(gbText(), n);
    for (auto _ : state) benchmark::DoNotOptimize(basBIG2GB::GB2BIG(text));
    setBytes(state, n);
}

void sweepBIG2GB(benchmark::State& state, std::size_t n) {
    const auto text = textPrefix(big5Text(), n);
    for (auto _ : state) benchmark::DoNotOptimize(basBIG2GB::BIG2GB(text));
    setBytes(state, n);
}

void sweepCheckBIG(benchmark::State& state, std::size_t n) {
    // GB text holds no Big5 trail byte, so the whole text is looked at.
    const auto text = textPrefix(gbText(), n);
    for (auto _ : state) benchmark::DoNotOptimize(basBIG2GB::CheckBIG(text));
    setBytes(state, n);
}

void sweepGB2BIGBytes(benchmark::State& state, std::size_t n) {
    const std::string_view in = std::string_view(gbBytes()).substr(0, n);
    for (auto _ : state) benchmark::DoNotOptimize(basBIG2GB::GB2BIGBytes(in));
    setBytes(state, n);
}

void sweepBIG2GBBytes(benchmark::State& state, std::size_t n) {
    const std::string_view in = std::string_view(big5Bytes()).substr(0, n);
    for (auto _ : state) benchmark::DoNotOptimize(basBIG2GB::BIG2GBBytes(in));
    setBytes(state, n);
}

void sweepCheckBIGBytes(benchmark::State& state, std::size_t n) {
    const std::string_view in = std::string_view(gbBytes()).substr(0, n);
    for (auto _ : state) benchmark::DoNotOptimize(basBIG2GB::CheckBIGBytes(in));
    setBytes(state, n);
}

void sweepGB2BIGChunk(benchmark::State& state, std::size_t n) {
    // One output string kept from call to call, as a streaming caller keeps it.
    const std::string_view in = std::string_view(gbBytes()).substr(0, n);
    std::string out;
    for (auto _ : state) {
        out.clear();
        basBIG2GB::GB2BIGChunk(in, true, out);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, n);
}

void sweepConverter(benchmark::State& state, basBIG2GB::ByteConverter::Direction direction, std::string_view in) {
    const basBIG2GB::ByteConverter converter(direction);
    std::unique_ptr<char[]> out(new char[in.size() + 1]);
    for (auto _ : state) {
        std::size_t written;
        converter.convert(in, true, out.get(), written);
        benchmark::DoNotOptimize(out.get());
    }
    setBytes(state, in.size());
}

void sweepConverterGB2BIG(benchmark::State& state, std::size_t n) {
    sweepConverter(state, basBIG2GB::ByteConverter::Direction::GB2BIG, std::string_view(gbBytes()).substr(0, n));
}

void sweepConverterBIG2GB(benchmark::State& state, std::size_t n) {
    sweepConverter(state, basBIG2GB::ByteConverter::Direction::BIG2GB, std::string_view(big5Bytes()).substr(0, n));
}

void sweepToAnsi(benchmark::State& state, std::size_t n) {
    const auto text = textPrefix(gbText(), n);
    for (auto _ : state) benchmark::DoNotOptimize(codepage::ToAnsi(text));
    setBytes(state, n);
}

void sweepFromAnsi(benchmark::State& state, std::size_t n) {
    const std::string_view in = std::string_view(gbBytes()).substr(0, n);
    for (auto _ : state) benchmark::DoNotOptimize(codepage::FromAnsi(in));
    setBytes(state, n);
}

void sweepMemcpy(benchmark::State& state, std::size_t n) {
    // For scale: a plain copy of as many bytes, into a buffer kept from run to run.
    const std::string_view in = std::string_view(gbBytes()).substr(0, n);
    std::unique_ptr<char[]> out(new char[n]);
    std::memset(out.get(), 0, n);
    for (auto _ : state) {
        std::memcpy(out.get(), in.data(), n);
        benchmark::DoNotOptimize(out.get());
    }
    setBytes(state, n);
}

std::vector<std::size_t> sweepSizes() {
    std::vector<std::size_t> sizes;
    for (std::size_t n = kKB; n <= sweepMax(); n *= 2) {
        sizes.push_back(n);
        // The sizes between 64 KB and 512 KB where calls used to stumble.
        if (n >= 64 * kKB && n <= 256 * kKB) sizes.push_back(n + n / 2);
    }
    return sizes;
}

// One call on the first `chars` characters of the text.
void latency(benchmark::State& state, std::u16string (*routine)(std::u16string_view), bool big5, std::size_t chars) {
    const std::u16string text(std::u16string_view(big5 ? big5Text() : gbText()).substr(0, chars));
    for (auto _ : state) benchmark::DoNotOptimize(routine(text));
    state.counters["chars"] = double(chars);
}

// One call on 100 characters, each call the next of 256 texts spread over
// the first 256K characters of the text.
void latencyVaried(benchmark::State& state, std::u16string (*routine)(std::u16string_view), bool big5) {
    constexpr std::size_t kChars = 100, kTexts = 256;
    const std::u16string& all = big5 ? big5Text() : gbText();
    const std::size_t span = std::min<std::size_t>(all.size(), 256 * kKB) - kChars;
    std::vector<std::u16string> texts;
    for (std::size_t k = 0; k < kTexts; ++k) texts.push_back(all.substr(span / kTexts * k, kChars));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(routine(texts[next]));
        next = (next + 1) % kTexts;
    }
    state.counters["chars"] = double(kChars);
}

void latencyBytes(benchmark::State& state, std::string (*routine)(std::string_view), bool big5, std::size_t chars) {
    const std::string in = codepage::ToAnsi(std::u16string_view(big5 ? big5Text() : gbText()).substr(0, chars));
    for (auto _ : state) benchmark::DoNotOptimize(routine(in));
    state.counters["chars"] = double(chars);
}

const bool registered = [] {
    const struct {
        const char* name;
        void (*fn)(benchmark::State&, std::size_t);
    } routines[] = {
        {"memcpy", sweepMemcpy},
        {"GB2BIG", sweepGB2BIG},
        {"BIG2GB", sweepBIG2GB},
        {"CheckBIG", sweepCheckBIG},
        {"GB2BIGBytes", sweepGB2BIGBytes},
        {"BIG2GBBytes", sweepBIG2GBBytes},
        {"CheckBIGBytes", sweepCheckBIGBytes},
        {"GB2BIGChunk", sweepGB2BIGChunk},
        {"ByteConverter.GB2BIG", sweepConverterGB2BIG},
        {"ByteConverter.BIG2GB", sweepConverterBIG2GB},
        {"ToAnsi", sweepToAnsi},
        {"FromAnsi", sweepFromAnsi},
    };
    // Size by size, every routine beside memcpy of the same size.
    for (std::size_t n : sweepSizes())
        for (const auto& r : routines)
            benchmark::RegisterBenchmark(("sweep/" + std::string(r.name) + "/" + std::to_string(n)).c_str(),
                                         [fn = r.fn, n](benchmark::State& state) { fn(state, n); })
                ->MinTime(0.1)
                ->Unit(benchmark::kMicrosecond);
    for (std::size_t chars : {10, 100, 1000}) {
        const std::string c = std::to_string(chars);
        benchmark::RegisterBenchmark(("latency/GB2BIG/" + c).c_str(), latency, basBIG2GB::GB2BIG, false, chars);
        benchmark::RegisterBenchmark(("latency/BIG2GB/" + c).c_str(), latency, basBIG2GB::BIG2GB, true, chars);
        benchmark::RegisterBenchmark(("latency/GB2BIGBytes/" + c).c_str(), latencyBytes, basBIG2GB::GB2BIGBytes, false,
                                     chars);
        benchmark::RegisterBenchmark(("latency/BIG2GBBytes/" + c).c_str(), latencyBytes, basBIG2GB::BIG2GBBytes, true,
                                     chars);
    }
    benchmark::RegisterBenchmark("latency/GB2BIG/100/varied", latencyVaried, basBIG2GB::GB2BIG, false);
    benchmark::RegisterBenchmark("latency/BIG2GB/100/varied", latencyVaried, basBIG2GB::BIG2GB, true);
    return true;
}();

}  // namespace
