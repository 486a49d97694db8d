#include "FastaWriter.h"

#include "GenerateSequence.h"
#include "OutputFile.h"

#include <algorithm>

namespace zufall::seqio {

FastaWriter::FastaWriter(int fd, WriteStyle style) : m_fd(fd), m_style(style)
{
    m_buffer.reserve(WriteBlockSize + 4096);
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
    if (m_buffer.size() >= WriteBlockSize) {
        WriteAll(m_fd, m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
}

void FastaWriter::Write(std::string_view header, std::string_view residues)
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
    m_buffer.push_back('>');
    Append(header.data(), header.size(), false);
    m_buffer.push_back('\n');
    const std::size_t width = m_style.width == 0 ? residues.size() : m_style.width;
    while (!residues.empty()) {
        const std::size_t take = std::min(residues.size(), width);
        Append(residues.data(), take, true);
        m_buffer.push_back('\n');
        residues.remove_prefix(take);
    }
}

void FastaWriter::Flush()
{
    if (!m_buffer.empty()) {
        WriteAll(m_fd, m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
}

} // namespace zufall::seqio
