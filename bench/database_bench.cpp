// Load, text form and save of the 10,000-server database, beside the JSON
// library's own DOM parse and pretty print of the same file.
#include "benchdata.h"

#include <benchmark/benchmark.h>

static void BM_GenerateBenchDatabase(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(GenerateBenchDatabase());
}
BENCHMARK(BM_GenerateBenchDatabase)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
