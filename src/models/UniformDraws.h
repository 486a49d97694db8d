// Residues drawn uniformly from a keyed stream (RandomStream.h), several to
// a 64-bit word.
//
// For an alphabet of b symbols (1 to 255), each word x of the stream gives
// k residues, k the largest with b^k <= 2^48 (b = 20: 11; b = 4: 24; b = 2:
// 48; b = 1 draws nothing). They are the digits of successive multiply
// extraction, x_0 = x and x_j * b = d_(j+1) * 2^64 + x_(j+1): d_1 .. d_k are
// the base-b digits of D = floor(x * b^k / 2^64), and x_k = x * b^k mod
// 2^64. By Lemire's argument ("Fast random integer generation in an
// interval", 2019) D is exactly uniform over 0 .. b^k - 1 among the words
// with x_k >= 2^64 mod b^k; a word below (probability under b^k / 2^64 <=
// 2^-16) gives way to the word at the same position of the spare stream
// (copy + 1 of the same key; if that one fails too, copy + 2, and so on).
// So every residue is each symbol with probability exactly 1/b,
// independently of all others: the draw deviates from the uniform
// frequencies by 0. Residue p of a stream is digit p % k of word p / k,
// so any stretch of any record is computed from its position alone.
#pragma once

#include "models/RandomStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zufall::models {

/// The residues one word gives for an alphabet of `bound` symbols: the
/// largest k with bound^k <= 2^48, for `bound` 2 .. 255.
[[nodiscard]] unsigned ResiduesPerWord(std::uint32_t bound) noexcept;

/// Uniform draws from a table of symbols (see above).
class UniformDraws {
public:
    /// Draws from `table`, 1 to 255 bytes, one symbol each (a symbol listed
    /// twice is drawn twice as often). Throws std::invalid_argument for an
    /// empty or longer table.
    explicit UniformDraws(std::string_view table);

    [[nodiscard]] const std::string& Table() const noexcept { return m_table; }
    /// Residues per word; 0 for a table of one symbol, which draws nothing.
    [[nodiscard]] unsigned PerWord() const noexcept { return m_perWord; }

    /// Residues first .. first + count - 1 of the stream `key` into out:
    /// the same bytes however a stretch is cut into calls. Words that fail
    /// the test above are replaced from copies key.copy + 1, + 2, ...
    void Fill(const StreamKey& key, std::uint64_t first, char* out, std::size_t count) const noexcept;

    /// The digits of `words` (each one accepted), words * PerWord() symbols
    /// into out: Fill's extraction alone, for the tests of its kernels.
    void Extract(const std::uint64_t* words, std::size_t count, char* out) const noexcept;

    /// Whether `word` gives its digits (x_k >= 2^64 mod b^k).
    [[nodiscard]] bool Accepts(std::uint64_t word) const noexcept { return word * m_power >= m_threshold; }

private:
    std::string m_table;
    alignas(64) char m_padded[64] = {}; ///< the table and zeros, for the kernels' lookups
    std::uint32_t m_bound;
    unsigned m_perWord;
    std::uint64_t m_power = 1;     ///< b^k
    std::uint64_t m_threshold = 0; ///< 2^64 mod b^k
};

/// The instruction sets the extraction runs on, slowest first. All give
/// the same bytes.
enum class UniformIsa {
    Plain,      ///< one word at a time, any processor and alphabet
    Avx2,       ///< four words at a time, alphabets of 9 to 32 symbols
    Avx512Vbmi, ///< eight words at a time, alphabets of 9 to 64 symbols
};

/// The sets this processor and build can run, slowest first (platform's
/// HasCpuFeature, so a CpuFeatureLimit in force narrows them).
[[nodiscard]] std::vector<UniformIsa> AvailableUniformIsas();

/// Makes the extraction use `isa` from now on, process-wide (tests and
/// benchmarks; not while another thread draws). False, changing nothing,
/// when `isa` is not available.
bool SetUniformIsa(UniformIsa isa) noexcept;

/// The set the extraction uses now.
[[nodiscard]] UniformIsa ActiveUniformIsa() noexcept;

/// "plain", "avx2", "avx512vbmi".
[[nodiscard]] const char* UniformIsaName(UniformIsa isa) noexcept;

} // namespace zufall::models
