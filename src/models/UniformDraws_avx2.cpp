// UniformDraws' extraction for AVX2: four words at a time, alphabets of 8
// to 32 symbols (9 to 16 residues a word). This file alone is compiled
// with -mavx2.
#include "models/UniformKernels.h"

#include <immintrin.h>

#include <cstring>

namespace zufall::models::kernels {

namespace {

template <unsigned K>
void ExtractWords(const std::uint64_t* words, std::size_t count, std::uint32_t bound, const char* table,
                  char* out) noexcept
{
    static_assert(K >= 9 && K <= 16);
    // Two 16-byte shuffles look up 32 entries: entries 0-15, and 16-31
    // XOR 0-15 (core/FillKernels.h, SplitTable).
    const __m128i lowHalf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
    const __m128i highHalf = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16)), lowHalf);
    const __m256i lowTable = _mm256_broadcastsi128_si256(lowHalf);
    const __m256i highTable = _mm256_broadcastsi128_si256(highHalf);
    const __m256i sixteen = _mm256_set1_epi8(16);
    const __m256i scale = _mm256_set1_epi64x(bound);
    const auto lookup = [&](__m256i digits) {
        return _mm256_xor_si256(_mm256_shuffle_epi8(lowTable, digits),
                                _mm256_shuffle_epi8(highTable, _mm256_sub_epi8(digits, sixteen)));
    };

    for (std::size_t g = 0; g < count; g += 4) {
        __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + g));
        __m256i high = _mm256_srli_epi64(low, 32);
        __m256i digits[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 16
        for (unsigned j = 0; j < K; ++j) {
            const __m256i lowProduct = _mm256_mul_epu32(low, scale);
            const __m256i highProduct = _mm256_add_epi64(_mm256_mul_epu32(high, scale),
                                                         _mm256_srli_epi64(lowProduct, 32));
            const unsigned byte = j % 8;
            const __m256i moved = byte < 4 ? _mm256_srli_epi64(highProduct, 32 - 8 * byte)
                                           : _mm256_slli_epi64(highProduct, 8 * byte - 32);
            const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(std::uint64_t{0xFF} << (8 * byte)));
            digits[j / 8] = _mm256_or_si256(digits[j / 8], _mm256_and_si256(moved, mask));
            low = lowProduct;
            high = highProduct;
        }
        const __m256i first = lookup(digits[0]);
        const __m256i second = lookup(digits[1]);
        // Per 128-bit half: word 0 and 2 (low), word 1 and 3 (high), each
        // its 16 digit places, of which the next word's overwrite the last
        // 16 - K; the last word of the call goes through a copy instead.
        const __m256i even = _mm256_unpacklo_epi64(first, second);
        const __m256i odd = _mm256_unpackhi_epi64(first, second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(even));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + K), _mm256_castsi256_si128(odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * K), _mm256_extracti128_si256(even, 1));
        if (g + 4 < count) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * K), _mm256_extracti128_si256(odd, 1));
        } else {
            alignas(16) char last[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(last), _mm256_extracti128_si256(odd, 1));
            std::memcpy(out + 3 * K, last, K);
        }
        out += 4 * K;
    }
}

} // namespace

void ExtractAvx2(const std::uint64_t* words, std::size_t count, std::uint32_t bound, unsigned perWord,
                 const char* table, char* out) noexcept
{
    switch (perWord) {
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
