// Choosing the instruction set behind FillSymbols (declared in
// GenerateSequence.h). FillSymbols picks the fastest set the processor
// offers on its first call; tests and benchmarks force each one in turn.
// Every set gives the same bytes.
#pragma once

#include <vector>

namespace zufall {

/// The instruction sets FillSymbols can run on, slowest first.
enum class FillIsa {
    Plain,      ///< one generator step at a time, any processor
    Sse41,      ///< 16 symbols per step: SSE4.1 (with SSSE3's byte shuffle)
    Avx2,       ///< 32 symbols per step
    Avx512Vbmi, ///< 64 symbols per step: AVX-512 F, BW and VBMI
};

/// The sets this processor and build can run, slowest first; Plain is always
/// there. The processor's answer is platform's HasCpuFeature, so a
/// CpuFeatureLimit in force narrows the list (and what SetFillIsa accepts).
std::vector<FillIsa> AvailableFillIsas();

/// The set FillSymbols uses now: the fastest available one unless
/// SetFillIsa chose another.
FillIsa ActiveFillIsa() noexcept;

/// Makes FillSymbols use `isa` from now on, process-wide. Returns false and
/// changes nothing when `isa` is not among AvailableFillIsas(). Meant for
/// tests and benchmarks; don't call it while another thread fills.
bool SetFillIsa(FillIsa isa) noexcept;

/// A short lower-case name: "plain", "sse4.1", "avx2", "avx512vbmi".
const char* FillIsaName(FillIsa isa) noexcept;

} // namespace zufall
