// FillSymbols for AVX2: 32 lanes, 32 symbols per step. This file alone is
// compiled with -mavx2.
#include "core/FillKernels.h"

#include <immintrin.h>

namespace zufall::kernels {

namespace {

// pshufb looks up 16 bytes, selected by the low 4 bits of each index, and
// gives 0 where an index has its top bit set. Indices 16..19 take the second
// half: `high` holds table[16 + i] ^ table[i], and index - 16 is negative
// (top bit set) for the first half, so the XOR of both lookups is the entry.
template <bool TwoHalves>
void Fill(char* out, std::size_t groups, __m256i (&seed)[VectorsPerStep], __m256i multiplier,
          __m256i increment, __m256i scale, __m256i low, __m256i high)
{
    constexpr std::size_t Width = VectorsPerStep * 4;
    const __m256i sixteen = _mm256_set1_epi8(16);
    for (std::size_t g = 0; g < groups; ++g) {
        __m256i index[VectorsPerStep / 2];
#pragma GCC unroll 4
        for (std::size_t j = 0; j < VectorsPerStep / 2; ++j) {
            const __m256i even = _mm256_mul_epu32(seed[2 * j], scale);
            const __m256i odd = _mm256_mul_epu32(seed[2 * j + 1], scale);
            index[j] = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
        }
#pragma GCC unroll 8
        for (std::size_t k = 0; k < VectorsPerStep; ++k)
            seed[k] = _mm256_add_epi32(_mm256_mul_epu32(seed[k], multiplier), increment);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(index[0], index[1]),
                                                  _mm256_packus_epi32(index[2], index[3]));
        __m256i symbols = _mm256_shuffle_epi8(low, bytes);
        if constexpr (TwoHalves)
            symbols = _mm256_xor_si256(symbols, _mm256_shuffle_epi8(high, _mm256_sub_epi8(bytes, sixteen)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + g * Width), symbols);
    }
}

} // namespace

void FillGroupsAvx2(char* out, std::size_t groups, const std::uint32_t* first, std::uint32_t stepMultiplier,
                    std::uint32_t stepIncrement, const char* table, std::uint32_t bound) noexcept
{
    constexpr std::size_t Elements = 4; // 64-bit elements per register

    alignas(32) std::uint64_t lanes[VectorsPerStep][Elements];
    for (std::size_t k = 0; k < VectorsPerStep; ++k)
        for (std::size_t e = 0; e < Elements; ++e)
            lanes[k][e] = first[LanePosition(k, e)];
    __m256i seed[VectorsPerStep];
    for (std::size_t k = 0; k < VectorsPerStep; ++k)
        seed[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[k]));

    alignas(16) char padded[32];
    SplitTable(table, bound, padded);
    const __m256i low = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(padded)));
    const __m256i high =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(padded + 16)));
    const __m256i multiplier = _mm256_set1_epi64x(static_cast<long long>(stepMultiplier));
    const __m256i increment = _mm256_set1_epi64x(static_cast<long long>(stepIncrement));
    const __m256i scale = _mm256_set1_epi64x(static_cast<long long>(bound));

    if (bound > 16)
        Fill<true>(out, groups, seed, multiplier, increment, scale, low, high);
    else
        Fill<false>(out, groups, seed, multiplier, increment, scale, low, high);
}

} // namespace zufall::kernels
