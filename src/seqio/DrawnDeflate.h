// A deflate coder for drawn text: residues that hold no repeats worth
// finding, between FASTA header lines that repeat the one before them but
// for a few digits. Residues and line ends are coded as literals with
// Huffman codes fitted to the block; a header line is coded as matches
// against the header line before it, at the distance between the two.
// That is all the matching drawn text rewards, and it costs no search:
// several times faster than any zlib level, with files as small as its
// default level makes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zufall::seqio {

/// Deflates blocks of drawn text (raw deflate, RFC 1951). Keeps its
/// working memory from block to block; one per thread.
class DrawnDeflate {
public:
    /// The most bytes one block may hold.
    static constexpr std::size_t MaxInput = 0xffff;

    /// Writes `size` bytes (at most MaxInput) at `in` as one final deflate
    /// block with codes of its own to `out`, which has `room` bytes.
    /// Returns the bytes written; 0 when they would exceed `room` (the text
    /// is then left to a stored block).
    std::size_t Deflate(const char* in, std::size_t size, unsigned char* out, std::size_t room);

private:
    std::vector<std::uint32_t> m_tokens;
};

} // namespace zufall::seqio
