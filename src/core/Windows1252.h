// The single-byte code page of protein chain files and their symbols.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zufall {

/// The Windows-1252 byte for a Unicode code point, or nothing when the code
/// page cannot hold it. The five bytes the code page leaves undefined
/// (81, 8D, 8F, 90, 9D) stand for the C1 controls of the same value, as in
/// the WHATWG encoding standard.
[[nodiscard]] std::optional<unsigned char> ToWindows1252(char32_t codePoint) noexcept;

/// The Unicode code point a Windows-1252 byte stands for.
[[nodiscard]] char32_t FromWindows1252(unsigned char byte) noexcept;

/// Splits UTF-8 text into its characters, each as one Windows-1252 byte.
/// Returns nothing when the text is not valid UTF-8 or holds a character
/// the code page cannot hold; `bad` then receives that character (as UTF-8,
/// or the offending bytes).
[[nodiscard]] std::optional<std::string> Utf8ToWindows1252(std::string_view utf8, std::string* bad = nullptr);

/// The UTF-8 form of Windows-1252 bytes.
[[nodiscard]] std::string Windows1252ToUtf8(std::string_view bytes);

} // namespace zufall
