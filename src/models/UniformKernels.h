// The vector kernels of UniformDraws' extraction, one per instruction set,
// each in a file of its own compiled for that set. Internal to models.
//
// A kernel takes the words W at a time (one 64-bit element each) and steps
// every element through the multiply extraction on two 32-bit limbs: with
// x = h * 2^32 + l, x * b = (h * b + (l * b >> 32)) * 2^32 + (l * b mod
// 2^32), whose upper 32 bits above the low limb are the digit. The one
// cheap vector multiply, 32 x 32 -> 64 bits (pmuludq), reads only the low
// half of each element, so the limbs need no masking between steps. Digit
// j of each element is gathered into byte j % 8 of element-wise
// accumulators (digits 0-7, 8-15), then bytes are moved to their places in
// the output (word i's digits at i * k .. i * k + k - 1) and looked up in
// the table.
//
// Nothing here may be an inline function with external linkage (see
// core/FillKernels.h for why).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zufall::models::kernels {

/// Writes out[i * perWord + j] = table[digit j of words[i]] for i <
/// count, count a multiple of the kernel's width (AVX2: 4, AVX-512: 8);
/// `bound` and `perWord` as the kernel's isa allows (UniformDraws.h);
/// `table` holds 64 bytes, the `bound` symbols and zeros after them.
/// Writes nothing past out + count * perWord.
using ExtractKernel = void (*)(const std::uint64_t* words, std::size_t count, std::uint32_t bound,
                               unsigned perWord, const char* table, char* out);

void ExtractAvx2(const std::uint64_t* words, std::size_t count, std::uint32_t bound, unsigned perWord,
                 const char* table, char* out) noexcept;
void ExtractAvx512Vbmi(const std::uint64_t* words, std::size_t count, std::uint32_t bound, unsigned perWord,
                       const char* table, char* out) noexcept;

} // namespace zufall::models::kernels
