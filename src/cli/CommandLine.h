// What ptngen's subcommands share: strict numbers, the fresh seed, the
// output options, and the one-line reports.
#pragma once

#include "seqio/FastaWriter.h"
#include "cli/Ptngen.h"

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace zufall::cli {

/// A wrong command line: ptngen prints "ptngen: <message>" and exits with
/// ExitUsage before anything is written.
struct UsageFault {
    std::string message;
};

/// A decimal from `min` to `max`, nothing else (no sign, blanks, or base
/// prefix). Throws UsageFault "<option>: '<text>' is not a number from
/// <min> to <max>".
std::uint32_t ParseNumber(const std::string& option, const std::string& text, std::uint32_t min = 0,
                          std::uint32_t max = 0xFFFFFFFFu);

/// A seed nobody chose: the injected source when the caller has one, else
/// four bytes from the system's random source (getrandom).
std::uint32_t FreshSeed(const PtngenIo& io);

/// --upper, --lower and --id-prefix, shared by every command that writes
/// sequences.
struct CaseOptions {
    bool upper = false;
    bool lower = false;
    /// The case the options ask for.
    seqio::LetterCase Case() const noexcept
    {
        return upper ? seqio::LetterCase::Upper : lower ? seqio::LetterCase::Lower : seqio::LetterCase::AsIs;
    }
};

/// The one line and exit code for the failure that ended a command's run;
/// call it from a catch (...) block. A reader of the output that left (a
/// broken pipe, on standard output or a pipe named by -o) ends the run
/// quietly with ExitCompleted; a file error names the file (`output`,
/// "standard output" for -) and the host's reason; anything else gives its
/// message; all of those are ExitFailed.
int ReportRunFailure(const PtngenIo& io, const std::string& output);

/// What --help and --version printed must have reached their reader, or
/// the run failed (`ptngen --version > /dev/full`): returns `code` (CLI11's
/// exit code for the printing) when io.out took everything, else tells
/// why on io.err and returns ExitFailed. Set errno to 0 before printing.
int FinishPrinting(int code, const PtngenIo& io);

/// Parses a command's arguments into `app`. Returns the exit code when the
/// run ends here: the help was asked for and printed, or the command line is
/// wrong (one line "ptngen: <what>" and `hint` on io.err, ExitUsage);
/// nothing when the run goes on.
std::optional<int> ParseArguments(CLI::App& app, int argc, const char* const* argv, const PtngenIo& io,
                                  const char* hint);

/// Gives `app` ptngen's help layout: usage first, then
/// the description, options as "-o, --output FILE" with their defaults in
/// the descriptions.
void UseHelpLayout(CLI::App& app);

/// Adds --upper and --lower (which exclude each other) to `app`.
void AddCaseOptions(CLI::App& app, CaseOptions& options);

} // namespace zufall::cli
