#include "seqio/DrawnBlocks.h"

#include "seqio/DrawnDeflate.h"
#include "seqio/Libraries.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace zufall::seqio {

namespace {

// The gzip header of a BGZF block: deflate, the extra field with the
// "BC" subfield that holds the block's size less one (bytes 16 and 17), no
// time, unknown system; as htslib writes it.
constexpr unsigned char BlockHeader[] = {0x1f, 0x8b, 8, 4, 0, 0, 0, 0, 0, 0xff, 6, 0, 'B', 'C', 2, 0, 0, 0};
constexpr std::size_t HeaderBytes = sizeof BlockHeader;
constexpr std::size_t TrailerBytes = 8; // CRC-32, input size

void PutLittle16(unsigned char* at, std::size_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void PutLittle32(unsigned char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

/// What one thread compresses with.
struct DrawnBlocks::Coder {
    /// Writes the BGZF block of `size` (at most BgzfBlockInput) bytes at
    /// `in` to `out` (BgzfBlockLimit bytes); returns its size.
    std::size_t Compress(const char* in, std::size_t size, unsigned char* out)
    {
        std::memcpy(out, BlockHeader, HeaderBytes);
        unsigned char* data = out + HeaderBytes;
        static_assert(BgzfBlockRoom == BgzfBlockLimit - HeaderBytes - TrailerBytes);
        std::size_t coded = deflate.Deflate(in, size, data, BgzfBlockRoom);
        if (coded == 0) {
            // Text the codes would make larger than the room: one stored
            // deflate block, which always fits.
            data[0] = 1; // last block, stored
            PutLittle16(data + 1, size);
            PutLittle16(data + 3, ~size & 0xffff);
            std::memcpy(data + 5, in, size);
            coded = 5 + size;
        }
        unsigned char* trailer = data + coded;
        PutLittle32(trailer, static_cast<std::uint32_t>(
                                 Zlib().crc32(0, reinterpret_cast<const Bytef*>(in), static_cast<uInt>(size))));
        PutLittle32(trailer + 4, static_cast<std::uint32_t>(size));
        const std::size_t total = HeaderBytes + coded + TrailerBytes;
        PutLittle16(out + 16, total - 1);
        return total;
    }

    DrawnDeflate deflate;
};

DrawnBlocks::DrawnBlocks(unsigned threads)
    : m_input(BatchBlocks * BgzfBlockInput), m_output(BatchBlocks * BgzfBlockLimit), m_sizes(BatchBlocks)
{
    Zlib(); // loaded before anything else is set up
    const std::size_t wanted = std::clamp<std::size_t>(threads, 1, BatchBlocks);
    m_coders = std::vector<Coder>(wanted);
    m_threads.reserve(wanted - 1);
    for (std::size_t index = 1; index < wanted; ++index) {
        try {
            m_threads.emplace_back([this, index] { Work(index); });
        } catch (const std::system_error&) {
            break; // fewer helpers: the work is the same, only slower
        }
    }
}

DrawnBlocks::~DrawnBlocks()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_start.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void DrawnBlocks::Work(std::size_t index)
{
    Coder& coder = m_coders[index];
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_start.wait(lock, [&] { return m_stopping || m_batch != seen; });
        if (m_stopping)
            return;
        seen = m_batch;
        lock.unlock();
        CompressShare(coder);
        lock.lock();
    }
}

void DrawnBlocks::CompressShare(Coder& coder)
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (m_next < m_blocks) {
        const std::size_t block = m_next++;
        lock.unlock();
        const std::size_t input = block + 1 == m_blocks ? m_lastInput : BgzfBlockInput;
        m_sizes[block] = coder.Compress(m_source + block * BgzfBlockInput, input,
                                        m_output.data() + block * BgzfBlockLimit);
        lock.lock();
        if (++m_finished == m_blocks)
            m_done.notify_one();
    }
}

void DrawnBlocks::CompressBatch(const char* source, std::size_t blocks, std::size_t lastInput, const Emit& emit)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_source = source;
        m_blocks = blocks;
        m_lastInput = lastInput;
        m_next = 0;
        m_finished = 0;
        ++m_batch;
    }
    if (!m_threads.empty() && blocks > 1)
        m_start.notify_all();
    CompressShare(m_coders[0]);
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_done.wait(lock, [&] { return m_finished == m_blocks; });
    }
    for (std::size_t block = 0; block < blocks; ++block) {
        const std::size_t input = block + 1 == blocks ? lastInput : BgzfBlockInput;
        emit(BgzfBlock{m_output.data() + block * BgzfBlockLimit, m_sizes[block], input});
    }
}

void DrawnBlocks::Add(const char* data, std::size_t size, const Emit& emit)
{
    constexpr std::size_t batchBytes = BatchBlocks * BgzfBlockInput;
    while (size > 0) {
        if (m_filled == 0 && size >= batchBytes) {
            // A whole batch in the caller's memory is compressed from there.
            CompressBatch(data, BatchBlocks, BgzfBlockInput, emit);
            data += batchBytes;
            size -= batchBytes;
            continue;
        }
        const std::size_t take = std::min(size, batchBytes - m_filled);
        std::memcpy(m_input.data() + m_filled, data, take);
        m_filled += take;
        data += take;
        size -= take;
        if (m_filled == batchBytes) {
            m_filled = 0;
            CompressBatch(m_input.data(), BatchBlocks, BgzfBlockInput, emit);
        }
    }
}

void DrawnBlocks::Finish(const Emit& emit)
{
    if (m_filled == 0)
        return;
    const std::size_t blocks = (m_filled + BgzfBlockInput - 1) / BgzfBlockInput;
    const std::size_t lastInput = m_filled - (blocks - 1) * BgzfBlockInput;
    m_filled = 0;
    CompressBatch(m_input.data(), blocks, lastInput, emit);
}

} // namespace zufall::seqio
