// Throughput of the symbol fill in memory, per instruction set, with the
// plain generator (one RandomIndex and one lookup per symbol) as baseline;
// and of the block writer onto /dev/null, which costs no copy, so that what
// remains is filling and handing blocks between threads.
//
//   fill_benchmark --benchmark_filter=Fill   bytes per second: see README
#include "core/FillSymbols.h"
#include "core/GenerateSequence.h"
#include "core/Random.h"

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
