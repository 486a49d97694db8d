// What a run of records draws its residues with, handed to the record
// sources from outside: the keyed streams live in models, which this room
// does not use, so the command that runs the records passes them in. The
// window's generator, which continues one stream through all records, is
// here, on core's FillSymbols.
#pragma once

#include "core/GenerateSequence.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zufall::seqio {

/// Draws the residues of a run's records. Draws that are not OneStream
/// depend on the position alone and may be called from several threads at
/// once for different stretches.
class ResidueDraws {
public:
    virtual ~ResidueDraws() = default;
    /// Draws residues `first` .. first + count - 1 of record `record` (both
    /// counted from 0) into out. A run asks for each record's residues in
    /// order and for the records one after another, each stretch once.
    virtual void Draw(std::uint64_t record, std::uint64_t first, char* out, std::size_t count) noexcept = 0;
    /// Draws `count` residues of records of `perRecord` (> 0) each, back to
    /// back, from residue `first` (below perRecord) of record `record` on:
    /// Draw for each record's part in turn.
    virtual void DrawRecords(std::uint64_t record, std::uint64_t first, std::uint64_t perRecord, char* out,
                             std::size_t count) noexcept;
    /// Whether the records are one stream (the window's), whose draws
    /// depend on the calls before them.
    [[nodiscard]] virtual bool OneStream() const noexcept { return false; }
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
    void DrawRecords(std::uint64_t, std::uint64_t, std::uint64_t, char* out, std::size_t count) noexcept override
    {
        Draw(0, 0, out, count);
    }
    bool OneStream() const noexcept override { return true; }

private:
    std::string m_table;
    std::uint32_t m_seed;
};

/// Positional draws (not OneStream) split over helper threads: a stretch
/// of SplitFrom residues or more, of one record or across records, is cut into one part per thread, the
/// caller's included, drawn side by side. The same bytes as the draws
/// alone; the runs they serve fill blocks one at a time, in order, and the
/// generator's words cost more than writing the bytes they give.
class ParallelDraws final : public ResidueDraws {
public:
    static constexpr std::size_t SplitFrom = 1u << 16;

    /// Up to `helpers` threads besides the caller's (fewer where the
    /// system gives no more); `draws` must outlive this.
    ParallelDraws(ResidueDraws& draws, unsigned helpers);
    ~ParallelDraws() override;
    ParallelDraws(const ParallelDraws&) = delete;
    ParallelDraws& operator=(const ParallelDraws&) = delete;

    void Draw(std::uint64_t record, std::uint64_t first, char* out, std::size_t count) noexcept override;
    void DrawRecords(std::uint64_t record, std::uint64_t first, std::uint64_t perRecord, char* out,
                     std::size_t count) noexcept override;

    /// Whether there are helpers: without them Begin draws at once.
    [[nodiscard]] bool Helped() const noexcept { return !m_threads.empty(); }
    /// Starts DrawRecords' stretch on the helpers alone and returns, so
    /// that the caller can lay out what was drawn before; Finish waits for
    /// it. Nothing else is drawn in between.
    void Begin(std::uint64_t record, std::uint64_t first, std::uint64_t perRecord, char* out,
               std::size_t count) noexcept;
    void Finish() noexcept;

private:
    void Work(unsigned helper);
    void Start(std::uint64_t record, std::uint64_t first, std::uint64_t perRecord, char* out, std::size_t count,
               bool alone) noexcept;
    /// Part `part` of the stretch in hand, of `parts`.
    void DrawPart(unsigned part, unsigned parts) noexcept;

    ResidueDraws& m_draws;
    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_start;
    std::condition_variable m_done;
    std::uint64_t m_record = 0;
    std::uint64_t m_first = 0;
    std::uint64_t m_perRecord = 0; ///< 0: the stretch is one record's
    char* m_out = nullptr;
    std::size_t m_count = 0;
    std::uint64_t m_generation = 0;
    unsigned m_pending = 0;
    bool m_alone = false; ///< the helpers draw the stretch without the caller
    bool m_stopping = false;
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
