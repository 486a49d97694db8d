// A sequence read backwards: the reversed null model, and the piece that
// reversed decoys are built from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zufall::models {

/// Writes `n` bytes of `from` in reverse order to `to`, which must not
/// overlap them.
void CopyReversed(const char* from, std::size_t n, char* to) noexcept;

/// The record reversed.
[[nodiscard]] std::string Reverse(std::string_view record);

} // namespace zufall::models
