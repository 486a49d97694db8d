// Deflate (RFC 1951) made for drawn residues: random letters hold no
// repeats worth finding, so the residues are Huffman-coded one by one and
// back-references are looked for only in FASTA header lines, which repeat
// the header before them but for a few digits. Measured on 32 MB of
// FASTA of 300-residue records, one core: 0.1 % smaller than libdeflate's
// level 6 (what bgzip uses) and 3 % smaller than its level 1, at 760 MB/s
// against 50 and 61 MB/s (levels 2 to 4 no smaller than 1 and no faster);
// zlib's Huffman-only strategy 100 MB/s, 8 % larger. The data need not be
// FASTA or random for the stream to be right, only for it to be small.
#pragma once

#include <cstddef>
#include <memory>

namespace zufall::seqio {

/// The most bytes DeflateResidues writes for `size` input bytes.
constexpr std::size_t DeflateResiduesBound(std::size_t size)
{
    // Huffman codes are at most 15 bits per byte; a stored block costs 5
    // bytes more than its data. Plus the code tables and the bit writer's
    // spare 8 bytes.
    return size * 15 / 8 + 1024;
}

/// The largest input DeflateResidues takes: what a stored block holds.
inline constexpr std::size_t DeflateResiduesMaxInput = 65535;

/// The working memory of DeflateResidues: one per thread that calls it.
class DeflateScratch {
public:
    /// Throws std::bad_alloc.
    DeflateScratch();
    ~DeflateScratch();
    DeflateScratch(DeflateScratch&&) noexcept;
    DeflateScratch& operator=(DeflateScratch&&) noexcept;

    struct Segment;
    Segment* Segments() const noexcept { return m_segments.get(); }

private:
    std::unique_ptr<Segment[]> m_segments;
};

/// Compresses `size` bytes (at most DeflateResiduesMaxInput) at `in` into
/// one final deflate block at `out`, which holds
/// DeflateResiduesBound(size) bytes; returns the bytes written. Data that
/// Huffman coding would not shrink is stored as it is, so the result is
/// never more than `size` + 5 bytes.
std::size_t DeflateResidues(const unsigned char* in, std::size_t size, unsigned char* out,
                            DeflateScratch& scratch) noexcept;

} // namespace zufall::seqio
