// ptngen: protein chain files from the command line, on the generation core.
#pragma once

#include "core/GenerateSequence.h"

#include <chrono>
#include <functional>
#include <iosfwd>

namespace zufall::cli {

/// Exit codes of ptngen.
enum ExitCode : int {
    ExitCompleted = 0, ///< the output was written in full, or its reader stopped reading early
    ExitFailed = 1,    ///< the generation ended with an error or had no target
    ExitUsage = 2,     ///< the command line was wrong; nothing was written
};

/// Where ptngen's output goes. The process uses fd 1 and std::cout/cerr;
/// tests hand in their own.
struct PtngenIo {
    int dataFd;         ///< the sequence when the target is standard output
    std::ostream& out;  ///< --help and --version
    std::ostream& err;  ///< diagnostics, one line "ptngen: <message>" each; --verbose
    /// The seed when --seed is absent; empty: SystemRandomSeed().
    std::function<std::uint64_t()> seedSource = {};
    bool errIsTerminal = false; ///< whether `err` shows on a terminal (the progress bar needs one)
    /// The clock the progress bar measures with; empty: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> clock = {};
};

/// Runs ptngen with `argv[0..argc)` (argv[0] is the program name) and
/// returns its exit code. Never throws. A reader of standard output that
/// closes it early (EPIPE) ends the run quietly with ExitCompleted; the
/// caller ignores SIGPIPE so that the write reports it.
[[nodiscard]] int RunPtngen(int argc, const char* const* argv, const PtngenIo& io);

} // namespace zufall::cli
