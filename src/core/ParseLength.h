// Conversion of the length text typed by the user.
#pragma once

#include <cstdint>
#include <string_view>

namespace zufall {

/// Converts a length text to a signed 32-bit integer.
///
/// Accepted: leading spaces (0x20 only), then either
///   - decimal: an optional '+' or '-' directly followed by one or more
///     digits, value within -2147483648..2147483647 (leading zeros allowed);
///   - hexadecimal: a prefix "$", "x", "X", "0x" or "0X" directly followed by
///     one or more hex digits, no sign, at most 8 significant digits (leading
///     zeros free), read as a two's-complement pattern ("$FFFFFFFF" is -1).
/// Nothing may follow the digits.
///
/// Throws EConvertError "'%s' is not a valid integer value" with `text`
/// exactly as given, for anything else.
[[nodiscard]] std::int32_t ParseLength(std::string_view text);

} // namespace zufall
