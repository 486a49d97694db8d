// The parts of ptngen decoy in memory on one core: digesting, hashing
// peptides, the three ways of making decoys, and the table of target
// peptides that shuffle and -v insert into and look up in. Proteins of 400
// residues of Swiss-Prot composition, as in the benchmark database.
//
//   decoy_benchmark     items per second: residues, peptides or hashes
//
// The table's figures depend on its size far more than the rest: 16 Mi
// hashes grow a table to 2^25 slots (256 MiB); reserved for them, as ptngen
// reserves for the benchmark database's 16.3 M distinct target peptides,
// its homes are about 3/4 full (178 MiB).
#include "models/Composition.h"
#include "models/RandomStream.h"
#include "proteomics/Decoys.h"
#include "proteomics/Digest.h"
#include "proteomics/PeptideBatch.h"
#include "proteomics/PeptideSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using namespace zufall;

namespace {

constexpr std::size_t ProteinLength = 400;

// 4 Mi residues: well beyond the caches, as a batch of records is.
const std::vector<std::string>& Proteins()
{
    static const std::vector<std::string> proteins = [] {
        std::string symbols;
        std::vector<double> weights;
        for (const auto& share : models::SwissProtComposition) {
            symbols.push_back(share.residue);
            weights.push_back(share.percent);
        }
        const models::Composition composition(symbols, weights);
        std::vector<std::string> out(10486);
        std::uint32_t seed = 12;
        for (auto& p : out) {
            p.resize(ProteinLength);
            composition.Fill(p.data(), p.size(), seed);
        }
        return out;
    }();
    return proteins;
}

std::int64_t Residues()
{
    return static_cast<std::int64_t>(Proteins().size() * ProteinLength);
}

void Digest(benchmark::State& state)
{
    const proteomics::Digest digest(proteomics::Enzyme::Trypsin);
    std::vector<std::uint32_t> ends;
    for (auto _ : state)
        for (const auto& p : Proteins()) {
            digest.Peptides(p, ends);
            benchmark::DoNotOptimize(ends.data());
        }
    state.SetItemsProcessed(state.iterations() * Residues());
}

void PeptideHash(benchmark::State& state)
{
    const proteomics::Digest digest(proteomics::Enzyme::Trypsin);
    std::vector<std::string_view> peptides;
    std::vector<std::uint32_t> ends;
    for (const auto& p : Proteins()) {
        digest.Peptides(p, ends);
        std::uint32_t begin = 0;
        for (const auto end : ends) {
            if (proteomics::PeptideRules{}.Searched(end - begin))
                peptides.push_back(std::string_view(p).substr(begin, end - begin));
            begin = end;
        }
    }
    for (auto _ : state)
        for (const auto peptide : peptides)
            benchmark::DoNotOptimize(proteomics::PeptideHash(peptide));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(peptides.size()));
}

// Decoys without a table of targets: reverse, pseudo-reverse, shuffle
// (through the gates of sites, identity and fragment ions).
void MakeDecoys(benchmark::State& state)
{
    const auto method = static_cast<proteomics::DecoyMethod>(state.range(0));
    proteomics::DecoyMaker maker(method, proteomics::Enzyme::Trypsin, 5);
    const std::vector<std::string_view> views(Proteins().begin(), Proteins().end());
    std::vector<std::string> decoys;
    for (auto _ : state) {
        maker.MakeAll(views, 0, decoys);
        benchmark::DoNotOptimize(decoys.data());
    }
    state.SetItemsProcessed(state.iterations() * Residues());
}

