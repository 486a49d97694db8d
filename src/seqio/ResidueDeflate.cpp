#include "ResidueDeflate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace zufall::seqio {

namespace {

// The alphabets of RFC 1951, 3.2.5: literals, end of block and match
// lengths; distances; code lengths of the dynamic block header.
constexpr int LitLenSymbols = 286;
constexpr int DistSymbols = 30;
constexpr int CodeLengthSymbols = 19;
constexpr int EndOfBlock = 256;
constexpr unsigned MaxCodeBits = 15;
constexpr unsigned MaxCodeLengthBits = 7;
constexpr std::size_t Window = 32768;
constexpr unsigned MinMatch = 4;
constexpr unsigned MaxMatch = 258;

constexpr std::uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t DistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t DistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order the code-length code's lengths are sent in.
constexpr std::uint8_t CodeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                             11, 4,  12, 3, 13, 2, 14, 1, 15};

// Match length (3 to 258) -> index into LengthBase (symbol - 257). 258
// has a symbol of its own: 227 + 31 is sent as symbol 284 by no one.
constexpr std::array<std::uint8_t, MaxMatch + 1> LengthIndex = [] {
    std::array<std::uint8_t, MaxMatch + 1> index{};
    for (int i = 0; i < 28; ++i)
        for (int length = LengthBase[i]; length < LengthBase[i + 1]; ++length)
            index[static_cast<std::size_t>(length)] = static_cast<std::uint8_t>(i);
    index[MaxMatch] = 28;
    return index;
}();

unsigned DistIndex(unsigned distance) noexcept
{
    const unsigned x = distance - 1;
    if (x < 4)
        return x;
    const unsigned top = 31u - static_cast<unsigned>(__builtin_clz(x));
    return 2 * top + ((x >> (top - 1)) & 1u);
}

std::uint32_t Load32(const unsigned char* p) noexcept
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bits packed from the least significant end, as deflate sends them. The
// output takes 8 bytes at a time, so it needs 8 bytes of room past the
// end of what is written.
class BitWriter {
public:
    explicit BitWriter(unsigned char* out) noexcept : m_out(out) {}

    /// `count` (at most 32) bits; afterwards fewer than 32 are pending.
    void Put(std::uint32_t bits, unsigned count) noexcept
    {
        m_buffer |= static_cast<std::uint64_t>(bits) << m_count;
        m_count += count;
        if (m_count >= 32)
            Flush();
    }

    /// Up to 56 more bits may be added without a flush afterwards.
    void Flush() noexcept
    {
        std::memcpy(m_out, &m_buffer, sizeof m_buffer);
        const unsigned bytes = m_count >> 3;
        m_out += bytes;
        m_buffer = bytes == 0 ? m_buffer : m_buffer >> (bytes * 8);
        m_count &= 7;
    }

    /// Writes the pending bits, the last byte padded with zeros.
    unsigned char* Finish() noexcept
    {
        Flush();
        if (m_count > 0)
            *m_out++ = static_cast<unsigned char>(m_buffer);
        m_buffer = 0;
        m_count = 0;
        return m_out;
    }

    std::uint64_t m_buffer = 0;
    unsigned m_count = 0;
    unsigned char* m_out;
};

// Code lengths of a Huffman code for `freq`, none longer than `limit`.
// At least two symbols get a code (a lone one is paired with an unused
// one, as inflaters want a complete code). Where the optimal code is too
// deep, the counts are flattened (halved, kept above 0) and the code built
// again: at the latest when all counts are 1 it is as shallow as can be.
template <int N>
void HuffmanLengths(const std::uint32_t* freq, unsigned limit, std::uint8_t* lengths) noexcept
{
    std::uint32_t counts[N];
    int used = 0;
    for (int i = 0; i < N; ++i) {
        counts[i] = freq[i];
        used += freq[i] > 0;
    }
    for (int i = 0; used < 2 && i < N; ++i) {
        if (counts[i] == 0) {
            counts[i] = 1;
            ++used;
        }
    }
    for (;;) {
        int leaves[N];
        int m = 0;
        for (int i = 0; i < N; ++i)
            if (counts[i] > 0)
                leaves[m++] = i;
        std::sort(leaves, leaves + m, [&](int a, int b) { return counts[a] != counts[b] ? counts[a] < counts[b] : a < b; });
        // Two queues: the leaves by weight, and the inner nodes, which are
        // made in order of weight too.
        std::uint64_t weight[2 * N];
        int parent[2 * N];
        for (int k = 0; k < m; ++k)
            weight[k] = counts[leaves[k]];
        int nextLeaf = 0;
        int nextInner = m;
        const auto take = [&](int made) {
            if (nextLeaf < m && (nextInner >= made || weight[nextLeaf] <= weight[nextInner]))
                return nextLeaf++;
            return nextInner++;
        };
        for (int made = m; made < 2 * m - 1; ++made) {
            const int a = take(made);
            const int b = take(made);
            weight[made] = weight[a] + weight[b];
            parent[a] = made;
            parent[b] = made;
        }
        unsigned depth[2 * N];
        depth[2 * m - 2] = 0;
        unsigned deepest = 0;
        for (int k = 2 * m - 3; k >= 0; --k) {
            depth[k] = depth[parent[k]] + 1;
            deepest = std::max(deepest, depth[k]);
        }
        if (deepest <= limit) {
            std::fill(lengths, lengths + N, std::uint8_t{0});
            for (int k = 0; k < m; ++k)
                lengths[leaves[k]] = static_cast<std::uint8_t>(depth[k]);
            return;
        }
        for (int i = 0; i < N; ++i)
            if (counts[i] > 0)
                counts[i] = (counts[i] >> 1) | 1u;
    }
}

