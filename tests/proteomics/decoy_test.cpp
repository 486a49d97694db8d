// Enzymes, peptides and decoys on strings: hand-made decoys for each
// enzyme, shuffles that keep each peptide's residues and cut residue, and
// the hash of target peptides that shuffles avoid and the report counts.
#include "proteomics/Digest.h"
#include "models/Draws.h"
#include "proteomics/TargetDecoy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace zufall::models;
using namespace zufall::proteomics;

namespace {

std::string Sorted(std::string s)
{
    std::sort(s.begin(), s.end());
    return s;
}

// "MAKPLRGSKDE": K before P, R, K, D and E are sites of one enzyme or
// another; each row's peptides and decoys were cut and reversed by hand.
struct DigestCase {
    const char* enzyme;
    const char* protein;
    std::vector<std::uint32_t> ends;
    const char* pseudoReverse;
};

const DigestCase DigestCases[] = {
    {"trypsin", "MAKPLRGSKDE", {6, 9, 11}, "LPKAMRSGKED"},       // MAKPLR GSK DE: no cut in KP
    {"trypsin/p", "MAKPLRGSKDE", {3, 6, 9, 11}, "AMKLPRSGKED"},  // MAK PLR GSK DE
    {"lys-c", "MAKPLRGSKDE", {9, 11}, "SGRLPKAMKED"},            // MAKPLRGSK DE
    {"arg-c", "MAKPLRGSKDE", {6, 11}, "LPKAMREDKSG"},            // MAKPLR GSKDE
    {"glu-c", "MAKPLRGSKDE", {11}, "DKSGRLPKAME"},               // one peptide, ending in its site E
    {"asp-n", "MAKPLRGSKDE", {9, 11}, "KSGRLPKAMDE"},            // MAKPLRGSK DE: D stays first
    {"chymotrypsin", "MAKPLRGSKDE", {5, 11}, "PKAMLEDKSGR"},     // MAKPL RGSKDE
    {"none", "MAKPLRGSKDE", {11}, "EDKSGRLPKAM"},                // the whole protein reversed
    {"trypsin", "AGkRPDk", {3, 7}, "GAkDPRk"},                   // lower case; the last k kept too
    {"asp-n", "DAKDDC", {3, 4, 6}, "DKADDC"},                    // DAK D DC: a D at the start stays
    {"chymotrypsin", "FPWAYL", {3, 5, 6}, "PFWAYL"},             // FPW AY L: no cut in FP
    {"trypsin", "K", {1}, "K"},
    {"trypsin", "", {}, ""},
};

TEST(Digest, CutsAndPseudoReversesEachTableRow)
{
    for (const auto& c : DigestCases) {
        SCOPED_TRACE(std::string(c.enzyme) + " " + c.protein);
        const auto enzyme = EnzymeByName(c.enzyme);
        ASSERT_TRUE(enzyme.has_value());
        EXPECT_EQ(EnzymeName(*enzyme), c.enzyme);
        std::vector<std::uint32_t> ends{99}; // replaced, not appended to
        Digest(*enzyme).Peptides(c.protein, ends);
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(MakeDecoy(c.protein, DecoyMethod::PseudoReverse, *enzyme), c.pseudoReverse);
        const std::string protein = c.protein;
        EXPECT_EQ(MakeDecoy(c.protein, DecoyMethod::Reverse, *enzyme), std::string(protein.rbegin(), protein.rend()));
    }
}

// Proteins of every length up to 100 and a few long ones, from a fixed
// stream, over residues that make and block cuts of every enzyme in both
// cases, and bytes that are none.
std::vector<std::string> MixedProteins(const char* residues)
{
    const auto count = static_cast<std::uint32_t>(std::string_view(residues).size());
    std::vector<std::string> proteins;
    std::uint32_t draw = 17;
    for (std::size_t length = 0; length <= 100; ++length)
        for (int copy = 0; copy < 3; ++copy) {
            std::string protein;
            for (std::size_t i = 0; i < length; ++i)
                protein += residues[DrawIndex(draw, count)];
            proteins.push_back(protein);
        }
    for (const std::size_t length : {255u, 256u, 257u, 1000u}) {
        std::string protein;
        for (std::size_t i = 0; i < length; ++i)
            protein += residues[DrawIndex(draw, count)];
        proteins.push_back(protein);
    }
    return proteins;
}

constexpr const char* Enzymes[] = {"trypsin", "trypsin/p", "lys-c", "arg-c", "glu-c", "asp-n", "chymotrypsin", "none"};

TEST(Digest, CutsSixteenAtATimeWhereTheRuleCutsOneAtATime)
{
    // Dense sites put cuts at every offset of a block of sixteen and on both
    // sides of its edges; sparse ones give blocks without a cut. Bytes
    // 0x0B and 0x4B-like neighbours check that folding case merges only
    // letters.
    for (const char* residues : {"KRPkrpDdEeFfWwYyLlAG*-\x0b", "AAAAAAAAAAAAAAAAAAAAAAGSKPrd"}) {
        for (const auto& protein : MixedProteins(residues)) {
            for (const char* name : Enzymes) {
                const Digest digest(*EnzymeByName(name));
                std::vector<std::uint32_t> expected;
                for (std::size_t i = 1; i < protein.size(); ++i)
                    if (digest.CutsBefore(protein, i))
                        expected.push_back(static_cast<std::uint32_t>(i));
                if (!protein.empty())
                    expected.push_back(static_cast<std::uint32_t>(protein.size()));
                std::vector<std::uint32_t> ends;
                digest.Peptides(protein, ends);
                ASSERT_EQ(ends, expected) << name << " " << protein;
            }
        }
    }
}

TEST(Decoy, ReverseAndPseudoReverseAreThePlainReversals)
{
    // Long and short peptides side by side: decoys are written in blocks
    // that run past each peptide, and reversed eight bytes at a time.
    for (const char* residues : {"KRPkrpDdEeFfWwYyLlAG", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAGSKPrdCEFWYL"}) {
        for (const auto& protein : MixedProteins(residues)) {
            ASSERT_EQ(MakeDecoy(protein, DecoyMethod::Reverse, Enzyme::Trypsin), std::string(protein.rbegin(), protein.rend()));
            for (const char* name : Enzymes) {
                const Digest digest(*EnzymeByName(name));
                std::vector<std::uint32_t> ends;
                digest.Peptides(protein, ends);
                std::string expected = protein;
                std::size_t begin = 0;
                for (const auto end : ends) {
                    const std::size_t kept = digest.KeptResidue(protein, begin, end);
                    const bool after = digest.CutsAfterSite();
                    const std::size_t from = kept != end && !after ? begin + 1 : begin;
                    const std::size_t to = kept != end && after ? kept : end;
                    std::reverse(expected.begin() + static_cast<std::ptrdiff_t>(from),
                                 expected.begin() + static_cast<std::ptrdiff_t>(to));
                    begin = end;
                }
                ASSERT_EQ(MakeDecoy(protein, DecoyMethod::PseudoReverse, digest.GetEnzyme()), expected)
                    << name << " " << protein;
            }
        }
    }
}

TEST(Digest, NamesAreExact)
{
    for (const char* bad : {"", "Trypsin", "trypsin ", "lysc", "glu_c", "pepsin"})
        EXPECT_FALSE(EnzymeByName(bad).has_value()) << bad;
    EXPECT_EQ(EnzymeNames(), "trypsin, trypsin/p, lys-c, arg-c, glu-c, asp-n, chymotrypsin, none");
}

TEST(Decoy, ShuffleKeepsEachPeptidesResiduesAndItsCutResidue)
{
    const std::string protein = "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKKVADALTNAVAHVDDMPNALSALSDLHAHKL";
    for (const auto& c : DigestCases) {
        const Digest digest(*EnzymeByName(c.enzyme));
        std::vector<std::uint32_t> ends;
        digest.Peptides(protein, ends);
        for (std::uint32_t seed : {0u, 7u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(c.enzyme) + " seed " + std::to_string(seed));
            const std::string decoy = MakeDecoy(protein, DecoyMethod::Shuffle, digest.GetEnzyme(), seed);
            ASSERT_EQ(decoy.size(), protein.size());
            std::size_t begin = 0;
            for (const auto end : ends) {
                EXPECT_EQ(Sorted(decoy.substr(begin, end - begin)), Sorted(protein.substr(begin, end - begin)));
                const std::size_t kept = digest.KeptResidue(protein, begin, end);
                if (kept != end) {
                    EXPECT_EQ(decoy[kept], protein[kept]) << kept;
                }
                begin = end;
            }
            EXPECT_NE(decoy, protein);
            EXPECT_EQ(decoy, MakeDecoy(protein, DecoyMethod::Shuffle, digest.GetEnzyme(), seed)) << "not repeatable";
        }
    }
    EXPECT_NE(MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::Trypsin, 1),
              MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::Trypsin, 2));
}

