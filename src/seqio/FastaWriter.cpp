#include "seqio/FastaWriter.h"

#include "seqio/BlockStream.h"
#include "core/GenerateSequence.h"
#include "core/OutputFile.h"

#include <algorithm>

namespace zufall::seqio {

FastaWriter::FastaWriter(int fd, WriteStyle style) : m_fd(fd), m_style(style)
{
    m_buffer.reserve(WriteBlockSize + 4096);
}

FastaWriter::FastaWriter(BlockSink& sink, WriteStyle style) : FastaWriter(-1, style)
{
    m_sink = &sink;
}

void FastaWriter::Emit()
{
    if (m_sink)
        m_sink->Write(m_buffer.data(), m_buffer.size());
    else
        WriteAll(m_fd, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
}

void FastaWriter::Append(const char* data, std::size_t size, bool residues)
{
    const std::size_t at = m_buffer.size();
    m_buffer.append(data, size);
    if (residues && m_style.letterCase != LetterCase::AsIs) {
        const bool upper = m_style.letterCase == LetterCase::Upper;
        for (auto it = m_buffer.begin() + static_cast<std::ptrdiff_t>(at); it != m_buffer.end(); ++it) {
            const char c = *it;
            if (upper && c >= 'a' && c <= 'z')
                *it = static_cast<char>(c - 'a' + 'A');
            else if (!upper && c >= 'A' && c <= 'Z')
                *it = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (m_buffer.size() >= WriteBlockSize)
        Emit();
}

void FastaWriter::Write(std::string_view header, std::string_view residues)
{
    BeginRecord(header);
    AddResidues(residues);
    EndRecord();
}

void FastaWriter::BeginRecord(std::string_view header)
{
    m_column = 0;
    if (!m_style.fasta)
        return;
    m_buffer.push_back('>');
    Append(header.data(), header.size(), false);
    m_buffer.push_back('\n');
}

void FastaWriter::AddResidues(std::string_view residues)
{
    m_residues += residues.size();
    if (!m_style.fasta) {
        while (!residues.empty()) {
            const std::size_t take = std::min<std::size_t>(residues.size(), WriteBlockSize);
            Append(residues.data(), take, true);
            residues.remove_prefix(take);
        }
        return;
    }
    while (!residues.empty()) {
        if (m_style.width != 0 && m_column == m_style.width) {
            m_buffer.push_back('\n');
            m_column = 0;
        }
        const std::size_t room = m_style.width == 0 ? WriteBlockSize : m_style.width - m_column;
        const std::size_t take = std::min(residues.size(), room);
        Append(residues.data(), take, true);
        m_column += take;
        residues.remove_prefix(take);
    }
}

void FastaWriter::EndRecord()
{
    if (m_style.fasta && m_column > 0)
        m_buffer.push_back('\n');
    m_column = 0;
}

void FastaWriter::Flush()
{
    if (!m_buffer.empty())
        Emit();
}

} // namespace zufall::seqio
