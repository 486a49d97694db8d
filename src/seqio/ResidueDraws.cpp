/*
 * Draws runs of residues that may cross record boundaries, and splits long runs over helper
 * threads. Start stores the stretch in the shared members under m_lock and raises m_generation;
 * each helper wakes, draws its own part without the lock and lowers m_pending, and Finish returns
 * once that reaches zero. The members describe one stretch at a time, so a Start needs its Finish
 * before the next one. Parts write disjoint ranges of the output, so the writing itself needs no
 * lock.
 */
#include "seqio/ResidueDraws.h"

#include <algorithm>
#include <system_error>

namespace zufall::seqio {

void ResidueDraws::DrawRecords(std::uint64_t record, std::uint64_t first, std::uint64_t perRecord, char* out,
                               std::size_t count) noexcept
{
    while (count > 0) {
        // Only the first record can begin partway: with perRecord 300, first 250 and count 400 the
        // pieces are 50, 300 and 50.
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(count, perRecord - first));
        Draw(record, first, out, take);
        out += take;
        count -= take;
        ++record;
        first = 0;
    }
}

ParallelDraws::ParallelDraws(ResidueDraws& draws, unsigned helpers) : m_draws(draws)
{
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            m_threads.emplace_back([this, part = i + 1] { Work(part); });
        } catch (const std::system_error&) {
            break; // the threads started draw their parts; the caller takes the rest
        }
    }
}

ParallelDraws::~ParallelDraws()
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // Set under the lock, so a helper that has just checked its wait condition cannot miss the
        // notification and leave join waiting for ever.
        m_stopping = true;
    }
    m_start.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void ParallelDraws::DrawPart(unsigned part, unsigned parts) noexcept
{
    // Parts of whole cache lines, the last taking the rest.
    const std::size_t piece = m_count / parts / 64 * 64;
    // 65536 residues in 3 parts give pieces of 21824, and the last part takes 21888.
    const std::size_t begin = piece * part;
    const std::size_t size = part + 1 == parts ? m_count - begin : piece;
    if (m_perRecord == 0) {
        m_draws.Draw(m_record, m_first + begin, m_out + begin, size);
        return;
    }
    // Turns the offset into a record and a place in it: 22074 with perRecord 300 is 73 records on,
    // at residue 174.
    const std::uint64_t at = m_first + begin;
    m_draws.DrawRecords(m_record + at / m_perRecord, at % m_perRecord, m_perRecord, m_out + begin, size);
}

void ParallelDraws::Draw(std::uint64_t record, std::uint64_t first, char* out, std::size_t count) noexcept
{
    DrawRecords(record, first, 0, out, count);
}

void ParallelDraws::Start(std::uint64_t record, std::uint64_t first, std::uint64_t perRecord, char* out,
                          std::size_t count, bool alone) noexcept
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_record = record;
        m_first = first;
        m_perRecord = perRecord;
        m_out = out;
        m_count = count;
        m_alone = alone;
        m_pending = static_cast<unsigned>(m_threads.size());
        ++m_generation;
    }
    m_start.notify_all();
}

void ParallelDraws::Finish() noexcept
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_done.wait(hold, [this] { return m_pending == 0; });
}

void ParallelDraws::DrawRecords(std::uint64_t record, std::uint64_t first, std::uint64_t perRecord, char* out,
                                std::size_t count) noexcept
{
    if (m_threads.empty() || count < SplitFrom) {
        if (perRecord == 0)
            m_draws.Draw(record, first, out, count);
        else
            m_draws.DrawRecords(record, first, perRecord, out, count);
        return;
    }
    Start(record, first, perRecord, out, count, false);
    DrawPart(0, static_cast<unsigned>(m_threads.size()) + 1);
    Finish();
}

void ParallelDraws::Begin(std::uint64_t record, std::uint64_t first, std::uint64_t perRecord, char* out,
                          std::size_t count) noexcept
{
    if (m_threads.empty())
        m_draws.DrawRecords(record, first, perRecord, out, count);
    else
        Start(record, first, perRecord, out, count, true);
}

void ParallelDraws::Work(unsigned helper)
{
    // The last generation served: a spurious wake-up finds it unchanged and sleeps on, while a
    // stretch started before this helper first waits is still noticed.
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(m_lock);
    while (true) {
        m_start.wait(hold, [&] { return m_stopping || m_generation != seen; });
        if (m_stopping)
            return;
        seen = m_generation;
        const auto helpers = static_cast<unsigned>(m_threads.size());
        const bool alone = m_alone;
        hold.unlock();
        if (alone)
            DrawPart(helper - 1, helpers);
        else
            DrawPart(helper, helpers + 1);
        hold.lock();
        if (--m_pending == 0)
            m_done.notify_one();
    }
}

} // namespace zufall::seqio
