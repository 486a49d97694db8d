#include "models/Draws.h"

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

namespace kernels {

void DescendingDrawsPlain(std::uint32_t& seed, std::uint32_t top, std::uint32_t* out, std::size_t count) noexcept
{
    for (std::size_t j = 0; j < count; ++j) {
        seed = NextSeed(seed);
        out[j] = ScaleIndex(seed, top - static_cast<std::uint32_t>(j));
    }
}

} // namespace kernels

} // namespace zufall::models
