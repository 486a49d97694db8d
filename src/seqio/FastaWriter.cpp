#include "seqio/FastaWriter.h"

#include "core/BlockRun.h"
#include "core/GenerateSequence.h"
#include "core/OutputFile.h"

#include <algorithm>

namespace zufall::seqio {

FastaWriter::FastaWriter(int fd, WriteStyle style)
    : m_fd(fd), m_style(style), m_lines(style.fasta ? style.width : 0, style.letterCase),
      m_buffer(std::make_unique_for_overwrite<char[]>(WriteBlockSize))
{
}

FastaWriter::FastaWriter(BlockSink& sink, WriteStyle style) : FastaWriter(-1, style)
{
    m_sink = &sink;
}

void FastaWriter::Emit()
{
    if (m_sink)
        m_sink->Write(m_buffer.get(), m_used);
    else
        WriteAll(m_fd, m_buffer.get(), m_used);
    m_used = 0;
}

void FastaWriter::Put(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (m_used == WriteBlockSize)
            Emit();
        const std::size_t take = std::min(bytes.size(), WriteBlockSize - m_used);
        std::memcpy(m_buffer.get() + m_used, bytes.data(), take);
        m_used += take;
        bytes.remove_prefix(take);
    }
}

void FastaWriter::Write(std::string_view header, std::string_view residues)
{
    BeginRecord(header);
    AddResidues(residues);
    EndRecord();
}

void FastaWriter::BeginRecord(std::string_view header)
{
    m_lines.Restart();
    if (!m_style.fasta)
        return;
    if (m_used + HeaderLineBytes(header) <= WriteBlockSize) {
        m_used = static_cast<std::size_t>(PlaceHeader(m_buffer.get() + m_used, header) - m_buffer.get());
        return;
    }
    Put(">");
    Put(header);
    Put("\n");
}

void FastaWriter::AddResidues(std::string_view residues)
{
    m_residues += residues.size();
    char* const begin = m_buffer.get();
    while (!residues.empty()) {
        if (m_used == WriteBlockSize)
            Emit();
        char* at = m_lines.Break(begin + m_used);
        const auto take = static_cast<std::size_t>(
            std::min<std::uint64_t>(residues.size(), m_lines.Fitting(WriteBlockSize - static_cast<std::size_t>(at - begin))));
        at = m_lines.Place(at, residues.data(), take);
        m_used = static_cast<std::size_t>(at - begin);
        residues.remove_prefix(take);
    }
}

void FastaWriter::EndRecord()
{
    if (!m_style.fasta) {
        m_lines.Restart();
        return;
    }
    if (m_used == WriteBlockSize)
        Emit();
    m_used = static_cast<std::size_t>(m_lines.End(m_buffer.get() + m_used) - m_buffer.get());
}

void FastaWriter::Flush()
{
    if (m_used > 0)
        Emit();
}

} // namespace zufall::seqio
