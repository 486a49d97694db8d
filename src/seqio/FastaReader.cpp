#include "FastaReader.h"

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>

#include <algorithm>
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

// Whether the record in `bytes` holds, from `from` on and after its header
// line, a byte that is neither a residue, a blank nor a line end.
template <class Bytes>
bool HoldsFault(const Bytes& bytes, std::size_t from)
{
    const auto* headerEnd = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    if (headerEnd == nullptr)
        return false;
    for (std::size_t i = std::max(from, static_cast<std::size_t>(headerEnd - bytes.data())); i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (Classes[c] == Other && c != '\n')
            return true;
    }
    return false;
}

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
    // Faults reach the user as one line of ours; htslib's own log lines
    // would only repeat them less clearly.
    hts_set_log_level(HTS_LOG_OFF);
    errno = 0;
    m_file = bgzf_open(path.c_str(), "r");
    if (m_file == nullptr)
        throw SequenceError(path, errno != 0 ? std::strerror(errno) : "cannot be opened");
}

FastaReader::~FastaReader()
{
    if (m_file != nullptr)
        bgzf_close(m_file);
}

void FastaReader::Fail(const std::string& reason) const
{
    throw SequenceError(m_path, m_lineNumber == 0 ? 1 : m_lineNumber, reason);
}

bool FastaReader::Fill()
{
    m_begin = 0;
    m_end = Read(m_buffer.data(), m_buffer.size());
    return m_end > 0;
}

std::size_t FastaReader::Read(char* into, std::size_t size)
{
    if (m_eof)
        return 0;
    errno = 0;
    const ssize_t got = bgzf_read(m_file, into, size);
    if (got < 0) {
        // Reading a directory, a vanished disk and the like are system
        // faults; everything else htslib reports is about the stream.
        const int err = errno;
        if ((m_file->errcode & BGZF_ERR_IO) != 0 && err != 0)
            Fail(std::string("read error: ") + std::strerror(err));
        Fail("compressed input is truncated or corrupt");
    }
    if (got == 0)
        m_eof = true;
    return static_cast<std::size_t>(got);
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

bool FastaReader::ReadText(FastaText& text, std::size_t size)
{
    text.bytes.clear();
    text.starts.clear();
    text.linesBefore = 0;
    text.last = false;
    text.faultAfter.clear();
    if (m_textDone)
        return false;
    if (!m_anyRecord) {
        // Blank lines may come first; then the first header, at the start
        // of a line.
        bool lineStart = true;
        for (;;) {
            if (m_begin == m_end && !Fill())
                throw SequenceError(m_path, 1, "no FASTA record");
            const auto c = static_cast<unsigned char>(m_buffer[m_begin]);
            if (c == '>' && lineStart)
                break;
            if (c == '\n') {
                ++m_lineNumber;
                lineStart = true;
            } else if (Classes[c] == Blank) {
                lineStart = false;
            } else {
                ++m_lineNumber;
                Fail("not FASTA: expected '>' at the start of a record");
            }
            ++m_begin;
        }
        text.linesBefore = m_lineNumber;
        m_anyRecord = true;
    }
    text.bytes.assign(m_carry.begin(), m_carry.end());
    m_carry.clear();
    // What the check of the input's start left in the block, then blocks
    // read straight into the text, in the block's size: a read fault then
    // falls where it falls for Next.
    text.bytes.insert(text.bytes.end(), m_buffer.data() + m_begin, m_buffer.data() + m_end);
    m_begin = m_end;
    std::size_t scanned = 0;
    for (;;) {
        // A record starts at each '>' that begins a line; '>' is rare
        // elsewhere, so memchr skips the residues in long strides.
        const char* const data = text.bytes.data();
        for (std::size_t at = scanned; at < text.bytes.size();) {
            const auto* found = static_cast<const char*>(std::memchr(data + at, '>', text.bytes.size() - at));
            if (found == nullptr)
                break;
            const auto pos = static_cast<std::size_t>(found - data);
            if (pos == 0 || data[pos - 1] == '\n')
                text.starts.push_back(pos);
            at = pos + 1;
        }
        if (text.bytes.size() >= size && text.starts.size() >= 2)
            break;
        // One record longer than the text should be: a fault in it ends the
        // reading here, so that a large file that is no FASTA after its
        // first header is not read whole (the fault is found in the text).
        if (text.bytes.size() >= size && text.starts.size() == 1 && HoldsFault(text.bytes, scanned)) {
            text.last = true;
            break;
        }
        scanned = text.bytes.size();
        const std::size_t at = text.bytes.size();
        text.bytes.resize(at + m_buffer.size());
        std::size_t got = 0;
        try {
            got = Read(text.bytes.data() + at, m_buffer.size());
        } catch (const SequenceError& e) {
            text.faultAfter = e.Reason();
        }
        text.bytes.resize(at + got);
        if (got == 0) {
            text.last = true;
            break;
        }
    }
    if (text.last) {
        m_textDone = true;
    } else {
        const std::size_t cut = text.starts.back();
        text.starts.pop_back();
        m_carry.assign(text.bytes.begin() + static_cast<std::ptrdiff_t>(cut), text.bytes.end());
        text.bytes.resize(cut);
    }
    return true;
}

} // namespace zufall::seqio
