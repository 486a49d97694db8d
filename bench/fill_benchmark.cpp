// Throughput of the symbol fill in memory, per instruction set, with the
// plain generator (one RandomIndex and one lookup per symbol) as baseline;
// of the uniform draws from keyed streams (Philox4x64-10, eleven residues a
// word), per instruction set of their extraction, beside the stream's words
// alone; and of the block writer onto /dev/null, which costs no copy, so
// that what remains is filling and handing blocks between threads.
//
//   fill_benchmark --benchmark_filter=Fill      the window's generator
//   fill_benchmark --benchmark_filter=Uniform   the keyed streams
#include "core/FillSymbols.h"
#include "core/GenerateSequence.h"
#include "core/Random.h"
#include "models/RandomStream.h"
#include "models/UniformDraws.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace zufall;

namespace {

constexpr char Amino[] = "acdefghiklmnpqrstvwy";

// What a generation did before the fast fill: one RandomIndex and one
// lookup per symbol.
void RandomIndexLoop(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto bound = static_cast<std::uint32_t>(state.range(1));
    std::vector<char> out(size);
    RandSeed = 1;
    for (auto _ : state) {
        for (std::size_t i = 0; i < size; ++i)
            out[i] = Amino[RandomIndex(bound)];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void Fill(benchmark::State& state, FillIsa isa)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto bound = static_cast<std::uint32_t>(state.range(1));
    const FillIsa before = ActiveFillIsa();
    SetFillIsa(isa);
    std::vector<char> out(size);
    std::uint32_t seed = 1;
    for (auto _ : state) {
        FillSymbols(out.data(), size, seed, Amino, bound);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    SetFillIsa(before);
}

// A record's residues drawn from its keyed stream, as ptngen's default
// command draws them.
void Uniform(benchmark::State& state, models::UniformIsa isa)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto bound = static_cast<std::size_t>(state.range(1));
    const models::UniformIsa before = models::ActiveUniformIsa();
    models::SetUniformIsa(isa);
    const models::UniformDraws draws(std::string_view(Amino, bound));
    std::vector<char> out(size);
    std::uint64_t first = 0;
    for (auto _ : state) {
        draws.Fill({1, models::StreamUse::Draw, 0, 0}, first, out.data(), size);
        first += size;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    models::SetUniformIsa(before);
}

// The words under Uniform: what is left once the extraction costs nothing.
void StreamWordsAlone(benchmark::State& state)
{
    std::vector<std::uint64_t> words(static_cast<std::size_t>(state.range(0)) / 8);
    std::uint64_t first = 0;
    for (auto _ : state) {
        models::StreamWords({1, models::StreamUse::Draw, 0, 0}, first, words.data(), words.size());
        first += words.size();
        benchmark::DoNotOptimize(words.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The whole block writer, both threads included, minus the copy into a file.
void WriteToDevNull(benchmark::State& state)
{
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    const std::vector<std::string> entries{"a", "c", "d", "e", "f", "g", "h", "i", "k", "l",
                                           "m", "n", "p", "q", "r", "s", "t", "v", "w", "y"};
    const auto length = static_cast<std::int32_t>(state.range(0));
    RandSeed = 1;
    for (auto _ : state)
        WriteSequence(fd, length, entries, WriteMode::Blocks);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    // Sizes: the default length, one write block, and more than the caches
    // hold. List sizes: 20 needs both halves of a 16-byte shuffle, 4 one.
    const std::int64_t sizes[] = {2000, static_cast<std::int64_t>(WriteBlockSize), 64 << 20};
    const auto shape = [&](benchmark::internal::Benchmark* b) {
        for (const std::int64_t size : sizes)
            for (const std::int64_t bound : {20, 4})
                b->Args({size, bound});
        b->ArgNames({"bytes", "symbols"});
    };
    shape(benchmark::RegisterBenchmark("Fill/RandomIndex", RandomIndexLoop));
    for (const FillIsa isa : AvailableFillIsas())
        shape(benchmark::RegisterBenchmark(("Fill/" + std::string(FillIsaName(isa))).c_str(), Fill, isa));
    for (const models::UniformIsa isa : models::AvailableUniformIsas())
        shape(benchmark::RegisterBenchmark(("Uniform/" + std::string(models::UniformIsaName(isa))).c_str(), Uniform,
                                           isa));
    benchmark::RegisterBenchmark("Uniform/StreamWords", StreamWordsAlone)
        ->Arg(static_cast<std::int64_t>(WriteBlockSize))
        ->ArgName("bytes");
    benchmark::RegisterBenchmark("WriteSequence/devnull", WriteToDevNull)
        ->Arg(static_cast<std::int64_t>(WriteBlockSize))
        ->Arg(256 << 20)
        ->ArgName("bytes")
        ->UseRealTime();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
