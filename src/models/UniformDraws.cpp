#include "models/UniformDraws.h"

#include "platform/CpuFeatures.h"
#include "platform/KernelChoice.h"

#if ZUFALL_UNIFORM_X86
#include "models/UniformKernels.h"
#endif

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zufall::models {

namespace {

__extension__ using Product = unsigned __int128; // GCC and Clang, on 64-bit targets

// 2^48 keeps a word's rejection below 2^-16 while giving b = 20 its 11
// residues (20^11 = 2^47.5).
constexpr std::uint64_t PowerLimit = std::uint64_t{1} << 48;

// The most residues a word gives (b = 2).
constexpr unsigned MostPerWord = 48;

// Words computed per pass of Fill: 2 KiB, in the first-level cache.
constexpr std::size_t ChunkWords = 256;

// The widest kernel's words per group: Fill extracts whole groups.
constexpr std::size_t GroupPad = 8;

// The reference every kernel must match, and the words after a kernel's
// whole groups.
void ExtractPlain(const std::uint64_t* words, std::size_t count, std::uint32_t bound, unsigned perWord,
                  const char* table, char* out) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t x = words[i];
        for (unsigned j = 0; j < perWord; ++j) {
            const Product product = static_cast<Product>(x) * bound;
            *out++ = table[static_cast<std::size_t>(product >> 64)];
            x = static_cast<std::uint64_t>(product);
        }
    }
}

bool Supported(UniformIsa isa) noexcept
{
#if ZUFALL_UNIFORM_X86
    using platform::CpuFeature;
    using platform::HasCpuFeature;
    switch (isa) {
    case UniformIsa::Plain:
        return true;
    case UniformIsa::Avx2:
        return HasCpuFeature(CpuFeature::Avx2);
    case UniformIsa::Avx512Vbmi:
        return HasCpuFeature(CpuFeature::Avx512F) && HasCpuFeature(CpuFeature::Avx512Bw) &&
               HasCpuFeature(CpuFeature::Avx512Vbmi);
    }
    return false;
#else
    return isa == UniformIsa::Plain;
#endif
}

constinit platform::KernelChoice<UniformIsa, 3> choice({UniformIsa::Avx512Vbmi, UniformIsa::Avx2, UniformIsa::Plain},
                                                       Supported);

} // namespace

unsigned ResiduesPerWord(std::uint32_t bound) noexcept
{
    if (bound < 2)
        return 0;
    unsigned k = 0;
    for (std::uint64_t power = bound; power <= PowerLimit; power *= bound)
        ++k;
    return k;
}

UniformDraws::UniformDraws(std::string_view table)
    : m_table(table), m_bound(static_cast<std::uint32_t>(table.size())), m_perWord(0)
{
    if (table.empty() || table.size() > 255)
        throw std::invalid_argument("a uniform draw has 1 to 255 symbols");
    std::memcpy(m_padded, table.data(), std::min<std::size_t>(table.size(), sizeof m_padded));
    if (m_bound == 1)
        return;
    m_perWord = ResiduesPerWord(m_bound);
    for (unsigned j = 0; j < m_perWord; ++j)
        m_power *= m_bound;
    m_threshold = (0 - m_power) % m_power; // 2^64 mod b^k
}

void UniformDraws::Extract(const std::uint64_t* words, std::size_t count, char* out) const noexcept
{
#if ZUFALL_UNIFORM_X86
    kernels::ExtractKernel kernel = nullptr;
    std::size_t width = 1;
    switch (choice.Current()) {
    case UniformIsa::Avx512Vbmi:
        if (m_bound >= 8 && m_bound <= 64) {
            kernel = kernels::ExtractAvx512Vbmi;
            width = 8;
            break;
        }
        [[fallthrough]];
    case UniformIsa::Avx2:
        if (m_bound >= 8 && m_bound <= 32) {
            kernel = kernels::ExtractAvx2;
            width = 4;
        }
        break;
    case UniformIsa::Plain:
        break;
    }
    if (kernel != nullptr) {
        const std::size_t whole = count / width * width;
        kernel(words, whole, m_bound, m_perWord, m_padded, out);
        words += whole;
        out += whole * m_perWord;
        count -= whole;
        // A record's last few words (a record of 300 residues ends in 3 of
        // its 28): one group more through the kernel beats them one by one.
        if (count >= 2) {
            std::uint64_t group[8] = {};
            std::memcpy(group, words, count * sizeof(std::uint64_t));
            char digits[8 * 16];
            kernel(group, width, m_bound, m_perWord, m_padded, digits);
            std::memcpy(out, digits, count * m_perWord);
            return;
        }
    }
#endif
    ExtractPlain(words, count, m_bound, m_perWord, m_table.data(), out);
}

void UniformDraws::Fill(const StreamKey& key, std::uint64_t first, char* out, std::size_t count) const noexcept
{
    if (m_perWord == 0) {
        std::memset(out, m_table[0], count);
        return;
    }
    const unsigned k = m_perWord;
    std::uint64_t word = first / k;
    auto skip = static_cast<std::size_t>(first % k);
    // Room for a kernel's last group past the words and digits asked for.
    std::uint64_t words[ChunkWords + GroupPad] = {};
    char digits[(ChunkWords + GroupPad) * MostPerWord];
    while (count > 0) {
        const std::size_t needed = std::min<std::size_t>(ChunkWords, (skip + count + k - 1) / k);
        StreamWords(key, word, words, needed);
        for (std::size_t i = 0; i < needed; ++i) {
            if (Accepts(words[i])) [[likely]]
                continue;
            StreamKey spare = key;
            do {
                ++spare.copy;
                StreamWords(spare, word + i, &words[i], 1);
            } while (!Accepts(words[i]));
        }
        word += needed;
        if (skip == 0 && count >= needed * k) { // whole words, straight into place
            Extract(words, needed, out);
            out += needed * k;
            count -= needed * k;
            continue;
        }
        // A stretch's ends (a record's last word, a block's cut): every
        // word of the pass at once, then the part asked for.
        const std::size_t groups = (needed + GroupPad - 1) / GroupPad * GroupPad;
        std::fill(words + needed, words + groups, std::uint64_t{0});
        Extract(words, groups, digits);
        const std::size_t n = std::min(needed * k - skip, count);
        std::memcpy(out, digits + skip, n);
        out += n;
        count -= n;
        skip = 0;
    }
}

std::vector<UniformIsa> AvailableUniformIsas()
{
    return choice.Available();
}

bool SetUniformIsa(UniformIsa isa) noexcept
{
    return choice.Set(isa);
}

UniformIsa ActiveUniformIsa() noexcept
{
    return choice.Current();
}

const char* UniformIsaName(UniformIsa isa) noexcept
{
    switch (isa) {
    case UniformIsa::Plain:
        return "plain";
    case UniformIsa::Avx2:
        return "avx2";
    case UniformIsa::Avx512Vbmi:
        return "avx512vbmi";
    }
    return "unknown";
}

} // namespace zufall::models
