// index_image IN.dat OUT.inc NAME
// Run when the library is built: parses a built-in dictionary as a foreign
// one would be parsed at run time and writes its index as C++ arrays, with a
// function LoadNAME(impl, data) that points `impl` at them and at `data`, the
// binary form embedded beside them. Loading a built-in dictionary then
// computes nothing, and only the pages a conversion reads are ever touched.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dictionary.h"

namespace {

using phrases::Dictionary;

class Writer {
public:
    explicit Writer(std::FILE* f) : f_(f) {}

    template <class T, class Print>
    void array(const char* type, const char* name, const T* values, std::size_t n, Print print) {
        // An array needs an element; views of it keep the count.
        std::fprintf(f_, "alignas(64) const %s %s[%zu] = {", type, name, n ? n : 1);
        for (std::size_t k = 0; k < n; ++k) {
            if (k % 16 == 0) std::fputc('\n', f_);
            print(values[k]);
            std::fputc(',', f_);
        }
        if (n == 0) std::fputs("{}", f_);
        std::fputs("\n};\n", f_);
    }
    void u64s(const char* name, const std::uint64_t* v, std::size_t n) {
        array("std::uint64_t", name, v, n, [&](std::uint64_t x) { std::fprintf(f_, "0x%" PRIx64 "u", x); });
    }
    template <class T>
    void uints(const char* type, const char* name, const T* v, std::size_t n) {
        array(type, name, v, n, [&](T x) { std::fprintf(f_, "%" PRIu32, std::uint32_t(x)); });
    }
    std::FILE* f_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: index_image IN.dat OUT.inc NAME\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Dictionary::Impl d;
    if (!in || !phrases::ParseDictionary(data, d, true)) {
        std::fprintf(stderr, "index_image: %s is no dictionary\n", argv[1]);
        return 1;
    }
    const std::string tmp = std::string(argv[2]) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) {
        std::perror(tmp.c_str());
        return 1;
    }
    const std::string name = argv[3];
    const std::size_t count = d.length.size();
    Writer w(f);
    std::fprintf(f, "// Generated from %s by phrases/index_image.cpp; do not edit.\nnamespace index_%s {\n", argv[1],
                 name.c_str());
    w.uints("std::uint32_t", "offset", d.offset.data(), d.offset.size());
    w.u64s("first", d.first, Dictionary::Impl::kFirstWords);
    w.uints("std::uint8_t", "longestFrom", d.longestFrom, 65536);
    w.uints("std::uint8_t", "longestStart", d.longestStart, std::size_t(1) << Dictionary::Impl::kStartBits);
    w.uints("std::uint8_t", "unitWeight", d.unitWeight, 65536);
    w.u64s("codes", d.triggers.codes, phrases::Triggers::kCodeWords);
    w.u64s("pairs", d.triggers.pairs, phrases::Triggers::kPairWords);
    w.u64s("contexts", d.triggers.contexts, phrases::Triggers::kContextWords);
    w.u64s("filter", d.filter, Dictionary::Impl::kFilterWords);
    w.array("Dictionary::Impl::Slot", "slots", d.slots.data(), d.slots.size(), [&](const Dictionary::Impl::Slot& s) {
        std::fprintf(f, "{%" PRIu32 "u,%" PRIu32 "u,%" PRIu32 "u,{%" PRIu32 "u,%u,%u,%u}}", s.key, std::uint32_t(s.lo),
                     std::uint32_t(s.count), s.first.offset, unsigned(s.first.third), unsigned(s.first.length),
                     unsigned(s.first.weight));
    });
    w.array("Dictionary::Impl::Head", "heads", d.heads.data(), d.heads.size(), [&](const Dictionary::Impl::Head& h) {
        std::fprintf(f, "{%" PRIu32 "u,%u,%u,%u}", h.offset, unsigned(h.third), unsigned(h.length), unsigned(h.weight));
    });
    w.uints("std::uint16_t", "knownCodes", d.knownCodes.data(), d.knownCodes.size());
    w.uints("std::uint16_t", "knownEntries", d.knownEntries.data(), d.knownEntries.size());
    const auto at = [&](const void* p) { return std::size_t(static_cast<const unsigned char*>(p) - data.data()); };
    std::fprintf(f,
                 "}  // namespace index_%s\n\n"
                 "// Points `d` at the index above and at `data`, the binary form it was made from.\n"
                 "void Load%s(Dictionary::Impl& d, const unsigned char* data) {\n"
                 "    using namespace index_%s;\n"
                 "    d.length = std::span<const std::uint8_t>(data + 20, %zu);\n"
                 "    d.weight = std::span<const std::uint8_t>(data + %zu, %zu);\n"
                 "    d.offset = std::span<const std::uint32_t>(offset, %zu);\n"
                 "    d.source.bytes = data + %zu;\n"
                 "    d.target.bytes = data + %zu;\n"
                 "    d.marks = data + %zu;\n"
                 "    d.maxLength = %d;\n"
                 "    d.extra.reserve(%zu);\n"
                 "    for (std::size_t k = 0; k < %zu; ++k) {\n"
                 "        const unsigned char* p = data + %zu + 8 * k;\n"
                 "        d.extra.emplace_back(char32_t(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24),\n"
                 "                             char32_t(p[4] | p[5] << 8 | p[6] << 16 | std::uint32_t(p[7]) << 24));\n"
                 "    }\n"
                 "    d.first = first;\n"
                 "    d.longestFrom = longestFrom;\n"
                 "    d.longestStart = longestStart;\n"
                 "    d.unitWeight = unitWeight;\n"
                 "    d.extraAt = %zu;\n"
                 "    d.triggers.codes = codes;\n"
                 "    d.triggers.pairs = pairs;\n"
                 "    d.triggers.contexts = contexts;\n"
                 "    d.filter = filter;\n"
                 "    d.slots = std::span<const Dictionary::Impl::Slot>(slots, %zu);\n"
                 "    d.slotBits = %" PRIu32
                 ";\n"
                 "    d.heads = std::span<const Dictionary::Impl::Head>(heads, %zu);\n"
                 "    d.pairsOnly[0] = %s;\n"
                 "    d.pairsOnly[1] = %s;\n"
                 "    d.knownCodes = std::span<const std::uint16_t>(knownCodes, %zu);\n"
                 "    d.knownEntries = std::span<const std::uint16_t>(knownEntries, %zu);\n"
                 "    d.entriesKnown = %s;\n"
                 "}\n",
                 name.c_str(), name.c_str(), name.c_str(), count, at(d.weight.data()), count, d.offset.size(),
                 at(d.source.bytes), at(d.target.bytes), at(d.marks), d.maxLength, d.extra.size(), d.extra.size(),
                 std::size_t(d.extraAt), std::size_t(d.extraAt), d.slots.size(), d.slotBits, d.heads.size(),
                 d.pairsOnly[0] ? "true" : "false", d.pairsOnly[1] ? "true" : "false", d.knownCodes.size(),
                 d.knownEntries.size(), d.entriesKnown ? "true" : "false");
    if (std::fclose(f) != 0 || std::rename(tmp.c_str(), argv[2]) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
