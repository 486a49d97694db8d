// The table of target peptides: what goes in is found and nothing else,
// across growth, repeats, threads inserting at once, reservations and
// hashes at the edges of the regions.
#include "proteomics/PeptideSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace zufall::proteomics;

namespace {

TEST(PeptideSet, HoldsWhatWasInsertedAcrossGrowthAndFoldsCase)
{
    PeptideSet set;
    const std::size_t n = 20000; // grows the table from 32 slots a region several times
    for (std::size_t i = 0; i < n; ++i)
        set.Insert("PEPTIDE" + std::to_string(i));
    set.Insert("PEPTIDE0");
    EXPECT_EQ(set.Size(), n + 1); // the repeat is dropped by Order
    for (const bool ordered : {false, true}) {
        SCOPED_TRACE(ordered ? "ordered" : "not ordered");
        if (ordered) {
            set.Order(2);
            EXPECT_EQ(set.Size(), n);
            EXPECT_GE(7 * set.Bytes(), 8 * n * sizeof(std::uint64_t)); // at most 7/8 full
        }
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(set.Contains("PEPTIDE" + std::to_string(i))) << i;
            ASSERT_FALSE(set.Contains("PEPTIDE" + std::to_string(n + i))) << i;
        }
        EXPECT_TRUE(set.Contains("peptide17"));
        EXPECT_TRUE(set.Contains("PepTide17"));
        EXPECT_FALSE(set.Contains("PEPTIDE17*"));
    }
    // One large batch, asked about at once.
    std::vector<std::uint64_t> hashes;
    for (std::size_t i = 0; i < 2 * n; ++i)
        hashes.push_back(PeptideHash("PEPTIDE" + std::to_string(i)));
    PeptideSet batched;
    batched.InsertHashes(hashes.data(), n);
    batched.Order(1);
    EXPECT_EQ(batched.Size(), n);
    std::vector<std::uint8_t> found;
    batched.FindHashes(hashes.data(), hashes.size(), found);
    ASSERT_EQ(found.size(), 2 * n);
    for (std::size_t i = 0; i < 2 * n; ++i)
        ASSERT_EQ(found[i], i < n ? 1 : 0) << i;
    // Lengths count: a peptide and the same with a trailing zero byte differ.
    EXPECT_NE(PeptideHash(std::string_view("ACDEFGH")), PeptideHash(std::string_view("ACDEFGH\0", 8)));
    // Folding case must merge no two residues: '*' and '-' lose bit 5 too.
    std::set<std::uint64_t> distinct;
    for (const char* residue : {"*", "-", "J", "j", "A", "a"})
        distinct.insert(PeptideHash(residue));
    EXPECT_EQ(distinct.size(), 4u);
}

TEST(PeptideSet, ThreadsInsertingAtOnceMakeTheSetOfOneThread)
{
    // Four threads insert the same 160000 hashes in the same order, in
    // pieces of uneven sizes, into a set that starts at 32 slots a region:
    // the table grows while others insert, and regions are taken by
    // several threads at once. The result must be the set one thread makes
    // of the same hashes, as large, and ordered on any number of threads.
    constexpr std::size_t n = 160000, threads = 4;
    std::vector<std::uint64_t> hashes;
    for (std::size_t i = 0; i < 2 * n; ++i)
        hashes.push_back(PeptideHash("PEPTIDE" + std::to_string(i)));
    PeptideSet serial;
    for (std::size_t t = 0; t < threads; ++t)
        serial.InsertHashes(hashes.data(), n);
    const std::size_t taken = serial.Size(), bytes = serial.Bytes();
    ASSERT_EQ(taken, threads * n);
    serial.Order(1);
    std::vector<std::uint8_t> expected;
    serial.FindHashes(hashes.data(), hashes.size(), expected);
    ASSERT_EQ(serial.Size(), n);
    ASSERT_EQ(std::count(expected.begin(), expected.end(), 1), static_cast<std::ptrdiff_t>(n));

    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        PeptideSet set;
        std::vector<std::thread> workers;
        for (std::size_t t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                const std::size_t pieces[] = {1, 7, 300, 4096, 20000};
                for (std::size_t at = 0, k = t; at < n; ++k) {
                    const std::size_t piece = std::min(pieces[k % 5], n - at);
                    set.InsertHashes(hashes.data() + at, piece);
                    at += piece;
                }
            });
        for (auto& w : workers)
            w.join();
        EXPECT_EQ(set.Size(), taken);
        EXPECT_EQ(set.Bytes(), bytes);
        set.Order(static_cast<unsigned>(round + 1));
        EXPECT_EQ(set.Size(), serial.Size());
        EXPECT_EQ(set.Bytes(), serial.Bytes());
        // Asked from several threads at once, each gets the serial answer.
        std::vector<std::vector<std::uint8_t>> found(threads);
        workers.clear();
        for (std::size_t t = 0; t < threads; ++t)
            workers.emplace_back([&, t] { set.FindHashes(hashes.data(), hashes.size(), found[t]); });
        for (auto& w : workers)
            w.join();
        for (const auto& f : found)
            ASSERT_EQ(f, expected);
    }
}