// Canonical codes (RFC 1951, 3.2.2) for `lengths`, bit-reversed for the
// writer: code in the low 16 bits, length in the high ones.
template <int N>
void CanonicalCodes(const std::uint8_t* lengths, std::uint32_t* codes) noexcept
{
    unsigned count[MaxCodeBits + 1] = {};
    for (int i = 0; i < N; ++i)
        ++count[lengths[i]];
    count[0] = 0;
    unsigned next[MaxCodeBits + 2] = {};
    unsigned code = 0;
    for (unsigned bits = 1; bits <= MaxCodeBits; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int i = 0; i < N; ++i) {
        const unsigned length = lengths[i];
        if (length == 0) {
            codes[i] = 0;
            continue;
        }
        unsigned value = next[length]++;
        unsigned reversed = 0;
        for (unsigned b = 0; b < length; ++b) {
            reversed = (reversed << 1) | (value & 1u);
            value >>= 1;
        }
        codes[i] = reversed | (length << 16);
    }
}

void PutCode(BitWriter& bits, std::uint32_t code) noexcept
{
    bits.Put(code & 0xFFFFu, code >> 16);
}

} // namespace

struct DeflateScratch::Segment {
    std::uint32_t literalStart;
    std::uint32_t literals;
    std::uint16_t matchLength; // 0: none
    std::uint16_t distance;
};

namespace {

using Segment = DeflateScratch::Segment;

// At most one match per MinMatch bytes, and the literals after the last.
constexpr std::size_t MaxSegments = DeflateResiduesMaxInput / MinMatch + 2;

constexpr unsigned HashBits = 12;

std::uint32_t Hash(std::uint32_t fourBytes) noexcept
{
    return (fourBytes * 2654435761u) >> (32 - HashBits);
}

// The parse: literals, with matches of at least MinMatch bytes looked for
// at each position of a header line (one starting with '>' at the input's
// start or after a line end), against earlier header positions.
std::size_t Parse(const unsigned char* in, std::size_t size, Segment* segments, std::uint32_t* heads) noexcept
{
    std::fill(heads, heads + (1u << HashBits), 0u);
    std::size_t count = 0;
    std::size_t literalStart = 0;
    std::size_t pos = 0;
    while (pos < size) {
        const void* found = std::memchr(in + pos, '>', size - pos);
        if (found == nullptr)
            break;
        const std::size_t header = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - in);
        if (header > 0 && in[header - 1] != '\n') {
            pos = header + 1;
            continue;
        }
        const void* newline = std::memchr(in + header, '\n', size - header);
        const std::size_t lineEnd =
            newline ? static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - in) + 1 : size;
        std::size_t q = header;
        while (q < lineEnd && q + MinMatch <= size) {
            const std::uint32_t four = Load32(in + q);
            const std::uint32_t slot = Hash(four);
            const std::uint32_t candidate = heads[slot];
            heads[slot] = static_cast<std::uint32_t>(q + 1);
            if (candidate != 0 && q - (candidate - 1) <= Window && Load32(in + candidate - 1) == four) {
                const std::size_t from = candidate - 1;
                const std::size_t most = std::min<std::size_t>(MaxMatch, size - q);
                std::size_t length = MinMatch;
                while (length < most && in[from + length] == in[q + length])
                    ++length;
                segments[count++] = {static_cast<std::uint32_t>(literalStart), static_cast<std::uint32_t>(q - literalStart),
                                     static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(q - from)};
                // The header's positions inside the match are found by the next header.
                const std::size_t stop = std::min(q + length, lineEnd);
                for (std::size_t r = q + 1; r < stop && r + MinMatch <= size; ++r)
                    heads[Hash(Load32(in + r))] = static_cast<std::uint32_t>(r + 1);
                q += length;
                literalStart = q;
                continue;
            }
            ++q;
        }
        pos = std::max(q, lineEnd);
    }
    segments[count++] = {static_cast<std::uint32_t>(literalStart), static_cast<std::uint32_t>(size - literalStart), 0, 0};
    return count;
}

