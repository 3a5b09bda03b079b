// In-process figures of the core: loading the shipped tables against a bare
// read-and-convert loop over the same files, and one calculation pass.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "core/calculation.h"
#include "core/tables.h"

namespace {

void BM_LoadTables(benchmark::State& state) {
    torvil::Tables tables;
    for (auto _ : state) {
        auto error = torvil::LoadTables(TORVIL_DATA_DIR, tables);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(tables.correction.data());
    }
}
BENCHMARK(BM_LoadTables);

// The baseline: read each file whole and convert every line with from_chars.
void BM_BareReadLoop(benchmark::State& state) {
    static double slots[13201];
    std::string contents;
    for (auto _ : state) {
        for (const char* name : {"temper_proc.txt", "proc_voda.txt", "sjatie_obiema.txt"}) {
            std::FILE* file = std::fopen((std::string(TORVIL_DATA_DIR "/") + name).c_str(), "rb");
            contents.clear();
            char chunk[1 << 16];
            std::size_t got = 0;
            while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
                contents.append(chunk, got);
            std::fclose(file);
            const char* p = contents.data();
            const char* end = p + contents.size();
            for (int n = 0; p < end; ++n) {
                const auto result = std::from_chars(p, end, slots[n]);
                p = result.ptr + 1;
            }
        }
        benchmark::DoNotOptimize(slots);
    }
}
BENCHMARK(BM_BareReadLoop);

void BM_CalculateResults(benchmark::State& state) {
    torvil::Tables tables;
    if (torvil::LoadTables(TORVIL_DATA_DIR, tables)) state.SkipWithError("tables not loaded");
    const torvil::CalculationInputs inputs{"18", "96.5", "1000", "40", "5000"};
    for (auto _ : state) {
        auto results = torvil::CalculateResults(inputs, tables, ',');
        benchmark::DoNotOptimize(results);
    }
}
BENCHMARK(BM_CalculateResults);

}  // namespace

BENCHMARK_MAIN();
