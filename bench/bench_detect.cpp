// Speed of encoding detection on the 64 KiB it looks at, in bytes per second,
// for text in each encoding it tells apart; and the time of one call on a
// short text.
#include <benchmark/benchmark.h>
#include <codepage/codepage.h>
#include <convert/basBIG2GB.h>
#include <detect/detect.h>
#include <iconv.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// The Chinese texts of Debian's fortunes-zh as UTF-8, repeated to the length
// the detector reads; random GB2312 ideographs as UTF-8 where the package is
// absent.
const std::string& utf8Text() {
    static const std::string text = [] {
        std::string sample;
        for (const char* name : {"chinese", "tang300", "song100"}) {
            std::ifstream f(std::string("/usr/share/games/fortunes/") + name, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            sample += ss.str();
        }
        if (sample.empty()) {
            std::mt19937 rng(1);
            for (int i = 0; i < 20000; ++i) {
                char code[2] = {char(0xB0 + rng() % 0x28), char(0xA1 + rng() % 0x5E)};
                std::u16string unit = codepage::FromAnsi(std::string_view(code, 2));
                char32_t c = unit[0];
                sample += char(0xE0 | c >> 12);
                sample += char(0x80 | (c >> 6 & 0x3F));
                sample += char(0x80 | (c & 0x3F));
                if (i % 7 == 0) sample += ", ";
            }
        }
        std::string out;
        while (out.size() < 4 * detect::kMaxLook) out += sample;
        return out;
    }();
    return text;
}

// UTF-8 to UTF-16, for well-formed text.
std::u16string fromUtf8(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < len && i + std::size_t(k) < s.size(); ++k) cp = cp << 6 | (s[i + std::size_t(k)] & 0x3F);
        i += std::size_t(len);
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

// The same text in code page 936 with what GB2312 lacks left out.
const std::string& gbText() {
    static const std::string text = [] {
        std::string b = codepage::ToAnsi(fromUtf8(utf8Text())), out;
        for (std::size_t i = 0; i < b.size(); ++i) {
            auto lead = static_cast<unsigned char>(b[i]);
            if (lead < 0x80) {
                if (b[i] != '?') out += b[i];
            } else if (i + 1 < b.size()) {
                auto trail = static_cast<unsigned char>(b[i + 1]);
                if (lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1) out.append(b, i, 2);
                ++i;
            }
        }
        return out;
    }();
    return text;
}

// The same without its ASCII: a character every two bytes, the most work.
const std::string& denseGbText() {
    static const std::string text = [] {
        std::string out;
        for (char c : gbText())
            if (static_cast<unsigned char>(c) >= 0x80) out += c;
        return out;
    }();
    return text;
}

const std::string& big5Text() {
    static const std::string text = basBIG2GB::GB2BIGBytes(gbText());
    return text;
}

const std::string& asciiText() {
    static const std::string text = [] {
        std::string out;
        for (char c : utf8Text())
            if (static_cast<unsigned char>(c) < 0x80) out += c;
        return out;
    }();
    return text;
}

// Text in UTF-8 whose characters outside ASCII all have two bytes, which
// is weighed against GB and Big5: Russian; and French, sure at once as
// Latin-script text but after a look at all of it.
std::string repeat(std::string_view sentence) {
    std::string out;
    while (out.size() < 4 * detect::kMaxLook) out += sentence;
    return out;
}

const std::string& cyrillicText() {
    static const std::string text = repeat("Съешь же ещё этих мягких французских булок, да выпей чаю. ");
    return text;
}

const std::string& latinText() {
    static const std::string text = repeat("Voix ambiguë d'un cœur qui, au zéphyr, préfère les jattes de kiwis. ");
    return text;
}

// A UTF-8 sentence in another encoding by iconv, repeated to the length the
// benchmarks look at.
std::string encoded(const char* encoding, std::string_view sentence) {
    iconv_t cd = iconv_open(encoding, "UTF-8");
    std::string out;
    if (cd == iconv_t(-1)) return repeat(sentence);
    std::string in(sentence), piece(sentence.size() * 4 + 16, '\0');
    char* src = in.data();
    char* dst = piece.data();
    std::size_t left = in.size(), room = piece.size();
    iconv(cd, &src, &left, &dst, &room);
    iconv(cd, nullptr, nullptr, &dst, &room);
    iconv_close(cd);
    piece.resize(piece.size() - room);
    return repeat(piece);
}

const std::string& textIn(const char* encoding) {
    static std::map<std::string, std::string> texts;
    static const std::map<std::string, std::string_view> sentences = {
        {"SHIFT_JIS", "これは日本語の文章です。テキストの文字コードを調べます。"},
        {"EUC-JP", "これは日本語の文章です。テキストの文字コードを調べます。"},
        {"ISO-2022-JP", "これは日本語の文章です。テキストの文字コードを調べます。\n"},
        {"EUC-KR", "안녕하세요. 이것은 한국어 문장입니다. 인코딩을 확인합니다. "},
        {"WINDOWS-1252", "Prüfen Sie die Größe der Datei, bevor Sie sie öffnen. "},
        {"WINDOWS-1251", "Съешь же ещё этих мягких французских булок, да выпей чаю. "},
        {"KOI8-R", "Съешь же ещё этих мягких французских булок, да выпей чаю. "},
        {"BIG5-HKSCS", "佢哋喺度食緊嘢，你嚟唔嚟呀？我哋等緊你。"},
        {"UTF-16LE", "這是一個簡單的中文句子，用來測試編碼。"},
        {"UTF-32LE", "這是一個簡單的中文句子，用來測試編碼。"},
    };
    auto it = texts.find(encoding);
    if (it == texts.end()) it = texts.emplace(encoding, encoded(encoding, sentences.at(encoding))).first;
    return it->second;
}

// Detection of the first 64 KiB of `text`, as the command calls it.
void detectHead(benchmark::State& state, const std::string& text) {
    std::string_view head = std::string_view(text).substr(0, detect::kMaxLook);
    detect::Detect(head, false);  // builds the tables
    for (auto _ : state) benchmark::DoNotOptimize(detect::Detect(head, false));
    state.SetBytesProcessed(std::int64_t(state.iterations() * head.size()));
}

void DetectGB2312(benchmark::State& state) { detectHead(state, gbText()); }
void DetectGB2312Dense(benchmark::State& state) { detectHead(state, denseGbText()); }
void DetectBig5(benchmark::State& state) { detectHead(state, big5Text()); }
void DetectUtf8(benchmark::State& state) { detectHead(state, utf8Text()); }
void DetectAscii(benchmark::State& state) { detectHead(state, asciiText()); }
void DetectUtf8Cyrillic(benchmark::State& state) { detectHead(state, cyrillicText()); }
void DetectUtf8Latin(benchmark::State& state) { detectHead(state, latinText()); }

void DetectOther(benchmark::State& state, const char* encoding) { detectHead(state, textIn(encoding)); }

// A whole file of 4 MiB of GB2312: validity over all of it, statistics on a sample.
void DetectWholeFile(benchmark::State& state) {
    std::string text;
    while (text.size() < (std::size_t(4) << 20)) text += gbText();
    detect::Detect(text);
    for (auto _ : state) benchmark::DoNotOptimize(detect::Detect(text));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}

// One call on the 16 bytes of a short GB2312 text: the cost of a call.
void DetectShort(benchmark::State& state) {
    std::string_view text = std::string_view(gbText()).substr(gbText().find('\xB0'), 16);
    detect::Detect(text);
    for (auto _ : state) benchmark::DoNotOptimize(detect::Detect(text));
}

}  // namespace

