// phrases_convert gb2big|big2gb [--by-character]: code page 936 bytes from
// standard input to standard output through the phrase layer's byte form.
#include <phrases/phrases.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    const bool gb = argc >= 2 && std::strcmp(argv[1], "gb2big") == 0;
    if (argc < 2 || (!gb && std::strcmp(argv[1], "big2gb") != 0) ||
        (argc == 3 && std::strcmp(argv[2], "--by-character") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: phrases_convert gb2big|big2gb [--by-character]\n");
        return 2;
    }
    const phrases::ByteConverter converter(gb ? phrases::Direction::GB2BIG : phrases::Direction::BIG2GB, argc == 2);
    if (!converter.ready()) {
        std::fprintf(stderr, "phrases_convert: the code tables could not be loaded\n");
        return 1;
    }
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string out(in.size() + 1, '\0');
    std::size_t written = 0;
    phrases::Losses losses;
    converter.convert(in, true, out.data(), written, 0, losses);
    std::fwrite(out.data(), 1, written, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
