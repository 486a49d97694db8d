#include "proteomics/PeptideSet.h"

#include "core/Errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>

namespace zufall::proteomics {

namespace {

// The high half of a 128-bit product scales a hash to a slot.
__extension__ using Product = unsigned __int128; // GCC and Clang, on 64-bit targets

// Slots of each region in the smallest table: 64 KiB in all.
constexpr std::size_t MinRoom = 32;
// How far ahead the batch look-ups fetch slots: enough misses in flight
// to keep the memory busy, few enough that fetched lines are still in the
// cache when their turn comes.
constexpr std::size_t Ahead = 16;
// Huge pages (2 MiB on x86-64) for a large table: one TLB entry covers
// 256 Ki slots instead of 512.
constexpr std::size_t HugePage = platform::HugePageBytes;

constexpr unsigned RegionShift = 64 - PeptideSet::RegionBits;

// An ordered region's first slots are the hashes' homes; the rest, a
// 128th and 16 more, take the runs that go on past the last home, and its
// last slot stays empty, so that every look-up ends inside the region.
constexpr std::size_t HomesOf(std::size_t room) noexcept
{
    return room - room / 128 - 16;
}

// Whether a region of `room` slots holds `n` distinct hashes in at most
// `parts` eighths of its homes. At 3/4, which Reserve aims at for a
// region's mean share, a look-up reads about one cache line (ordered
// linear probing: Knuth's (1 + 1/(1 - a)) / 2 slots, 2.5, for a hash that
// is there, and about as many for one that is not, as probing stops at
// the first larger hash); Order lets a region that got more than its
// share fill 7/8 (4.5 slots) before it grows the table.
constexpr bool Holds(std::size_t room, std::size_t n, std::size_t parts) noexcept
{
    return room >= MinRoom && 8 * n <= parts * HomesOf(room);
}

// A hash's home among `homes`: its bits below the region's scaled to them
// (floor(hash' * homes / 2^64)), so that homes ascend with the hashes.
std::size_t Home(std::uint64_t hash, std::size_t homes) noexcept
{
    return static_cast<std::size_t>((static_cast<Product>(hash << PeptideSet::RegionBits) * homes) >> 64);
}

[[gnu::always_inline]] inline void Prefetch(const void* p) noexcept
{
    __builtin_prefetch(p, 0, 3);
}

// Whether `hash` is in the ordered region at `slots`: each hash stands at
// its home or after it, behind smaller ones only, so the probe stops at
// the first slot that is empty or holds a hash not below this one (0 - 1
// is above every hash - 1).
bool Probe(const std::uint64_t* slots, std::size_t homes, std::uint64_t hash) noexcept
{
    const std::uint64_t* at = slots + Home(hash, homes);
    while (*at - 1 < hash - 1)
        ++at;
    return *at == hash;
}

// One pass of a radix sort: `from` into `to` ordered by the 8 bits from
// `shift` up, keeping the order of hashes alike in them.
void RadixPass(const std::uint64_t* from, std::uint64_t* to, std::size_t n, unsigned shift) noexcept
{
    std::size_t starts[256] = {};
    for (std::size_t i = 0; i < n; ++i)
        ++starts[(from[i] >> shift) & 0xFF];
    std::size_t sum = 0;
    for (std::size_t& start : starts)
        sum += std::exchange(start, sum);
    for (std::size_t i = 0; i < n; ++i)
        to[starts[(from[i] >> shift) & 0xFF]++] = from[i];
}

} // namespace

platform::PageBuffer PeptideSet::Allocate(std::size_t capacity)
{
    // Anonymous pages come zeroed (empty slots) and are touched only when
    // used. A large table is aligned to huge pages and asks for them.
    const std::size_t bytes = capacity * sizeof(std::uint64_t);
    platform::PageBuffer slots =
        platform::PageBuffer::Map(bytes, bytes >= HugePage ? platform::HugePages::Ask : platform::HugePages::No);
    if (!slots)
        throw EOutOfMemory();
    return slots;
}

PeptideSet::PeptideSet() : m_used(std::make_unique<Used[]>(Regions))
{
    Resize(MinRoom);
}

PeptideSet::~PeptideSet() = default;

void PeptideSet::InsertHashes(const std::uint64_t* hashes, std::size_t count)
{
    if (count == 0)
        return;
    // Hashes are appended to the regions as they were before Order.
    if (m_ordered.load(std::memory_order_relaxed)) {
        std::unique_lock lock(m_grow);
        Unorder();
    }
    std::array<std::size_t, Regions> wanted{};
    for (std::size_t i = 0; i < count; ++i)
        ++wanted[hashes[i] >> RegionShift];
    for (;;) {
        // Each region's hashes go to room taken at its end at once, when
        // they fit: one atomic step per region, not per hash. Those of a
        // region that is full wait for the table to grow.
        std::array<std::uint64_t*, Regions> at{};
        std::size_t placed = 0;
        bool waiting = false;
        {
            std::shared_lock lock(m_grow);
            const std::size_t room = m_room;
            std::uint64_t* const slots = SlotData();
            for (std::size_t r = 0; r < Regions; ++r) {
                if (wanted[r] == 0)
                    continue;
                std::atomic<std::size_t>& used = m_used[r].slots;
                std::size_t u = used.load(std::memory_order_relaxed);
                while (u + wanted[r] <= room && !used.compare_exchange_weak(u, u + wanted[r], std::memory_order_relaxed)) {
                }
                if (u + wanted[r] > room) {
                    waiting = true;
                    continue;
                }
                at[r] = slots + r * room + u;
                placed += wanted[r];
                wanted[r] = 0;
            }
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t hash = hashes[i];
                std::uint64_t*& to = at[hash >> RegionShift];
                if (to != nullptr)
                    *to++ = hash;
            }
        }
        m_size.fetch_add(placed, std::memory_order_relaxed);
        if (!waiting)
            return;
        Grow(wanted.data());
    }
}

