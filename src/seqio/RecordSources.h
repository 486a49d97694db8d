// The sources of a run's records (BlockSource): raw, the records'
// residues back to back, and FASTA records laid out in place, with their
// header line. Both draw through a ResidueDraws, record after record, and
// mark per slot the residues their block carried.
#pragma once

#include "core/GenerateSequence.h"
#include "seqio/BlockStream.h"
#include "seqio/FastaLayout.h"
#include "seqio/Records.h"
#include "seqio/ResidueDraws.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace zufall::seqio {

/// Room for a FormatHeader line: ">zufall_<number> seed=<seed>\n".
inline constexpr std::size_t HeaderCapacity = 64;

/// Writes ">zufall_<number> seed=<seed>\n" into `out`; returns its length.
[[nodiscard]] std::size_t FormatHeader(char (&out)[HeaderCapacity], std::uint32_t number,
                                       std::uint64_t seed) noexcept;

/// The residues of `count` records of `perRecord` each, back to back.
class RawSource final : public BlockSource {
public:
    RawSource(std::uint64_t perRecord, std::uint64_t count, ResidueDraws& draws, SlotMarks& marks) noexcept
        : m_perRecord(perRecord), m_left(perRecord * count), m_draws(draws), m_marks(marks)
    {
    }

    std::size_t Fill(char* block, std::size_t capacity, std::size_t slot) noexcept override;

private:
    std::uint64_t m_perRecord;
    std::uint64_t m_left;       // residues of the run not yet drawn
    std::uint64_t m_record = 0; // where the next residue is
    std::uint64_t m_at = 0;
    ResidueDraws& m_draws;
    SlotMarks& m_marks;
};

/// FASTA records. The records' residues, back to back, are drawn into a
/// small pool that stays in the processor's cache and laid out from there
/// into their place in the block by FastaLines, in 32-byte copies (the
/// pool and the blocks have the slack for them); long pieces (wide lines,
/// width 0) are drawn straight into place. A header differs from the one
/// before only in its number, which is counted up in place.
class FastaSource final : public BlockSource {
public:
    /// Residues are drawn `poolSize` at a time (at least DirectFrom): the
    /// default stays in the first-level cache; draws split over threads
    /// (ParallelDraws) want larger stretches.
    FastaSource(std::uint64_t perRecord, const RecordLayout& layout, ResidueDraws& draws, std::uint64_t seed,
                SlotMarks& marks, std::size_t poolSize = PoolSize);
    /// Draws on `parallel`'s helpers into two pools of `poolSize` by
    /// turns: the next pool is drawn while this one is laid out.
    FastaSource(std::uint64_t perRecord, const RecordLayout& layout, ParallelDraws& parallel, std::uint64_t seed,
                SlotMarks& marks, std::size_t poolSize);
    ~FastaSource() override;
    FastaSource(const FastaSource&) = delete;
    FastaSource& operator=(const FastaSource&) = delete;

    static constexpr std::size_t PoolSize = 16384;
    static constexpr std::size_t DirectFrom = 4096;

    std::size_t Fill(char* block, std::size_t capacity, std::size_t slot) noexcept override;

private:
    void Refill() noexcept;
    void NextRecord() noexcept;
    /// Starts drawing the residues after the pool's into the other pool.
    void Prefetch() noexcept;
    /// Moves the draws' position on by `n` residues.
    void Drawn(std::uint64_t n) noexcept;

    std::uint64_t m_perRecord;
    std::uint64_t m_count;
    seqio::FastaLines m_lines;
    ResidueDraws& m_draws;
    std::uint64_t m_seed;
    std::uint64_t m_streamLeft; // residues not yet drawn
    std::uint64_t m_drawRecord = 0; // where the next residue drawn is
    std::uint64_t m_drawAt = 0;
    SlotMarks& m_marks;

    std::uint64_t m_number = 1;
    char m_header[HeaderCapacity] = {};
    std::size_t m_headerSize = 0;
    std::size_t m_headerAt = 0;
    const std::size_t m_digitsBegin = 1 + sizeof(FastaRecordName) - 1 + 1; // after ">zufall_"
    std::size_t m_digitsEnd;
    std::uint64_t m_left = m_perRecord; // residues of this record still to come

    std::size_t m_poolSize;
    std::unique_ptr<char[]> m_pool; // m_poolSize + BlockSlack
    ParallelDraws* m_parallel = nullptr;
    std::unique_ptr<char[]> m_nextPool; // with m_parallel: drawn while m_pool is laid out
    std::size_t m_nextSize = 0;
    bool m_prefetching = false;
    std::size_t m_poolAt = 0;
    std::size_t m_poolEnd = 0;
};

} // namespace zufall::seqio
