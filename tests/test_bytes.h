// Byte strings written as lists of byte values, for the tests' fixtures.
#pragma once

#include <initializer_list>
#include <string>

inline std::string bytesOf(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(char(b));
    return s;
}
