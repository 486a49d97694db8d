#include "Records.h"

#include "Errors.h"
#include "OutputFile.h"
#include "ParseLength.h"
#include "Random.h"
#include "SymbolList.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace zufall {

namespace {

// Gathers output and hands it on in whole WriteBlockSize blocks, so that a
// failing write loses at most the block in hand, as with plain files.
class BlockWriter {
public:
    /// `buffer` holds WriteBlockSize bytes.
    BlockWriter(int fd, char* buffer) : m_fd(fd), m_buffer(buffer) {}

    void Append(const char* data, std::size_t size)
    {
        while (size > 0) {
            const std::size_t n = std::min(size, WriteBlockSize - m_used);
            std::memcpy(m_buffer + m_used, data, n);
            m_used += n;
            data += n;
            size -= n;
            if (m_used == WriteBlockSize)
                Flush();
        }
    }

    void Put(char c) { Append(&c, 1); }

    void Flush()
    {
        WriteAll(m_fd, m_buffer, m_used);
        m_used = 0;
    }

private:
    int m_fd;
    char* m_buffer;
    std::size_t m_used = 0;
};

// Reports progress at block granularity: a run of a billion one-symbol
// records must not pay for a billion calls.
class ProgressReport {
public:
    ProgressReport(const RecordProgress& progress, std::uint64_t total) : m_progress(progress), m_total(total) {}

    void Advance(std::uint64_t symbols)
    {
        m_done += symbols;
        if (m_progress && (m_done - m_reported >= WriteBlockSize || m_done == m_total)) {
            m_reported = m_done;
            m_progress(m_done, m_total);
        }
    }

private:
    const RecordProgress& m_progress;
    std::uint64_t m_total;
    std::uint64_t m_done = 0;
    std::uint64_t m_reported = 0;
};

void WriteRaw(int fd, std::uint64_t total, std::string_view table, const WriteBuffers& buffers,
              ProgressReport& report)
{
    WriteSymbols(fd, total, table.data(), static_cast<std::uint32_t>(table.size()), buffers,
                 [&report](std::size_t chunk) { report.Advance(chunk); });
}

// Residues of one continuing stream, drawn a whole block at a time: the
// records share the stream anyway, and drawing each short record on its own
// would pay the filler's set-up once per record.
class ResiduePool {
public:
    /// `buffer` holds WriteBlockSize bytes.
    ResiduePool(std::uint64_t total, std::string_view table, char* buffer)
        : m_left(total), m_table(table), m_buffer(buffer)
    {
    }

    /// The next residues of the stream, at most `wanted` of them and at
    /// least one. Never asked for more than the run's total.
    std::string_view Take(std::uint64_t wanted)
    {
        if (m_at == m_size) {
            m_size = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, WriteBlockSize));
            FillSymbols(m_buffer, m_size, RandSeed, m_table.data(), static_cast<std::uint32_t>(m_table.size()));
            m_left -= m_size;
            m_at = 0;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, m_size - m_at));
        const std::string_view residues(m_buffer + m_at, n);
        m_at += n;
        return residues;
    }

private:
    std::uint64_t m_left;
    std::string_view m_table;
    char* m_buffer;
    std::size_t m_size = 0;
    std::size_t m_at = 0;
};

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

// The memory of a run: WriteSymbols' for raw records, an output block and
// a block of residues for FASTA.
std::size_t BuffersFor(std::uint64_t total, const RecordLayout& layout)
{
    return layout.format == RecordFormat::Raw ? WriteBuffers::ForSymbols(total) : 2 * WriteBlockSize;
}

void WriteFasta(int fd, std::uint64_t perRecord, std::string_view table, const RecordLayout& layout,
                std::uint32_t seed, const WriteBuffers& buffers, ProgressReport& report)
{
    BlockWriter out(fd, buffers.Data());
    ResiduePool pool(perRecord * layout.count, table, buffers.Data() + WriteBlockSize);
    char header[HeaderCapacity];
    // 64-bit, so that a count of the largest uint32 ends the loop.
    for (std::uint64_t number = 1; number <= layout.count; ++number) {
        out.Append(header, FormatHeader(header, static_cast<std::uint32_t>(number), seed));
        std::uint64_t column = 0;
        for (std::uint64_t left = perRecord; left > 0;) {
            const std::uint64_t room = layout.width == 0 ? left : std::min<std::uint64_t>(left, layout.width - column);
            const std::string_view residues = pool.Take(room);
            out.Append(residues.data(), residues.size());
            left -= residues.size();
            column += residues.size();
            report.Advance(residues.size());
            if (column == layout.width) {
                out.Put('\n');
                column = 0;
            }
        }
        if (column > 0)
            out.Put('\n');
    }
    out.Flush();
}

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


// WriteRecords in memory taken beforehand.
void WriteRecordsIn(int fd, std::int32_t length, std::string_view table, const RecordLayout& layout,
                    std::uint32_t seed, const WriteBuffers& buffers, const RecordProgress& progress)
{
    RandSeed = seed;
    const std::uint64_t total = TotalSymbols(length, layout);
    if (total > 0 && table.empty())
        throw EStringListError(0);
    ProgressReport report(progress, total);
    if (layout.format == RecordFormat::Raw)
        WriteRaw(fd, total, table, buffers, report);
    else
        WriteFasta(fd, static_cast<std::uint64_t>(std::max(length, 0)), table, layout, seed, buffers, report);
}

} // namespace

std::string FastaHeader(std::uint32_t number, std::uint32_t seed)
{
    char header[HeaderCapacity];
    return std::string(header, FormatHeader(header, number, seed));
}

void WriteRecords(int fd, std::int32_t length, std::string_view table, const RecordLayout& layout,
                  std::uint32_t seed, const RecordProgress& progress)
{
    const WriteBuffers buffers(BuffersFor(TotalSymbols(length, layout), layout));
    WriteRecordsIn(fd, length, table, layout, seed, buffers, progress);
}

Outcome GenerateRecords(const std::string& target, std::string_view lengthText, const SymbolList& symbols,
                        const RecordLayout& layout, std::uint32_t seed, const RecordProgress& progress)
{
    if (IsMissingTarget(target))
        return Outcome::NoTarget;
    const std::string table = SingleByteTable(symbols);
    const std::int32_t length = CheckedLength(lengthText, table, layout);
    const WriteBuffers buffers(BuffersFor(TotalSymbols(length, layout), layout));

    OutputFile file(target);
    const BrokenPipeAsError quietPipe;
    WriteRecordsIn(file.Descriptor(), length, table, layout, seed, buffers, progress);
    file.Close();
    return Outcome::Completed;
}

void GenerateRecordsTo(int fd, std::string_view lengthText, const SymbolList& symbols,
                       const RecordLayout& layout, std::uint32_t seed, const RecordProgress& progress)
{
    const std::string table = SingleByteTable(symbols);
    const std::int32_t length = CheckedLength(lengthText, table, layout);
    const WriteBuffers buffers(BuffersFor(TotalSymbols(length, layout), layout));
    const BrokenPipeAsError quietPipe;
    WriteRecordsIn(fd, length, table, layout, seed, buffers, progress);
}

} // namespace zufall
