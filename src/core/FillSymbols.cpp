#include "core/FillSymbols.h"

#include "core/GenerateSequence.h"
#include "core/Random.h"
#include "core/SymbolList.h"
#include "platform/CpuFeatures.h"
#include "platform/KernelChoice.h"

#if ZUFALL_FILL_X86
#include "core/FillKernels.h"
#endif


namespace zufall {

namespace {

// The generator written out, one step per symbol: the reference every
// kernel must match, and the tail after a kernel's whole groups.
void FillPlain(char* out, std::size_t count, std::uint32_t& seed, const char* table,
               std::uint32_t bound) noexcept
{
    std::uint32_t s = seed;
    for (std::size_t i = 0; i < count; ++i) {
        s = NextSeed(s);
        out[i] = table[ScaleIndex(s, bound)];
    }
    seed = s;
}

bool Supported(FillIsa isa) noexcept
{
#if ZUFALL_FILL_X86
    using platform::CpuFeature;
    using platform::HasCpuFeature;
    switch (isa) {
    case FillIsa::Plain:
        return true;
    case FillIsa::Sse41:
        return HasCpuFeature(CpuFeature::Ssse3) && HasCpuFeature(CpuFeature::Sse41);
    case FillIsa::Avx2:
        return HasCpuFeature(CpuFeature::Avx2);
    case FillIsa::Avx512Vbmi:
        return HasCpuFeature(CpuFeature::Avx512F) && HasCpuFeature(CpuFeature::Avx512Bw) &&
               HasCpuFeature(CpuFeature::Avx512Vbmi);
    }
    return false;
#else
    return isa == FillIsa::Plain;
#endif
}

constinit platform::KernelChoice<FillIsa, 4> choice({FillIsa::Avx512Vbmi, FillIsa::Avx2, FillIsa::Sse41, FillIsa::Plain},
                                                    Supported);

// The jump of one kernel step, JumpStep(W) for W lanes: (a^W, a^(W-1) + ...
// + a + 1) mod 2^32 with a = 134775813. The values are checked here against
// sums computed with exact integers outside this code base.
static_assert(JumpStep(16).multiplier == 0x9FBDAFC1u && JumpStep(16).increment == 0x4B157BF0u);
static_assert(JumpStep(32).multiplier == 0xB9A36F81u && JumpStep(32).increment == 0x2630FBE0u);
static_assert(JumpStep(64).multiplier == 0xA0D71F01u && JumpStep(64).increment == 0xE1B607C0u);

#if ZUFALL_FILL_X86
struct Kernel {
    kernels::GroupKernel fill = nullptr;
    std::size_t width = 0; // symbols per group
};

Kernel KernelFor(FillIsa isa) noexcept
{
    switch (isa) {
    case FillIsa::Sse41:
        return {kernels::FillGroupsSse41, 16};
    case FillIsa::Avx2:
        return {kernels::FillGroupsAvx2, 32};
    case FillIsa::Avx512Vbmi:
        return {kernels::FillGroupsAvx512Vbmi, 64};
    case FillIsa::Plain:
        break;
    }
    return {};
}
#endif

} // namespace

std::vector<FillIsa> AvailableFillIsas()
{
    return choice.Available();
}

FillIsa ActiveFillIsa() noexcept
{
    return choice.Current();
}

bool SetFillIsa(FillIsa isa) noexcept
{
    return choice.Set(isa);
}

const char* FillIsaName(FillIsa isa) noexcept
{
    switch (isa) {
    case FillIsa::Plain:
        return "plain";
    case FillIsa::Sse41:
        return "sse4.1";
    case FillIsa::Avx2:
        return "avx2";
    case FillIsa::Avx512Vbmi:
        return "avx512vbmi";
    }
    return "unknown";
}

void FillSymbols(char* out, std::size_t count, std::uint32_t& seed, const char* table,
                 std::uint32_t bound) noexcept
{
#if ZUFALL_FILL_X86
    const FillIsa isa = choice.Current();
    if (isa != FillIsa::Plain && bound >= 1 && bound <= static_cast<std::uint32_t>(SymbolList::Capacity)) {
        const Kernel kernel = KernelFor(isa);
        const std::size_t groups = count / kernel.width;
        if (groups > 0) {
            // Lane p starts on the seed that draws symbol p, i.e. p + 1 steps on.
            std::uint32_t first[64];
            std::uint32_t s = seed;
            for (std::size_t p = 0; p < kernel.width; ++p)
                first[p] = s = NextSeed(s);
            const AffineStep step = JumpStep(kernel.width);
            kernel.fill(out, groups, first, step.multiplier, step.increment, table, bound);
            const std::size_t done = groups * kernel.width;
            seed = JumpAhead(seed, done);
            out += done;
            count -= done;
        }
    }
#endif
    FillPlain(out, count, seed, table, bound);
}

} // namespace zufall
