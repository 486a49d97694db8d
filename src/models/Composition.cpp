#include "models/Composition.h"

#include "models/InterleavedStates.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace zufall::models {

// UniProtKB/Swiss-Prot release 2020_01, release statistics, section
// "Amino acid composition" (percent over the whole knowledgebase).
const std::array<ResidueShare, 20> SwissProtComposition{{
    {'A', 8.25}, {'C', 1.37}, {'D', 5.45}, {'E', 6.75}, {'F', 3.86},
    {'G', 7.07}, {'H', 2.27}, {'I', 5.96}, {'K', 5.84}, {'L', 9.66},
    {'M', 2.42}, {'N', 4.06}, {'P', 4.70}, {'Q', 3.93}, {'R', 5.53},
    {'S', 6.56}, {'T', 5.34}, {'V', 6.87}, {'W', 1.08}, {'Y', 2.92},
}};

Composition::Composition(std::string_view symbols, std::span<const double> weights) : m_symbols(symbols)
{
    if (symbols.size() != weights.size())
        throw std::invalid_argument("a composition needs one weight per symbol");
    if (symbols.empty() || symbols.size() > 255)
        throw std::invalid_argument("a composition has 1 to 255 symbols");
    double sum = 0;
    for (const double w : weights) {
        if (!std::isfinite(w) || w < 0)
            throw std::invalid_argument("weights are finite and not negative");
        sum += w;
    }
    if (!(sum > 0) || !std::isfinite(sum))
        throw std::invalid_argument("at least one weight is above 0");

    // Largest remainders, in long double so that the shares of 2^31 are exact
    // to well below one unit.
    const std::size_t n = weights.size();
    m_weights.assign(n, 0);
    std::vector<long double> remainder(n);
    std::uint64_t given = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const long double exact = static_cast<long double>(weights[i]) / static_cast<long double>(sum) *
                                  static_cast<long double>(CompositionTotal);
        const long double whole = std::floor(exact);
        m_weights[i] = static_cast<std::uint32_t>(std::min<long double>(whole, CompositionTotal));
        remainder[i] = exact - whole;
        given += m_weights[i];
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return remainder[a] > remainder[b]; });
    for (std::size_t j = 0; given < CompositionTotal; j = (j + 1) % n) {
        if (weights[order[j]] > 0) {
            ++m_weights[order[j]];
            ++given;
        }
    }
    while (given > CompositionTotal) { // rounding of the shares above: never more than a unit or two
        const auto largest = std::max_element(m_weights.begin(), m_weights.end());
        --*largest;
        --given;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (weights[i] > 0 && m_weights[i] == 0) {
            ++m_weights[i];
            --*std::max_element(m_weights.begin(), m_weights.end());
        }
    }

    m_ends.resize(n);
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < n; ++i) {
        end += m_weights[i];
        m_ends[i] = end;
    }

    constexpr std::size_t Buckets = std::size_t{1} << BucketBits;
    m_buckets.resize(Buckets);
    std::size_t symbol = 0;
    for (std::size_t b = 0; b < Buckets; ++b) {
        const std::uint64_t first = static_cast<std::uint64_t>(b) << BucketShift;
        const std::uint64_t last = first + (std::uint64_t{1} << BucketShift) - 1;
        while (m_ends[symbol] <= first)
            ++symbol;
        if (m_ends[symbol] > last)
            m_buckets[b] = static_cast<std::uint8_t>(m_symbols[symbol]);
        else
            m_buckets[b] = static_cast<std::uint16_t>((symbol + 1) << 8);
    }
}

char Composition::Search(std::uint32_t index) const noexcept
{
    std::size_t symbol = (m_buckets[index >> BucketShift] >> 8) - 1u;
    while (m_ends[symbol] <= index)
        ++symbol;
    return m_symbols[symbol];
}

char Composition::Draw(std::uint32_t& seed) const noexcept
{
    seed = NextSeed(seed);
    return Lookup(ScaleIndex(seed, CompositionTotal));
}

void Composition::Fill(char* out, std::size_t count, RandomStream& stream) const noexcept
{
    // Half by half up to a word's start; then whole words, taken a batch at
    // a time and split into their two indices before the lookups (a byte
    // stored may alias the stream's position, which the compiler would
    // otherwise reload after every residue); an odd last half alone.
    std::size_t i = 0;
    for (; i < count && !stream.AtWordStart(); ++i)
        out[i] = Lookup(stream.Bits32() >> 1);
    constexpr std::size_t Batch = 128; // words
    std::uint64_t words[Batch];
    std::uint32_t indices[2 * Batch];
    while (count - i >= 2) {
        const std::size_t n = std::min(Batch, (count - i) / 2);
        stream.TakeWords(words, n);
        for (std::size_t j = 0; j < n; ++j) {
            indices[2 * j] = static_cast<std::uint32_t>(words[j]) >> 1;
            indices[2 * j + 1] = static_cast<std::uint32_t>(words[j] >> 32) >> 1;
        }
        for (std::size_t j = 0; j < 2 * n; ++j)
            out[i + j] = Lookup(indices[j]);
        i += 2 * n;
    }
    if (i < count)
        out[i] = Lookup(stream.Bits32() >> 1);
}

void Composition::Fill(char* out, std::size_t count, std::uint32_t& seed) const noexcept
{
    // Sixteen streams: the lookups between their steps leave room for
    // more. ScaleIndex(s, 2^31), Draw's index, is s >> 1.
    TakeNextStates<16>(seed, count, [this, out](std::size_t i, std::uint32_t state) {
        out[i] = Lookup(state >> 1);
    });
}

} // namespace zufall::models
