#include "GenerateSequence.h"

#include "Errors.h"
#include "OutputFile.h"
#include "ParseLength.h"
#include "Random.h"
#include "SymbolList.h"

#include <algorithm>
#include <memory>

namespace zufall {

namespace {

bool AllSingleBytes(const std::vector<std::string>& entries)
{
    return std::all_of(entries.begin(), entries.end(),
                       [](const std::string& e) { return e.size() == 1; });
}

} // namespace

void WriteSequence(int fd, std::int32_t length, const std::vector<std::string>& entries,
                   WriteMode mode)
{
    if (length <= 0)
        return;
    const auto bound = static_cast<std::uint32_t>(entries.size());
    if (bound == 0) {
        // The first draw happens, then there is no entry to take.
        RandomIndex(bound);
        throw EStringListError(0);
    }
    auto remaining = static_cast<std::size_t>(length);

    if (mode == WriteMode::EachSymbolAtOnce) {
        for (; remaining > 0; --remaining) {
            const std::string& entry = entries[RandomIndex(bound)];
            WriteAll(fd, entry.data(), entry.size());
        }
        return;
    }

    const auto buffer = std::make_unique<char[]>(WriteBlockSize);
    if (AllSingleBytes(entries)) {
        char table[SymbolList::Capacity];
        for (std::uint32_t i = 0; i < bound; ++i)
            table[i] = entries[i][0];
        while (remaining > 0) {
            const std::size_t chunk = std::min(remaining, WriteBlockSize);
            FillSymbols(buffer.get(), chunk, RandSeed, table, bound);
            WriteAll(fd, buffer.get(), chunk);
            remaining -= chunk;
        }
        return;
    }

    // Entries of other lengths: a symbol may straddle two blocks.
    std::size_t used = 0;
    for (; remaining > 0; --remaining) {
        const std::string& entry = entries[RandomIndex(bound)];
        for (const char c : entry) {
            buffer[used++] = c;
            if (used == WriteBlockSize) {
                WriteAll(fd, buffer.get(), used);
                used = 0;
            }
        }
    }
    WriteAll(fd, buffer.get(), used);
}

namespace {

void StartSeed(const SeedSource& seed)
{
    if (seed)
        RandSeed = seed();
    else
        SeedRandom();
}

// Everything that can be found wrong without the disk is checked before the
// target is touched, so a typo never costs an existing file.
std::int32_t CheckedLength(std::string_view lengthText, const SymbolList& symbols)
{
    const std::int32_t length = ParseLength(lengthText);
    if (length >= 1 && symbols.Count() == 0)
        throw EStringListError(0);
    return length;
}

} // namespace

void GenerateSequenceTo(int fd, std::string_view lengthText, const SymbolList& symbols,
                        const SeedSource& seed)
{
    StartSeed(seed);
    WriteSequence(fd, CheckedLength(lengthText, symbols), symbols.Entries(), WriteMode::Blocks);
}

Outcome GenerateSequence(const std::string& target, std::string_view lengthText,
                         const SymbolList& symbols, const SeedSource& seed)
{
    StartSeed(seed);
    if (target.empty() || target == PlaceholderTarget)
        return Outcome::NoTarget;

    const std::int32_t length = CheckedLength(lengthText, symbols);
    const std::vector<std::string> entries = symbols.Entries();

    OutputFile file(target);
    WriteSequence(file.Descriptor(), length, entries,
                  file.IsCharacterDevice() ? WriteMode::EachSymbolAtOnce : WriteMode::Blocks);
    file.Close();
    return Outcome::Completed;
}

} // namespace zufall
