// Writing sequences as FASTA records or as raw residues back to back,
// buffered in WriteBlockSize blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zufall {
class BlockSink;
}

namespace zufall::seqio {

/// How residues are written: as given, or folded to one case (ASCII
/// letters only; other bytes are left alone).
enum class LetterCase { AsIs, Upper, Lower };

/// The layout of written records.
struct WriteStyle {
    bool fasta = true;        ///< false: the residues back to back, no headers, no line ends
    std::uint32_t width = 60; ///< FASTA residues per line; 0: each record on one line
    LetterCase letterCase = LetterCase::AsIs;
};

/// Writes records to a descriptor that stays open.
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
    void Append(const char* data, std::size_t size, bool residues);
    void Emit();

    int m_fd;
    BlockSink* m_sink = nullptr;
    WriteStyle m_style;
    std::string m_buffer;
    std::uint64_t m_residues = 0;
    std::size_t m_column = 0; ///< residues on the current FASTA line
};

} // namespace zufall::seqio
