#include "FastaReader.h"

#include "Libraries.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zufall::seqio {

namespace {

// Bytes asked of htslib at a time: large enough that the call costs nothing
// per residue, small enough to stay in the second-level cache.
constexpr std::size_t ReadBlock = 256 * 1024;

enum CharClass : unsigned char { Other = 0, Residue = 1, Blank = 2 };

constexpr std::array<unsigned char, 256> MakeClasses()
{
    std::array<unsigned char, 256> classes{};
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[static_cast<std::size_t>(c)] = Residue;
    for (int c = 'a'; c <= 'z'; ++c)
        classes[static_cast<std::size_t>(c)] = Residue;
    classes['*'] = Residue;
    classes['-'] = Residue;
    classes[' '] = Blank;
    classes['\t'] = Blank;
    classes['\r'] = Blank;
    return classes;
}

constexpr std::array<unsigned char, 256> Classes = MakeClasses();

bool IsBlankLine(const std::string& line)
{
    for (const char c : line)
        if (Classes[static_cast<unsigned char>(c)] != Blank)
            return false;
    return true;
}

std::string DescribeChar(unsigned char c)
{
    if (c >= 0x21 && c < 0x7f)
        return std::string("'") + static_cast<char>(c) + "' is not a residue";
    char text[32];
    std::snprintf(text, sizeof text, "byte 0x%02X is not a residue", static_cast<unsigned>(c));
    return text;
}

} // namespace

bool IsResidue(unsigned char c) noexcept
{
    return Classes[c] == Residue;
}

FastaReader::FastaReader(const std::string& path) : m_path(path), m_buffer(ReadBlock)
{
    errno = 0;
    m_file = Hts().bgzf_open(path.c_str(), "r");
    if (m_file == nullptr)
        throw SequenceError(path, errno != 0 ? std::strerror(errno) : "cannot be opened");
}

FastaReader::~FastaReader()
{
    if (m_file != nullptr)
        Hts().bgzf_close(m_file);
}

void FastaReader::Fail(const std::string& reason) const
{
    throw SequenceError(m_path, m_lineNumber == 0 ? 1 : m_lineNumber, reason);
}

bool FastaReader::Fill()
{
    if (m_eof)
        return false;
    errno = 0;
    const ssize_t got = Hts().bgzf_read(m_file, m_buffer.data(), m_buffer.size());
    if (got < 0) {
        // Reading a directory, a vanished disk and the like are system
        // faults; everything else htslib reports is about the stream.
        const int err = errno;
        if ((m_file->errcode & BGZF_ERR_IO) != 0 && err != 0)
            Fail(std::string("read error: ") + std::strerror(err));
        Fail("compressed input is truncated or corrupt");
    }
    m_begin = 0;
    m_end = static_cast<std::size_t>(got);
    if (got == 0)
        m_eof = true;
    return got > 0;
}

bool FastaReader::ReadLine()
{
    m_line.clear();
    bool any = false;
    for (;;) {
        if (m_begin == m_end && !Fill()) {
            if (any)
                ++m_lineNumber;
            return any;
        }
        any = true;
        const char* start = m_buffer.data() + m_begin;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', m_end - m_begin));
        if (newline == nullptr) {
            m_line.append(start, m_end - m_begin);
            m_begin = m_end;
            continue;
        }
        m_line.append(start, static_cast<std::size_t>(newline - start));
        m_begin += static_cast<std::size_t>(newline - start) + 1;
        ++m_lineNumber;
        return true;
    }
}

bool FastaReader::Next(FastaRecord& record)
{
    if (!m_pendingHeader) {
        for (;;) {
            if (!ReadLine()) {
                if (!m_anyRecord)
                    throw SequenceError(m_path, 1, "no FASTA record");
                return false;
            }
            if (!IsBlankLine(m_line))
                break;
        }
        if (m_line[0] != '>')
            Fail("not FASTA: expected '>' at the start of a record");
    }
    m_pendingHeader = false;

    // The header: ">NAME DESCRIPTION".
    std::string_view header(m_line);
    header.remove_prefix(1);
    while (!header.empty() && (header.back() == '\r' || header.back() == ' ' || header.back() == '\t'))
        header.remove_suffix(1);
    const auto nameEnd = header.find_first_of(" \t");
    if (nameEnd == 0 || header.empty())
        Fail("header without a name");
    record.name.assign(header.substr(0, nameEnd));
    record.description.clear();
    if (nameEnd != std::string_view::npos) {
        const auto descStart = header.find_first_not_of(" \t", nameEnd);
        if (descStart != std::string_view::npos)
            record.description.assign(header.substr(descStart));
    }
    record.line = m_lineNumber;
    record.sequence.clear();
    m_anyRecord = true;

    // Sequence lines are checked and taken straight from the read block,
    // without a copy of each line; only a header goes through ReadLine.
    bool lineStart = true;
    for (;;) {
        if (m_begin == m_end && !Fill()) {
            if (!lineStart)
                ++m_lineNumber; // a last line without its line end
            break;
        }
        if (lineStart && m_buffer[m_begin] == '>') {
            ReadLine();
            m_pendingHeader = true;
            break;
        }
        const char* p = m_buffer.data() + m_begin;
        const char* const blockEnd = m_buffer.data() + m_end;
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(blockEnd - p)));
        const char* const end = newline != nullptr ? newline : blockEnd;
        // Residues are appended in runs; a blank or a fault ends a run.
        while (p < end) {
            const char* run = p;
            while (p < end && Classes[static_cast<unsigned char>(*p)] == Residue)
                ++p;
            record.sequence.append(run, static_cast<std::size_t>(p - run));
            if (p == end)
                break;
            if (Classes[static_cast<unsigned char>(*p)] != Blank) {
                ++m_lineNumber; // the fault's line is the one being read
                Fail(DescribeChar(static_cast<unsigned char>(*p)));
            }
            ++p;
        }
        if (newline != nullptr) {
            ++m_lineNumber;
            m_begin = static_cast<std::size_t>(newline - m_buffer.data()) + 1;
            lineStart = true;
        } else {
            m_begin = m_end;
            lineStart = false;
        }
    }
    if (record.sequence.empty())
        throw SequenceError(m_path, record.line, "empty record '" + record.name + "'");
    return true;
}

} // namespace zufall::seqio
