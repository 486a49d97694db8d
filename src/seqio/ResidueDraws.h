// What a run of records draws its residues with, handed to the record
// sources from outside: the keyed streams live in models, which this room
// does not use, so the command that runs the records passes them in. The
// window's generator, which continues one stream through all records, is
// here, on core's FillSymbols.
#pragma once

#include "core/GenerateSequence.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zufall::seqio {

/// Draws the residues of a run's records.
class ResidueDraws {
public:
    virtual ~ResidueDraws() = default;
    /// Draws residues `first` .. first + count - 1 of record `record` (both
    /// counted from 0) into out. A run asks for each record's residues in
    /// order and for the records one after another, each stretch once.
    virtual void Draw(std::uint64_t record, std::uint64_t first, char* out, std::size_t count) noexcept = 0;
};

/// The window's generator: one stream from `seed` through all records, as
/// count * length calls of RandomIndex would draw them, whatever the
/// record and position asked for.
class WindowDraws final : public ResidueDraws {
public:
    /// `table`: 1 to 20 symbols, one byte each (or none, when nothing is drawn).
    WindowDraws(std::string_view table, std::uint32_t seed) : m_table(table), m_seed(seed) {}
    void Draw(std::uint64_t, std::uint64_t, char* out, std::size_t count) noexcept override
    {
        FillSymbols(out, count, m_seed, m_table.data(), static_cast<std::uint32_t>(m_table.size()));
    }

private:
    std::string m_table;
    std::uint32_t m_seed;
};

/// Makes the draws of a run from its table of symbols (one byte each).
using DrawsFor = std::function<std::unique_ptr<ResidueDraws>(std::string_view table)>;

/// The generator of a run of records and the seed its FASTA headers name.
struct RecordGenerator {
    /// The window's generator from `seed` (a 32-bit seed, as the window takes).
    RecordGenerator(std::uint32_t windowSeed) : seed(windowSeed) {} // NOLINT: a bare seed is the window's
    /// Draws made by `make`, headed as from `runSeed`.
    RecordGenerator(std::uint64_t runSeed, DrawsFor make) : seed(runSeed), draws(std::move(make)) {}

    std::uint64_t seed;
    DrawsFor draws; ///< empty: the window's generator from `seed`

    /// The draws for `table`.
    [[nodiscard]] std::unique_ptr<ResidueDraws> Make(std::string_view table) const
    {
        if (draws)
            return draws(table);
        return std::make_unique<WindowDraws>(table, static_cast<std::uint32_t>(seed));
    }
};

} // namespace zufall::seqio
