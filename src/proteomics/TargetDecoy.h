// Decoy proteins for target-decoy searches: reversed, reversed per peptide,
// or shuffled per peptide, with each peptide's cut residue kept in place so
// that digesting a decoy gives peptides of the target's lengths and ends.
#pragma once

#include "platform/PageBuffer.h"

#include "proteomics/Digest.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zufall::proteomics {

/// Peptides shorter than this are not compared between targets and decoys:
/// too many of them occur by chance in any large database.
inline constexpr std::size_t MinComparedPeptide = 7;

/// A 64-bit hash of a peptide, with letters folded to one case ("mk" and
/// "MK" hash alike); never 0. Different peptides collide with a chance of
/// about 2^-64 per pair.
//
// Up to 24 residues as three words, overlapping where the peptide is
// shorter (a longer one's middle words folded into the third by wyhash's
// multiply-and-fold); the first two multiplied together with the length,
// the third with it, and the whole finished by MurmurHash3's fmix64
// (0xFF51AFD7ED558CCD, 0xC4CEB9FE1A85EC53), whose top bits choose the
// slot in a PeptideSet.
std::uint64_t PeptideHash(std::string_view peptide) noexcept;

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
    bool Contains(std::string_view peptide) const noexcept { return ContainsHash(PeptideHash(peptide)); }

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
    bool ContainsHash(std::uint64_t hash) const noexcept;
    /// Distinct peptides inserted, once ordered (Order); before that, the
    /// hashes taken, repeats included.
    std::size_t Size() const noexcept { return m_size.load(std::memory_order_relaxed); }
    /// Bytes of the table.
    std::size_t Bytes() const noexcept { return Regions * m_room * sizeof(std::uint64_t); }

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

/// Peptides of MinComparedPeptide residues or more, and how many of them
/// are in a set.
struct PeptideOverlap {
    std::uint64_t peptides = 0;
    std::uint64_t shared = 0;
};

/// Hashes of the peptides of MinComparedPeptide residues or more of one
/// protein after another, gathered into batches that a PeptideSet takes
/// (or is asked about) at once.
class PeptideBatch {
public:
    /// Batches of up to `limit` peptides (at least 1). The default, 64 Ki
    /// (512 KiB of hashes per batch), keeps the table's look-ups as fast
    /// as larger batches do: the slots fetched ahead cover the waits as
    /// well after a few dozen hashes as after a million.
    explicit PeptideBatch(const Digest& digest, std::size_t limit = 1u << 16);

    /// Adds the peptides of `protein` of MinComparedPeptide residues or more
    /// to `set`, once the batch is full or at InsertRest.
    void Insert(std::string_view protein, PeptideSet& set);
    void InsertRest(PeptideSet& set);

    /// Counts the peptides of `protein` of MinComparedPeptide residues or
    /// more in `overlap.peptides`, and those of them in `set` in
    /// `overlap.shared`, once the batch is full or at CountRest.
    void Count(std::string_view protein, const PeptideSet& set, PeptideOverlap& overlap);
    void CountRest(const PeptideSet& set, PeptideOverlap& overlap);

private:
    void Hash(std::string_view protein);

    Digest m_digest;
    std::size_t m_limit;
    std::vector<std::uint32_t> m_ends;
    std::vector<std::uint32_t> m_starts;
    std::vector<std::uint64_t> m_hashes;
    std::vector<std::uint8_t> m_found;
};

/// How a decoy is made from its target.
enum class DecoyMethod {
    Reverse,       ///< the whole protein reversed
    PseudoReverse, ///< each peptide reversed, its kept residue (Digest::KeptResidue) in place
    Shuffle,       ///< each peptide shuffled, its kept residue in place
};

/// Makes decoys one target at a time; keeps its working memory between
/// targets.
class DecoyMaker {
public:
    /// Shuffles of a peptide in all, the first included, while it still
    /// equals a target peptide.
    static constexpr unsigned MaxShuffles = 10;

    /// `targets`, when given, holds the target peptides that a shuffled
    /// peptide of MinComparedPeptide residues or more is shuffled again to
    /// avoid; it must outlive the maker. Reverse and PseudoReverse ignore it.
    DecoyMaker(DecoyMethod method, Enzyme enzyme, const PeptideSet* targets = nullptr);

    /// Writes the decoy of `target` to `out`: the same length and
    /// composition. Shuffle draws from `seed` and advances it: first a
    /// Fisher-Yates shuffle of each peptide's free residues (all but the
    /// kept one), from the first peptide to the last; then, in the same
    /// order, each peptide of MinComparedPeptide residues or more that
    /// equals a target peptide is shuffled again, until it does not or
    /// MaxShuffles shuffles are done. A peptide whose free residues are all
    /// alike is not shuffled again.
    void Make(std::string_view target, std::uint32_t& seed, std::string& out);

    /// The same for many targets at once, each with its own seed: decoys[i]
    /// is Make(targets[i], seeds[i]), and seeds[i] is advanced as Make
    /// would. The look-ups of all their shuffled peptides are done together.
    void MakeAll(const std::vector<std::string_view>& targets, std::vector<std::uint32_t>& seeds,
                 std::vector<std::string>& decoys);

    /// Peptides shuffled more than once so far.
    std::uint64_t Reshuffled() const noexcept { return m_reshuffled; }
    /// Peptides still equal to a target peptide after MaxShuffles shuffles
    /// (or after one, when they cannot change).
    std::uint64_t Unresolved() const noexcept { return m_unresolved; }

private:
    void PseudoReverse(std::string_view target, std::string& out);
    void ShuffleFree(char* free, std::size_t n, std::uint32_t& seed);
    void FirstShuffles(std::uint32_t record, std::string_view target, std::uint32_t& seed, std::string& out);
    void Reshuffle(std::string_view target, std::uint32_t begin, std::uint32_t end, std::uint32_t& seed,
                   std::string& out);

    DecoyMethod m_method;
    Digest m_digest;
    const PeptideSet* m_targets;
    std::vector<std::uint32_t> m_ends;
    std::vector<std::uint32_t> m_seeds;
    /// A peptide's free residues that are shuffled: the first's position
    /// and the last's index among them (1 or more).
    struct Run {
        std::uint32_t from, top;
    };
    std::vector<Run> m_runs;
    std::string m_reversed; ///< the target reversed, and spare bytes
    struct Check {
        std::uint32_t record, begin, end;
    };
    std::vector<Check> m_checks;
    std::vector<std::uint64_t> m_hashes;
    std::vector<std::uint8_t> m_found;
    std::uint64_t m_reshuffled = 0;
    std::uint64_t m_unresolved = 0;
};

/// Convenience: the decoy of one target, seed 0 unless given.
std::string MakeDecoy(std::string_view target, DecoyMethod method, Enzyme enzyme, std::uint32_t seed = 0,
                      const PeptideSet* targets = nullptr);

} // namespace zufall::proteomics
