#include "seqio/FastaLayout.h"

#include "seqio/FastaBytes.h"

namespace zufall::seqio {

void FoldCase(char* p, std::size_t n, LetterCase letterCase) noexcept
{
    using namespace fasta_bytes;
    if (letterCase == LetterCase::AsIs)
        return;
    const bool upper = letterCase == LetterCase::Upper;
    const unsigned lo = upper ? 'a' : 'A', hi = upper ? 'z' : 'Z';
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        w ^= InRange(w, lo, hi) >> 2; // 0x80 >> 2 is the case bit, 0x20
        std::memcpy(p + i, &w, 8);
    }
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c >= lo && c <= hi)
            p[i] = static_cast<char>(c ^ 0x20u);
    }
}

} // namespace zufall::seqio
