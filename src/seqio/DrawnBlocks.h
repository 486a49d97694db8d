// BGZF blocks of drawn text, deflated by DrawnDeflate: where looking for
// repeats costs most of the time of compressing and finds next to none,
// this gives files as small as the default deflate level's, several times
// faster. Blocks are compressed in batches, on the caller's thread and on
// helper threads of the object's own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zufall::seqio {

/// Bytes of input per BGZF block: what htslib and bgzip put into one.
inline constexpr std::size_t BgzfBlockInput = 0xff00;
/// The largest BGZF block, header and trailer included.
inline constexpr std::size_t BgzfBlockLimit = 0x10000;
/// The room for a BGZF block's deflate data: all but its 18-byte header
/// and 8-byte trailer.
inline constexpr std::size_t BgzfBlockRoom = BgzfBlockLimit - 26;

/// One finished BGZF block: `size` bytes at `data`, holding `input` bytes
/// of the text.
struct BgzfBlock {
    const unsigned char* data;
    std::size_t size;
    std::size_t input;
};

/// Cuts a text into BGZF blocks of BgzfBlockInput bytes (the last one
/// shorter) and compresses them with DrawnDeflate. Blocks are handed
/// on in the text's order, on the thread that adds the text.
class DrawnBlocks {
public:
    using Emit = std::function<void(const BgzfBlock&)>;

    /// Compresses on `threads` threads in all, the caller's included (1 or
    /// more; fewer where the system gives no more). Loads zlib for its
    /// CRC-32 (throws MissingLibrary).
    explicit DrawnBlocks(unsigned threads);
    ~DrawnBlocks();
    DrawnBlocks(const DrawnBlocks&) = delete;
    DrawnBlocks& operator=(const DrawnBlocks&) = delete;

    /// Takes the next `size` bytes of the text; hands each batch of blocks
    /// that is complete to `emit`. What `emit` throws leaves here, with the
    /// text after that block's batch not yet compressed.
    void Add(const char* data, std::size_t size, const Emit& emit);
    /// Compresses and hands on the rest of the text (nothing for none).
    void Finish(const Emit& emit);

    /// Blocks per batch: what is compressed in parallel between two writes.
    static constexpr std::size_t BatchBlocks = 32;

private:
    struct Coder;
    void CompressBatch(const char* source, std::size_t blocks, std::size_t lastInput, const Emit& emit);
    void CompressShare(Coder& coder);
    void Work(std::size_t index);

    std::vector<char> m_input;              // BatchBlocks * BgzfBlockInput
    std::size_t m_filled = 0;               // bytes of m_input taken
    std::vector<unsigned char> m_output;    // BatchBlocks * BgzfBlockLimit
    std::vector<std::size_t> m_sizes;       // per block of the batch
    std::vector<Coder> m_coders;            // one per thread, the caller's first

    // The batch being compressed: blocks are claimed one at a time.
    std::mutex m_lock;
    std::condition_variable m_start;
    std::condition_variable m_done;
    const char* m_source = nullptr;
    std::size_t m_blocks = 0;
    std::size_t m_lastInput = 0;
    std::size_t m_next = 0;
    std::size_t m_finished = 0;
    std::uint64_t m_batch = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace zufall::seqio
