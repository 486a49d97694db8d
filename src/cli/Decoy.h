// ptngen decoy: target-decoy protein databases, one decoy per target,
// reversed or shuffled with the enzyme's cut residues kept in place.
#pragma once

#include "cli/Ptngen.h"

namespace zufall::cli {

/// Runs "ptngen decoy" with argv[0] = "decoy" and the arguments after it;
/// returns the exit code. Never throws. Writes nothing when the command
/// line is wrong (ExitUsage). A fault in an input, or an input whose IDs
/// already carry the tag (unless --force), ends the run with
/// "ptngen: FILE:LINE: reason" and ExitFailed, leaving a regular target file
/// as it was.
[[nodiscard]] int RunDecoy(int argc, const char* const* argv, const PtngenIo& io);

} // namespace zufall::cli