BENCHMARK(DetectGB2312);
BENCHMARK(DetectGB2312Dense);
BENCHMARK(DetectBig5);
BENCHMARK(DetectUtf8);
BENCHMARK(DetectAscii);
BENCHMARK(DetectUtf8Cyrillic);
BENCHMARK(DetectUtf8Latin);
BENCHMARK_CAPTURE(DetectOther, ShiftJis, "SHIFT_JIS");
BENCHMARK_CAPTURE(DetectOther, EucJp, "EUC-JP");
BENCHMARK_CAPTURE(DetectOther, Iso2022Jp, "ISO-2022-JP");
BENCHMARK_CAPTURE(DetectOther, EucKr, "EUC-KR");
BENCHMARK_CAPTURE(DetectOther, Windows1252, "WINDOWS-1252");
BENCHMARK_CAPTURE(DetectOther, Windows1251, "WINDOWS-1251");
BENCHMARK_CAPTURE(DetectOther, Koi8R, "KOI8-R");
BENCHMARK_CAPTURE(DetectOther, Big5Hkscs, "BIG5-HKSCS");
BENCHMARK_CAPTURE(DetectOther, Utf16LE, "UTF-16LE");
BENCHMARK_CAPTURE(DetectOther, Utf32LE, "UTF-32LE");
BENCHMARK(DetectWholeFile);
BENCHMARK(DetectShort);