void PeptideSet::Reserve(std::size_t peptides)
{
    // Homes for the mean share of a region, filled to 3/4, and room for
    // its mean and six standard deviations more (a region's share is about
    // Poisson-distributed), which is far less, so that no region but once
    // in a billion sets grows the table while the hashes are appended, nor
    // crowds it when they are spread out. Rounded up to whole huge pages in
    // all for a large table (1024 slots a region).
    const double mean = static_cast<double>(peptides) / Regions;
    const auto most = static_cast<std::size_t>(mean + 6 * std::sqrt(mean));
    const auto share = static_cast<std::size_t>(std::ceil(mean));
    const std::size_t unit =
        8 * share * Regions * sizeof(std::uint64_t) >= 6 * HugePage ? HugePage / (Regions * sizeof(std::uint64_t)) : MinRoom;
    std::size_t room = unit;
    while (!Holds(room, share, 6) || !Holds(room, most, 7))
        room += unit;
    std::unique_lock lock(m_grow);
    if (room > m_room) {
        Unorder();
        Resize(room);
    }
}

void PeptideSet::Grow(const std::size_t* wanted)
{
    std::unique_lock lock(m_grow);
    // Insertions under way hold the shared lock: none is now. Another
    // thread may have grown the table meanwhile.
    std::size_t room = m_room;
    for (std::size_t r = 0; r < Regions; ++r)
        while (m_used[r].slots.load(std::memory_order_relaxed) + wanted[r] > room)
            room *= 2;
    Resize(room);
}

void PeptideSet::Resize(std::size_t room)
{
    if (room == m_room)
        return;
    platform::PageBuffer slots = Allocate(Regions * room);
    // The regions are copied in order, and the old table's pages go back as
    // soon as they are copied: the new one's faults take them up again at
    // once, so the two tables are not both held at the peak.
    std::uint64_t* const old = SlotData();
    std::size_t released = 0;
    for (std::size_t r = 0; r < Regions; ++r) {
        const std::size_t used = m_used[r].slots.load(std::memory_order_relaxed);
        std::copy(old + r * m_room, old + r * m_room + used, reinterpret_cast<std::uint64_t*>(slots.Data()) + r * room);
        const std::size_t copied = (r + 1) * m_room * sizeof(std::uint64_t) / HugePage * HugePage;
        if (copied > released) {
            m_slots.Release(released, copied - released);
            released = copied;
        }
    }
    m_slots = std::move(slots);
    m_room = room;
    m_ordered.store(false, std::memory_order_relaxed);
}

void PeptideSet::Order(unsigned threads)
{
    std::unique_lock lock(m_grow);
    if (m_ordered.load(std::memory_order_relaxed))
        return;
    threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, Regions));
    // Each thread takes one region after another, each with memory of its
    // own for a region's hashes.
    const auto inParallel = [threads](const auto& work) {
        std::atomic<std::size_t> next{0};
        const auto run = [&] {
            std::vector<std::uint64_t> scratch;
            for (std::size_t r = next++; r < Regions; r = next++)
                work(r, scratch);
        };
        std::vector<std::jthread> workers;
        for (unsigned t = 1; t < threads; ++t)
            workers.emplace_back(run);
        run();
    };
    inParallel([this](std::size_t r, std::vector<std::uint64_t>& scratch) { SortRegion(r, scratch); });
    std::size_t size = 0, most = 0;
    for (std::size_t r = 0; r < Regions; ++r) {
        const std::size_t used = m_used[r].slots.load(std::memory_order_relaxed);
        size += used;
        most = std::max(most, used);
    }
    m_size.store(size, std::memory_order_relaxed);
    std::size_t room = m_room;
    while (!Holds(room, most, 7))
        room *= 2;
    Resize(room);
    // A run that would reach a region's last slot leaves that region
    // unspread: then all are gathered again and spread in a larger table.
    // For hashes as evenly spread as PeptideHash's, a run as long as the
    // spare slots is far less likely than a collision of two of them.
    for (;;) {
        std::atomic<bool> spread{true};
        inParallel([this, &spread](std::size_t r, std::vector<std::uint64_t>& scratch) {
            if (!SpreadRegion(r, scratch))
                spread.store(false, std::memory_order_relaxed);
        });
        m_ordered.store(true, std::memory_order_relaxed);
        if (spread.load(std::memory_order_relaxed))
            return;
        Unorder();
        Resize(2 * m_room);
    }
}