TEST(Decoy, ShuffledDecoysOfFixedSeedsStayTheSame)
{
    // Bytes that ptngen wrote before its shuffles were made faster (drawn a
    // record at a time): the same seed must give the same database.
    const std::string protein = "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKKVADALTNAVAHVDDMPNALSALSDLHAHKL";
    EXPECT_EQ(MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::Trypsin, 42),
              "DPSMVALKNTVKAAGWKGEGAAEAHYLAVGERTPFSLTMFKAFHFDYVGSTLQSPHKGHGKKVDDAVPNLNAMDHADAVATHLLSAHALSKL");
    EXPECT_EQ(MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::AspN, 42),
              "ALSMPVDFYGHAGKFPATENGWLAMKTVAVTAFPARGFTHEEYLKSKDLHGKHQAGGVSVKKASDNTVALVAHADDMSSALLNAPDHHLKLA");
    EXPECT_EQ(MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::None, 42),
              "SEVLYLSAKAHNLNGGTYKHHGAVSNLPAASLGEWPGTMHFDAFAADSLQKALHHAPATADRHVFKPKVEMKDSKDTTLFKDAGMVVVAGAL");
    // Shuffled again where a target peptide came out, and the seed left
    // where those shuffles ended.
    PeptideSet targets;
    targets.Insert("AAAAAAGK");
    DecoyMaker maker(DecoyMethod::Shuffle, Enzyme::Trypsin, &targets);
    const struct {
        const char* decoy;
        std::uint32_t seed;
    } golden[] = {{"GAAAAAAKAGAAAAAKGAAAAAAK", 45106705u},
                  {"AAGAAAAKAGAAAAAKGAAAAAAK", 1542906847u},
                  {"AAAAGAAKAAAAGAAKAAAAAGAK", 4261277095u}};
    std::uint32_t seed = 9;
    std::string decoy;
    for (const auto& g : golden) {
        maker.Make("AAAAAAGKAAAAAAGKAGAAAAAK", seed, decoy);
        EXPECT_EQ(decoy, g.decoy);
        EXPECT_EQ(seed, g.seed);
    }
    EXPECT_EQ(maker.Reshuffled(), 2u);
    EXPECT_EQ(maker.Unresolved(), 0u);
}

