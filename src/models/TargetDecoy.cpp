#include "TargetDecoy.h"

#include "Draws.h"

#include <algorithm>
#include <bit>
#include <new>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/mman.h>

namespace zufall::models {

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

// A hash's home slot in a table of `capacity` slots: its place scaled to
// the table (floor(hash * capacity / 2^64)), so that homes ascend with the
// hashes whatever the capacity, and growing copies in order.
std::size_t Home(std::uint64_t hash, std::size_t capacity) noexcept
{
    return static_cast<std::size_t>((static_cast<Product>(hash) * capacity) >> 64);
}

std::size_t Next(std::size_t slot, std::size_t capacity) noexcept
{
    return slot + 1 == capacity ? 0 : slot + 1;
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

// Slots in the smallest table: 8 KiB.
constexpr std::size_t MinCapacity = 1024;
// How far ahead the batch functions fetch slots: enough misses in flight
// to keep the memory busy, few enough that fetched lines are still in the
// cache when their turn comes.
constexpr std::size_t Ahead = 16;
// Huge pages (2 MiB on x86-64) for a large table: one TLB entry covers
// 256 Ki slots instead of 512.
constexpr std::size_t HugePage = std::size_t{2} << 20;

// The table grows once more than 3/4 of its slots are used, and insertions
// under way may together fill it to 7/8 at most before that, so that
// probing always ends. At 3/4 a look-up of a hash that is in the set
// probes 2.5 slots on average (Knuth's (1 + 1/(1 - a)) / 2), mostly in one
// cache line; one of a hash that is not would probe 8.5 ((1 + 1/(1 - a)^2)
// / 2), were it not for Order.
constexpr bool Crowded(std::size_t size, std::size_t capacity) noexcept
{
    return 4 * size > 3 * capacity;
}
constexpr std::size_t HardLimit(std::size_t capacity) noexcept
{
    return capacity - capacity / 8;
}

void Prefetch(const std::uint64_t* slot) noexcept
{
    __builtin_prefetch(slot, 1, 3);
}

// A table to look up in, as PeptideSet holds it.
struct Table {
    const std::uint64_t* slots;
    std::size_t capacity;
    /// Ordered: the run across the end of the table is [wrapStart,
    /// capacity) and [0, wrapEnd).
    std::size_t wrapStart, wrapEnd;
};

// Whether `hash` is in the table. Probing runs to the next empty slot; in
// an ordered table (PeptideSet::Order) it stops at the first hash that
// sorts after this one.
template <bool Ordered>
bool Probe(const Table& table, std::uint64_t hash) noexcept
{
    const std::uint64_t* const slots = table.slots;
    const std::size_t capacity = table.capacity;
    const std::size_t home = Home(hash, capacity);
    if constexpr (!Ordered) {
        for (std::size_t slot = home;; slot = Next(slot, capacity)) {
            if (slots[slot] == hash)
                return true;
            if (slots[slot] == 0)
                return false;
        }
    } else if (home >= table.wrapEnd && home < table.wrapStart) {
        // A run that reaches no end of the table is sorted by hash (homes
        // ascend with the hashes), and ends before the last slot: the probe
        // stops at the first hash not below this one, or at an empty slot
        // (0 - 1 is above every hash - 1).
        std::size_t slot = home;
        while (slots[slot] - 1 < hash - 1)
            ++slot;
        return slots[slot] == hash;
    } else {
        // In the run across the end, hashes homed at the end of the table
        // stand before those homed at its start: a hash sorts after this
        // one if its home is later in the run (it has come a shorter way
        // to its slot), or the same and the hash larger.
        for (std::size_t slot = home, way = 0;; slot = Next(slot, capacity), ++way) {
            const std::uint64_t seen = slots[slot];
            if (seen == hash)
                return true;
            if (seen == 0)
                return false;
            const std::size_t seenHome = Home(seen, capacity);
            const std::size_t seenWay = slot >= seenHome ? slot - seenHome : slot + capacity - seenHome;
            if (seenWay < way || (seenWay == way && seen > hash))
                return false;
        }
    }
}

template <bool Ordered>
void ProbeAll(const Table& table, const std::uint64_t* hashes, std::size_t count, std::uint8_t* found) noexcept
{
    for (std::size_t i = 0; i < std::min(count, Ahead); ++i)
        __builtin_prefetch(table.slots + Home(hashes[i], table.capacity), 0, 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + Ahead < count)
            __builtin_prefetch(table.slots + Home(hashes[i + Ahead], table.capacity), 0, 3);
        found[i] = Probe<Ordered>(table, hashes[i]) ? 1 : 0;
    }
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

// Writes src[0..n) reversed to dst[0..n); the two do not overlap. Eight
// bytes at a time with their order swapped: the compiler turns a reverse
// copy into a loop over single bytes.
void ReverseCopy(const char* src, std::size_t n, char* dst) noexcept
{
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t w;
        std::memcpy(&w, src + n - k - 8, 8);
        w = __builtin_bswap64(w);
        std::memcpy(dst + k, &w, 8);
    }
    for (; k < n; ++k)
        dst[k] = src[n - 1 - k];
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
        if (n > 16) {
            c = Load64(p + 8) & FoldCase;
            for (std::size_t i = 16; i + 8 < n; i += 8)
                c = Mum(c ^ Mix, (Load64(p + i) & FoldCase) ^ Golden);
        }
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

void PeptideSet::Unmap::operator()(std::uint64_t* slots) const noexcept
{
    munmap(slots, bytes);
}

PeptideSet::Slots PeptideSet::Allocate(std::size_t capacity)
{
    // Anonymous pages come zeroed (empty slots) and are touched only when
    // used. A large table is aligned to huge pages and asks for them.
    const std::size_t bytes = capacity * sizeof(std::uint64_t);
    const bool huge = bytes >= HugePage;
    const std::size_t mapped = huge ? bytes + HugePage : bytes;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    auto* base = static_cast<char*>(p);
    if (huge) {
        const std::size_t skip = (HugePage - reinterpret_cast<std::uintptr_t>(base) % HugePage) % HugePage;
        if (skip > 0)
            munmap(base, skip);
        if (HugePage - skip > 0)
            munmap(base + skip + bytes, HugePage - skip);
        base += skip;
        // Only a hint: without huge pages the table works the same.
        madvise(base, bytes, MADV_HUGEPAGE);
    }
    return Slots(reinterpret_cast<std::uint64_t*>(base), Unmap{bytes});
}

PeptideSet::PeptideSet() : m_slots(Allocate(MinCapacity)), m_capacity(MinCapacity) {}

PeptideSet::~PeptideSet() = default;

std::size_t PeptideSet::InsertRun(const std::uint64_t* hashes, std::size_t count) noexcept
{
    std::uint64_t* const slots = m_slots.get();
    const std::size_t capacity = m_capacity;
    std::size_t added = 0;
    for (std::size_t i = 0; i < std::min(count, Ahead); ++i)
        Prefetch(slots + Home(hashes[i], capacity));
    for (std::size_t i = 0; i < count; ++i) {
        if (i + Ahead < count)
            Prefetch(slots + Home(hashes[i + Ahead], capacity));
        const std::uint64_t hash = hashes[i];
        for (std::size_t slot = Home(hash, capacity);; slot = Next(slot, capacity)) {
            std::atomic_ref<std::uint64_t> cell(slots[slot]);
            std::uint64_t seen = cell.load(std::memory_order_relaxed);
            if (seen == 0 && cell.compare_exchange_strong(seen, hash, std::memory_order_relaxed)) {
                ++added;
                break;
            }
            // Taken, perhaps just now by another thread: by this hash or
            // by another, which moves the probe on.
            if (seen == hash)
                break;
        }
    }
    return added;
}

void PeptideSet::InsertHashes(const std::uint64_t* hashes, std::size_t count)
{
    // A hash put at the first empty slot may stand before hashes that sort
    // before it.
    if (count > 0)
        m_ordered.store(false, std::memory_order_relaxed);
    std::size_t done = 0;
    while (done < count) {
        std::shared_lock lock(m_grow);
        const std::size_t capacity = m_capacity;
        // Pieces of at most 1/16 of the table: a few threads at once stay
        // below the hard limit, so the table grows only by the size of the
        // set (Crowded), whatever the threads.
        const std::size_t piece = std::min(count - done, capacity / 16);
        const std::size_t reserved = m_reserved.fetch_add(piece, std::memory_order_relaxed) + piece;
        if (reserved > HardLimit(capacity)) {
            m_reserved.fetch_sub(piece, std::memory_order_relaxed);
            lock.unlock();
            Grow(piece);
            continue;
        }
        const std::size_t added = InsertRun(hashes + done, piece);
        const std::size_t size = m_size.fetch_add(added, std::memory_order_relaxed) + added;
        m_reserved.fetch_sub(piece - added, std::memory_order_relaxed);
        done += piece;
        lock.unlock();
        if (Crowded(size, capacity))
            Grow(0);
    }
}

void PeptideSet::Reserve(std::size_t peptides)
{
    // The slots that hold them uncrowded, rounded up to a whole number of
    // huge pages (or of MinCapacity for a small set): no power of two, so
    // that a generous guess costs what it adds and not a doubling.
    const std::size_t needed = peptides + (peptides + 2) / 3;
    const std::size_t unit = needed * sizeof(std::uint64_t) >= HugePage ? HugePage / sizeof(std::uint64_t) : MinCapacity;
    const std::size_t capacity = std::max<std::size_t>(1, (needed + unit - 1) / unit) * unit;
    std::unique_lock lock(m_grow);
    if (capacity > m_capacity)
        Rehash(capacity);
}

void PeptideSet::Grow(std::size_t extra)
{
    std::unique_lock lock(m_grow);
    // Insertions under way hold the shared lock: none is now, so m_reserved
    // is m_size. Another thread may have grown the table meanwhile.
    const std::size_t size = m_size.load(std::memory_order_relaxed);
    std::size_t capacity = m_capacity;
    while (Crowded(size, capacity) || size + extra > HardLimit(capacity))
        capacity *= 2;
    Rehash(capacity);
}

void PeptideSet::Rehash(std::size_t capacity)
{
    if (capacity == m_capacity)
        return;
    Slots slots = Allocate(capacity);
    // A hash's home is its top bits, so the old table's order is the new
    // one's: the copy runs through both tables from start to end. The old
    // table's pages go back as soon as they are copied: the new one's
    // faults take them up again at once, so the two tables are not both
    // held at the peak, and pages fresh to the machine (slow to fault in on
    // a virtual machine) are needed only for the growth.
    const std::size_t piece = HugePage / sizeof(std::uint64_t);
    std::uint64_t* const old = m_slots.get();
    const bool release = m_capacity >= piece;
    for (std::size_t begin = 0; begin < m_capacity; begin += piece) {
        const std::size_t end = std::min(m_capacity, begin + piece);
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint64_t hash = old[i];
            if (hash == 0)
                continue;
            std::size_t slot = Home(hash, capacity);
            while (slots[slot] != 0)
                slot = Next(slot, capacity);
            slots[slot] = hash;
        }
        if (release)
            madvise(old + begin, (end - begin) * sizeof(std::uint64_t), MADV_DONTNEED);
    }
    m_slots = std::move(slots);
    m_capacity = capacity;
    m_ordered.store(false, std::memory_order_relaxed);
}

void PeptideSet::Order(unsigned threads)
{
    std::unique_lock lock(m_grow);
    std::uint64_t* const slots = m_slots.get();
    const std::size_t capacity = m_capacity;
    // The table has empty slots (HardLimit). The run that holds the last
    // slot and the first, if either is used, may hold hashes from the end
    // of the table before hashes from its start: it is ordered here, on
    // its own, and the threads order the rest, which wraps nowhere.
    std::size_t first = 0, last = capacity - 1;
    while (slots[first] != 0)
        ++first;
    while (slots[last] != 0)
        --last;
    if (first > 0 || last + 1 < capacity) {
        std::vector<std::uint64_t> run(slots + last + 1, slots + capacity);
        run.insert(run.end(), slots, slots + first);
        // Homes ascend with the hashes, so sorting by hash sorts by home
        // within each end of the table; the hashes homed at the end go
        // first.
        std::sort(run.begin(), run.end());
        const std::size_t start = (last + 1) % capacity;
        std::rotate(run.begin(),
                    std::partition_point(run.begin(), run.end(),
                                         [&](std::uint64_t hash) { return Home(hash, capacity) < start; }),
                    run.end());
        std::copy(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(capacity - last - 1), slots + last + 1);
        std::copy(run.end() - static_cast<std::ptrdiff_t>(first), run.end(), slots);
    }
    // Each thread takes about an equal range of [first, last], moved on to
    // the start of a run.
    threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, (last - first) / MinCapacity + 1));
    std::vector<std::size_t> bounds{first};
    for (unsigned t = 1; t < threads; ++t) {
        std::size_t bound = std::max(bounds.back(), first + 1 + (last - first) * t / threads);
        while (slots[bound - 1] != 0)
            ++bound;
        bounds.push_back(bound);
    }
    bounds.push_back(last + 1);
    {
        std::vector<std::jthread> workers;
        for (unsigned t = 1; t < threads; ++t)
            workers.emplace_back([this, &bounds, t] { OrderRange(bounds[t], bounds[t + 1]); });
        OrderRange(bounds[0], bounds[1]);
    }
    m_wrapStart = last + 1;
    m_wrapEnd = first;
    m_ordered.store(true, std::memory_order_relaxed);
}

