// The kernels behind DescendingDraws (Draws.h): the plain loop, and vector
// ones each in a file of their own compiled for its instruction set, called
// only where platform's HasCpuFeature reports the set. Call DescendingDraws,
// not these.
//
// Nothing the kernels' files define may be an inline function with external
// linkage: they are compiled with -mavx2, and the linker could otherwise keep
// their copy of such a function for callers on any processor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zufall::models::kernels {

/// DescendingDraws one draw at a time, on any processor.
void DescendingDrawsPlain(std::uint32_t& seed, std::uint32_t top, std::uint32_t* out, std::size_t count) noexcept;

/// DescendingDraws on AVX2, eight draws per step: the same values and final
/// seed as the plain loop for every `count`, 0 included.
void DescendingDrawsAvx2(std::uint32_t& seed, std::uint32_t top, std::uint32_t* out, std::size_t count) noexcept;

} // namespace zufall::models::kernels
