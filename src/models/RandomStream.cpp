#include "models/RandomStream.h"

#include <Random123/philox.h>

namespace zufall::models {

namespace {

using Philox = r123::Philox4x64_R<10>;

Philox::key_type KeyOf(const StreamKey& key) noexcept
{
    return {{key.seed, static_cast<std::uint64_t>(key.use)}};
}

} // namespace

std::array<std::uint64_t, 4> Philox4x64(const std::array<std::uint64_t, 4>& counter,
                                        const std::array<std::uint64_t, 2>& key) noexcept
{
    const Philox::ctr_type c = {{counter[0], counter[1], counter[2], counter[3]}};
    const Philox::key_type k = {{key[0], key[1]}};
    const Philox::ctr_type r = Philox()(c, k);
    return {r[0], r[1], r[2], r[3]};
}

void StreamWords(const StreamKey& key, std::uint64_t first, std::uint64_t* out, std::size_t count) noexcept
{
    const Philox::key_type k = KeyOf(key);
    Philox::ctr_type c = {{first / 4, key.record, key.copy, 0}};
    std::size_t lane = first % 4;
    std::size_t i = 0;
    // Blocks are independent: whole ones in a loop the processor overlaps.
    if (lane != 0 && count > 0) {
        const Philox::ctr_type r = Philox()(c, k);
        for (; lane < 4 && i < count; ++lane)
            out[i++] = r[lane];
        ++c[0];
    }
    for (; i + 4 <= count; i += 4) {
        const Philox::ctr_type r = Philox()(c, k);
        out[i] = r[0];
        out[i + 1] = r[1];
        out[i + 2] = r[2];
        out[i + 3] = r[3];
        ++c[0];
    }
    if (i < count) {
        const Philox::ctr_type r = Philox()(c, k);
        for (std::size_t j = 0; i < count; ++j)
            out[i++] = r[j];
    }
}

void RandomStream::Refill() noexcept
{
    StreamWords(m_key, m_next, m_words, Buffered);
    m_next += Buffered;
    m_half = 0;
}

} // namespace zufall::models
