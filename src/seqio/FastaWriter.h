// Writing sequences as FASTA records or as raw residues back to back,
// buffered in WriteBlockSize blocks.
#pragma once

#include "seqio/FastaLayout.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace zufall {
class BlockSink;
}

namespace zufall::seqio {

/// The layout of written records.
struct WriteStyle {
    bool fasta = true;        ///< false: the residues back to back, no headers, no line ends
    std::uint32_t width = 60; ///< FASTA residues per line; 0: each record on one line
    LetterCase letterCase = LetterCase::AsIs;
};

/// Writes records to a descriptor that stays open, laid out by FastaLines
/// in a buffer written in WriteBlockSize blocks (the rest by Flush).
class FastaWriter {
public:
    FastaWriter(int fd, WriteStyle style);
    /// Writes into `sink` (a compressed stream) instead of a descriptor.
    FastaWriter(BlockSink& sink, WriteStyle style);

    /// Appends one record: with FASTA, the line ">" + header, then the
    /// residues in lines of `style.width` (a record of no residues is its
    /// header alone); raw, only the residues. Every FASTA line ends with
    /// "\n". Throws EInOutError when a full block cannot be written.
    void Write(std::string_view header, std::string_view residues);

    /// The same record in pieces, for records too long to hold: the header
    /// line (nothing when raw), then the residues in any number of parts;
    /// lines are cut as if they came in one piece.
    void BeginRecord(std::string_view header);
    void AddResidues(std::string_view residues);
    void EndRecord();
    /// Writes what is buffered. Throws EInOutError.
    void Flush();

    /// Residues handed to Write so far.
    std::uint64_t Residues() const noexcept { return m_residues; }

private:
    // Copies header bytes in, writing each block as it fills.
    void Put(std::string_view bytes);
    void Emit();

    int m_fd;
    BlockSink* m_sink = nullptr;
    WriteStyle m_style;
    FastaLines m_lines; // raw: one endless line, never ended
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    std::uint64_t m_residues = 0;
};

} // namespace zufall::seqio
