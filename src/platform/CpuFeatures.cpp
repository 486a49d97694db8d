#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
#define ZUFALL_CPU_X86 1
// The header is written for C: its inline functions return _Bool, which
// GCC's C++ takes as an extension and Clang's does not.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif

namespace zufall::platform {

namespace cpu_detail {

std::uint32_t Detect() noexcept
{
    std::uint32_t features = 0;
#ifdef ZUFALL_CPU_X86
    // The C library's record of what the processor offers and the system
    // saves (the wider registers): read, not asked again. libgcc's
    // __builtin_cpu_supports would ask the processor at every start, and
    // on a virtual machine each cpuid is a trip to the host.
    const auto note = [&features](CpuFeature feature, bool active) {
        if (active)
            features |= Bit(feature);
    };
    note(CpuFeature::Sse2, CPU_FEATURE_ACTIVE(SSE2));
    note(CpuFeature::Ssse3, CPU_FEATURE_ACTIVE(SSSE3));
    note(CpuFeature::Sse41, CPU_FEATURE_ACTIVE(SSE4_1));
    note(CpuFeature::Avx2, CPU_FEATURE_ACTIVE(AVX2));
    note(CpuFeature::Avx512F, CPU_FEATURE_ACTIVE(AVX512F));
    note(CpuFeature::Avx512Bw, CPU_FEATURE_ACTIVE(AVX512BW));
    note(CpuFeature::Avx512Vbmi, CPU_FEATURE_ACTIVE(AVX512_VBMI));
#endif
    // Racing first calls all find the same answer; a limit stored in the
    // meantime is not overwritten.
    std::uint32_t expected = Unknown;
    if (!reported.compare_exchange_strong(expected, features, std::memory_order_relaxed))
        return expected;
    return features;
}

} // namespace cpu_detail

CpuFeatureLimit::CpuFeatureLimit(std::initializer_list<CpuFeature> allowed) noexcept
{
    const std::uint32_t features = cpu_detail::Reported();
    m_before = features;
    std::uint32_t mask = 0;
    for (const CpuFeature feature : allowed)
        mask |= cpu_detail::Bit(feature);
    cpu_detail::reported.store(features & mask, std::memory_order_relaxed);
}

CpuFeatureLimit::~CpuFeatureLimit()
{
    cpu_detail::reported.store(m_before, std::memory_order_relaxed);
}

} // namespace zufall::platform
