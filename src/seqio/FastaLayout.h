// The one layout of FASTA text that every writer of seqio shares: a
// header line, then a record's residues in lines of a width (0: all on one
// line), a line continued across the pieces the residues come in, and the
// residues folded to one letter case where asked.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace zufall::seqio {

/// How residues are written: as given, or folded to one case (ASCII
/// letters only; other bytes are left alone).
enum class LetterCase { AsIs, Upper, Lower };

/// Folds the ASCII letters of [p, p + n) to `letterCase`; nothing for AsIs.
void FoldCase(char* p, std::size_t n, LetterCase letterCase) noexcept;

/// Bytes of the header line of `text`: '>', the text, '\n'.
[[nodiscard]] inline constexpr std::size_t HeaderLineBytes(std::string_view text) noexcept
{
    return text.size() + 2;
}

/// Writes the header line of `text` at `to`, which has room for
/// HeaderLineBytes(text); returns its end.
[[nodiscard]] inline char* PlaceHeader(char* to, std::string_view text) noexcept
{
    *to++ = '>';
    if (!text.empty())
        std::memcpy(to, text.data(), text.size());
    to += text.size();
    *to++ = '\n';
    return to;
}

/// The residue lines of one record at a time. A line's end is written
/// before the residue that would overflow it (or by End), so a record is
/// laid out alike whatever pieces its residues come in:
///
///     FastaLines lines(60);
///     at = PlaceHeader(at, "sp|P1 name");
///     at = lines.Place(at, part1, n1);   // any number of parts
///     at = lines.End(at);                // the last line's end; the next record may follow
class FastaLines {
public:
    /// Lines of `width` residues (0: one line per record), folded to `letterCase`.
    explicit FastaLines(std::uint32_t width = 60, LetterCase letterCase = LetterCase::AsIs) noexcept
        : m_width(width), m_case(letterCase)
    {
    }

    std::uint32_t Width() const noexcept { return m_width; }
    /// Residues on the current line.
    std::uint64_t Column() const noexcept { return m_column; }
    /// Starts a record afresh, as End does: no residue on its line yet.
    void Restart() noexcept { m_column = 0; }

    /// The most bytes Place and End write for `n` more residues.
    [[nodiscard]] std::uint64_t Bound(std::uint64_t n) const noexcept
    {
        return m_width == 0 ? n + 1 : n + n / m_width + 2;
    }

    /// How many more residues Place lays out in at most `room` bytes.
    [[nodiscard]] std::uint64_t Fitting(std::uint64_t room) const noexcept
    {
        if (m_width == 0)
            return room;
        std::uint64_t column = m_column;
        if (column == m_width) {
            if (room == 0)
                return 0;
            --room; // the full line's end comes first
            column = 0;
        }
        const std::uint64_t first = m_width - column;
        if (room <= first)
            return room;
        room -= first;
        const std::uint64_t lines = room / (m_width + 1), rest = room % (m_width + 1);
        return first + lines * m_width + (rest > 0 ? rest - 1 : 0);
    }

    /// Lays out `n` residues from `from` at `to` and returns the end. With
    /// `Overrun`, copies in 32-byte pieces, reading up to 31 bytes past
    /// from + n and writing up to 31 past the end: for buffers with that
    /// slack, where fixed-size copies beat a call of memcpy per line.
    template <bool Overrun = false>
    [[nodiscard]] char* Place(char* to, const char* from, std::size_t n) noexcept
    {
        if (n == 0)
            return to;
        if (m_width == 0) {
            to = Copy<Overrun>(to, from, n);
            m_column += n;
            return to;
        }
        // The current line's rest, then whole lines in a loop of their own:
        // at narrow widths the lines are most of the work.
        to = Break(to);
        std::size_t take = std::min<std::size_t>(n, m_width - m_column);
        to = Copy<Overrun>(to, from, take);
        from += take;
        n -= take;
        m_column += take;
        if (n == 0)
            return to;
        const std::size_t width = m_width;
        for (; n >= width; n -= width, from += width) {
            *to++ = '\n';
            to = Copy<Overrun>(to, from, width);
        }
        if (n > 0) {
            *to++ = '\n';
            to = Copy<Overrun>(to, from, n);
            m_column = n;
        }
        return to;
    }

    /// The line's end when the line is full and another residue follows;
    /// returns the end (`to` when nothing was written).
    [[nodiscard]] char* Break(char* to) noexcept
    {
        if (m_width != 0 && m_column == m_width) {
            *to++ = '\n';
            m_column = 0;
        }
        return to;
    }
    /// Residues the current line takes after Break.
    [[nodiscard]] std::uint64_t LineRoom() const noexcept
    {
        return m_width == 0 ? std::numeric_limits<std::uint64_t>::max() : m_width - m_column;
    }
    /// Counts `n` residues (at most LineRoom()) that the caller wrote in
    /// place after Break, in their final case.
    void Advance(std::uint64_t n) noexcept { m_column += n; }

    /// Ends the record: the last line's end when it holds residues (a
    /// record without residues is its header alone). Returns the end.
    [[nodiscard]] char* End(char* to) noexcept
    {
        if (m_column > 0)
            *to++ = '\n';
        m_column = 0;
        return to;
    }

private:
    template <bool Overrun>
    char* Copy(char* to, const char* from, std::size_t n) const noexcept
    {
        if constexpr (Overrun) {
            for (std::size_t i = 0; i < n; i += 32)
                std::memcpy(to + i, from + i, 32);
        } else {
            std::memcpy(to, from, n);
        }
        if (m_case != LetterCase::AsIs)
            FoldCase(to, n, m_case);
        return to + n;
    }

    std::uint32_t m_width;
    LetterCase m_case;
    std::uint64_t m_column = 0;
};

} // namespace zufall::seqio
