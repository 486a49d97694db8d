// Deflates any text of up to one BGZF block's worth with DrawnDeflate and
// inflates it with zlib: the two must give back the text, whatever its
// bytes, headers, repeats or counts.
#include "seqio/DrawnBlocks.h"
#include "seqio/DrawnDeflate.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > zufall::seqio::BgzfBlockInput)
        return 0;
    static zufall::seqio::DrawnDeflate deflate;
    std::vector<unsigned char> out(zufall::seqio::BgzfBlockRoom);
    const std::size_t coded = deflate.Deflate(reinterpret_cast<const char*>(data), size, out.data(), out.size());
    if (coded == 0)
        return 0; // refused for want of room: BGZF stores such a block
    std::vector<unsigned char> back(size + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        std::abort();
    z.next_in = out.data();
    z.avail_in = static_cast<uInt>(coded);
    z.next_out = back.data();
    z.avail_out = static_cast<uInt>(back.size());
    const int result = inflate(&z, Z_FINISH);
    const bool same = result == Z_STREAM_END && z.avail_in == 0 && z.total_out == size &&
                      (size == 0 || std::memcmp(back.data(), data, size) == 0);
    inflateEnd(&z);
    if (!same)
        std::abort();
    return 0;
}
