#include "seqio/DrawnCoding.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zufall::seqio {

std::uint64_t NumberedHeaderBytes(std::uint64_t count, std::uint64_t fixedBytes)
{
    std::uint64_t digits = 0;
    for (std::uint64_t low = 1, width = 1; low <= count; low *= 10, ++width)
        digits += (std::min(count, low * 10 - 1) - low + 1) * width;
    return count * fixedBytes + digits;
}

BgzfCoding CodingForDraws(std::uint64_t headerBytes, std::uint64_t residues, std::uint32_t width, double bits)
{
    const std::uint64_t lineEnds = width == 0 ? 0 : residues / width;
    const std::uint64_t text = headerBytes + residues + lineEnds;
    return bits >= 3.3 && headerBytes * 5 <= text ? BgzfCoding::DrawnText : BgzfCoding::AllMatches;
}

double DrawBits(std::span<const std::uint32_t> weights)
{
    double total = 0;
    for (const std::uint32_t weight : weights)
        total += weight;
    double bits = 0;
    for (const std::uint32_t weight : weights)
        if (weight != 0) {
            const double p = weight / total;
            bits -= p * std::log2(p);
        }
    return bits;
}

double UniformBits(std::string_view table)
{
    std::array<std::uint32_t, 256> count{};
    for (const char c : table)
        ++count[static_cast<unsigned char>(c)];
    return DrawBits(count);
}

} // namespace zufall::seqio