void PeptideSet::SortRegion(std::size_t r, std::vector<std::uint64_t>& scratch) noexcept
{
    std::uint64_t* const first = SlotData() + r * m_room;
    const std::size_t n = m_used[r].slots.load(std::memory_order_relaxed);
    if (scratch.size() < n)
        scratch.resize(n);
    std::uint64_t* const sorted = scratch.data();
    // The hashes of a region share their top 8 bits. Three passes of a
    // radix sort by the next 24, in the region's own memory and one of its
    // size: then only hashes alike in their top 32 bits, a few in a
    // billion pairs, may stand out of order, and are sorted by group.
    RadixPass(first, sorted, n, 32);
    RadixPass(sorted, first, n, 40);
    RadixPass(first, sorted, n, 48);
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && sorted[j] >> 32 == sorted[i] >> 32)
            ++j;
        if (j - i > 1)
            std::sort(sorted + i, sorted + j);
        i = j;
    }
    const auto distinct = static_cast<std::size_t>(std::unique_copy(sorted, sorted + n, first) - first);
    m_used[r].slots.store(distinct, std::memory_order_relaxed);
}

bool PeptideSet::SpreadRegion(std::size_t r, std::vector<std::uint64_t>& scratch) noexcept
{
    // From the region's sorted hashes at its start to each hash at its
    // home, or just after the one before it; the slots between are
    // emptied. The whole region is written once, in order.
    std::uint64_t* const first = SlotData() + r * m_room;
    const std::size_t n = m_used[r].slots.load(std::memory_order_relaxed);
    if (scratch.size() < n)
        scratch.resize(n);
    std::copy(first, first + n, scratch.data());
    const std::size_t homes = HomesOf(m_room), last = m_room - 1;
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t hash = scratch[i];
        const std::size_t slot = std::max(Home(hash, homes), at);
        if (slot >= last) {
            std::copy(scratch.data(), scratch.data() + n, first);
            std::fill(first + n, first + m_room, 0);
            return false;
        }
        std::fill(first + at, first + slot, 0);
        first[slot] = hash;
        at = slot + 1;
    }
    std::fill(first + at, first + m_room, 0);
    return true;
}

void PeptideSet::Unorder() noexcept
{
    // Each region's hashes gathered at its start again, in order; a region
    // left unspread has them there already, and empty slots after them.
    if (!m_ordered.load(std::memory_order_relaxed))
        return;
    for (std::size_t r = 0; r < Regions; ++r) {
        std::uint64_t* const first = SlotData() + r * m_room;
        std::remove(first, first + m_room, std::uint64_t{0});
    }
    m_ordered.store(false, std::memory_order_relaxed);
}

void PeptideSet::FindHashes(const std::uint64_t* hashes, std::size_t count, std::vector<std::uint8_t>& found) const
{
    found.resize(count);
    if (!m_ordered.load(std::memory_order_relaxed)) {
        for (std::size_t i = 0; i < count; ++i)
            found[i] = ContainsHash(hashes[i]) ? 1 : 0;
        return;
    }
    const std::uint64_t* const slots = SlotData();
    const std::size_t room = m_room, homes = HomesOf(room);
    const auto home = [&](std::uint64_t hash) { return slots + (hash >> RegionShift) * room + Home(hash, homes); };
    for (std::size_t i = 0; i < std::min(count, Ahead); ++i)
        Prefetch(home(hashes[i]));
    for (std::size_t i = 0; i < count; ++i) {
        if (i + Ahead < count)
            Prefetch(home(hashes[i + Ahead]));
        found[i] = Probe(slots + (hashes[i] >> RegionShift) * room, homes, hashes[i]) ? 1 : 0;
    }
}

bool PeptideSet::ContainsHash(std::uint64_t hash) const noexcept
{
    const std::uint64_t* const first = SlotData() + (hash >> RegionShift) * m_room;
    if (m_ordered.load(std::memory_order_relaxed))
        return Probe(first, HomesOf(m_room), hash);
    const std::uint64_t* const last = first + m_used[(hash >> RegionShift)].slots.load(std::memory_order_relaxed);
    return std::find(first, last, hash) != last;
}

} // namespace zufall::proteomics
