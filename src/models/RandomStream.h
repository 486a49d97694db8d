// Keyed random streams: the generator behind everything ptngen draws (the
// window keeps its own, core/Random.h).
//
// The generator is Philox4x64-10 (Salmon, Moraes, Dror and Shaw, "Parallel
// random numbers: as easy as 1, 2, 3", SC 2011), from Random123 as Debian
// ships it: a keyed bijection of 256-bit counters, ten rounds of 64 x 64 ->
// 128-bit products, where seven rounds already pass TestU01's BigCrush;
// numpy's Philox and C++26's std::philox4x64 are the same function. A
// stream is a key and the counters that follow one start:
//
//   key     = {seed, use}                 128 bits
//   counter = {block, record, copy, 0}    256 bits, block = 0, 1, 2, ...
//
// and its words are the blocks' four outputs in order (word i is output
// i % 4 of block i / 4). Every draw is named by (seed, use, record, copy),
// so two draws that differ in any of them read different counters of the
// same bijection, or the same counters under another key: no stream is a
// shifted copy of another, whatever the seeds (for any seed difference, as
// for none), and none repeats before 2^64 blocks (2^70 bits). A record's
// stream depends on its own numbers alone, so no thread count or order of
// work changes a byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zufall::models {

/// What a stream draws for, the second half of its key: the draws of one
/// command never reuse another's stream under the same seed. The values
/// are the uses' names in ASCII, so that they read in a dump.
enum class StreamUse : std::uint64_t {
    Draw = 0x64726177,             ///< "draw": residues drawn uniformly
    Composition = 0x636f6d70,      ///< "comp": residues drawn with a composition
    Shuffle = 0x73687566,          ///< "shuf": k-let shuffles
    Markov = 0x6d61726b,           ///< "mark": Markov chains
    Decoy = 0x6465636f,            ///< "deco": decoys
};

/// What names a stream (see above).
struct StreamKey {
    std::uint64_t seed = 0;                  ///< the run's seed
    StreamUse use = StreamUse::Draw;         ///< what the run draws for
    std::uint64_t record = 0;                ///< the record's number in the run, from 0
    std::uint64_t copy = 0;                  ///< the copy's number, from 0
};

/// Philox4x64-10 of `counter` under `key`: the generator itself, for the
/// known-answer tests.
[[nodiscard]] std::array<std::uint64_t, 4> Philox4x64(const std::array<std::uint64_t, 4>& counter,
                                                      const std::array<std::uint64_t, 2>& key) noexcept;

/// Words first .. first + count - 1 of the stream `key`, into out.
void StreamWords(const StreamKey& key, std::uint64_t first, std::uint64_t* out, std::size_t count) noexcept;

/// A stream read in order, its words computed ahead a few blocks at a
/// time. Cheap to make (no words are computed until the first is taken).
class RandomStream {
public:
    explicit RandomStream(const StreamKey& key) noexcept : m_key(key) {}
    // Moved, never copied: a copy would draw the same numbers again.
    RandomStream(RandomStream&&) noexcept = default;
    RandomStream& operator=(RandomStream&&) noexcept = default;
    RandomStream(const RandomStream&) = delete;
    RandomStream& operator=(const RandomStream&) = delete;

    [[nodiscard]] const StreamKey& Key() const noexcept { return m_key; }

    /// The next 64-bit word.
    [[nodiscard]] std::uint64_t Word() noexcept
    {
        if (m_half & 1u) // a half taken: the word's other half is not reused
            ++m_half;
        if (m_half == 2 * Buffered)
            Refill();
        const std::uint64_t word = m_words[m_half >> 1];
        m_half += 2;
        return word;
    }

    /// The next 32 bits: the low half of a word, then its high half.
    [[nodiscard]] std::uint32_t Bits32() noexcept
    {
        if (m_half == 2 * Buffered)
            Refill();
        const std::uint64_t word = m_words[m_half >> 1];
        const unsigned shift = (m_half & 1u) * 32;
        ++m_half;
        return static_cast<std::uint32_t>(word >> shift);
    }

    /// A number drawn uniformly from 0 .. bound - 1, exactly: Lemire's
    /// multiply-and-reject ("Fast random integer generation in an
    /// interval", 2019) on 32 bits, which redraws with probability below
    /// bound / 2^32. `bound` >= 1.
    [[nodiscard]] std::uint32_t Index(std::uint32_t bound) noexcept
    {
        std::uint64_t product = std::uint64_t{Bits32()} * bound;
        auto low = static_cast<std::uint32_t>(product);
        if (low < bound) [[unlikely]] {
            const std::uint32_t threshold = (0u - bound) % bound; // 2^32 mod bound
            while (low < threshold) {
                product = std::uint64_t{Bits32()} * bound;
                low = static_cast<std::uint32_t>(product);
            }
        }
        return static_cast<std::uint32_t>(product >> 32);
    }

    /// How many words the stream has handed out or begun (a half taken
    /// counts as a word).
    [[nodiscard]] std::uint64_t WordsUsed() const noexcept
    {
        return m_next - Buffered + (m_half + 1) / 2;
    }

private:
    static constexpr std::size_t Buffered = 32; ///< words, 8 blocks
    void Refill() noexcept;

    StreamKey m_key;
    std::uint64_t m_next = 0;        ///< the first word not yet computed
    unsigned m_half = 2 * Buffered;  ///< next half-word to take in m_words
    std::uint64_t m_words[Buffered];
};

/// The draws of a Fisher-Yates pass: out[j] = stream.Index(top - j) for j
/// in 0 .. count - 1 (top > count - 1).
inline void DescendingDraws(RandomStream& stream, std::uint32_t top, std::uint32_t* out, std::size_t count) noexcept
{
    for (std::size_t j = 0; j < count; ++j)
        out[j] = stream.Index(top - static_cast<std::uint32_t>(j));
}

} // namespace zufall::models