void PeptideSet::OrderRange(std::size_t from, std::size_t to) noexcept
{
    // Within a run that wraps nowhere, homes ascend with the hashes: the
    // run sorted by hash is sorted by home. Every hash then stands at or
    // after its home: the first k slots of a run hold k hashes homed
    // within them, so the k smallest homes are no later than those slots.
    std::uint64_t* const slots = m_slots.get();
    for (std::size_t slot = from; slot < to;) {
        if (slots[slot] == 0) {
            ++slot;
            continue;
        }
        const std::size_t begin = slot;
        while (slot < to && slots[slot] != 0)
            ++slot;
        std::sort(slots + begin, slots + slot);
    }
}

void PeptideSet::FindHashes(const std::uint64_t* hashes, std::size_t count, std::vector<std::uint8_t>& found) const
{
    found.resize(count);
    const Table table{m_slots.get(), m_capacity, m_wrapStart, m_wrapEnd};
    if (m_ordered.load(std::memory_order_relaxed))
        ProbeAll<true>(table, hashes, count, found.data());
    else
        ProbeAll<false>(table, hashes, count, found.data());
}

bool PeptideSet::ContainsHash(std::uint64_t hash) const noexcept
{
    const Table table{m_slots.get(), m_capacity, m_wrapStart, m_wrapEnd};
    return m_ordered.load(std::memory_order_relaxed) ? Probe<true>(table, hash) : Probe<false>(table, hash);
}

