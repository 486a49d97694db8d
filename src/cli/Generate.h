// ptngen's default command: records of symbols drawn uniformly at random
// (or, with the draw options, from a composition), raw or as FASTA.
#pragma once

#include "cli/Ptngen.h"

namespace zufall::cli {

/// What the default command's usage faults end with.
inline constexpr char GenerateHelpHint[] = "; see 'ptngen --help'";

/// Runs the default command with argv[0] = "ptngen" and the arguments after
/// it; returns the exit code. Writes nothing when the command line is wrong
/// (ExitUsage). Throws only std::bad_alloc, which RunPtngen reports.
[[nodiscard]] int RunGenerate(int argc, const char* const* argv, const PtngenIo& io);

} // namespace zufall::cli
