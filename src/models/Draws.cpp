#include "models/Draws.h"

#include "models/InterleavedStates.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZUFALL_DRAWS_AVX2 1
#endif

namespace zufall::models {

void NextSeeds(std::uint32_t& seed, std::uint32_t* out, std::size_t count) noexcept
{
    TakeNextStates<8>(seed, count, [out](std::size_t i, std::uint32_t state) { out[i] = state; });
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
// The maps of 1..8 steps, so that the first eight states come from the seed
// in one vector multiply rather than eight dependent ones.
struct FirstSteps {
    std::uint32_t multiplier[8];
    std::uint32_t increment[8];
};
constexpr FirstSteps MakeFirstSteps()
{
    FirstSteps steps{};
    for (std::uint64_t j = 0; j < 8; ++j) {
        steps.multiplier[j] = JumpStep(j + 1).multiplier;
        steps.increment[j] = JumpStep(j + 1).increment;
    }
    return steps;
}
constexpr FirstSteps First = MakeFirstSteps();

// floor(state * bound / 2^32) for eight pairs.
__attribute__((target("avx2"))) inline __m256i Picks(__m256i states, __m256i bounds) noexcept
{
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(states, bounds), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(states, 32), _mm256_srli_epi64(bounds, 32));
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// Eight states side by side, stepped eight at a time (JumpStep(8)). The
// 32 x 32 -> 64-bit multiply (vpmuludq) reads the even 32-bit elements, so
// the odd ones are shifted down for a second one; the wanted high halves are
// then the odd elements of both products, merged by one blend. A last
// partial group is computed whole and only its first elements kept, so that
// short runs (the lists of a k-let shuffle) cost one vector step, not a
// chain of scalar ones.
__attribute__((target("avx2"))) void DescendingDrawsAvx2(std::uint32_t& seed, std::uint32_t top,
                                                          std::uint32_t* out, std::size_t count) noexcept
{
    if (count == 0)
        return;
    constexpr AffineStep Stride = JumpStep(8);
    __m256i states = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(seed)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(First.multiplier))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(First.increment)));
    __m256i bounds = _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int>(top)),
                                      _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(Stride.multiplier));
    const __m256i increment = _mm256_set1_epi32(static_cast<int>(Stride.increment));
    const __m256i eight = _mm256_set1_epi32(8);
    std::size_t j = 0;
    for (; j + 8 < count; j += 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), Picks(states, bounds));
        states = _mm256_add_epi32(_mm256_mullo_epi32(states, multiplier), increment);
        bounds = _mm256_sub_epi32(bounds, eight);
    }
    // The last 1..8.
    alignas(32) std::uint32_t lastPicks[8];
    alignas(32) std::uint32_t lastStates[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lastPicks), Picks(states, bounds));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lastStates), states);
    const std::size_t left = count - j;
    std::copy_n(lastPicks, left, out + j);
    seed = lastStates[left - 1];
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
