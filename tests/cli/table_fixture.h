// Code tables made by a test and loaded into basBIG2GB as resources "INS"
// 101 and 102 for as long as the fixture lives.
#pragma once

#include <convert/basBIG2GB.h>
#include <resources/resources.h>

#include <cstdint>
#include <random>
#include <vector>

namespace cli_test {

inline std::vector<unsigned char> littleEndian(const std::vector<std::uint16_t>& entries) {
    std::vector<unsigned char> bytes;
    for (std::uint16_t e : entries) {
        bytes.push_back(static_cast<unsigned char>(e & 0xFF));
        bytes.push_back(static_cast<unsigned char>(e >> 8));
    }
    return bytes;
}

class TableFixture {
public:
    TableFixture(const std::vector<std::uint16_t>& gb, const std::vector<std::uint16_t>& big5)
        : gb_(littleEndian(gb)), big5_(littleEndian(big5)), gbReg_("INS", 101, gb_), big5Reg_("INS", 102, big5_) {
        basBIG2GB::InitDATA();
    }

private:
    std::vector<unsigned char> gb_, big5_;
    resources::Registration gbReg_, big5Reg_;
};

// Tables whose entries take every form the byte scanner handles: 0x2020,
// single-byte codes, double-byte codes of either set and beyond.
inline std::vector<std::uint16_t> randomTable(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint16_t> t(count);
    for (auto& e : t) {
        switch (rng() % 4) {
            case 0: e = 0x2020; break;
            case 1: e = std::uint16_t(rng() % 0x100); break;
            default: e = std::uint16_t(rng()); break;
        }
    }
    return t;
}

// Bytes that make pairs of both sets often: lead bytes, GB2312 and Big5
// trail bytes, ASCII and anything else.
inline std::string randomBytes(std::size_t n, std::mt19937& rng) {
    std::string s(n, '\0');
    for (auto& c : s) {
        switch (rng() % 5) {
            case 0: c = char(0xA1 + rng() % 0x57); break;  // GB2312 lead
            case 1: c = char(0xA1 + rng() % 0x5E); break;  // shared trail
            case 2: c = char(0x40 + rng() % 0x3F); break;  // Big5-only trail
            case 3: c = char(0x20 + rng() % 0x5F); break;
            default: c = char(rng() % 0x100); break;
        }
    }
    return s;
}

}  // namespace cli_test