TEST(Decoy, ShuffleAvoidsTargetPeptidesWhereItCan)
{
    // AAAAAAGK has seven orders of its free residues, one of them itself:
    // unchecked, about one shuffle in seven gives the target back.
    const std::string protein = "AAAAAAGK";
    PeptideSet targets;
    targets.Insert(protein);
    int unchecked = 0;
    DecoyMaker maker(DecoyMethod::Shuffle, Enzyme::Trypsin, &targets);
    std::string decoy;
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        unchecked += MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::Trypsin, seed) == protein ? 1 : 0;
        std::uint32_t s = seed;
        maker.Make(protein, s, decoy);
        EXPECT_NE(decoy, protein) << seed;
        EXPECT_EQ(Sorted(decoy), Sorted(protein));
        EXPECT_EQ(decoy.back(), 'K');
    }
    EXPECT_GT(unchecked, 10);
    EXPECT_GT(maker.Reshuffled(), 0u);
    EXPECT_EQ(maker.Unresolved(), 0u);

    // A peptide that cannot change is shuffled once and told as unresolved;
    // a short one (under 7 residues) is never checked.
    targets.Insert("AAAAAAAK");
    targets.Insert("AAGK");
    DecoyMaker stuck(DecoyMethod::Shuffle, Enzyme::Trypsin, &targets);
    std::uint32_t seed = 3;
    stuck.Make("AAAAAAAKAAGK", seed, decoy);
    EXPECT_EQ(decoy.substr(0, 8), "AAAAAAAK");
    EXPECT_EQ(stuck.Reshuffled(), 0u);
    EXPECT_EQ(stuck.Unresolved(), 1u);
}

