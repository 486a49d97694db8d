// The table of target peptides: a set of peptide hashes that many threads
// fill at once and then look up in, ordered for look-ups of one cache line.
#pragma once

#include "platform/PageBuffer.h"

#include "proteomics/PeptideHash.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <shared_mutex>
#include <string_view>
#include <vector>

namespace zufall::proteomics {

/// A set of peptides held as their hashes only, in 256 regions of the
/// table by the hashes' top 8 bits. Insertions append each hash to its
/// region, 8 bytes each (repeats included), without a search; Order then
/// sorts each region, drops its repeats and spreads it out so that each
/// hash stands at or just after a home slot chosen by its next bits
/// (ordered linear probing, at most 3/4 of the homes used): a look-up
/// then reads about one cache line, and stops early for a hash that is
/// not there. About 11 to 22 bytes per distinct peptide. A peptide that is
/// not in the set is found in it only on a hash collision (see
/// PeptideHash).
///
/// Threads: InsertHashes (and Insert, Reserve) may run in several threads
/// at once; the set then holds the same peptides, and Size() and Bytes()
/// are the same, whatever the threads and however the hashes were split
/// among them. The const functions may run in several threads at once, but
/// not beside an insertion or Order.
///
/// Look-ups are meant for an ordered set: before Order (or after an
/// insertion that came after it) they are exact but read the whole region.
/// The batch function fetches the slots of many look-ups ahead, so that
/// their waits for memory overlap.
class PeptideSet {
public:
    PeptideSet();
    ~PeptideSet();
    PeptideSet(const PeptideSet&) = delete;
    PeptideSet& operator=(const PeptideSet&) = delete;

    void Insert(std::string_view peptide) { InsertHashes({PeptideHash(peptide)}); }
    [[nodiscard]] bool Contains(std::string_view peptide) const noexcept { return ContainsHash(PeptideHash(peptide)); }

    /// Inserts the peptides with these hashes (of PeptideHash, so never 0).
    void InsertHashes(std::initializer_list<std::uint64_t> hashes) { InsertHashes(hashes.begin(), hashes.size()); }
    void InsertHashes(const std::uint64_t* hashes, std::size_t count);
    /// Makes room for `peptides` hashes in all (repeats included), spread
    /// uncrowded once ordered, with a margin for regions that get more
    /// than their share: about 11 bytes each for a few million, rounded up
    /// to 2 MiB. Then the table need not grow (and be copied, and fault in
    /// pages twice) while they are inserted or ordered; it grows from that
    /// size by doubling if more come. Never shrinks it. A guess from the
    /// input's size is best a little high: too high costs what it adds,
    /// too low a doubling.
    void Reserve(std::size_t peptides);
    /// Sorts each region, drops its repeats and spreads it out, on
    /// `threads` threads (at least 1) that take one region after another;
    /// grows the table first if a region would be crowded. Holds the same
    /// peptides. An insertion (or a Reserve that grows the table) after it
    /// is allowed and undoes it, until the next Order.
    void Order(unsigned threads);
    /// Sets found[i] to whether hashes[i] is in the set, for i < count.
    void FindHashes(const std::uint64_t* hashes, std::size_t count, std::vector<std::uint8_t>& found) const;
    [[nodiscard]] bool ContainsHash(std::uint64_t hash) const noexcept;
    /// Distinct peptides inserted, once ordered (Order); before that, the
    /// hashes taken, repeats included.
    [[nodiscard]] std::size_t Size() const noexcept { return m_size.load(std::memory_order_relaxed); }
    /// Bytes of the table.
    [[nodiscard]] std::size_t Bytes() const noexcept { return Regions * m_room * sizeof(std::uint64_t); }

    /// Regions of the table, chosen by a hash's top bits.
    static constexpr unsigned RegionBits = 8;
    static constexpr std::size_t Regions = std::size_t{1} << RegionBits;

private:
    /// A table of `capacity` empty slots. Throws EOutOfMemory.
    static platform::PageBuffer Allocate(std::size_t capacity);
    std::uint64_t* SlotData() const noexcept { return reinterpret_cast<std::uint64_t*>(m_slots.Data()); }
    /// Grows the regions' room until region r has wanted[r] more slots
    /// free than it uses, for each r. Takes the lock alone.
    void Grow(const std::size_t* wanted);
    /// Moves the set, not ordered, into regions of `room` slots (no fewer
    /// than any uses); the lock must be held alone.
    void Resize(std::size_t room);
    /// Sorts region r (not ordered) and drops its repeats, at its start.
    void SortRegion(std::size_t r, std::vector<std::uint64_t>& scratch) noexcept;
    /// Spreads the sorted region r out, each hash at its home or after;
    /// false, and the region left as it was, when a run would reach its
    /// last slot.
    bool SpreadRegion(std::size_t r, std::vector<std::uint64_t>& scratch) noexcept;
    /// Gathers each ordered region's hashes at its start again, in order;
    /// the lock must be held alone.
    void Unorder() noexcept;

    platform::PageBuffer m_slots; ///< region r: [r * m_room, (r + 1) * m_room); 0: empty
    std::size_t m_room = 0; ///< slots of each region
    struct alignas(64) Used {
        std::atomic<std::size_t> slots{0};
    };
    /// Each region's hashes (at its start, when not ordered), on a cache
    /// line of its own: threads that insert at once take room in them.
    std::unique_ptr<Used[]> m_used;
    std::atomic<std::size_t> m_size{0};
    /// Shared by insertions, held alone while the table grows or is
    /// ordered.
    mutable std::shared_mutex m_grow;
    /// Whether the regions are spread out (Order) and no insertion came
    /// since.
    std::atomic<bool> m_ordered{false};
};

} // namespace zufall::proteomics
