// The per-record kernels of ptngen shuffle alone, in memory, on one core:
// what each output record costs besides reading, formatting and writing.
// Records have the Swiss-Prot composition; each iteration shuffles the next
// of a set of distinct records with a fresh seed, as the workers do, so the
// tables see changing records and no branch learns one record by heart.
//
//   shuffle_kernels_benchmark          time per residue (per_residue), per k or order and length
#include "models/Composition.h"
#include "models/RandomStream.h"
#include "models/KletShuffle.h"
#include "models/MarkovChain.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace zufall;

namespace {

// Records of `length` residues, about 1 MiB of them in all (as a batch of
// the pipeline holds), at least 16.
std::vector<std::string> SwissProtRecords(std::size_t length)
{
    std::string symbols;
    std::vector<double> weights;
    for (const auto& share : models::SwissProtComposition) {
        symbols.push_back(share.residue);
        weights.push_back(share.percent);
    }
    const models::Composition composition(symbols, weights);
    std::vector<std::string> records(std::max<std::size_t>(16, (std::size_t{1} << 20) / length));
    std::uint32_t seed = 3;
    for (auto& record : records) {
        record.resize(length);
        composition.Fill(record.data(), record.size(), seed);
    }
    return records;
}

// Time per residue (the inverse of a rate, so shown as a time: "1.2ns").
void PerResidue(benchmark::State& state, std::size_t length)
{
    state.counters["per_residue"] = benchmark::Counter(static_cast<double>(state.iterations() * length),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void KletShuffle(benchmark::State& state)
{
    const auto k = static_cast<unsigned>(state.range(0));
    const auto length = static_cast<std::size_t>(state.range(1));
    const auto records = SwissProtRecords(length);
    models::KletShuffler shuffler(k);
    std::string out;
    std::uint64_t number = 0;
    for (auto _ : state) {
        ++number;
        models::RandomStream seed({1, models::StreamUse::Shuffle, number, 0});
        shuffler.Shuffle(records[number % records.size()], seed, out);
        benchmark::DoNotOptimize(out.data());
    }
    PerResidue(state, length);
}

// The same through the batch call, 16 records a call, as a worker of the
// pipeline would hand over its share of a batch.
void KletShuffleBatch(benchmark::State& state)
{
    const auto k = static_cast<unsigned>(state.range(0));
    const auto length = static_cast<std::size_t>(state.range(1));
    const auto records = SwissProtRecords(length);
    constexpr std::size_t Batch = 16;
    models::KletShuffler shuffler(k);
    std::vector<std::string> outs(Batch, std::string(length, '\0'));
    std::vector<std::string_view> views(Batch);
    std::vector<char*> targets(Batch);
    std::vector<models::RandomStream> seeds;
    std::uint64_t number = 0;
    for (auto _ : state) {
        seeds.clear();
        for (std::size_t i = 0; i < Batch; ++i) {
            ++number;
            views[i] = records[number % records.size()];
            seeds.emplace_back(models::StreamKey{1, models::StreamUse::Shuffle, number, 0});
            targets[i] = outs[i].data();
        }
        shuffler.Shuffle(views, seeds, targets);
        benchmark::DoNotOptimize(outs[0].data());
    }
    PerResidue(state, length * Batch);
}

void MarkovDraw(benchmark::State& state)
{
    const auto order = static_cast<unsigned>(state.range(0));
    const auto length = static_cast<std::size_t>(state.range(1));
    const auto records = SwissProtRecords(length);
    std::uint64_t number = 0;
    for (auto _ : state) {
        ++number;
        models::RandomStream seed({1, models::StreamUse::Markov, number, 0});
        const models::MarkovChain chain(records[number % records.size()], order);
        std::string out = chain.Draw(length, seed);
        benchmark::DoNotOptimize(out.data());
    }
    PerResidue(state, length);
}

} // namespace

BENCHMARK(KletShuffle)->ArgNames({"k", "length"})->ArgsProduct({{1, 2, 3, 4, 6}, {400, 2000}});
BENCHMARK(KletShuffleBatch)->ArgNames({"k", "length"})->ArgsProduct({{1, 2, 3, 4, 6}, {400, 2000}});
BENCHMARK(MarkovDraw)->ArgNames({"order", "length"})->ArgsProduct({{0, 1, 2, 3}, {400, 2000}});

BENCHMARK_MAIN();
