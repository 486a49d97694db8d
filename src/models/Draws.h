// The generator as the models use it: the process-wide generator's steps
// (Random.h) on a seed the caller holds, so that a model's result depends on
// its seed and input alone.
#pragma once

#include "core/Random.h"
#include "models/DrawKernels.h"
#include "platform/CpuFeatures.h"

#include <cstddef>
#include <cstdint>

namespace zufall::models {

/// Advances `seed` once and returns the index it selects below `bound`,
/// exactly as RandomIndex does on RandSeed: floor(seed' * bound / 2^32).
inline std::uint32_t DrawIndex(std::uint32_t& seed, std::uint32_t bound) noexcept
{
    seed = NextSeed(seed);
    return ScaleIndex(seed, bound);
}

/// Writes the next `count` states of the generator after `seed` to out[0..count)
/// and leaves `seed` at the last of them (unchanged for 0). The same states
/// as `count` calls of NextSeed, computed eight streams at a time.
void NextSeeds(std::uint32_t& seed, std::uint32_t* out, std::size_t count) noexcept;

/// The draws of a Fisher-Yates pass: out[j] = the index below `top - j`
/// that the (j+1)-th state after `seed` selects (ScaleIndex), for j in
/// 0..count-1, and leaves `seed` at the last state used. The same as
/// `count` calls DrawIndex(seed, top - j), with bounds taken modulo 2^32;
/// computed eight at a time with vector multiplies where the processor
/// has them.
//
// Inline, so that the choice costs the caller no call of its own: a k-let
// shuffle draws short runs, one call per list (measured: out of line, k = 4
// and 6 shuffles of 400 residues took 6% longer).
inline void DescendingDraws(std::uint32_t& seed, std::uint32_t top, std::uint32_t* out, std::size_t count) noexcept
{
#if defined(__x86_64__)
    if (platform::HasCpuFeature(platform::CpuFeature::Avx2)) {
        kernels::DescendingDrawsAvx2(seed, top, out, count);
        return;
    }
#endif
    kernels::DescendingDrawsPlain(seed, top, out, count);
}

/// Draws in sequence from a seed the caller holds, the generator's states
/// computed ahead in chunks (NextSeeds) so that a draw does not wait for
/// the step before it. Gives exactly the indices DrawIndex would, and
/// leaves the caller's seed after the draws taken when destroyed.
class DrawStream {
public:
    explicit DrawStream(std::uint32_t& seed) noexcept : m_seed(seed), m_ahead(seed) {}
    ~DrawStream() { m_seed = m_last; }
    DrawStream(const DrawStream&) = delete;
    DrawStream& operator=(const DrawStream&) = delete;

    /// The index below `bound` the next state selects.
    std::uint32_t Index(std::uint32_t bound) noexcept
    {
        if (m_at == m_filled) {
            NextSeeds(m_ahead, m_states, Chunk);
            m_at = 0;
            m_filled = Chunk;
        }
        m_last = m_states[m_at++];
        return ScaleIndex(m_last, bound);
    }

private:
    static constexpr std::size_t Chunk = 256;
    std::uint32_t& m_seed;
    std::uint32_t m_ahead;        ///< the last state computed
    std::uint32_t m_last = m_seed; ///< the last state used
    std::size_t m_at = 0, m_filled = 0;
    std::uint32_t m_states[Chunk];
};

/// The seed output record `number` of a run started from `runSeed` begins
/// with. Records draw from streams of their own so that each one can be
/// made again, or made on another thread, from the run's seed and its
/// number alone; neighbouring numbers give unrelated starts.
//
// The mixing function is the 32-bit finaliser of MurmurHash3 (fmix32:
// shifts 16, 13, 16; multipliers 0x85EBCA6B, 0xC2B2AE35), applied to the
// run's seed plus the number times 0x9E3779B9 (2^32 divided by the golden
// ratio, the usual Weyl increment).
constexpr std::uint32_t RecordSeed(std::uint32_t runSeed, std::uint64_t number) noexcept
{
    std::uint32_t h = runSeed + static_cast<std::uint32_t>(number) * 0x9E3779B9u +
                      static_cast<std::uint32_t>(number >> 32) * 0x7F4A7C15u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

} // namespace zufall::models
