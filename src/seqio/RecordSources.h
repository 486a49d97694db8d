// The source of FASTA records laid out in place (BlockSource), and their
// header line. It draws from one continuing stream and marks, per slot,
// where its block left the stream, as core's SymbolSource does for the raw
// residues back to back.
#pragma once

#include "core/GenerateSequence.h"
#include "seqio/BlockStream.h"
#include "seqio/FastaLayout.h"
#include "seqio/Records.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zufall::seqio {

/// Room for a FormatHeader line: ">zufall_<number> seed=<seed>\n".
inline constexpr std::size_t HeaderCapacity = 64;

/// Writes ">zufall_<number> seed=<seed>\n" into `out`; returns its length.
[[nodiscard]] std::size_t FormatHeader(char (&out)[HeaderCapacity], std::uint32_t number,
                                       std::uint32_t seed) noexcept;

/// FASTA records. Residues of the one continuing stream are drawn into a
/// small pool that stays in the processor's cache and laid out from there
/// into their place in the block by FastaLines, in 32-byte copies (the
/// pool and the blocks have the slack for them); long pieces (wide lines,
/// width 0) are drawn straight into place. A header differs from the one
/// before only in its number, which is counted up in place.
class FastaSource final : public BlockSource {
public:
    FastaSource(std::uint64_t perRecord, const RecordLayout& layout, std::string_view table, std::uint32_t seed,
                SlotMarks& marks) noexcept;

    std::size_t Fill(char* block, std::size_t capacity, std::size_t slot) noexcept override;

private:
    static constexpr std::size_t PoolSize = 16384;
    static constexpr std::size_t DirectFrom = 4096;

    void Refill() noexcept;
    void NextRecord() noexcept;

    std::uint64_t m_perRecord;
    std::uint64_t m_count;
    seqio::FastaLines m_lines;
    std::string_view m_table;
    std::uint32_t m_bound;
    std::uint32_t m_seed;
    std::uint32_t m_seedOfRun = m_seed;
    std::uint64_t m_streamLeft; // residues not yet drawn
    SlotMarks& m_marks;

    std::uint64_t m_number = 1;
    char m_header[HeaderCapacity] = {};
    std::size_t m_headerSize = 0;
    std::size_t m_headerAt = 0;
    const std::size_t m_digitsBegin = 1 + sizeof(FastaRecordName) - 1 + 1; // after ">zufall_"
    std::size_t m_digitsEnd;
    std::uint64_t m_left = m_perRecord; // residues of this record still to come

    char m_pool[PoolSize + BlockSlack] = {};
    std::size_t m_poolAt = 0;
    std::size_t m_poolEnd = 0;
};

} // namespace zufall::seqio
