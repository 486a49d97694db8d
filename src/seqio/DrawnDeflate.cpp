#include "seqio/DrawnDeflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <queue>

namespace zufall::seqio {

namespace {

// The lengths and distances of deflate's matches (RFC 1951, 3.2.5).
constexpr std::uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                            33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                            1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code lengths of the code-length code are sent.
constexpr std::uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr std::size_t Literals = 286;  // literals, end of block, lengths
constexpr std::size_t Distances = 30;
constexpr std::uint32_t EndOfBlock = 256;
constexpr std::size_t MaxDistance = 32768;
constexpr std::uint32_t MatchFlag = 0x80000000u;

int LengthCode(std::uint32_t length) // 3..258 -> 0..28
{
    return static_cast<int>(std::upper_bound(std::begin(LengthBase), std::end(LengthBase), length) - LengthBase) - 1;
}

int DistanceCode(std::uint32_t distance) // 1..32768 -> 0..29
{
    return static_cast<int>(std::upper_bound(std::begin(DistanceBase), std::end(DistanceBase), distance) -
                            DistanceBase) - 1;
}

// Huffman code lengths for `freq`, none longer than `limit`. At least two
// symbols get a code (a symbol is added where fewer are used): inflaters
// want complete codes. Lengths over the limit are avoided by halving the
// counts and building again, which keeps the code complete.
template <std::size_t N>
std::array<std::uint8_t, N> CodeLengths(std::array<std::uint32_t, N> freq, int limit)
{
    int used = 0;
    for (std::size_t s = 0; s < N; ++s)
        used += freq[s] != 0;
    for (std::size_t s = 0; used < 2 && s < N; ++s)
        if (freq[s] == 0) {
            freq[s] = 1;
            ++used;
        }
    for (;;) {
        // Nodes: leaves 0..N-1, inner nodes after them; parent links give depths.
        struct Node {
            std::uint64_t weight;
            std::uint32_t index;
            bool operator>(const Node& other) const
            {
                return weight != other.weight ? weight > other.weight : index > other.index;
            }
        };
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
        std::array<std::uint32_t, 2 * N> parent{};
        for (std::size_t s = 0; s < N; ++s)
            if (freq[s] != 0)
                heap.push({freq[s], static_cast<std::uint32_t>(s)});
        std::uint32_t next = N;
        while (heap.size() > 1) {
            const Node a = heap.top();
            heap.pop();
            const Node b = heap.top();
            heap.pop();
            parent[a.index] = parent[b.index] = next;
            heap.push({a.weight + b.weight, next});
            ++next;
        }
        const std::uint32_t root = next - 1;
        // Parents come after their children: depths are known top down.
        std::array<std::uint8_t, 2 * N> depth{};
        for (std::uint32_t node = root; node > N;) {
            --node;
            depth[node] = static_cast<std::uint8_t>(depth[parent[node]] + 1);
        }
        std::array<std::uint8_t, N> lengths{};
        int longest = 0;
        for (std::size_t s = 0; s < N; ++s)
            if (freq[s] != 0) {
                lengths[s] = static_cast<std::uint8_t>(depth[parent[s]] + 1);
                longest = std::max<int>(longest, lengths[s]);
            }
        if (longest <= limit)
            return lengths;
        for (auto& f : freq)
            if (f != 0)
                f = (f + 1) / 2;
    }
}

// Canonical codes for `lengths` (RFC 1951, 3.2.2), bit-reversed: deflate
// sends a code's first bit first, and the writer fills bytes from bit 0.
template <std::size_t N>
std::array<std::uint16_t, N> Codes(const std::array<std::uint8_t, N>& lengths)
{
    std::array<std::uint16_t, 16> count{};
    for (const auto length : lengths)
        ++count[length];
    count[0] = 0;
    std::array<std::uint16_t, 16> next{};
    std::uint16_t code = 0;
    for (std::size_t bits = 1; bits < 16; ++bits) {
        code = static_cast<std::uint16_t>((code + count[bits - 1]) << 1);
        next[bits] = code;
    }
    std::array<std::uint16_t, N> codes{};
    for (std::size_t s = 0; s < N; ++s) {
        const std::size_t length = lengths[s];
        if (length == 0)
            continue;
        std::uint16_t value = next[length]++;
        std::uint16_t reversed = 0;
        for (std::size_t b = 0; b < length; ++b, value >>= 1)
            reversed = static_cast<std::uint16_t>(reversed << 1 | (value & 1));
        codes[s] = reversed;
    }
    return codes;
}

class BitWriter {
public:
    explicit BitWriter(unsigned char* out) : m_out(out), m_start(out) {}
    void Put(std::uint32_t bits, int count)
    {
        m_bits |= static_cast<std::uint64_t>(bits) << m_count;
        m_count += count;
        if (m_count >= 32) {
            for (int i = 0; i < 4; ++i)
                *m_out++ = static_cast<unsigned char>(m_bits >> (8 * i));
            m_bits >>= 32;
            m_count -= 32;
        }
    }
    std::size_t Finish()
    {
        for (; m_count > 0; m_count -= 8, m_bits >>= 8)
            *m_out++ = static_cast<unsigned char>(m_bits);
        return static_cast<std::size_t>(m_out - m_start);
    }

private:
    unsigned char* m_out;
    unsigned char* m_start;
    std::uint64_t m_bits = 0;
    int m_count = 0;
};

// The code lengths of both codes as deflate sends them: runs of zeros as
// symbols 17 and 18, repeats of a length as 16. Each entry is a symbol of
// the code-length code with its extra bits (value << 8 | symbol).
std::vector<std::uint16_t> RunLengths(const std::uint8_t* lengths, std::size_t count)
{
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < count;) {
        const std::uint8_t length = lengths[i];
        std::size_t run = 1;
        while (i + run < count && lengths[i + run] == length)
            ++run;
        i += run;
        if (length == 0) {
            while (run >= 11) {
                const std::size_t take = std::min<std::size_t>(run, 138);
                out.push_back(static_cast<std::uint16_t>((take - 11) << 8 | 18));
                run -= take;
            }
            if (run >= 3) {
                out.push_back(static_cast<std::uint16_t>((run - 3) << 8 | 17));
                run = 0;
            }
            for (; run > 0; --run)
                out.push_back(0);
            continue;
        }
        out.push_back(length);
        --run;
        while (run >= 3) {
            const std::size_t take = std::min<std::size_t>(run, 6);
            out.push_back(static_cast<std::uint16_t>((take - 3) << 8 | 16));
            run -= take;
        }
        for (; run > 0; --run)
            out.push_back(length);
    }
    return out;
}

} // namespace

