// FillSymbols for AVX-512 (F, BW, VBMI): 64 lanes, 64 symbols per step.
// This file alone is compiled with -mavx512f -mavx512bw -mavx512vbmi.
#include "core/FillKernels.h"

// GCC 12's AVX-512 intrinsics pass _mm512_undefined_epi32() as the unused
// merge source, which its own flow analysis then reports as uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace zufall::kernels {

void FillGroupsAvx512Vbmi(char* out, std::size_t groups, const std::uint32_t* first,
                          std::uint32_t stepMultiplier, std::uint32_t stepIncrement, const char* table,
                          std::uint32_t bound) noexcept
{
    constexpr std::size_t Elements = 8; // 64-bit elements per register
    constexpr std::size_t Width = VectorsPerStep * Elements;

    alignas(64) std::uint64_t lanes[VectorsPerStep][Elements];
    for (std::size_t k = 0; k < VectorsPerStep; ++k)
        for (std::size_t e = 0; e < Elements; ++e)
            lanes[k][e] = first[LanePosition(k, e)];
    __m512i seed[VectorsPerStep];
    for (std::size_t k = 0; k < VectorsPerStep; ++k)
        seed[k] = _mm512_load_si512(lanes[k]);

    // vpermb looks up all 64 bytes of a register: the whole table fits.
    alignas(64) char padded[64] = {};
    for (std::uint32_t i = 0; i < bound; ++i)
        padded[i] = table[i];
    const __m512i symbols = _mm512_load_si512(padded);
    const __m512i multiplier = _mm512_set1_epi64(static_cast<long long>(stepMultiplier));
    const __m512i increment = _mm512_set1_epi64(static_cast<long long>(stepIncrement));
    const __m512i scale = _mm512_set1_epi64(static_cast<long long>(bound));

    for (std::size_t g = 0; g < groups; ++g) {
        __m512i index[VectorsPerStep / 2];
#pragma GCC unroll 4
        for (std::size_t j = 0; j < VectorsPerStep / 2; ++j) {
            const __m512i even = _mm512_mul_epu32(seed[2 * j], scale);
            const __m512i odd = _mm512_mul_epu32(seed[2 * j + 1], scale);
            // Odd 32-bit elements from `odd` (its upper halves), even ones
            // from `even` shifted down.
            index[j] = _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even, 32), odd);
        }
#pragma GCC unroll 8
        for (std::size_t k = 0; k < VectorsPerStep; ++k)
            seed[k] = _mm512_add_epi32(_mm512_mul_epu32(seed[k], multiplier), increment);
        const __m512i bytes = _mm512_packus_epi16(_mm512_packus_epi32(index[0], index[1]),
                                                  _mm512_packus_epi32(index[2], index[3]));
        _mm512_storeu_si512(out + g * Width, _mm512_permutexvar_epi8(bytes, symbols));
    }
}

} // namespace zufall::kernels
