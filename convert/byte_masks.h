// Bit masks of the bytes of a block that lie in a range: the one step of the
// scanners that depends on the instruction set. SSE2 on x86, NEON on 64-bit
// ARM, plain C++ everywhere else and whenever DUVALINE_SCALAR is defined (the
// CMake option DUVALINE_SIMD=OFF). Every form gives the same masks.
#pragma once

#include <cstdint>

#if !defined(DUVALINE_SCALAR) && defined(__SSE2__)
#define DUVALINE_SSE2 1
#include <emmintrin.h>
#elif !defined(DUVALINE_SCALAR) && defined(__ARM_NEON) && defined(__aarch64__)
#define DUVALINE_NEON 1
#include <arm_neon.h>
#endif

namespace basBIG2GB::detail {

// Bit k set where b[k] lies in lo-hi (inclusive; hi - lo below 255), for
// k = 0-15.
[[gnu::always_inline]] inline std::uint32_t rangeMask16(const unsigned char* b, unsigned char lo, unsigned char hi) {
#if defined(DUVALINE_SSE2)
    // Shifted so that the range starts at -128, one signed comparison tells.
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(char(0x80 - lo)));
    __m128i in = _mm_cmplt_epi8(shifted, _mm_set1_epi8(char(0x80 + hi - lo + 1)));
    return std::uint32_t(_mm_movemask_epi8(in));
#elif defined(DUVALINE_NEON)
    // NEON has no byte mask: each lane keeps its own bit, and each half adds up.
    static constexpr std::uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t x = vld1q_u8(b);
    uint8x16_t in = vcleq_u8(vsubq_u8(x, vdupq_n_u8(lo)), vdupq_n_u8(std::uint8_t(hi - lo)));
    uint8x16_t bits = vandq_u8(in, vld1q_u8(kBits));
    return std::uint32_t(vaddv_u8(vget_low_u8(bits))) | std::uint32_t(vaddv_u8(vget_high_u8(bits))) << 8;
#else
    std::uint32_t mask = 0;
    for (int k = 0; k < 16; ++k) mask |= std::uint32_t(unsigned(b[k] - lo) <= unsigned(hi - lo)) << k;
    return mask;
#endif
}

// The same for k = 0-63.
[[gnu::always_inline]] inline std::uint64_t rangeMask64(const unsigned char* b, unsigned char lo, unsigned char hi) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) mask |= std::uint64_t(rangeMask16(b + 16 * k, lo, hi)) << 16 * k;
    return mask;
}

}  // namespace basBIG2GB::detail
