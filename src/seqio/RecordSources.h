// The sources of a run of records (BlockSource): the raw residues back to
// back, and FASTA records laid out in place. Both draw from one continuing
// stream and mark, per slot, where its block left the stream.
#pragma once

#include "seqio/BlockStream.h"
#include "seqio/Records.h"
#include "core/GenerateSequence.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zufall {

/// Room for a FormatHeader line: ">zufall_<number> seed=<seed>\n".
inline constexpr std::size_t HeaderCapacity = 64;

/// Writes ">zufall_<number> seed=<seed>\n" into `out`; returns its length.
std::size_t FormatHeader(char (&out)[HeaderCapacity], std::uint32_t number, std::uint32_t seed) noexcept;

// Where each slot's block left the stream: the seed after its last draw
// and the residues it carried, read on the writing thread once it is out.
struct SlotMarks {
    std::uint32_t seedAfter[64] = {};
    std::uint64_t residues[64] = {};
};

// The residues of all records back to back.
class RawSource final : public BlockSource {
public:
    RawSource(std::uint64_t total, std::string_view table, std::uint32_t seed, SlotMarks& marks)
        : m_left(total), m_table(table), m_seed(seed), m_marks(marks)
    {
    }

    std::size_t Fill(char* block, std::size_t capacity, std::size_t slot) noexcept override
    {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, capacity));
        FillSymbols(block, n, m_seed, m_table.data(), static_cast<std::uint32_t>(m_table.size()));
        m_left -= n;
        m_marks.seedAfter[slot] = m_seed;
        m_marks.residues[slot] = n;
        return n;
    }

private:
    std::uint64_t m_left;
    std::string_view m_table;
    std::uint32_t m_seed;
    SlotMarks& m_marks;
};

/// Copies `n` bytes in 32-byte pieces: may read and write up to 31 bytes
/// past the end, which the callers' buffers allow for (BlockSlack).
inline void CopyOver(char* to, const char* from, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; i += 32)
        std::memcpy(to + i, from + i, 32);
}

// FASTA records. Residues of the one continuing stream are drawn into a
// small pool that stays in the processor's cache and copied from there a
// line at a time into their place in the block; long pieces (wide lines,
// width 0) are drawn straight into place. A header differs from the one
// before only in its number, which is counted up in place.
class FastaSource final : public BlockSource {
public:
    FastaSource(std::uint64_t perRecord, const RecordLayout& layout, std::string_view table, std::uint32_t seed,
                SlotMarks& marks)
        : m_perRecord(perRecord), m_count(layout.count), m_width(layout.width), m_table(table),
          m_bound(static_cast<std::uint32_t>(table.size())), m_seed(seed), m_streamLeft(perRecord * layout.count),
          m_marks(marks)
    {
        m_headerSize = FormatHeader(m_header, 1, seed);
        m_digitsEnd = 1 + sizeof(FastaRecordName) - 1 + 1 + 1; // ">zufall_1"
    }

    std::size_t Fill(char* block, std::size_t capacity, std::size_t slot) noexcept override
    {
        char* at = block;
        char* const end = block + capacity;
        std::uint64_t residues = 0;
        while (at < end && m_number <= m_count) {
            if (m_headerAt == 0 && static_cast<std::size_t>(end - at) >= m_headerSize) {
                // The whole header in two fixed moves (it is under 64 bytes).
                CopyOver(at, m_header, m_headerSize);
                at += m_headerSize;
                m_headerAt = m_headerSize;
                continue;
            }
            if (m_headerAt < m_headerSize) {
                const auto n = std::min<std::size_t>(m_headerSize - m_headerAt, static_cast<std::size_t>(end - at));
                std::memcpy(at, m_header + m_headerAt, n);
                at += n;
                m_headerAt += n;
                continue;
            }
            if (m_width > 0 && m_column == m_width) {
                *at++ = '\n';
                m_column = 0;
                continue;
            }
            if (m_left == 0) {
                if (m_column > 0) {
                    *at++ = '\n';
                    m_column = 0;
                    continue;
                }
                NextRecord();
                continue;
            }
            // Whole lines while they fit.
            if (m_column == 0 && m_width > 0 && m_width <= PoolSize / 2) {
                std::uint64_t lines = std::min<std::uint64_t>(m_left / m_width,
                                                              static_cast<std::size_t>(end - at) / (m_width + 1));
                if (lines > 0) {
                    while (lines > 0) {
                        if (m_poolEnd - m_poolAt < m_width)
                            Refill();
                        CopyOver(at, m_pool + m_poolAt, m_width);
                        at[m_width] = '\n';
                        at += m_width + 1;
                        m_poolAt += m_width;
                        --lines;
                        m_left -= m_width;
                        residues += m_width;
                    }
                    continue;
                }
            }
            // A piece of a line: up to the line's end, the record's end or the block's end.
            std::uint64_t piece = std::min<std::uint64_t>(m_left, static_cast<std::size_t>(end - at));
            if (m_width > 0)
                piece = std::min<std::uint64_t>(piece, m_width - m_column);
            auto n = static_cast<std::size_t>(piece);
            if (m_poolAt == m_poolEnd && n >= DirectFrom) {
                FillSymbols(at, n, m_seed, m_table.data(), m_bound);
                m_streamLeft -= n;
            } else {
                if (m_poolAt == m_poolEnd)
                    Refill();
                n = std::min(n, m_poolEnd - m_poolAt);
                std::memcpy(at, m_pool + m_poolAt, n);
                m_poolAt += n;
            }
            at += n;
            m_left -= n;
            m_column += n;
            residues += n;
        }
        m_marks.seedAfter[slot] = m_seed;
        m_marks.residues[slot] = residues;
        return static_cast<std::size_t>(at - block);
    }

private:
    static constexpr std::size_t PoolSize = 16384;
    static constexpr std::size_t DirectFrom = 4096;

    // Keeps the pool's rest and draws the stream's next residues after it.
    void Refill() noexcept
    {
        const std::size_t kept = m_poolEnd - m_poolAt;
        std::memmove(m_pool, m_pool + m_poolAt, kept);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(PoolSize - kept, m_streamLeft));
        FillSymbols(m_pool + kept, n, m_seed, m_table.data(), m_bound);
        m_streamLeft -= n;
        m_poolAt = 0;
        m_poolEnd = kept + n;
    }

    void NextRecord() noexcept
    {
        ++m_number;
        m_headerAt = 0;
        m_left = m_perRecord;
        if (m_number > m_count)
            return;
        // The number's digits end before " seed="; count up from the last.
        std::size_t i = m_digitsEnd;
        while (i > m_digitsBegin && m_header[i - 1] == '9')
            m_header[--i] = '0';
        if (i > m_digitsBegin) {
            ++m_header[i - 1];
        } else { // 9...9 + 1: one digit more
            m_headerSize = FormatHeader(m_header, static_cast<std::uint32_t>(m_number), m_seedOfRun);
            ++m_digitsEnd;
        }
    }

    std::uint64_t m_perRecord;
    std::uint64_t m_count;
    std::uint32_t m_width;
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
    std::uint64_t m_column = 0;

    char m_pool[PoolSize + BlockSlack] = {};
    std::size_t m_poolAt = 0;
    std::size_t m_poolEnd = 0;
};

} // namespace zufall
