// The float engines per kernel variant (scalar, SSE2, AVX2), side by side in one run:
//  - kernels/...: the expander's filter path and the mono-to-stereo FIR alone, in the engines'
//    own blocks of 128 frames, on the 44100 Hz design;
//  - engine/...: both libve engines through the public interface in calls of 1024 frames, planar
//    float, with the variant this processor chose at load (VE_FLOAT_KERNELS picks another).
// Counters: frames per second and the real-time factor at 44100 Hz. Pin to one core for
// comparable figures (taskset -c 1); compare ratios from one run.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "dsp/design/engine_design.h"
#include "dsp/float/float_kernels.h"
#include "ve.h"

namespace {

// Used both as the design rate of the kernels and as the engines' configured rate. countFrames
// divides by it, so xRealTime is always relative to 44100 Hz.
constexpr uint32_t kRate = 44100;
// Frames per kernel call in the kernels/... runs.
constexpr std::size_t kBlock = 128;
constexpr std::size_t kSpan = 64 * 1024;  // distinct input, so no block is a cached replay

// Uniform noise within ±0.5. Each caller passes its own seed, so the streams differ from one
// another but repeat from run to run.
std::vector<float> noise(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> out(count);
    for (auto& s : out) s = dist(random);
    return out;
}

// Both counters are rates over the elapsed time. For example, 100000 blocks of 128 frames in 0.5 s
// give 25.6 M frames/s and an xRealTime of about 580.
void countFrames(benchmark::State& state, std::size_t framesPerIteration) {
    const double frames = double(state.iterations()) * double(framesPerIteration);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["xRealTime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

// Only the scalar set is returned by reference. The other accessors return pointers that callers
// test for null, and any name other than the first three gets the avx512 set.
const ve::FloatKernels* variant(const std::string& name) {
    if (name == "scalar") return &ve::scalarFloatKernels();
    if (name == "sse2") return ve::sse2FloatKernels();
    if (name == "avx2") return ve::avx2FloatKernels();
    return ve::avx512FloatKernels();
}

// Times the expander's filter path alone. A one-section high-pass and the design's shaping
// sections are copied from the 44100 Hz ve32 design into the setup the kernel takes.
void expanderPath(benchmark::State& state, const std::string& name) {
    const ve::FloatKernels* kernels = variant(name);
    ve32::ExpanderDesign design;
    if (kernels == nullptr || !ve32::designExpander(kRate, ve32::ShapingTable::kPoles,
                                                    ve32::kDefaultHighPassHz, &design)) {
        state.SkipWithError("variant or design not available");
        return;
    }
    ve::ExpanderPathSetup setup;
    setup.highPass.gain = design.highPassGain;
    setup.highPass.sectionCount = 1;
    setup.highPass.sections[0] = {design.highPass.a1, design.highPass.a2, design.highPass.b1,
                                  design.highPass.b2};
    setup.shaping.gain = design.shapingGain;
    setup.shaping.sectionCount = design.shapingSectionCount;
    for (int s = 0; s < design.shapingSectionCount; ++s) {
        const auto& d = design.shaping[s];
        setup.shaping.sections[s] = {d.a1, d.a2, d.b1, d.b2};
    }
    // If this variant offers no path for the setup, the scalar path is used instead, and the
    // figures under this variant's name are then the scalar path's.
    ve::ExpanderPathFunction run = kernels->expanderPathFor(setup);
    if (run == nullptr) run = ve::scalarFloatKernels().expanderPathFor(setup);
    ve::ExpanderPathState pathState;
    const auto left = noise(kSpan, 1), right = noise(kSpan, 2);
    // interleaveFinite writes one pair of doubles per frame, left then right, so frame t sits at
    // pairs[2t] and pairs[2t + 1].
    std::vector<double> pairs(2 * kSpan);
    kernels->interleaveFinite(left.data(), right.data(), pairs.data(), kSpan);
    // One row per gain kind, cross, own and direct, each with a value per channel.
    const double gains[3][2] = {{0.25, 0.25}, {-0.25, -0.25}, {1.0, 1.0}};
    std::vector<float> out0(kBlock), out1(kBlock);
    std::size_t at = 64;  // the direct path reads up to 64 frames back
    for (auto _ : state) {
        ve::ExpanderPathBlock block;
        const double* p = pairs.data() + 2 * at;
        block.delayed[0] = p;
        block.delayed[1] = p + 1;
        // The direct input lags 17 frames behind the delayed input. Starting at frame 64 keeps p −
        // 34 inside the buffer.
        block.directDelayed[0] = p - 2 * 17;
        block.directDelayed[1] = p - 2 * 17 + 1;
        block.cross = gains[0];
        block.own = gains[1];
        block.direct = gains[2];
        block.out[0] = out0.data();
        block.out[1] = out1.data();
        block.frames = kBlock;
        run(setup, pathState, block);
        benchmark::DoNotOptimize(out0.data());
        benchmark::DoNotOptimize(out1.data());
        // Moves on by one block until the next block would overrun the buffer. at runs 64, 192, …
        // 65344; the block read at 65344 ends at 65471, and the next step resets to 64.
        at = at + 2 * kBlock > kSpan ? 64 : at + kBlock;
    }
    countFrames(state, kBlock);
}

// Times the mono-to-stereo FIR alone on doubles widened from float noise.
void fir(benchmark::State& state, const std::string& name) {
    const ve::FloatKernels* kernels = variant(name);
    ve32::MonoToStereoDesign design;
    if (kernels == nullptr || !ve32::designMonoToStereo(kRate, &design)) {
        state.SkipWithError("variant or design not available");
        return;
    }
    const auto input = noise(kSpan, 3);
    std::vector<double> x(kSpan);
    kernels->widenFinite(input.data(), x.data(), kSpan);
    std::vector<float> out(kBlock);
    // Reading starts tapCount samples in, so a look-back of up to tapCount samples stays inside x.
    // Each wrap returns to this point.
    const std::size_t first = std::size_t(design.tapCount);
    std::size_t at = first;
    for (auto _ : state) {
        kernels->fir(design.taps, design.tapCount, x.data() + at, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        at = at + 2 * kBlock > kSpan ? first : at + kBlock;
    }
    countFrames(state, kBlock);
}

// Times one whole libve engine through the public interface, in 1024-frame planar float calls.
void engine(benchmark::State& state, bool expander, int backend) {
    constexpr std::size_t kCall = 1024;
    ve_config config;
    ve_config_init(&config, kRate);
    config.backend = backend;
    ve_expander* e = nullptr;
    ve_mono_to_stereo* m = nullptr;
    if ((expander ? ve_expander_create(&config, &e) : ve_mono_to_stereo_create(&config, &m)) !=
        VE_OK) {
        state.SkipWithError("cannot create the engine");
        return;
    }
    const auto left = noise(kSpan, 4), right = noise(kSpan, 5);
    std::vector<float> out0(kCall), out1(kCall);
    float* out[2] = {out0.data(), out1.data()};
    std::size_t at = 0;
    for (auto _ : state) {
        const float* in[2] = {left.data() + at, right.data() + at};
        if (expander) {
            ve_expander_process(e, in, out, kCall);
        } else {
            ve_mono_to_stereo_process(m, in[0], out, kCall);
        }
        benchmark::DoNotOptimize(out0.data());
        // The last call starts at 64512 and reads through sample 65535; the next step resets to 0.
        at = at + 2 * kCall > kSpan ? 0 : at + kCall;
    }
    countFrames(state, kCall);
    // For the float backend, the label is the kernel name the library reports for itself.
    state.SetLabel(backend == VE_BACKEND_FLOAT ? ve_backend_kernels(VE_BACKEND_FLOAT) : "packed");
    ve_expander_destroy(e);
    ve_mono_to_stereo_destroy(m);
}

// Registers 4 variants × 2 kernels plus 2 engines × 2 backends, 12 benchmarks in all. Variants
// that the processor lacks are registered anyway and skip themselves when run.
void registerAll() {
    for (const char* name : {"scalar", "sse2", "avx2", "avx512"}) {
        const std::string n = name;
        benchmark::RegisterBenchmark(("kernels/expander_path/" + n).c_str(),
                                     [n](benchmark::State& s) { expanderPath(s, n); });
        benchmark::RegisterBenchmark(("kernels/fir/" + n).c_str(),
                                     [n](benchmark::State& s) { fir(s, n); });
    }
    for (bool expander : {true, false}) {
        for (int backend : {VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
            const std::string name = std::string("engine/") +
                                     (expander ? "expander/" : "mono2stereo/") +
                                     (backend == VE_BACKEND_FLOAT ? "float" : "packed");
            benchmark::RegisterBenchmark(
                name.c_str(), [=](benchmark::State& s) { engine(s, expander, backend); });
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
