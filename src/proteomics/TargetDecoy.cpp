#include "proteomics/TargetDecoy.h"

#include "core/Errors.h"
#include "models/Draws.h"
#include "models/Reverse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>


namespace zufall::proteomics {

namespace {

constexpr std::uint64_t Mix = 0xBF58476D1CE4E5B9ull;   // SplitMix64
constexpr std::uint64_t Golden = 0x9E3779B97F4A7C15ull; // 2^64 / golden ratio
// Clearing bit 5 of each byte turns a-z into A-Z; '*' and '-' become 0x0A
// and 0x0D, which no residue is, so nothing else is merged.
constexpr std::uint64_t FoldCase = 0xDFDFDFDFDFDFDFDFull;

// wyhash's first two secrets: odd, with as many bits set as clear.
constexpr std::uint64_t Wy0 = 0xA0761D6478BD642Full;
constexpr std::uint64_t Wy1 = 0xE7037ED1A0B428DBull;

// The 128-bit product's halves xored: every bit of both factors reaches
// the middle of it (wyhash's mix).
__extension__ using Product = unsigned __int128; // GCC and Clang, on 64-bit targets

std::uint64_t Mum(std::uint64_t x, std::uint64_t y) noexcept
{
    const Product r = static_cast<Product>(x) * y;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

std::uint64_t Load64(const char* p) noexcept
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

std::uint64_t Load32(const char* p) noexcept
{
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

std::uint64_t Fmix64(std::uint64_t h) noexcept
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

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

// The free residues of the peptide [begin, end), begin < end: all but the
// kept one (Digest::KeptResidue), which stands at one end of it. Without
// a branch on the residues, which would be mispredicted often.
std::pair<std::size_t, std::size_t> FreeResidues(const Digest& digest, std::string_view protein, std::size_t begin,
                                                 std::size_t end) noexcept
{
    if (digest.CutsAfterSite())
        return {begin, end - (digest.IsSite(protein[end - 1]) ? 1 : 0)};
    return {begin + (digest.IsSite(protein[begin]) ? 1 : 0), end};
}

} // namespace

std::uint64_t PeptideHash(std::string_view peptide) noexcept
{
    const std::size_t n = peptide.size();
    const char* const p = peptide.data();
    // The peptide as three words that together hold all its bytes (they
    // overlap where it is short), with the length beside them: one
    // peptide, one set of words. Most peptides are 7 to 24 residues long,
    // so there is no loop for them.
    std::uint64_t a = 0, b = 0, c = 0;
    if (n >= 8) {
        a = Load64(p);
        b = Load64(p + n - 8);
        // The middle word of 17 to 24 residues without a branch, which the
        // irregular lengths would often mispredict: loaded from inside the
        // peptide whatever its length, and kept only past 16.
        const bool middle = n > 16;
        c = Load64(p + (middle ? 8 : 0)) & (middle ? FoldCase : 0);
        for (std::size_t i = 16; i + 8 < n; i += 8)
            c = Mum(c ^ Mix, (Load64(p + i) & FoldCase) ^ Golden);
    } else if (n >= 4) {
        a = Load32(p);
        b = Load32(p + n - 4);
    } else if (n > 0) {
        a = static_cast<unsigned char>(p[0]) | static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
            static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    const std::uint64_t h = Mum((a & FoldCase) ^ Golden, (b & FoldCase) ^ Mix ^ n);
    const std::uint64_t mixed = Fmix64(h ^ Mum(c ^ Wy0, n ^ Wy1));
    return mixed == 0 ? 1 : mixed;
}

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

PeptideBatch::PeptideBatch(const Digest& digest, std::size_t limit) : m_digest(digest), m_limit(std::max<std::size_t>(limit, 1)) {}

void PeptideBatch::Hash(std::string_view protein)
{
    m_digest.Peptides(protein, m_ends);
    // The peptides to hash listed first, without a branch on their
    // lengths, which are irregular: each is written, and kept by moving on
    // past it or not. Their ends go over the ends read already.
    m_starts.resize(m_ends.size());
    std::uint32_t* const ends = m_ends.data();
    std::size_t kept = 0;
    std::uint32_t begin = 0;
    for (std::size_t k = 0; k < m_ends.size(); ++k) {
        const std::uint32_t end = ends[k];
        m_starts[kept] = begin;
        ends[kept] = end;
        kept += end - begin >= MinComparedPeptide ? 1 : 0;
        begin = end;
    }
    for (std::size_t k = 0; k < kept; ++k)
        m_hashes.push_back(PeptideHash(protein.substr(m_starts[k], ends[k] - m_starts[k])));
}

void PeptideBatch::Insert(std::string_view protein, PeptideSet& set)
{
    Hash(protein);
    if (m_hashes.size() >= m_limit)
        InsertRest(set);
}

void PeptideBatch::InsertRest(PeptideSet& set)
{
    set.InsertHashes(m_hashes.data(), m_hashes.size());
    m_hashes.clear();
}

void PeptideBatch::Count(std::string_view protein, const PeptideSet& set, PeptideOverlap& overlap)
{
    Hash(protein);
    if (m_hashes.size() >= m_limit)
        CountRest(set, overlap);
}

void PeptideBatch::CountRest(const PeptideSet& set, PeptideOverlap& overlap)
{
    set.FindHashes(m_hashes.data(), m_hashes.size(), m_found);
    overlap.peptides += m_hashes.size();
    for (const std::uint8_t f : m_found)
        overlap.shared += f;
    m_hashes.clear();
}

DecoyMaker::DecoyMaker(DecoyMethod method, Enzyme enzyme, const PeptideSet* targets)
    : m_method(method), m_digest(enzyme), m_targets(targets)
{
}

void DecoyMaker::Make(std::string_view target, std::uint32_t& seed, std::string& out)
{
    if (m_method == DecoyMethod::Reverse) {
        out.resize(target.size());
        models::CopyReversed(target.data(), target.size(), out.data());
        return;
    }
    if (m_method == DecoyMethod::Shuffle) {
        m_checks.clear();
        m_hashes.clear();
        FirstShuffles(0, target, seed, out);
        if (m_targets == nullptr)
            return;
        m_targets->FindHashes(m_hashes.data(), m_hashes.size(), m_found);
        for (std::size_t c = 0; c < m_checks.size(); ++c)
            if (m_found[c] != 0)
                Reshuffle(target, m_checks[c].begin, m_checks[c].end, seed, out);
        return;
    }
    PseudoReverse(target, out);
}

void DecoyMaker::PseudoReverse(std::string_view target, std::string& out)
{
    // Each peptide's free residues reversed are a piece of the whole
    // protein reversed. The pieces are copied 32 bytes at a time, whatever
    // their lengths, from left to right: what a copy writes past its piece
    // belongs to the pieces after it, which are written later, or to the
    // spare bytes at the end; the kept residues are put back after their
    // piece. So nothing branches on a peptide's length.
    constexpr std::size_t Block = 32;
    const std::size_t n = target.size();
    m_digest.Peptides(target, m_ends);
    if (m_reversed.size() < n + Block)
        m_reversed.resize(n + Block);
    models::CopyReversed(target.data(), n, m_reversed.data());
    out.resize(n + Block);
    const char* const reversed = m_reversed.data();
    char* const o = out.data();
    const bool after = m_digest.CutsAfterSite();
    std::size_t begin = 0;
    for (const std::uint32_t end : m_ends) {
        const auto [from, to] = FreeResidues(m_digest, target, begin, end);
        for (std::size_t k = 0; k == 0 || k < to - from; k += Block)
            std::memcpy(o + from + k, reversed + (n - to) + k, Block);
        if (to - from < end - begin) {
            const std::size_t kept = after ? to : begin;
            o[kept] = target[kept];
        }
        begin = end;
    }
    out.resize(n);
}

void DecoyMaker::MakeAll(const std::vector<std::string_view>& targets, std::vector<std::uint32_t>& seeds,
                         std::vector<std::string>& decoys)
{
    decoys.resize(targets.size());
    if (m_method != DecoyMethod::Shuffle) {
        for (std::size_t i = 0; i < targets.size(); ++i)
            Make(targets[i], seeds[i], decoys[i]);
        return;
    }
    m_checks.clear();
    m_hashes.clear();
    for (std::size_t i = 0; i < targets.size(); ++i)
        FirstShuffles(static_cast<std::uint32_t>(i), targets[i], seeds[i], decoys[i]);
    if (m_targets == nullptr)
        return;
    // All look-ups at once; then, in each decoy's order, the peptides that
    // equal a target peptide are shuffled again.
    m_targets->FindHashes(m_hashes.data(), m_hashes.size(), m_found);
    for (std::size_t c = 0; c < m_checks.size(); ++c) {
        if (m_found[c] == 0)
            continue;
        const Check& check = m_checks[c];
        Reshuffle(targets[check.record], check.begin, check.end, seeds[check.record], decoys[check.record]);
    }
}

void DecoyMaker::ShuffleFree(char* free, std::size_t n, std::uint32_t& seed)
{
    if (n < 2)
        return;
    // Fisher-Yates from the end: position i takes one of 0..i.
    m_seeds.resize(n - 1);
    models::NextSeeds(seed, m_seeds.data(), n - 1);
    for (std::size_t i = n - 1, j = 0; i > 0; --i, ++j)
        std::swap(free[i], free[ScaleIndex(m_seeds[j], static_cast<std::uint32_t>(i + 1))]);
}

void DecoyMaker::FirstShuffles(std::uint32_t record, std::string_view target, std::uint32_t& seed, std::string& out)
{
    out.assign(target);
    m_digest.Peptides(target, m_ends);
    // The peptides with two free residues or more (the others draw
    // nothing) and those to look up, listed without a branch on their
    // lengths, which are irregular: each entry is written, and kept by
    // moving on past it or not.
    const std::size_t peptides = m_ends.size();
    m_runs.resize(peptides);
    const std::size_t checked = m_checks.size();
    m_checks.resize(checked + peptides);
    Run* const runs = m_runs.data();
    Check* const checks = m_checks.data() + checked;
    const bool compare = m_targets != nullptr;
    std::size_t kept = 0, listed = 0, draws = 0, begin = 0;
    for (const std::uint32_t end : m_ends) {
        const auto [from, to] = FreeResidues(m_digest, target, begin, end);
        const std::size_t free = to - from;
        runs[kept] = {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(free - 1)};
        kept += free > 1 ? 1 : 0;
        draws += free > 1 ? free - 1 : 0;
        checks[listed] = {record, static_cast<std::uint32_t>(begin), end};
        listed += compare && end - begin >= MinComparedPeptide ? 1 : 0;
        begin = end;
    }
    m_checks.resize(checked + listed);

    // The states of all the record's first shuffles at once: the same as
    // one peptide's after another's. Then each peptide's draws, from its
    // last free residue down to its second (Fisher-Yates: position i takes
    // one of 0..i). A loop per peptide ends at a count the processor
    // cannot foresee, once a peptide; one loop over all the draws that
    // moves on to the next peptide without a branch was slower still, as
    // each draw then waited for the test of the one before.
    if (m_seeds.size() < draws)
        m_seeds.resize(draws);
    models::NextSeeds(seed, m_seeds.data(), draws);
    char* const o = out.data();
    const std::uint32_t* state = m_seeds.data();
    for (std::size_t r = 0; r < kept; ++r) {
        char* const free = o + runs[r].from;
        for (std::uint32_t i = runs[r].top; i > 0; --i)
            std::swap(free[i], free[ScaleIndex(*state++, i + 1)]);
    }

    for (std::size_t c = checked; c < m_checks.size(); ++c)
        m_hashes.push_back(PeptideHash(std::string_view(o + m_checks[c].begin, m_checks[c].end - m_checks[c].begin)));
}

void DecoyMaker::Reshuffle(std::string_view target, std::uint32_t begin, std::uint32_t end, std::uint32_t& seed,
                           std::string& out)
{
    const auto [from, to] = FreeResidues(m_digest, target, begin, end);
    char* free = out.data() + from;
    const std::string_view peptide(out.data() + begin, end - begin);
    const bool canChange = std::any_of(free + 1, free + (to - from), [&](char c) { return c != free[0]; });
    if (canChange) {
        ++m_reshuffled;
        unsigned shuffles = 1;
        do {
            ShuffleFree(free, to - from, seed);
            ++shuffles;
        } while (m_targets->Contains(peptide) && shuffles < MaxShuffles);
    }
    if (m_targets->Contains(peptide))
        ++m_unresolved;
}

std::string MakeDecoy(std::string_view target, DecoyMethod method, Enzyme enzyme, std::uint32_t seed,
                      const PeptideSet* targets)
{
    DecoyMaker maker(method, enzyme, targets);
    std::string out;
    maker.Make(target, seed, out);
    return out;
}

} // namespace zufall::proteomics
