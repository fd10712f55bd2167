// Cost per frame of the float engines at tabulated and derived rates. A derived rate keeps the
// source table's number of sections (the goal: the expander at 96 kHz at most 1.05 times its cost
// at 48 kHz); its sections carry zeros where the tabulated pole-pair sections have none, laid out
// so that the kernel's paired sections absorb most of them (see derived_design.cpp). The
// mono-to-stereo filter keeps its length in time, so its tap count, and its cost per frame, grow
// with the rate.
//
// Compare rates within one run (the machine is shared): the "per frame" counter is ns per frame.
// The ratio benchmarks time both rates within each iteration, alternating which goes first, so
// that load changes on the machine fall on both alike; their "ratio" counter is the first rate's
// cost per frame over the second's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "ve.h"

namespace {

constexpr size_t kBlock = 512;

std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 0.25f);
    std::vector<float> v(n);
    for (float& x : v) x = normal(random);
    return v;
}

void setCounters(benchmark::State& state, size_t frames) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames));
    state.counters["per frame"] =
        benchmark::Counter(double(state.iterations()) * double(frames),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void expander(benchmark::State& state) {
    ve_config config;
    ve_config_init(&config, uint32_t(state.range(0)));
    config.table = int32_t(state.range(1));
    ve_expander* e = nullptr;
    if (ve_expander_create(&config, &e) != VE_OK) {
        state.SkipWithError("create failed");
        return;
    }
    std::vector<float> left = noise(kBlock, 1), right = noise(kBlock, 2);
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    for (auto _ : state) {
        ve_expander_process(e, in, out, kBlock);
        benchmark::DoNotOptimize(outLeft.data());
    }
    setCounters(state, kBlock);
    ve_expander_destroy(e);
}

void monoToStereo(benchmark::State& state) {
    ve_config config;
    ve_config_init(&config, uint32_t(state.range(0)));
    ve_mono_to_stereo* m = nullptr;
    if (ve_mono_to_stereo_create(&config, &m) != VE_OK) {
        state.SkipWithError("create failed");
        return;
    }
    std::vector<float> in = noise(kBlock, 3);
    std::vector<float> left(kBlock), right(kBlock);
    float* out[2] = {left.data(), right.data()};
    for (auto _ : state) {
        ve_mono_to_stereo_process(m, in.data(), out, kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    setCounters(state, kBlock);
    state.counters["taps"] = double(2 * ve_mono_to_stereo_latency(m) + 1);
    ve_mono_to_stereo_destroy(m);
}

ve_expander* makeExpander(uint32_t rate, int32_t table) {
    ve_config config;
    ve_config_init(&config, rate);
    config.table = table;
    ve_expander* e = nullptr;
    return ve_expander_create(&config, &e) == VE_OK ? e : nullptr;
}

// One block through `e`, timed.
double secondsFor(ve_expander* e, const float* const* in, float* const* out) {
    const auto start = std::chrono::steady_clock::now();
    ve_expander_process(e, in, out, kBlock);
    benchmark::DoNotOptimize(out[0]);
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The expander at range(0) Hz against range(1) Hz, table range(2).
void expanderRatio(benchmark::State& state) {
    ve_expander* engines[2] = {makeExpander(uint32_t(state.range(0)), int32_t(state.range(2))),
                               makeExpander(uint32_t(state.range(1)), int32_t(state.range(2)))};
    if (engines[0] == nullptr || engines[1] == nullptr) {
        state.SkipWithError("create failed");
    } else {
        std::vector<float> left = noise(kBlock, 1), right = noise(kBlock, 2);
        std::vector<float> outLeft(kBlock), outRight(kBlock);
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        double seconds[2] = {0.0, 0.0};
        bool firstGoesFirst = true;
        for (auto _ : state) {
            const int a = firstGoesFirst ? 0 : 1;
            seconds[a] += secondsFor(engines[a], in, out);
            seconds[1 - a] += secondsFor(engines[1 - a], in, out);
            firstGoesFirst = !firstGoesFirst;
        }
        const double frames = double(state.iterations()) * double(kBlock);
        state.counters["ns per frame"] = 1e9 * seconds[0] / frames;
        state.counters["reference ns per frame"] = 1e9 * seconds[1] / frames;
        state.counters["ratio"] = seconds[0] / seconds[1];
    }
    for (ve_expander* e : engines) ve_expander_destroy(e);
}

}  // namespace

// Interleaved so that each pair runs close together in time.
BENCHMARK(expander)
    ->ArgNames({"rate", "table"})
    ->Args({48000, VE_TABLE_POLES})
    ->Args({96000, VE_TABLE_POLES})
    ->Args({192000, VE_TABLE_POLES})
    ->Args({44100, VE_TABLE_POLES})
    ->Args({88200, VE_TABLE_POLES})
    ->Args({48000, VE_TABLE_SECTIONS})
    ->Args({96000, VE_TABLE_SECTIONS});
BENCHMARK(monoToStereo)->ArgName("rate")->Arg(48000)->Arg(96000)->Arg(192000);
BENCHMARK(expanderRatio)
    ->ArgNames({"rate", "against", "table"})
    ->Args({96000, 48000, VE_TABLE_POLES})
    ->Args({192000, 48000, VE_TABLE_POLES})
    ->Args({88200, 44100, VE_TABLE_POLES})
    ->Args({96000, 48000, VE_TABLE_SECTIONS});

BENCHMARK_MAIN();
