// Byte strings for the tests' fixtures: written as lists of byte values, or
// a BMP character as UTF-8.
#pragma once

#include <initializer_list>
#include <string>

inline std::string bytesOf(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(char(b));
    return s;
}

// A character of the BMP (no surrogate) as UTF-8, written plainly for the
// tests rather than through the library.
inline std::string utf8(char16_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    } else {
        s += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    }
    return s;
}