// Byte counts in four tables: runs of one byte do not wait on one counter.
class ByteCounts {
public:
    void Add(const unsigned char* p, std::size_t n) noexcept
    {
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ++m_tables[0][p[i]];
            ++m_tables[1][p[i + 1]];
            ++m_tables[2][p[i + 2]];
            ++m_tables[3][p[i + 3]];
        }
        for (; i < n; ++i)
            ++m_tables[0][p[i]];
    }

    void AddTo(std::uint32_t* freq) const noexcept
    {
        for (int b = 0; b < 256; ++b)
            freq[b] += m_tables[0][b] + m_tables[1][b] + m_tables[2][b] + m_tables[3][b];
    }

private:
    std::uint32_t m_tables[4][256] = {};
};

void PutLiterals(BitWriter& bits, const unsigned char* p, std::size_t n, const std::uint32_t* codes) noexcept
{
    bits.Flush();
    std::size_t i = 0;
    // Three codes of at most 15 bits on top of at most 7 pending: one flush.
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t a = codes[p[i]];
        const std::uint32_t b = codes[p[i + 1]];
        const std::uint32_t c = codes[p[i + 2]];
        bits.m_buffer |= static_cast<std::uint64_t>(a & 0xFFFFu) << bits.m_count;
        bits.m_count += a >> 16;
        bits.m_buffer |= static_cast<std::uint64_t>(b & 0xFFFFu) << bits.m_count;
        bits.m_count += b >> 16;
        bits.m_buffer |= static_cast<std::uint64_t>(c & 0xFFFFu) << bits.m_count;
        bits.m_count += c >> 16;
        bits.Flush();
    }
    for (; i < n; ++i)
        PutCode(bits, codes[p[i]]);
}

std::size_t Stored(const unsigned char* in, std::size_t size, unsigned char* out) noexcept
{
    out[0] = 1; // final, stored; the rest of the byte pads
    out[1] = static_cast<unsigned char>(size);
    out[2] = static_cast<unsigned char>(size >> 8);
    out[3] = static_cast<unsigned char>(~size);
    out[4] = static_cast<unsigned char>(~size >> 8);
    if (size > 0)
        std::memcpy(out + 5, in, size);
    return size + 5;
}

} // namespace

// Not cleared: only the segments a block makes are touched (200 KB
// would not fit every thread's stack, given a small `ulimit -s`).
DeflateScratch::DeflateScratch() : m_segments(std::make_unique_for_overwrite<Segment[]>(MaxSegments)) {}
DeflateScratch::~DeflateScratch() = default;
DeflateScratch::DeflateScratch(DeflateScratch&&) noexcept = default;
DeflateScratch& DeflateScratch::operator=(DeflateScratch&&) noexcept = default;

