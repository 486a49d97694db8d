#include "Draws.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZUFALL_DRAWS_AVX2 1
#endif

namespace zufall::models {

void NextSeeds(std::uint32_t& seed, std::uint32_t* out, std::size_t count) noexcept
{
    // Eight interleaved streams, each eight steps at a time: independent
    // multiplications the processor overlaps, instead of one chain whose
    // every step waits for the one before.
    constexpr std::size_t Lanes = 8;
    constexpr AffineStep Stride = JumpStep(Lanes);
    std::size_t i = 0;
    if (count >= Lanes) {
        std::uint32_t lane[Lanes];
        std::uint32_t s = seed;
        for (std::size_t j = 0; j < Lanes; ++j) {
            s = NextSeed(s);
            lane[j] = s;
        }
        for (; i + Lanes <= count; i += Lanes) {
            for (std::size_t j = 0; j < Lanes; ++j) {
                out[i + j] = lane[j];
                lane[j] = lane[j] * Stride.multiplier + Stride.increment;
            }
        }
        seed = out[i - 1];
    }
    for (; i < count; ++i) {
        seed = NextSeed(seed);
        out[i] = seed;
    }
}

namespace {

void DescendingDrawsPlain(std::uint32_t& seed, std::uint32_t top, std::uint32_t* out, std::size_t count) noexcept
{
    for (std::size_t j = 0; j < count; ++j) {
        seed = NextSeed(seed);
        out[j] = ScaleIndex(seed, top - static_cast<std::uint32_t>(j));
    }
}

#ifdef ZUFALL_DRAWS_AVX2
// Eight states side by side, stepped eight at a time (JumpStep(8)). The
// 32 x 32 -> 64-bit multiply (vpmuludq) reads the even 32-bit elements, so
// the odd ones are shifted down for a second one; the wanted high halves are
// then the odd elements of both products, merged by one blend.
__attribute__((target("avx2"))) void DescendingDrawsAvx2(std::uint32_t& seed, std::uint32_t top,
                                                          std::uint32_t* out, std::size_t count) noexcept
{
    constexpr AffineStep Stride = JumpStep(8);
    std::size_t j = 0;
    if (count >= 8) {
        alignas(32) std::uint32_t first[8];
        std::uint32_t s = seed;
        for (std::uint32_t& lane : first) {
            s = NextSeed(s);
            lane = s;
        }
        __m256i states = _mm256_load_si256(reinterpret_cast<const __m256i*>(first));
        __m256i bounds = _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int>(top)),
                                          _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(Stride.multiplier));
        const __m256i increment = _mm256_set1_epi32(static_cast<int>(Stride.increment));
        const __m256i eight = _mm256_set1_epi32(8);
        __m256i last = states;
        for (; j + 8 <= count; j += 8) {
            const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(states, bounds), 32);
            const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(states, 32), _mm256_srli_epi64(bounds, 32));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_blend_epi32(even, odd, 0xAA));
            last = states;
            states = _mm256_add_epi32(_mm256_mullo_epi32(states, multiplier), increment);
            bounds = _mm256_sub_epi32(bounds, eight);
        }
        seed = static_cast<std::uint32_t>(_mm256_extract_epi32(last, 7));
    }
    DescendingDrawsPlain(seed, top - static_cast<std::uint32_t>(j), out + j, count - j);
}

bool HasAvx2() noexcept
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}
#endif

} // namespace

void DescendingDraws(std::uint32_t& seed, std::uint32_t top, std::uint32_t* out, std::size_t count) noexcept
{
#ifdef ZUFALL_DRAWS_AVX2
    if (HasAvx2()) {
        DescendingDrawsAvx2(seed, top, out, count);
        return;
    }
#endif
    DescendingDrawsPlain(seed, top, out, count);
}

} // namespace zufall::models
