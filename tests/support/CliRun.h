// ptngen run in process, as the CLI tests drive it: the arguments in, what
// went to standard output, --help's stream and standard error out.
#pragma once

#include "cli/Ptngen.h"
#include "support/TestSupport.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zufall::test {

/// What a run left behind.
struct CliResult {
    int code;
    std::string data; ///< what went to the data descriptor (standard output)
    std::string out;  ///< --help and --version
    std::string err;  ///< diagnostics
};

/// The surroundings a run sees besides its arguments.
struct CliSetting {
    SeedSource seedSource = [] { return 0u; }; ///< the seed when --seed is absent
    bool errIsTerminal = false;
    std::function<std::chrono::steady_clock::time_point()> clock = {}; ///< empty: the steady clock
    /// Where standard output goes; empty: a file in the scratch folder, read
    /// back as CliResult::data (left empty otherwise).
    std::string dataPath = {};
};

/// Runs RunPtngen with "ptngen" and `args` as its command line, in
/// `scratch`'s folder for standard output.
[[nodiscard]] CliResult RunPtngenInProcess(const ScratchDir& scratch, std::vector<std::string> args,
                                           const CliSetting& setting = {});

} // namespace zufall::test
