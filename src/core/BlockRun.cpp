#include "core/BlockRun.h"

#include "core/OutputFile.h"
#include "core/TakeTurns.h"

namespace zufall {

void RunByTurns(BlockSource& source, BlockSink& sink, const BlockSlots& slots, const StreamWritten& written)
{
    const std::size_t capacity = slots.BlockSize();
    char* const block = slots.Slot(0);
    for (bool first = true;; first = false) {
        if (!first && sink.LendsPages())
            slots.Renew(0);
        const std::size_t size = source.Fill(block, capacity, 0);
        if (size > 0) {
            sink.Write(block, size);
            if (written)
                written(0, size);
        }
        if (size < capacity)
            return;
    }
}

// Thread t fills and writes slot t (see TakeTurns).
bool RunTakingTurns(BlockSource& source, BlockSink& sink, const BlockSlots& slots, const StreamWritten& written)
{
    const std::size_t capacity = slots.BlockSize();
    const bool renew = sink.LendsPages();
    std::size_t sizes[2] = {};
    bool filledBefore[2] = {};
    const auto fill = [&](unsigned thread) {
        if (renew && filledBefore[thread])
            slots.Renew(thread);
        filledBefore[thread] = true;
        sizes[thread] = source.Fill(slots.Slot(thread), capacity, thread);
        return sizes[thread] == capacity;
    };
    const auto write = [&](unsigned thread) {
        if (sizes[thread] == 0)
            return;
        sink.Write(slots.Slot(thread), sizes[thread]);
        if (written)
            written(thread, sizes[thread]);
    };
    return TakeTurns(fill, write);
}

void DescriptorSink::Write(const char* data, std::size_t size)
{
    WriteAll(m_fd, data, size);
}

} // namespace zufall