std::size_t DeflateResidues(const unsigned char* in, std::size_t size, unsigned char* out,
                            DeflateScratch& scratch) noexcept
{
    Segment* const segments = scratch.Segments();
    std::uint32_t heads[1u << HashBits];
    const std::size_t count = Parse(in, size, segments, heads);

    std::uint32_t litFreq[LitLenSymbols] = {};
    std::uint32_t distFreq[DistSymbols] = {};
    ByteCounts bytes;
    for (std::size_t s = 0; s < count; ++s) {
        const Segment& g = segments[s];
        bytes.Add(in + g.literalStart, g.literals);
        if (g.matchLength > 0) {
            ++litFreq[257 + LengthIndex[g.matchLength]];
            ++distFreq[DistIndex(g.distance)];
        }
    }
    bytes.AddTo(litFreq);
    litFreq[EndOfBlock] = 1;

    std::uint8_t litLengths[LitLenSymbols];
    std::uint8_t distLengths[DistSymbols];
    HuffmanLengths<LitLenSymbols>(litFreq, MaxCodeBits, litLengths);
    HuffmanLengths<DistSymbols>(distFreq, MaxCodeBits, distLengths);
    int hlit = LitLenSymbols;
    while (hlit > 257 && litLengths[hlit - 1] == 0)
        --hlit;
    int hdist = DistSymbols;
    while (hdist > 1 && distLengths[hdist - 1] == 0)
        --hdist;

    // The code lengths of both codes as one sequence, runs shortened with
    // symbols 16 (repeat the last 3-6 times), 17 (3-10 zeros), 18 (11-138 zeros).
    std::uint8_t all[LitLenSymbols + DistSymbols];
    std::copy(litLengths, litLengths + hlit, all);
    std::copy(distLengths, distLengths + hdist, all + hlit);
    const int total = hlit + hdist;
    std::uint8_t rle[LitLenSymbols + DistSymbols];
    std::uint8_t rleExtra[LitLenSymbols + DistSymbols];
    int rleCount = 0;
    std::uint32_t clFreq[CodeLengthSymbols] = {};
    const auto emit = [&](int symbol, int extra) {
        rle[rleCount] = static_cast<std::uint8_t>(symbol);
        rleExtra[rleCount] = static_cast<std::uint8_t>(extra);
        ++rleCount;
        ++clFreq[symbol];
    };
    for (int i = 0; i < total;) {
        const int length = all[i];
        int run = 1;
        while (i + run < total && all[i + run] == length)
            ++run;
        i += run;
        if (length == 0) {
            while (run >= 11) {
                const int r = std::min(run, 138);
                emit(18, r - 11);
                run -= r;
            }
            if (run >= 3) {
                emit(17, run - 3);
                run = 0;
            }
        } else {
            emit(length, 0);
            --run;
            while (run >= 3) {
                const int r = std::min(run, 6);
                emit(16, r - 3);
                run -= r;
            }
        }
        for (; run > 0; --run)
            emit(length, 0);
    }
    std::uint8_t clLengths[CodeLengthSymbols];
    HuffmanLengths<CodeLengthSymbols>(clFreq, MaxCodeLengthBits, clLengths);
    int hclen = CodeLengthSymbols;
    while (hclen > 4 && clLengths[CodeLengthOrder[hclen - 1]] == 0)
        --hclen;

    // Stored where Huffman coding would not pay (bytes of any value, say).
    std::uint64_t bitsNeeded = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(hclen);
    for (int k = 0; k < rleCount; ++k)
        bitsNeeded += clLengths[rle[k]] + (rle[k] == 16 ? 2 : rle[k] == 17 ? 3 : rle[k] == 18 ? 7 : 0);
    for (int s = 0; s < LitLenSymbols; ++s)
        bitsNeeded += static_cast<std::uint64_t>(litFreq[s]) *
                      (litLengths[s] + (s > 256 ? LengthExtra[s - 257] : 0));
    for (int s = 0; s < DistSymbols; ++s)
        bitsNeeded += static_cast<std::uint64_t>(distFreq[s]) * (distLengths[s] + DistExtra[s]);
    if ((bitsNeeded + 7) / 8 >= size + 5)
        return Stored(in, size, out);

    std::uint32_t litCodes[LitLenSymbols];
    std::uint32_t distCodes[DistSymbols];
    std::uint32_t clCodes[CodeLengthSymbols];
    CanonicalCodes<LitLenSymbols>(litLengths, litCodes);
    CanonicalCodes<DistSymbols>(distLengths, distCodes);
    CanonicalCodes<CodeLengthSymbols>(clLengths, clCodes);

    BitWriter bits(out);
    bits.Put(1, 1); // the final block
    bits.Put(2, 2); // dynamic Huffman codes
    bits.Put(static_cast<std::uint32_t>(hlit - 257), 5);
    bits.Put(static_cast<std::uint32_t>(hdist - 1), 5);
    bits.Put(static_cast<std::uint32_t>(hclen - 4), 4);
    for (int k = 0; k < hclen; ++k)
        bits.Put(clLengths[CodeLengthOrder[k]], 3);
    for (int k = 0; k < rleCount; ++k) {
        PutCode(bits, clCodes[rle[k]]);
        if (rle[k] >= 16)
            bits.Put(rleExtra[k], rle[k] == 16 ? 2 : rle[k] == 17 ? 3 : 7);
    }
    for (std::size_t s = 0; s < count; ++s) {
        const Segment& g = segments[s];
        PutLiterals(bits, in + g.literalStart, g.literals, litCodes);
        if (g.matchLength > 0) {
            const unsigned li = LengthIndex[g.matchLength];
            PutCode(bits, litCodes[257 + li]);
            bits.Put(g.matchLength - LengthBase[li], LengthExtra[li]);
            const unsigned di = DistIndex(g.distance);
            PutCode(bits, distCodes[di]);
            bits.Put(g.distance - DistBase[di], DistExtra[di]);
        }
    }
    PutCode(bits, litCodes[EndOfBlock]);
    return static_cast<std::size_t>(bits.Finish() - out);
}

} // namespace zufall::seqio
