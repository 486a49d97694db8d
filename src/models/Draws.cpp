#include "models/Draws.h"

#include "models/InterleavedStates.h"

namespace zufall::models {

void NextSeeds(std::uint32_t& seed, std::uint32_t* out, std::size_t count) noexcept
{
    TakeNextStates<8>(seed, count, [out](std::size_t i, std::uint32_t state) { out[i] = state; });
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
