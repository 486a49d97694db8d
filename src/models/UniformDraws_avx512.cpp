// UniformDraws' extraction for AVX-512 (F, BW, VBMI): eight words at a
// time, alphabets of 8 to 64 symbols (8 to 16 residues a word). This file
// alone is compiled with -mavx512f -mavx512bw -mavx512vbmi.
#include "models/UniformKernels.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized" // see core/FillSymbols_avx512.cpp
#endif
#include <immintrin.h>

namespace zufall::models::kernels {

namespace {

// Output byte p of a group is digit p % K of word p / K: byte 8 * word +
// digit of the first accumulator (digits 0-7) or, 64 on, of the second
// (digits 8-15).
template <unsigned K>
struct Places {
    alignas(64) unsigned char bytes[128] = {};
    constexpr Places()
    {
        for (unsigned p = 0; p < 8 * K; ++p)
            bytes[p] = static_cast<unsigned char>((p % K < 8 ? 0 : 64) + 8 * (p / K) + p % K % 8);
    }
};

template <unsigned K>
constexpr Places<K> PlacesOf{};

template <unsigned K>
void ExtractWords(const std::uint64_t* words, std::size_t count, std::uint32_t bound, const char* table,
                  char* out) noexcept
{
    static_assert(K >= 8 && K <= 16);
    const __m512i firstPlaces = _mm512_load_si512(PlacesOf<K>.bytes);
    const __m512i secondPlaces = _mm512_load_si512(PlacesOf<K>.bytes + 64);
    const __mmask64 secondMask = K == 8 ? 0 : (~std::uint64_t{0} >> (64 - (8 * K - 64)));
    // vpermb looks up all 64 bytes of a register: the whole table fits.
    const __m512i symbols = _mm512_loadu_si512(table);
    const __m512i scale = _mm512_set1_epi64(bound);

    for (std::size_t g = 0; g < count; g += 8) {
        __m512i low = _mm512_loadu_si512(words + g);
        __m512i high = _mm512_srli_epi64(low, 32);
        __m512i digits[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
#pragma GCC unroll 16
        for (unsigned j = 0; j < K; ++j) {
            const __m512i lowProduct = _mm512_mul_epu32(low, scale);
            const __m512i highProduct = _mm512_add_epi64(_mm512_mul_epu32(high, scale),
                                                         _mm512_srli_epi64(lowProduct, 32));
            // The digit, bits 32-39 of highProduct, to byte j % 8.
            const unsigned byte = j % 8;
            const __m512i moved = byte < 4 ? _mm512_srli_epi64(highProduct, 32 - 8 * byte)
                                           : _mm512_slli_epi64(highProduct, 8 * byte - 32);
            const __m512i mask = _mm512_set1_epi64(static_cast<long long>(std::uint64_t{0xFF} << (8 * byte)));
            digits[j / 8] = _mm512_ternarylogic_epi64(digits[j / 8], moved, mask, 0xF8); // a | (b & c)
            low = lowProduct;
            high = highProduct;
        }
        const __m512i first = _mm512_permutex2var_epi8(digits[0], firstPlaces, digits[1]);
        _mm512_storeu_si512(out, _mm512_permutexvar_epi8(first, symbols));
        if constexpr (K > 8) {
            const __m512i second = _mm512_permutex2var_epi8(digits[0], secondPlaces, digits[1]);
            _mm512_mask_storeu_epi8(out + 64, secondMask, _mm512_permutexvar_epi8(second, symbols));
        }
        out += 8 * K;
    }
}

} // namespace

void ExtractAvx512Vbmi(const std::uint64_t* words, std::size_t count, std::uint32_t bound, unsigned perWord,
                       const char* table, char* out) noexcept
{
    switch (perWord) {
    case 8: return ExtractWords<8>(words, count, bound, table, out);
    case 9: return ExtractWords<9>(words, count, bound, table, out);
    case 10: return ExtractWords<10>(words, count, bound, table, out);
    case 11: return ExtractWords<11>(words, count, bound, table, out);
    case 12: return ExtractWords<12>(words, count, bound, table, out);
    case 13: return ExtractWords<13>(words, count, bound, table, out);
    case 14: return ExtractWords<14>(words, count, bound, table, out);
    case 15: return ExtractWords<15>(words, count, bound, table, out);
    case 16: return ExtractWords<16>(words, count, bound, table, out);
    default: break;
    }
}

} // namespace zufall::models::kernels
