// Naming rule of protein chain files.
#pragma once

#include <string>

namespace zufall {

/// The file-name suffix of protein chain files.
inline constexpr char PtnSuffix[] = ".ptn";

/// Returns `name` unchanged when its last four characters are exactly
/// ".ptn" (case-sensitive), else `name` followed by ".ptn". The empty name
/// is returned unchanged: there is nothing to name. Pure; touches no file.
[[nodiscard]] std::string EnsurePtnExtension(const std::string& name);

} // namespace zufall
