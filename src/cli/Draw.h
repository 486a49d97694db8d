// The default command's null-model options: draws with a composition
// (--composition), record lengths taken from a real set (--lengths-from),
// and the shared output options (--upper, --lower, --id-prefix).
#pragma once

#include "cli/CommandLine.h"
#include "cli/Ptngen.h"
#include "core/SymbolList.h"
#include "seqio/Records.h"

#include <cstdint>
#include <string>

namespace zufall::cli {

/// The options AddDrawOptions adds, as parsed.
struct DrawOptions {
    std::string composition;
    std::string lengthsFrom;
    std::string idPrefix;
    CaseOptions caseOptions;
    CLI::Option* compositionOption = nullptr;
    CLI::Option* lengthsFromOption = nullptr;
    CLI::Option* idPrefixOption = nullptr;

    /// Whether any of them was given: the run then goes through RunDraw.
    [[nodiscard]] bool Active() const;
};

/// Adds the options to the default command's `app`; --lengths-from excludes
/// its --length and --count, which must be there already.
void AddDrawOptions(CLI::App& app, DrawOptions& options);

/// What the default command parsed besides.
struct DrawRun {
    std::string output;       ///< "-": standard output
    std::string lengthText;   ///< for ParseLength, unless --lengths-from
    bool symbolsGiven = false;
    const SymbolList& symbols;
    std::uint32_t seed = 0;
    seqio::RecordLayout layout;
    unsigned threads = 1;     ///< compressing threads for a .gz/.bgz target
};

/// The weights of a composition text, before they meet a symbol list.
struct Weighting {
    bool uniform = true;
    std::string symbols;         ///< one byte each, as named in the text
    std::vector<double> weights; ///< one per symbol, >= 0, not all 0
};

/// Reads `text`: "uniform", "swissprot", "@FILE" (the residue counts of a
/// FASTA file, folded to upper case) or "A=8.25,R=5.53,...". Throws
/// UsageFault "--composition: ..." for a text that is none of these, and
/// seqio::SequenceError when FILE cannot be read as FASTA.
[[nodiscard]] Weighting ParseComposition(const std::string& text);

/// Matches a composition with an explicit symbol list, letters compared
/// without case: every symbol needs a weight, every positive weight a
/// symbol. Returns the list's symbols with their weights in list order.
/// Throws UsageFault "--composition: ..." when they disagree.
[[nodiscard]] Weighting MatchSymbols(const Weighting& weighting, const SymbolList& symbols);

/// Runs the draw: checks everything, then writes through a target that is
/// replaced only when complete. Returns the exit code; never throws.
[[nodiscard]] int RunDraw(const DrawOptions& options, const DrawRun& run, const PtngenIo& io);

} // namespace zufall::cli
