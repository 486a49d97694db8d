/*
 * Picks, from the suffix of the target's name, whether output blocks are compressed on their way
 * to the descriptor or written unchanged. The constructor decides once, and Sink() and Close()
 * follow that decision by testing m_packed. The plain sink is built on the same descriptor either
 * way.
 */
#include "seqio/TargetSink.h"

#include <string_view>

namespace zufall::seqio {

namespace {

// Whether `text` ends in `end` (lower case), letters compared without case.
bool EndsWith(std::string_view text, std::string_view end)
{
    if (text.size() < end.size())
        return false;
    // The length test above keeps this subtraction from wrapping. For "reads.GZ" and ".gz" it
    // drops 5 characters and leaves ".GZ" to compare.
    text.remove_prefix(text.size() - end.size());
    for (std::size_t i = 0; i < end.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != end[i])
            return false;
    }
    return true;
}

} // namespace

bool IsCompressedName(const std::string& name)
{
    return EndsWith(name, ".gz") || EndsWith(name, ".bgz");
}

std::string_view UnwrittenCompression(const std::string& name)
{
    struct Suffix {
        std::string_view end, format;
    };
    static constexpr Suffix Unwritten[] = {{".bz2", "bzip2"}, {".xz", "xz"},     {".zst", "zstd"},
                                           {".lz4", "lz4"},   {".lzma", "lzma"}, {".zip", "zip"}};
    for (const Suffix& suffix : Unwritten)
        if (EndsWith(name, suffix.end))
            return suffix.format;
    return {};
}

TargetSink::TargetSink(const std::string& name, int fd, unsigned threads) : m_plain(fd)
{
    if (IsCompressedName(name))
        m_packed.emplace(fd, threads);
}

void TargetSink::Close()
{
    if (m_packed)
        m_packed->Close();
}

} // namespace zufall::seqio