// Shuffled decoys checked against the targets' peptides (searched
// stretches, I/L alike), in batches of records as ptngen makes them.
void ShuffleAgainstTargets(benchmark::State& state)
{
    proteomics::PeptideSet targets;
    proteomics::PeptideBatch batch(proteomics::Digest(proteomics::Enzyme::Trypsin), {});
    for (const auto& p : Proteins())
        batch.Insert(p, targets);
    batch.InsertRest(targets);
    targets.Order(1);
    proteomics::DecoyMaker maker(proteomics::DecoyMethod::Shuffle, proteomics::Enzyme::Trypsin, 5, &targets);
    const std::vector<std::string_view> views(Proteins().begin(), Proteins().end());
    std::vector<std::string> decoys;
    for (auto _ : state) {
        maker.MakeAll(views, 0, decoys);
        benchmark::DoNotOptimize(decoys.data());
    }
    state.SetItemsProcessed(state.iterations() * Residues());
}

// Distinct hashes as PeptideHash gives them: SplitMix64's outputs.
std::vector<std::uint64_t> RandomHashes(std::size_t n, std::uint64_t seed)
{
    std::vector<std::uint64_t> hashes(n);
    for (auto& h : hashes) {
        std::uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        h = (z ^ (z >> 31)) | 1;
    }
    return hashes;
}

constexpr std::size_t HashBatch = std::size_t{1} << 16; // PeptideBatch's default

// A fresh set takes range(0) hashes, a batch at a time: growth and the
// faulting in of the table included.
void SetInsert(benchmark::State& state)
{
    const auto hashes = RandomHashes(static_cast<std::size_t>(state.range(0)), 1);
    for (auto _ : state) {
        proteomics::PeptideSet set;
        for (std::size_t at = 0; at < hashes.size(); at += HashBatch)
            set.InsertHashes(hashes.data() + at, std::min(HashBatch, hashes.size() - at));
        benchmark::DoNotOptimize(set.Size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A fresh set takes range(0) hashes, reserved for them, and is ordered
// on one thread: appending, sorting and spreading out, and the faulting in
// of the table, as between ptngen's two passes.
void SetInsertAndOrder(benchmark::State& state)
{
    const auto hashes = RandomHashes(static_cast<std::size_t>(state.range(0)), 1);
    for (auto _ : state) {
        proteomics::PeptideSet set;
        set.Reserve(hashes.size());
        for (std::size_t at = 0; at < hashes.size(); at += HashBatch)
            set.InsertHashes(hashes.data() + at, std::min(HashBatch, hashes.size() - at));
        set.Order(1);
        benchmark::DoNotOptimize(set.Size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Look-ups of as many hashes that are not in the set, as most decoy
// peptides are not; range(1): in the table grown as they were inserted
// (0) or in one reserved for them (1, spread to about 3/4 of its homes, as
// ptngen's is), ordered either way.
void SetFind(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto hashes = RandomHashes(n, 1), others = RandomHashes(n, std::uint64_t{1} << 40);
    proteomics::PeptideSet set;
    if (state.range(1) > 0)
        set.Reserve(n);
    for (std::size_t at = 0; at < n; at += HashBatch)
        set.InsertHashes(hashes.data() + at, std::min(HashBatch, n - at));
    set.Order(1);
    std::vector<std::uint8_t> found;
    for (auto _ : state)
        for (std::size_t at = 0; at < n; at += HashBatch) {
            set.FindHashes(others.data() + at, std::min(HashBatch, n - at), found);
            benchmark::DoNotOptimize(found.data());
        }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(Digest);
BENCHMARK(PeptideHash);
BENCHMARK(MakeDecoys)
    ->Arg(static_cast<int>(proteomics::DecoyMethod::Reverse))
    ->Arg(static_cast<int>(proteomics::DecoyMethod::PseudoReverse))
    ->Arg(static_cast<int>(proteomics::DecoyMethod::Shuffle));
BENCHMARK(ShuffleAgainstTargets);
BENCHMARK(SetInsert)->Arg(1 << 20)->Arg(1 << 24)->Unit(benchmark::kMillisecond);
BENCHMARK(SetInsertAndOrder)->Arg(1 << 20)->Arg(1 << 24)->Unit(benchmark::kMillisecond);
BENCHMARK(SetFind)
    ->ArgsProduct({{1 << 12, 1 << 16, 1 << 20, 1 << 24}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
