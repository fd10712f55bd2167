// One graph cycle of ve live's process callback at 48 kHz, quanta from 32 to 1024 frames, with
// the products' settings (level match and auto_mono on), with the enhancement switched off, and
// with the expander alone; and the dual-mono detection on its own. "realtime" is
// how many seconds of sound one second of one core processes; the share of the period the
// callback takes is its inverse (the goal at 64 frames is under 1 %, that is above 100).
#include <benchmark/benchmark.h>

#include "dual_mono_detector.h"
#include "live_processor.h"
#include "tests/dsp/libve/music_signals.h"

namespace {

constexpr uint32_t kRate = 48000;

void processCycle(benchmark::State& state, bool enabled, bool autoMono = true,
                  bool dualMono = false) {
    const uint32_t quantum = uint32_t(state.range(0));
    auto music = ve::testing::musicLike(kRate, kRate, 0.98, 1);
    if (dualMono) music.right = music.left;
    ve::live::LiveProcessor processor;
    ve::live::Settings settings;
    settings.set("enabled", enabled ? 1.0f : 0.0f);
    settings.set("auto_mono", autoMono ? 1.0f : 0.0f);
    processor.mailbox().post(settings);
    std::string error;
    processor.offer(ve::live::LiveEngine::create(kRate, processor.mailbox(), &error));
    std::vector<float> left(quantum), right(quantum);
    float* out[2] = {left.data(), right.data()};
    size_t position = 0;
    for (auto _ : state) {
        if (position + quantum > music.left.size()) position = 0;
        const float* in[2] = {music.left.data() + position, music.right.data() + position};
        processor.process(in, out, quantum);
        benchmark::DoNotOptimize(left.data());
        position += quantum;
    }
    state.counters["realtime"] =
        benchmark::Counter(double(quantum) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LiveCycle(benchmark::State& state) {
    processCycle(state, true);
}
void BM_LiveCycleOff(benchmark::State& state) {
    processCycle(state, false);
}
// The stereo expander alone, without the mono-to-stereo engine and the dual-mono detection.
void BM_LiveCycleExpanderOnly(benchmark::State& state) {
    processCycle(state, true, false);
}

// Dual-mono sound: both engines and the detection (the mono-to-stereo engine is heard).
void BM_LiveCycleDualMono(benchmark::State& state) {
    processCycle(state, true, true, true);
}

// The dual-mono detection alone, one quantum.
void BM_DualMonoDetection(benchmark::State& state) {
    const uint32_t quantum = uint32_t(state.range(0));
    const auto music = ve::testing::musicLike(kRate, kRate, 0.98, 2);
    ve::live::DualMonoDetector detector(kRate);
    size_t position = 0;
    for (auto _ : state) {
        if (position + quantum > music.left.size()) position = 0;
        benchmark::DoNotOptimize(
            detector.update(music.left.data() + position, music.right.data() + position, quantum));
        position += quantum;
    }
}

BENCHMARK(BM_LiveCycle)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_LiveCycleOff)->Arg(64);
BENCHMARK(BM_LiveCycleExpanderOnly)->Arg(64);
BENCHMARK(BM_LiveCycleDualMono)->Arg(64);
BENCHMARK(BM_DualMonoDetection)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
