// Decoy proteins for target-decoy searches: reversed, reversed per peptide,
// or shuffled per peptide, with each peptide's cut residue kept in place so
// that digesting a decoy gives peptides of the target's lengths and ends.
#pragma once

#include "Digest.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zufall::models {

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

/// A set of peptides held as their hashes only (open addressing, linear
/// probing): 8 bytes per slot, at most 3/4 of the slots used, so about 11
/// to 21 bytes per distinct peptide. A peptide that is not in the set is
/// found in it only on a hash collision (see PeptideHash).
///
/// Threads: InsertHashes (and Insert, Reserve) may run in several threads
/// at once; the set then holds the same peptides, and Size() and Bytes()
/// are the same, whatever the threads and however the hashes were split
/// among them. The const functions may run in several threads at once, but
/// not beside an insertion or Order. Size() is exact once the inserting
/// threads are joined.
///
/// A large table is far from the processor: each look-up waits for
/// memory. The batch functions fetch the slots of many hashes ahead, so
/// those waits overlap. Once the set is filled, Order lets a look-up of a
/// hash that is not in it stop within a slot or two of the hash's own
/// instead of at the next empty slot (at 3/4 full, eight or so on
/// average).
class PeptideSet {
public:
    PeptideSet();
    ~PeptideSet();
    PeptideSet(const PeptideSet&) = delete;
    PeptideSet& operator=(const PeptideSet&) = delete;

    void Insert(std::string_view peptide) { InsertHashes({PeptideHash(peptide)}); }
    bool Contains(std::string_view peptide) const noexcept { return ContainsHash(PeptideHash(peptide)); }

    /// Inserts the peptides with these hashes (of PeptideHash).
    void InsertHashes(std::initializer_list<std::uint64_t> hashes) { InsertHashes(hashes.begin(), hashes.size()); }
    void InsertHashes(const std::uint64_t* hashes, std::size_t count);
    /// Makes room for `peptides` distinct peptides in all (4/3 slots, or
    /// about 10.7 bytes, each, rounded up to 2 MiB), so that the table
    /// need not grow (and be copied, and fault in pages twice) while they
    /// are inserted. The table then grows from that size by doubling if
    /// more come. Never shrinks it. A guess from the input's size is best
    /// a little high: too high costs what it adds, too low a doubling at
    /// the end.
    void Reserve(std::size_t peptides);
    /// Sorts each run of used slots by the hashes' home slots (then by
    /// hash), on `threads` threads (at least 1) that each take a range of
    /// the table: look-ups then stop where the hash would stand. Holds the
    /// same peptides. An insertion (or Reserve) after it is allowed and
    /// undoes it: look-ups go on to the next empty slot again, until the
    /// next Order.
    void Order(unsigned threads);
    /// Sets found[i] to whether hashes[i] is in the set, for i < count.
    void FindHashes(const std::uint64_t* hashes, std::size_t count, std::vector<std::uint8_t>& found) const;
    bool ContainsHash(std::uint64_t hash) const noexcept;
    /// Distinct peptides inserted.
    std::size_t Size() const noexcept { return m_size.load(std::memory_order_relaxed); }
    /// Bytes of the table.
    std::size_t Bytes() const noexcept { return m_capacity * sizeof(std::uint64_t); }

private:
    struct Unmap {
        std::size_t bytes;
        void operator()(std::uint64_t* slots) const noexcept;
    };
    using Slots = std::unique_ptr<std::uint64_t[], Unmap>;
    static Slots Allocate(std::size_t capacity);
    std::size_t InsertRun(const std::uint64_t* hashes, std::size_t count) noexcept;
    /// Grows the table until it holds the set uncrowded and `extra` more
    /// hashes below the hard limit. Takes the lock alone.
    void Grow(std::size_t extra);
    /// Moves the set into a table of `capacity` slots (no fewer than it
    /// has); the lock must be held alone.
    void Rehash(std::size_t capacity);
    /// Orders the runs of used slots in [from, to), which holds whole
    /// runs: none crosses its ends.
    void OrderRange(std::size_t from, std::size_t to) noexcept;

    Slots m_slots;                       ///< 0: empty
    std::size_t m_capacity = 0;          ///< slots: 1024 times a power of two, or as Reserve chose
    std::atomic<std::size_t> m_size{0};
    /// m_size plus the hashes that insertions under way may still add: kept
    /// below the hard limit, so that probing always meets an empty slot.
    std::atomic<std::size_t> m_reserved{0};
    /// Shared by insertions, held alone while the table grows or is
    /// ordered.
    mutable std::shared_mutex m_grow;
    /// Whether the runs are in order (Order) and no insertion came since.
    std::atomic<bool> m_ordered{false};
    /// Ordered: the run across the end of the table (or the runs at its
    /// ends) is [m_wrapStart, m_capacity) and [0, m_wrapEnd).
    std::size_t m_wrapStart = 0, m_wrapEnd = 0;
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

} // namespace zufall::models
