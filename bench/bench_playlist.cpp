#include <benchmark/benchmark.h>

#include "playlist/Commands.h"

static void BM_AddEntries(benchmark::State& state)
{
    for (auto _ : state) {
        tovrane::Playlist playlist;
        for (int i = 0; i < state.range(0); ++i)
            playlist.Add("/home/user/Music/Artist/Album/01 - Some Track Title.mp3");
        benchmark::DoNotOptimize(playlist.Count());
    }
}
BENCHMARK(BM_AddEntries)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