TEST(Decoy, ManyAtOnceAreTheDecoysOfOneAtATime)
{
    // 400 proteins of 60 residues from a fixed stream, all their tryptic
    // peptides as targets: many first shuffles hit one, and the batch looks
    // them up in slot order, not in the order Make meets them.
    std::vector<std::string> proteins;
    std::uint32_t draw = 99;
    for (int p = 0; p < 400; ++p) {
        std::string protein;
        for (int i = 0; i < 60; ++i)
            protein += "AAAAAAGLLKR"[DrawIndex(draw, 11)];
        proteins.push_back(protein);
    }
    PeptideSet targets;
    PeptideBatch batch(Digest(Enzyme::Trypsin));
    for (const auto& p : proteins)
        batch.Insert(p, targets);
    batch.InsertRest(targets);
    std::vector<std::string_view> views(proteins.begin(), proteins.end());
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t i = 0; i < proteins.size(); ++i)
        seeds.push_back(RecordSeed(5, i + 1));
    const std::vector<std::uint32_t> starts = seeds;
    DecoyMaker many(DecoyMethod::Shuffle, Enzyme::Trypsin, &targets), one(DecoyMethod::Shuffle, Enzyme::Trypsin, &targets);
    std::vector<std::string> decoys;
    many.MakeAll(views, seeds, decoys);
    ASSERT_EQ(decoys.size(), proteins.size());
    std::string decoy;
    for (std::size_t i = 0; i < proteins.size(); ++i) {
        std::uint32_t seed = starts[i];
        one.Make(proteins[i], seed, decoy);
        ASSERT_EQ(decoys[i], decoy) << i;
        ASSERT_EQ(seeds[i], seed) << i;
    }
    EXPECT_GT(many.Reshuffled(), 0u);
    EXPECT_EQ(many.Reshuffled(), one.Reshuffled());
    EXPECT_EQ(many.Unresolved(), one.Unresolved());
}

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

TEST(PeptideSet, HashTakesEveryResidueAndFoldsItsCase)
{
    // Each length up to 40 (the words of eight and the piece after them),
    // each position changed: the hash changes; put in lower case: it
    // does not.
    const std::string residues = "ACDEFGHIKLMNPQRSTVWYACDEFGHIKLMNPQRSTVWY";
    for (std::size_t length = 1; length <= residues.size(); ++length) {
        const std::string peptide = residues.substr(0, length);
        const std::uint64_t hash = PeptideHash(peptide);
        for (std::size_t i = 0; i < length; ++i) {
            std::string changed = peptide;
            changed[i] = changed[i] == 'W' ? 'Y' : 'W';
            EXPECT_NE(PeptideHash(changed), hash) << length << " " << i;
            changed = peptide;
            changed[i] = static_cast<char>(changed[i] - 'A' + 'a');
            EXPECT_EQ(PeptideHash(changed), hash) << length << " " << i;
        }
        // Only its own bytes: the same residues inside a longer text.
        const std::string text = "MK" + peptide + "GG";
        EXPECT_EQ(PeptideHash(std::string_view(text).substr(2, length)), hash) << length;
    }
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

TEST(PeptideSet, CountsDecoyPeptidesSharedWithTargets)
{
    // Target peptides (trypsin): AAAAAAAKPK (no cut before P), ACDEFGHK,
    // CCCCCCR, GGGGGGGGGG; MK is too short to be compared.
    const std::string targets[] = {"AAAAAAAKPKACDEFGHKCCCCCCR", "MKGGGGGGGGGG"};
    const Digest digest(Enzyme::Trypsin);
    PeptideSet set;
    // Batches of 3: the first is taken when full, the rest at the end.
    PeptideBatch batch(digest, 3);
    for (const auto& t : targets)
        batch.Insert(t, set);
    EXPECT_EQ(set.Size(), 3u);
    batch.InsertRest(set);
    EXPECT_EQ(set.Size(), 4u);
    // Decoy peptides AAAAAAAKPK HGFEDCAK CCCCCCR and GGGGGGGGGMK: two of
    // four shared.
    PeptideOverlap overlap;
    batch.Count("AAAAAAAKPKHGFEDCAKCCCCCCR", set, overlap);
    EXPECT_EQ(overlap.shared, 2u);
    batch.Count("GGGGGGGGGMK", set, overlap);
    batch.CountRest(set, overlap);
    EXPECT_EQ(overlap.peptides, 4u);
    EXPECT_EQ(overlap.shared, 2u);
}

} // namespace
