// ptngen shuffle: null models made from real records (k-let shuffles,
// Markov chains, reversal), one output record per input record or more.
#pragma once

#include "cli/Ptngen.h"

namespace zufall::cli {

/// Runs "ptngen shuffle" with argv[0] = "shuffle" and the arguments after
/// it; returns the exit code. Never throws. Writes nothing when the command
/// line is wrong (ExitUsage); a fault in an input ends the run with
/// "ptngen: FILE:LINE: reason" and ExitFailed, leaving a regular target
/// file as it was.
[[nodiscard]] int RunShuffle(int argc, const char* const* argv, const PtngenIo& io);

} // namespace zufall::cli
