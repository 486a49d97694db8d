#include "seqio/Records.h"

#include "core/Errors.h"
#include "core/OutputFile.h"
#include "core/ParseLength.h"
#include "core/Random.h"
#include "core/SymbolList.h"
#include "platform/Pipe.h"
#include "seqio/BlockSinks.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace zufall {

namespace {

// ">zufall_<number> seed=<seed>\n" into `out`; returns its length.
constexpr std::size_t HeaderCapacity = 64;
std::size_t FormatHeader(char (&out)[HeaderCapacity], std::uint32_t number, std::uint32_t seed)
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

// Where each slot's block left the stream: the seed after its last draw
// and the residues it carried, read on the writing thread once it is out.
struct SlotMarks {
    std::uint32_t seedAfter[MaxStreamSlots] = {};
    std::uint64_t residues[MaxStreamSlots] = {};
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

// Copies `n` bytes in 32-byte pieces: may read and write up to 31 bytes
// past the end, which the callers' buffers allow for (BlockSlack).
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

std::string SingleByteTable(const SymbolList& symbols)
{
    std::string table;
    for (const std::string& entry : symbols.Entries()) {
        if (entry.size() != 1)
            throw std::invalid_argument("records are drawn from single-byte symbols only");
        table += entry;
    }
    return table;
}

std::uint64_t TotalSymbols(std::int32_t length, const RecordLayout& layout)
{
    return static_cast<std::uint64_t>(std::max(length, 0)) * layout.count;
}

// Everything that can be found wrong without the disk, before the disk.
std::int32_t CheckedLength(std::string_view lengthText, std::string_view table, const RecordLayout& layout)
{
    const std::int32_t length = ParseLength(lengthText);
    if (TotalSymbols(length, layout) > 0 && table.empty())
        throw EStringListError(0);
    return length;
}


std::uint64_t SymbolsFor(std::int32_t length)
{
    return static_cast<std::uint64_t>(std::max(length, 0));
}

} // namespace

std::unique_ptr<StreamBuffers> RecordBuffers(std::int32_t length, const RecordLayout& layout, std::size_t blockSize)
{
    // FASTA adds at least a line end per record and per line; the raw
    // residues decide whether a second thread pays.
    const std::uint64_t total = TotalSymbols(length, layout);
    const bool pipelined = total >= ParallelWriteFrom || (layout.format == RecordFormat::Fasta &&
                                                         total + layout.count >= ParallelWriteFrom);
    return pipelined ? std::make_unique<StreamBuffers>(blockSize, RecordSlots)
                     : std::make_unique<StreamBuffers>(std::min(blockSize, WriteBlockSize), 1);
}

void StreamRecords(BlockSink& sink, const StreamBuffers& buffers, std::int32_t length, std::string_view table,
                   const RecordLayout& layout, std::uint32_t seed, const RecordProgress& progress)
{
    RandSeed = seed;
    const std::uint64_t total = TotalSymbols(length, layout);
    if (total > 0 && table.empty())
        throw EStringListError(0);
    SlotMarks marks;
    std::uint64_t done = 0;
    const StreamWritten written = [&](std::size_t slot, std::size_t) {
        RandSeed = marks.seedAfter[slot];
        done += marks.residues[slot];
        if (progress && total > 0)
            progress(done, total);
    };
    // A failed write leaves RandSeed after the last block drawn for it.
    if (layout.format == RecordFormat::Raw) {
        RawSource source(total, table, seed, marks);
        RunStream(source, sink, buffers, written);
    } else {
        FastaSource source(SymbolsFor(length), layout, table, seed, marks);
        RunStream(source, sink, buffers, written);
    }
}

std::unique_ptr<BlockSink> SinkFor(int fd, const StreamBuffers& buffers)
{
    if (platform::IsPipe(fd))
        return std::make_unique<PipeSink>(fd, buffers.Slots() > 1);
    return std::make_unique<DescriptorSink>(fd);
}

CheckedRun CheckRecords(std::string_view lengthText, const SymbolList& symbols, const RecordLayout& layout)
{
    std::string table = SingleByteTable(symbols);
    const std::int32_t length = CheckedLength(lengthText, table, layout);
    return {std::move(table), length};
}

std::string FastaHeader(std::uint32_t number, std::uint32_t seed)
{
    char header[HeaderCapacity];
    return std::string(header, FormatHeader(header, number, seed));
}

void WriteRecords(int fd, std::int32_t length, std::string_view table, const RecordLayout& layout,
                  std::uint32_t seed, const RecordProgress& progress)
{
    const auto buffers = RecordBuffers(length, layout);
    StreamRecords(*SinkFor(fd, *buffers), *buffers, length, table, layout, seed, progress);
}

Outcome GenerateRecords(const std::string& target, std::string_view lengthText, const SymbolList& symbols,
                        const RecordLayout& layout, std::uint32_t seed, const RecordProgress& progress)
{
    if (IsMissingTarget(target))
        return Outcome::NoTarget;
    const std::string table = SingleByteTable(symbols);
    const std::int32_t length = CheckedLength(lengthText, table, layout);
    const auto buffers = RecordBuffers(length, layout);

    OutputFile file(target);
    const BrokenPipeAsError quietPipe;
    StreamRecords(*SinkFor(file.Descriptor(), *buffers), *buffers, length, table, layout, seed, progress);
    file.Close();
    return Outcome::Completed;
}

void GenerateRecordsTo(int fd, std::string_view lengthText, const SymbolList& symbols,
                       const RecordLayout& layout, std::uint32_t seed, const RecordProgress& progress)
{
    const std::string table = SingleByteTable(symbols);
    const std::int32_t length = CheckedLength(lengthText, table, layout);
    const auto buffers = RecordBuffers(length, layout);
    const BrokenPipeAsError quietPipe;
    StreamRecords(*SinkFor(fd, *buffers), *buffers, length, table, layout, seed, progress);
}

} // namespace zufall
