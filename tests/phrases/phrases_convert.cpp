// phrases_convert gb2big|big2gb [--by-character | --vocabulary tw|hk|cn]:
// code page 936 bytes from standard input to standard output through the
// phrase layer's byte form (with a regional vocabulary: its word converter).
#include <phrases/phrases.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

// Reads all of standard input into memory, converts it in one final call and writes the result to
// standard output. The arguments pick a direction, then one of two roads: the byte converter, with
// phrases on or off, or the word converter when a vocabulary is given. Exit status 2 means unfit
// arguments, 1 that the tables did not load or the output could not be flushed.
int main(int argc, char** argv) {
    auto usage = [] {
        std::fprintf(stderr, "usage: phrases_convert gb2big|big2gb [--by-character | --vocabulary tw|hk|cn]\n");
        return 2;
    };
    const bool gb = argc >= 2 && std::strcmp(argv[1], "gb2big") == 0;
    if (argc < 2 || (!gb && std::strcmp(argv[1], "big2gb") != 0) || argc > 4) return usage();
    const phrases::Direction direction = gb ? phrases::Direction::GB2BIG : phrases::Direction::BIG2GB;
    bool byCharacter = false;
    const phrases::Vocabulary* vocabulary = nullptr;
    if (argc == 3) {
        if (std::strcmp(argv[2], "--by-character") != 0) return usage();
        byCharacter = true;
    } else if (argc == 4) {
        if (std::strcmp(argv[2], "--vocabulary") != 0) return usage();
        const std::string region = argv[3];
        if (region != "tw" && region != "hk" && region != "cn") return usage();
        vocabulary = phrases::Vocabulary::Builtin(direction, region == "tw"   ? phrases::Region::Taiwan
                                                             : region == "hk" ? phrases::Region::HongKong
                                                                              : phrases::Region::Mainland);
        // Null means the region does not go with the direction: gb2big with cn, for one.
        if (!vocabulary) {
            std::fprintf(stderr, "phrases_convert: --vocabulary %s does not fit %s\n", argv[3], argv[1]);
            return 2;
        }
    }
    // The extra parentheses keep this from being parsed as the declaration of a function.
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string out;
    phrases::Losses losses;
    if (vocabulary) {
        const phrases::WordConverter converter(direction, *vocabulary);
        if (!converter.ready()) {
            std::fprintf(stderr, "phrases_convert: the code tables could not be loaded\n");
            return 1;
        }
        converter.convert(in, true, out, 0, losses);
    } else {
        const phrases::ByteConverter converter(direction, !byCharacter);
        if (!converter.ready()) {
            std::fprintf(stderr, "phrases_convert: the code tables could not be loaded\n");
            return 1;
        }
        // The byte form fills a buffer sized beforehand, trimmed to written afterwards; the word
        // form grows the string itself, as a word's target may differ in length from its source.
        out.resize(in.size() + 1);
        std::size_t written = 0;
        converter.convert(in, true, out.data(), written, 0, losses);
        out.resize(written);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