TEST(PeptideSet, ReserveSizesTheTableOnceAndKeepsWhatItHolds)
{
    // 70000 peptides: a reserved table holds them, spread to 3/4 of the
    // homes or less, in 4/3 slots each or a little more (here the regions'
    // uneven shares count: 1.64 slots each), and grows neither while they
    // go in nor when they are ordered.
    std::vector<std::uint64_t> hashes;
    for (std::size_t i = 0; i < 70000; ++i)
        hashes.push_back(PeptideHash("PEPTIDE" + std::to_string(i)));
    PeptideSet reserved;
    reserved.Insert("PEPTIDE0"); // held before, and kept through the move
    reserved.Reserve(hashes.size());
    const std::size_t bytes = reserved.Bytes();
    EXPECT_GE(3 * bytes, 32 * hashes.size());
    EXPECT_LE(bytes, 14 * hashes.size());
    reserved.InsertHashes(hashes.data(), hashes.size());
    EXPECT_EQ(reserved.Bytes(), bytes);
    reserved.Order(2);
    EXPECT_EQ(reserved.Bytes(), bytes);
    EXPECT_EQ(reserved.Size(), hashes.size());
    // Less than it holds changes nothing; more grows it by doubling.
    reserved.Reserve(10);
    EXPECT_EQ(reserved.Bytes(), bytes);
    std::vector<std::uint64_t> more;
    for (std::size_t i = 0; i < 70000; ++i)
        more.push_back(PeptideHash("MORE" + std::to_string(i)));
    reserved.InsertHashes(more.data(), more.size());
    reserved.Order(2);
    EXPECT_EQ(reserved.Bytes(), 2 * bytes);
    std::vector<std::uint8_t> found;
    reserved.FindHashes(hashes.data(), hashes.size(), found);
    EXPECT_EQ(std::count(found.begin(), found.end(), 1), static_cast<std::ptrdiff_t>(hashes.size()));
    reserved.FindHashes(more.data(), more.size(), found);
    EXPECT_EQ(std::count(found.begin(), found.end(), 1), static_cast<std::ptrdiff_t>(more.size()));
    EXPECT_FALSE(reserved.Contains("PEPTIDE70000"));

    // A large reservation is whole huge pages (2 MiB).
    PeptideSet large;
    large.Reserve(3000000);
    EXPECT_EQ(large.Bytes() % (std::size_t{2} << 20), 0u);
    EXPECT_GE(3 * large.Bytes(), 32u * 3000000);
    EXPECT_LT(large.Bytes(), 32u * 1000000 + 2 * (std::size_t{2} << 20));
}

// Hashes where a case wants them, in the order they are inserted.
struct MembershipCase {
    const char* name;
    std::vector<std::uint64_t> hashes;
    std::size_t reserve = 0; ///< Reserve's argument, if not 0
};

// `count` hashes `step` apart from `first` on.
std::vector<std::uint64_t> Spread(std::uint64_t first, std::uint64_t step, std::size_t count)
{
    std::vector<std::uint64_t> hashes;
    for (std::size_t i = 0; i < count; ++i)
        hashes.push_back(first + i * step);
    return hashes;
}

std::vector<std::uint64_t> Random(std::size_t count, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> hashes;
    while (hashes.size() < count)
        if (const std::uint64_t h = random(); h != 0)
            hashes.push_back(h);
    return hashes;
}

