/*
 * Draws symbols on a local copy of the seed, which goes back to the caller once, after the last
 * draw.
 */
#include "GenerateSequence.h"

#include "Random.h"

namespace zufall {

void FillSymbols(char* out, std::size_t count, std::uint32_t& seed, const char* table,
                 std::uint32_t bound) noexcept
{
    std::uint32_t s = seed;
    for (std::size_t i = 0; i < count; ++i) {
        s = NextSeed(s);
        out[i] = table[ScaleIndex(s, bound)];
    }
    seed = s;
}

} // namespace zufall
