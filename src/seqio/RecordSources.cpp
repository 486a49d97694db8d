#include "seqio/RecordSources.h"

#include <charconv>
#include <cstring>

namespace zufall::seqio {

std::size_t FormatHeader(char (&out)[HeaderCapacity], std::uint32_t number, std::uint64_t seed) noexcept
{
    char* at = out;
    *at++ = '>';
    for (const char* c = FastaRecordName; *c; ++c)
        *at++ = *c;
    *at++ = '_';
    at = std::to_chars(at, out + HeaderCapacity, number).ptr;
    for (const char c : std::string_view(" seed="))
        *at++ = c;
    at = std::to_chars(at, out + HeaderCapacity, seed).ptr;
    *at++ = '\n';
    return static_cast<std::size_t>(at - out);
}

std::size_t RawSource::Fill(char* block, std::size_t capacity, std::size_t slot) noexcept
{
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, capacity));
    if (n > 0) {
        m_draws.DrawRecords(m_record, m_at, m_perRecord, block, n);
        const std::uint64_t at = m_at + n;
        m_record += at / m_perRecord;
        m_at = at % m_perRecord;
    }
    m_left -= n;
    m_marks.residues[slot] = n;
    return n;
}

FastaSource::FastaSource(std::uint64_t perRecord, const RecordLayout& layout, ResidueDraws& draws,
                         std::uint64_t seed, SlotMarks& marks, std::size_t poolSize)
    : m_perRecord(perRecord), m_count(layout.count), m_lines(layout.width), m_draws(draws), m_seed(seed),
      m_streamLeft(perRecord * layout.count), m_marks(marks), m_poolSize(std::max(poolSize, DirectFrom)),
      m_pool(std::make_unique<char[]>(m_poolSize + BlockSlack))
{
    m_headerSize = FormatHeader(m_header, 1, seed);
    m_digitsEnd = 1 + sizeof(FastaRecordName) - 1 + 1 + 1; // ">zufall_1"
}

FastaSource::FastaSource(std::uint64_t perRecord, const RecordLayout& layout, ParallelDraws& parallel,
                         std::uint64_t seed, SlotMarks& marks, std::size_t poolSize)
    : FastaSource(perRecord, layout, static_cast<ResidueDraws&>(parallel), seed, marks, poolSize)
{
    if (parallel.Helped()) {
        m_parallel = &parallel;
        m_nextPool = std::make_unique<char[]>(m_poolSize + BlockSlack);
    }
}

FastaSource::~FastaSource()
{
    if (m_prefetching) // its pool must outlive the helpers' draws
        m_parallel->Finish();
}

void FastaSource::Drawn(std::uint64_t n) noexcept
{
    if (n == 0) // nothing moves, and records of no residues have no position to divide by
        return;
    const std::uint64_t at = m_drawAt + n;
    m_drawRecord += at / m_perRecord;
    m_drawAt = at % m_perRecord;
    m_streamLeft -= n;
}

void FastaSource::Prefetch() noexcept
{
    m_nextSize = static_cast<std::size_t>(std::min<std::uint64_t>(m_poolSize, m_streamLeft));
    if (m_nextSize == 0)
        return;
    m_parallel->Begin(m_drawRecord, m_drawAt, m_perRecord, m_nextPool.get(), m_nextSize);
    m_prefetching = true;
    Drawn(m_nextSize);
}

std::size_t FastaSource::Fill(char* block, std::size_t capacity, std::size_t slot) noexcept
{
    char* at = block;
    char* const end = block + capacity;
    std::uint64_t residues = 0;
    while (at < end && m_number <= m_count) {
        if (m_headerAt == 0 && static_cast<std::size_t>(end - at) >= m_headerSize) {
            // The whole header in one or two fixed moves (it is under 64 bytes).
            for (std::size_t i = 0; i < m_headerSize; i += 32)
                std::memcpy(at + i, m_header + i, 32);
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
        if (m_left == 0) {
            if (m_lines.Column() > 0) {
                at = m_lines.End(at);
                continue;
            }
            NextRecord();
            continue;
        }
        at = m_lines.Break(at);
        if (at == end)
            break;
        const auto room = static_cast<std::size_t>(end - at);
        if (m_poolAt == m_poolEnd) {
            // A long piece of one line is drawn where it goes.
            const auto piece =
                static_cast<std::size_t>(std::min<std::uint64_t>({m_left, room, m_lines.LineRoom()}));
            if (piece >= DirectFrom && m_parallel == nullptr) {
                // The pool is empty: the next residue drawn is this one.
                m_draws.Draw(m_drawRecord, m_drawAt, at, piece);
                Drawn(piece);
                m_lines.Advance(piece);
                at += piece;
                m_left -= piece;
                residues += piece;
                continue;
            }
            Refill();
        }
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>({m_left, m_poolEnd - m_poolAt, m_lines.Fitting(room)}));
        at = m_lines.Place<true>(at, m_pool.get() + m_poolAt, n);
        m_poolAt += n;
        m_left -= n;
        residues += n;
    }
    m_marks.residues[slot] = residues;
    return static_cast<std::size_t>(at - block);
}

// Keeps the pool's rest and draws the stream's next residues after it.
void FastaSource::Refill() noexcept
{
    if (m_parallel != nullptr) {
        // Only an empty pool is refilled: nothing is kept.
        if (m_prefetching) {
            m_parallel->Finish();
            m_prefetching = false;
            std::swap(m_pool, m_nextPool);
            m_poolEnd = m_nextSize;
        } else { // the first pool: drawn at once, by all threads
            m_poolEnd = static_cast<std::size_t>(std::min<std::uint64_t>(m_poolSize, m_streamLeft));
            if (m_poolEnd > 0)
                m_parallel->DrawRecords(m_drawRecord, m_drawAt, m_perRecord, m_pool.get(), m_poolEnd);
            Drawn(m_poolEnd);
        }
        m_poolAt = 0;
        Prefetch();
        return;
    }
    const std::size_t kept = m_poolEnd - m_poolAt;
    std::memmove(m_pool.get(), m_pool.get() + m_poolAt, kept);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(m_poolSize - kept, m_streamLeft));
    // The pool runs on across records, as the blocks do.
    if (n > 0)
        m_draws.DrawRecords(m_drawRecord, m_drawAt, m_perRecord, m_pool.get() + kept, n);
    Drawn(n);
    m_poolAt = 0;
    m_poolEnd = kept + n;
}

void FastaSource::NextRecord() noexcept
{
    ++m_number;
    m_headerAt = 0;
    m_left = m_perRecord;
    m_lines.Restart();
    if (m_number > m_count)
        return;
    // The number's digits end before " seed="; count up from the last.
    std::size_t i = m_digitsEnd;
    while (i > m_digitsBegin && m_header[i - 1] == '9')
        m_header[--i] = '0';
    if (i > m_digitsBegin) {
        ++m_header[i - 1];
    } else { // 9...9 + 1: one digit more
        m_headerSize = FormatHeader(m_header, static_cast<std::uint32_t>(m_number), m_seed);
        ++m_digitsEnd;
    }
}

} // namespace zufall::seqio
