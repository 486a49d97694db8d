// FillSymbols for SSE4.1 (and SSSE3's pshufb): 16 lanes, 16 symbols per
// step. This file alone is compiled with -msse4.1.
#include "core/FillKernels.h"

#include <immintrin.h>

namespace zufall::kernels {

namespace {

// The two-half lookup of 20 entries is explained in FillSymbols_avx2.cpp.
template <bool TwoHalves>
void Fill(char* out, std::size_t groups, __m128i (&seed)[VectorsPerStep], __m128i multiplier,
          __m128i increment, __m128i scale, __m128i low, __m128i high)
{
    constexpr std::size_t Width = VectorsPerStep * 2;
    const __m128i sixteen = _mm_set1_epi8(16);
    for (std::size_t g = 0; g < groups; ++g) {
        __m128i index[VectorsPerStep / 2];
#pragma GCC unroll 4
        for (std::size_t j = 0; j < VectorsPerStep / 2; ++j) {
            // The index is the product's upper half: seed 0x80000000 with bound 20 gives
            // 0xA00000000, so index 10.
            const __m128i even = _mm_mul_epu32(seed[2 * j], scale);
            const __m128i odd = _mm_mul_epu32(seed[2 * j + 1], scale);
            // 16-bit blend mask 0xCC: the upper 32 bits of each 64-bit element.
            index[j] = _mm_blend_epi16(_mm_srli_epi64(even, 32), odd, 0xCC);
        }
#pragma GCC unroll 8
        // Steps the seeds only after the products are taken: the seeds handed in already draw the
        // first group, so stepping earlier would skip 16 symbols.
        for (std::size_t k = 0; k < VectorsPerStep; ++k)
            seed[k] = _mm_add_epi32(_mm_mul_epu32(seed[k], multiplier), increment);
        // Both packs keep their operands' order, so index[1] supplies bytes 4 to 7 and element 1
        // of seed[3] ends up as byte 7.
        const __m128i bytes =
            _mm_packus_epi16(_mm_packus_epi32(index[0], index[1]), _mm_packus_epi32(index[2], index[3]));
        __m128i symbols = _mm_shuffle_epi8(low, bytes);
        // Index 18 reads low[2] and high[2], and their XOR leaves table[18]. Index 5 becomes 0xF5
        // after the subtraction, so the second lookup adds nothing.
        if constexpr (TwoHalves)
            symbols = _mm_xor_si128(symbols, _mm_shuffle_epi8(high, _mm_sub_epi8(bytes, sixteen)));
        // The unaligned store lets out start at any address.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g * Width), symbols);
    }
}

} // namespace

void FillGroupsSse41(char* out, std::size_t groups, const std::uint32_t* first, std::uint32_t stepMultiplier,
                     std::uint32_t stepIncrement, const char* table, std::uint32_t bound) noexcept
{
    constexpr std::size_t Elements = 2; // 64-bit elements per register

    // _mm_load_si128 below requires 16-byte alignment.
    alignas(16) std::uint64_t lanes[VectorsPerStep][Elements];
    // With two elements per register the positions run from 0 to 15; seed[3], for instance, takes
    // first[5] and first[7].
    for (std::size_t k = 0; k < VectorsPerStep; ++k)
        for (std::size_t e = 0; e < Elements; ++e)
            lanes[k][e] = first[LanePosition(k, e)];
    __m128i seed[VectorsPerStep];
    for (std::size_t k = 0; k < VectorsPerStep; ++k)
        seed[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[k]));

    alignas(16) char padded[32];
    SplitTable(table, bound, padded);
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(padded));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(padded + 16));
    const __m128i multiplier = _mm_set1_epi64x(static_cast<long long>(stepMultiplier));
    const __m128i increment = _mm_set1_epi64x(static_cast<long long>(stepIncrement));
    const __m128i scale = _mm_set1_epi64x(static_cast<long long>(bound));

    // Up to 16 symbols the largest index is 15, so the second lookup can be left out. Choosing
    // here keeps the test out of the loop.
    if (bound > 16)
        Fill<true>(out, groups, seed, multiplier, increment, scale, low, high);
    else
        Fill<false>(out, groups, seed, multiplier, increment, scale, low, high);
}

} // namespace zufall::kernels
