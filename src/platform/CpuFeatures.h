// What the processor offers, asked in one place for the whole program: every
// choice between plain code and a vector kernel goes through HasCpuFeature,
// and tests hide features (CpuFeatureLimit) to drive the plain paths on a
// processor that would never take them.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace zufall::platform {

/// The instruction-set extensions our kernels are written for.
enum class CpuFeature : unsigned {
    Sse2,       ///< the x86-64 baseline
    Ssse3,      ///< byte shuffle (pshufb)
    Sse41,
    Avx2,
    Avx512F,
    Avx512Bw,
    Avx512Vbmi, ///< byte permutes across a 512-bit register
};

namespace cpu_detail {
// The features reported, one bit per CpuFeature; Unknown until detected.
inline constexpr std::uint32_t Unknown = std::uint32_t{1} << 31;
inline std::atomic<std::uint32_t> reported{Unknown};
[[nodiscard]] std::uint32_t Detect() noexcept;
// The features reported now, detected on the first call.
[[nodiscard]] inline std::uint32_t Reported() noexcept
{
    const std::uint32_t features = reported.load(std::memory_order_relaxed);
    return (features & Unknown) != 0 ? Detect() : features;
}
[[nodiscard]] constexpr std::uint32_t Bit(CpuFeature feature) noexcept
{
    return std::uint32_t{1} << static_cast<unsigned>(feature);
}
} // namespace cpu_detail

/// True when the processor offers `feature`, the system saves the registers
/// it uses, and no CpuFeatureLimit in force hides it. Always false off
/// x86-64. Once known, one relaxed load; still, a choice made inside a
/// short hot function can cost more than the load (see Digest.cpp).
[[nodiscard]] inline bool HasCpuFeature(CpuFeature feature) noexcept
{
    return (cpu_detail::Reported() & cpu_detail::Bit(feature)) != 0;
}

/// While it lives, HasCpuFeature reports only features both offered and
/// listed in `allowed` (an empty list hides all); limits nest, each
/// restoring on destruction what was reported before it. Process-wide and
/// meant for tests and benchmarks: don't create or destroy one while
/// another thread may be choosing a kernel. Choices a component has cached
/// (FillSymbols' first one) stay as they are.
class [[nodiscard]] CpuFeatureLimit {
public:
    explicit CpuFeatureLimit(std::initializer_list<CpuFeature> allowed) noexcept;
    ~CpuFeatureLimit();
    CpuFeatureLimit(const CpuFeatureLimit&) = delete;
    CpuFeatureLimit& operator=(const CpuFeatureLimit&) = delete;

private:
    std::uint32_t m_before;
};

} // namespace zufall::platform
