#include "seqio/BlockStream.h"

#include "core/Errors.h"
#include "platform/Futex.h"
#include "platform/PageBuffer.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

namespace zufall::seqio {

namespace {

// Block numbers are kept modulo 2^32 in the counters; the two threads are
// never more than a few slots apart, so differences stay exact.
std::uint32_t Ahead(std::uint32_t later, std::uint64_t earlier)
{
    return later - static_cast<std::uint32_t>(earlier);
}

bool RunPipelined(BlockSource& source, BlockSink& sink, const StreamBuffers& buffers, const StreamWritten& written)
{
    const std::size_t slots = buffers.Slots();
    const std::size_t capacity = buffers.BlockSize();
    const bool renew = sink.LendsPages();
    std::size_t sizes[MaxStreamSlots] = {}; // StreamBuffers allows no more slots
    BlockCounter filled; // blocks produced; only the filler stores
    BlockCounter freed;  // blocks written; only this thread stores
    std::atomic<bool> stop{false};
    // Once the slots are all full, the filler waits for half of them to be
    // written before it goes on: one wake-up per half ring, not per block.
    const std::uint32_t resume = static_cast<std::uint32_t>(std::max<std::size_t>(1, slots / 2));

    const auto fill = [&] {
        for (std::uint64_t block = 0;; ++block) {
            const std::uint32_t done = freed.Load();
            // Free: fewer than `slots` blocks between the last written and this one.
            if (Ahead(static_cast<std::uint32_t>(block), done) >= slots)
                freed.Await([&](std::uint32_t d) {
                    return stop.load(std::memory_order_relaxed) ||
                           Ahead(static_cast<std::uint32_t>(block), d) + resume <= slots;
                });
            if (stop.load(std::memory_order_relaxed))
                return;
            const std::size_t slot = static_cast<std::size_t>(block % slots);
            if (renew && block >= slots)
                buffers.Renew(slot);
            const std::size_t size = source.Fill(buffers.Slot(slot), capacity, slot);
            sizes[slot] = size;
            filled.Store(static_cast<std::uint32_t>(block + 1));
            if (size < capacity)
                return;
        }
    };
    std::thread filler;
    if (!StartThread(filler, fill))
        return false;

    for (std::uint64_t block = 0;; ++block) {
        filled.Await([&](std::uint32_t ready) { return Ahead(ready, block) >= 1 && Ahead(ready, block) <= slots; });
        const std::size_t slot = static_cast<std::size_t>(block % slots);
        const std::size_t size = sizes[slot];
        try {
            if (size > 0) {
                sink.Write(buffers.Slot(slot), size);
                if (written)
                    written(slot, size);
            }
        } catch (...) {
            // Release a filler that waits for a free slot, and let it go.
            stop.store(true, std::memory_order_relaxed);
            freed.Store(static_cast<std::uint32_t>(block + 1 + slots));
            filler.join();
            throw;
        }
        freed.Store(static_cast<std::uint32_t>(block + 1));
        if (size < capacity)
            break;
    }
    filler.join();
    return true;
}

} // namespace

StreamBuffers::StreamBuffers(std::size_t blockSize, std::size_t slots)
    : m_blockSize(blockSize), m_slots(std::max<std::size_t>(slots, 1)),
      m_stride(platform::RoundUpToPages(blockSize + BlockSlack))
{
    if (m_slots > MaxStreamSlots)
        throw std::invalid_argument("a stream takes at most " + std::to_string(MaxStreamSlots) + " slots, not " +
                                    std::to_string(m_slots));
    // Slots of whole huge pages start on one and ask for them: renewing a
    // slot then costs one page, not 512 (measured: a gigabyte into a pipe
    // in 0.3 s instead of 9 s of faults on 4 KiB pages).
    m_pages = platform::PageBuffer::Map(m_stride * m_slots, m_stride % platform::HugePageBytes == 0
                                                                ? platform::HugePages::Ask
                                                                : platform::HugePages::No);
    if (!m_pages)
        throw EOutOfMemory();
}

void StreamBuffers::Renew(std::size_t slot) const noexcept
{
    m_pages.Renew(slot * m_stride, m_stride);
}

void RunStream(BlockSource& source, BlockSink& sink, const StreamBuffers& buffers, const StreamWritten& written)
{
    if (buffers.Slots() > 1 && (sink.WritesOnAnyThread() ? RunTakingTurns(source, sink, buffers, written)
                                                          : RunPipelined(source, sink, buffers, written)))
        return;
    RunByTurns(source, sink, buffers, written);
}

} // namespace zufall::seqio
