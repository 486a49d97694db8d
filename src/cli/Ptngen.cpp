#include "Ptngen.h"

#include "Generation.h"
#include "Version.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <optional>
#include <ostream>

namespace zufall::cli {

namespace {

constexpr char Usage[] = "Usage: ptngen [-o FILE] [-n LENGTH] [-s SYMBOLS] [--seed N]  (ptngen --help)";

struct UsageError {
    std::string message;
};

// A seed is an unsigned 32-bit decimal, nothing else: no sign, no blanks.
std::uint32_t ParseSeed(const std::string& text)
{
    std::uint32_t value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    if (text.empty() || text[0] == '-' || text[0] == '+' || ec != std::errc() || end != last)
        throw UsageError{"--seed: '" + text + "' is not a number from 0 to 4294967295"};
    return value;
}

// Each character of the (UTF-8) argument is one entry, stored as the
// Windows-1252 byte it is written to the file as.
SymbolList ParseSymbols(const std::string& text)
{
    std::string bad;
    const auto bytes = Utf8ToWindows1252(text, &bad);
    if (!bytes)
        throw UsageError{"--symbols: '" + bad + "' cannot be written in Windows-1252"};
    if (bytes->size() > static_cast<std::size_t>(SymbolList::Capacity))
        throw UsageError{"--symbols: at most 20 symbols, got " + std::to_string(bytes->size())};
    std::vector<std::string> entries;
    for (const char c : *bytes)
        entries.emplace_back(1, c);
    return SymbolList(std::move(entries));
}

int Generate(const std::string& output, const std::string& lengthText, const SymbolList& symbols,
             const SeedSource& seed, const PtngenIo& io)
{
    if (output == "-") {
        GenerateSequenceTo(io.dataFd, lengthText, symbols, seed);
        return ExitCompleted;
    }
    if (GenerateSequence(output, lengthText, symbols, seed) == Outcome::NoTarget) {
        io.err << "ptngen: Es wurde keine Zieldatei angegeben\n";
        return ExitFailed;
    }
    return ExitCompleted;
}

} // namespace

int RunPtngen(int argc, const char* const* argv, const PtngenIo& io)
{
    CLI::App app{"Writes a protein chain file: LENGTH symbols drawn uniformly at random\n"
                 "from SYMBOLS, concatenated with no header, separator or line end.",
                 "ptngen"};
    std::string output = "-";
    std::string lengthText = "2000";
    std::string symbolsText;
    std::string seedText;
    app.add_option("-o,--output", output, "Target file; '-' is standard output")->capture_default_str();
    app.add_option("-n,--length", lengthText,
                   "Number of symbols: decimal, or hex with $, x or 0x; 0 or less gives an empty file")
        ->capture_default_str();
    auto* symbolsOption = app.add_option(
        "-s,--symbols", symbolsText,
        "Symbols to draw from, one per character, at most 20 (default: acdefghiklmnpqrstvwy)");
    auto* seedOption = app.add_option("--seed", seedText,
                                      "Starting seed, 0 to 4294967295 (default: milliseconds since midnight UTC)");
    app.set_version_flag("--version", std::string("ptngen ") + ZUFALL_VERSION);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, io.out, io.err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, io.out, io.err);
    } catch (const CLI::ParseError& e) {
        io.err << "ptngen: " << e.what() << '\n' << Usage << '\n';
        return ExitUsage;
    }

    SymbolList symbols;
    SeedSource seed = io.clockSeed;
    try {
        if (symbolsOption->count() > 0)
            symbols = ParseSymbols(symbolsText);
        if (seedOption->count() > 0) {
            const std::uint32_t value = ParseSeed(seedText);
            seed = [value] { return value; };
        }
    } catch (const UsageError& e) {
        io.err << "ptngen: " << e.message << '\n' << Usage << '\n';
        return ExitUsage;
    }

    try {
        return Generate(output, lengthText, symbols, seed, io);
    } catch (const Exception& e) {
        io.err << "ptngen: " << e.what() << '\n';
    } catch (const std::exception& e) {
        io.err << "ptngen: " << e.what() << '\n';
    }
    return ExitFailed;
}

} // namespace zufall::cli
