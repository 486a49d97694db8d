// Choosing one of a family of kernels, one per instruction set: the fastest
// this processor offers, found once per process through the CPU-feature
// check (so a CpuFeatureLimit in force narrows it), or the one a test or a
// benchmark forces.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

namespace zufall::platform {

/// The choice among the sets `fastestFirst` (the last one runs anywhere),
/// `supported(isa)` telling whether this processor and build run one.
/// Constant-initialised at namespace scope: `constinit KernelChoice<...>`.
template <typename Isa, std::size_t N>
class KernelChoice {
public:
    using Supported = bool (*)(Isa) noexcept;

    constexpr KernelChoice(const std::array<Isa, N>& fastestFirst, Supported supported) noexcept
        : m_fastest(fastestFirst), m_supported(supported)
    {
    }

    /// The set in use: the fastest supported one unless Set chose another.
    [[nodiscard]] Isa Current() noexcept
    {
        int isa = m_chosen.load(std::memory_order_relaxed);
        if (isa < 0) {
            isa = static_cast<int>(m_fastest[N - 1]);
            for (const Isa candidate : m_fastest) {
                if (m_supported(candidate)) {
                    isa = static_cast<int>(candidate);
                    break;
                }
            }
            // Racing first calls all find the same answer.
            m_chosen.store(isa, std::memory_order_relaxed);
        }
        return static_cast<Isa>(isa);
    }

    /// Uses `isa` from now on, process-wide; false, changing nothing, when
    /// it is not supported. For tests and benchmarks, not while a kernel runs.
    bool Set(Isa isa) noexcept
    {
        if (!m_supported(isa))
            return false;
        m_chosen.store(static_cast<int>(isa), std::memory_order_relaxed);
        return true;
    }

    /// The supported sets, slowest first.
    [[nodiscard]] std::vector<Isa> Available() const
    {
        std::vector<Isa> isas;
        for (auto it = m_fastest.rbegin(); it != m_fastest.rend(); ++it)
            if (m_supported(*it))
                isas.push_back(*it);
        return isas;
    }

private:
    std::array<Isa, N> m_fastest;
    Supported m_supported;
    std::atomic<int> m_chosen{-1}; ///< -1 until the first Current or Set decides
};

} // namespace zufall::platform