std::size_t DrawnDeflate::Deflate(const char* in, std::size_t size, unsigned char* out, std::size_t room)
{
    // Tokens: a literal byte, or MatchFlag | length << 16 | distance.
    m_tokens.resize(size + 1);
    std::uint32_t* token = m_tokens.data();
    std::array<std::uint32_t, Literals> literalCount{};
    std::array<std::uint32_t, Distances> distanceCount{};
    const auto* text = reinterpret_cast<const unsigned char*>(in);
    std::size_t at = 0;
    std::size_t previous = SIZE_MAX; // where the last header line began
    while (at < size) {
        const void* mark = std::memchr(text + at, '>', size - at);
        const std::size_t header = mark ? static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - text) : size;
        for (; at < header; ++at) {
            *token++ = text[at];
            ++literalCount[text[at]];
        }
        if (at == size)
            break;
        const void* lineEnd = std::memchr(text + at, '\n', size - at);
        const std::size_t end = lineEnd ? static_cast<std::size_t>(static_cast<const unsigned char*>(lineEnd) - text) + 1 : size;
        const std::size_t distance = previous == SIZE_MAX ? 0 : at - previous;
        previous = at;
        while (at < end) {
            std::size_t length = 0;
            if (distance != 0 && distance <= MaxDistance)
                while (length < 258 && at + length < end && text[at + length] == text[at + length - distance])
                    ++length;
            if (length >= 3) {
                *token++ = MatchFlag | static_cast<std::uint32_t>(length) << 16 | static_cast<std::uint32_t>(distance);
                ++literalCount[257 + static_cast<std::size_t>(LengthCode(static_cast<std::uint32_t>(length)))];
                ++distanceCount[static_cast<std::size_t>(DistanceCode(static_cast<std::uint32_t>(distance)))];
                at += length;
            } else {
                *token++ = text[at];
                ++literalCount[text[at]];
                ++at;
            }
        }
    }
    const std::size_t tokens = static_cast<std::size_t>(token - m_tokens.data());
    literalCount[EndOfBlock] = 1;

    const auto literalLengths = CodeLengths(literalCount, 15);
    const auto distanceLengths = CodeLengths(distanceCount, 15);
    std::size_t literalsSent = Literals;
    while (literalsSent > 257 && literalLengths[literalsSent - 1] == 0)
        --literalsSent;
    std::size_t distancesSent = Distances;
    while (distancesSent > 1 && distanceLengths[distancesSent - 1] == 0)
        --distancesSent;
    std::array<std::uint8_t, Literals + Distances> all{};
    std::copy_n(literalLengths.begin(), literalsSent, all.begin());
    std::copy_n(distanceLengths.begin(), distancesSent, all.begin() + static_cast<std::ptrdiff_t>(literalsSent));
    const std::vector<std::uint16_t> runs = RunLengths(all.data(), literalsSent + distancesSent);
    std::array<std::uint32_t, 19> runCount{};
    for (const auto run : runs)
        ++runCount[run & 0xff];
    const auto runLengths = CodeLengths(runCount, 7);
    std::size_t runCodesSent = 19;
    while (runCodesSent > 4 && runLengths[CodeLengthOrder[runCodesSent - 1]] == 0)
        --runCodesSent;

    // The block's size in bits, to know before writing whether it fits.
    constexpr std::uint8_t RunExtra[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
    std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * runCodesSent;
    for (std::size_t s = 0; s < 19; ++s)
        bits += std::uint64_t{runCount[s]} * (runLengths[s] + RunExtra[s]);
    for (std::size_t s = 0; s < Literals; ++s)
        bits += std::uint64_t{literalCount[s]} * (literalLengths[s] + (s > 256 ? LengthExtra[s - 257] : 0));
    for (std::size_t s = 0; s < Distances; ++s)
        bits += std::uint64_t{distanceCount[s]} * (distanceLengths[s] + DistanceExtra[s]);
    if ((bits + 7) / 8 + 8 > room)
        return 0;

    const auto literalCodes = Codes(literalLengths);
    const auto distanceCodes = Codes(distanceLengths);
    const auto runCodes = Codes(runLengths);
    BitWriter writer(out);
    writer.Put(1, 1); // the last block
    writer.Put(2, 2); // with codes of its own
    writer.Put(static_cast<std::uint32_t>(literalsSent - 257), 5);
    writer.Put(static_cast<std::uint32_t>(distancesSent - 1), 5);
    writer.Put(static_cast<std::uint32_t>(runCodesSent - 4), 4);
    for (std::size_t i = 0; i < runCodesSent; ++i)
        writer.Put(runLengths[CodeLengthOrder[i]], 3);
    for (const auto run : runs) {
        const std::size_t symbol = run & 0xff;
        writer.Put(runCodes[symbol], runLengths[symbol]);
        if (RunExtra[symbol] != 0)
            writer.Put(run >> 8, RunExtra[symbol]);
    }
    for (std::size_t i = 0; i < tokens; ++i) {
        const std::uint32_t t = m_tokens[i];
        if ((t & MatchFlag) == 0) {
            writer.Put(literalCodes[t], literalLengths[t]);
            continue;
        }
        const std::uint32_t length = (t >> 16) & 0x1ff;
        const std::uint32_t distance = t & 0xffff;
        const auto lc = static_cast<std::size_t>(LengthCode(length));
        writer.Put(literalCodes[257 + lc], literalLengths[257 + lc]);
        if (LengthExtra[lc] != 0)
            writer.Put(length - LengthBase[lc], LengthExtra[lc]);
        const auto dc = static_cast<std::size_t>(DistanceCode(distance));
        writer.Put(distanceCodes[dc], distanceLengths[dc]);
        if (DistanceExtra[dc] != 0)
            writer.Put(distance - DistanceBase[dc], DistanceExtra[dc]);
    }
    writer.Put(literalCodes[EndOfBlock], literalLengths[EndOfBlock]);
    return writer.Finish();
}

} // namespace zufall::seqio