std::vector<MembershipCase> MembershipCases()
{
    const std::uint64_t top = ~std::uint64_t{0};
    const std::uint64_t region = std::uint64_t{1} << 56; // hashes alike in their top 8 bits
    std::vector<MembershipCase> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"one", {0x0123456789ABCDEFull}});
    cases.push_back({"one, three times", {42, 42, 42}});
    cases.push_back({"near 0", Spread(1, 1, 300)});
    cases.push_back({"near 2^64 - 1", Spread(top - 299, 1, 300)});
    cases.push_back({"the ends of every region", [&] {
                         std::vector<std::uint64_t> h;
                         for (std::uint64_t r = 0; r < 256; ++r)
                             h.insert(h.end(), {r * region + 1, r * region + 2, r * region + region - 1,
                                                r * region + region - 2});
                         return h;
                     }()});
    // All homed at the last home of one region: the run goes past the
    // homes into the spare slots, and beyond them, so Order grows the
    // table (from 32 slots a region to 4096) until they hold it.
    cases.push_back({"a run past the last home", Spread(5 * region - 40, 1, 40)});
    cases.push_back({"one region only", Spread(7 * region + 3, region / 5000, 5000)});
    std::vector<std::uint64_t> repeated = Random(20000, 1);
    const std::vector<std::uint64_t> again(repeated.begin(), repeated.begin() + 7000);
    repeated.insert(repeated.end(), again.begin(), again.end());
    cases.push_back({"many, with repeats", repeated});
    cases.push_back({"many, reserved", Random(30000, 2), 30000});
    cases.push_back({"many, reserved for fewer", Random(30000, 3), 1000});
    return cases;
}

TEST(PeptideSet, MembershipIsThatOfTheSetOfHashesInserted)
{
    // Whatever the hashes, from one thread or several, before Order, after
    // it, after more came, and ordered again: each hash inserted is found,
    // and no other (its neighbours, the region's ends, 1 and 2^64 - 1).
    for (const MembershipCase& c : MembershipCases()) {
        for (const unsigned threads : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
            std::set<std::uint64_t> truth(c.hashes.begin(), c.hashes.end());
            PeptideSet set;
            if (c.reserve > 0)
                set.Reserve(c.reserve);
            const auto insert = [&](const std::vector<std::uint64_t>& hashes) {
                std::vector<std::thread> workers;
                for (unsigned t = 0; t < threads; ++t)
                    workers.emplace_back([&, t] {
                        const std::size_t from = hashes.size() * t / threads, to = hashes.size() * (t + 1) / threads;
                        for (std::size_t at = from; at < to; at += 1000)
                            set.InsertHashes(hashes.data() + at, std::min<std::size_t>(1000, to - at));
                    });
                for (auto& w : workers)
                    w.join();
            };
            insert(c.hashes);
            std::vector<std::uint64_t> probes{1, 2, ~std::uint64_t{0}, ~std::uint64_t{0} - 1};
            for (const std::uint64_t h : c.hashes)
                probes.insert(probes.end(), {h, h - 1, h + 1});
            for (std::uint64_t r = 0; r < 256; ++r)
                probes.insert(probes.end(), {r << 56, (r << 56) + 3, (r << 56) - 1});
            probes.erase(std::remove(probes.begin(), probes.end(), std::uint64_t{0}), probes.end());
            const auto check = [&](const char* when) {
                SCOPED_TRACE(when);
                std::vector<std::uint8_t> found;
                set.FindHashes(probes.data(), probes.size(), found);
                ASSERT_EQ(found.size(), probes.size());
                for (std::size_t i = 0; i < probes.size(); ++i) {
                    const bool in = truth.count(probes[i]) > 0;
                    ASSERT_EQ(found[i] != 0, in) << std::hex << probes[i];
                    ASSERT_EQ(set.ContainsHash(probes[i]), in) << std::hex << probes[i];
                }
            };
            check("before Order");
            set.Order(threads);
            EXPECT_EQ(set.Size(), truth.size());
            check("after Order");
            // More after Order, among those there and beside them.
            std::vector<std::uint64_t> more;
            for (std::size_t i = 0; i < c.hashes.size() && more.size() < 50; i += 3)
                more.insert(more.end(), {c.hashes[i], c.hashes[i] + 2});
            more.push_back(0x8000000000000001ull);
            more.erase(std::remove(more.begin(), more.end(), std::uint64_t{0}), more.end());
            truth.insert(more.begin(), more.end());
            for (const std::uint64_t h : more)
                probes.push_back(h);
            insert(more);
            check("inserted after Order");
            set.Order(threads);
            EXPECT_EQ(set.Size(), truth.size());
            check("ordered again");
        }
    }
}

} // namespace