PeptideBatch::PeptideBatch(const Digest& digest, std::size_t limit) : m_digest(digest), m_limit(std::max<std::size_t>(limit, 1)) {}

void PeptideBatch::Hash(std::string_view protein)
{
    m_digest.Peptides(protein, m_ends);
    std::size_t begin = 0;
    for (const std::uint32_t end : m_ends) {
        if (end - begin >= MinComparedPeptide)
            m_hashes.push_back(PeptideHash(protein.substr(begin, end - begin)));
        begin = end;
    }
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
        ReverseCopy(target.data(), target.size(), out.data());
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
    ReverseCopy(target.data(), n, m_reversed.data());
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
    NextSeeds(seed, m_seeds.data(), n - 1);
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
    m_runs.resize(peptides + 1);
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
    // Past the last: read, never used.
    runs[kept] = {0, 1};
    m_checks.resize(checked + listed);

    // The states of all the record's first shuffles at once: the same as
    // one peptide's after another's. Then one loop over all the draws,
    // from the last free residue of each peptide down to its second
    // (Fisher-Yates: position i takes one of 0..i). (Moving on to the next
    // peptide by masks rather than a branch was slower: the next peptide's
    // load then lies on the loop's chain.)
    if (m_seeds.size() < draws)
        m_seeds.resize(draws);
    NextSeeds(seed, m_seeds.data(), draws);
    const std::uint32_t* const states = m_seeds.data();
    char* const o = out.data();
    const Run* run = runs;
    std::size_t base = run->from, i = run->top;
    for (std::size_t d = 0; d < draws; ++d) {
        char* const free = o + base;
        std::swap(free[i], free[ScaleIndex(states[d], static_cast<std::uint32_t>(i + 1))]);
        const bool last = i == 1;
        run += last ? 1 : 0;
        const Run next = *run;
        base = last ? next.from : base;
        i = last ? next.top : i - 1;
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

} // namespace zufall::models
