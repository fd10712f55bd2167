// Throughput of both engines in calls of 1024 frames, per back-end, sample width and rate, through
// the legacy interface and through libve (float planar, float interleaved and 16-bit, in calls of
// 1024 and of 64 frames). Reports frames per second and the real-time factor (frames per second /
// sample rate), and counts the allocations made while processing: that count must be 0.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "ve.h"
#include "ve32.h"

namespace {

// Counts every call to the replaced operator new forms below. run() and runLibve() read it just
// before and just after their timing loops, so the difference covers each allocation made on any
// thread while the loop ran, the engines' own included. It is atomic so that counts from other
// threads are not lost.
std::atomic<long> allocations{0};

}  // namespace

// Replaces the global throwing operator new for the whole program so that each allocation is
// counted. A zero-byte request becomes one byte because malloc(0) may return null, which would
// otherwise be taken for failure and throw bad_alloc.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The array form forwards to the scalar form, so an array allocation is counted once, not twice.
void* operator new[](std::size_t size) {
    return operator new(size);
}
// The nothrow form counts the attempt too, but returns null on failure instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Memory from the replaced new comes from malloc, so each delete form hands it back with free. The
// counter is never decremented: it counts allocations made, not memory still held.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The sized forms ignore the size and free exactly as the unsized forms do.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Frames per legacy call, and also the block length from which runLibve sizes its input span.
constexpr unsigned kFrames = 1024;

// Engine picks the open, process and close family to call; Width picks the sample type that run()
// is instantiated with.
enum Engine { kExpander, kMonoToStereo };
enum Width { k16Bit, k8Bit };

// Fixed seed 7, so every benchmark gets identical input from run to run. 16-bit samples are signed
// and stay within ±12000. 8-bit samples stay within 48 of the mid-code 128, so they never reach 0
// or 255.
template <class Sample>
std::vector<Sample> noise(std::size_t count) {
    std::mt19937 rng(7);
    std::vector<Sample> out(count);
    if constexpr (sizeof(Sample) == 2) {
        std::uniform_int_distribution<int> dist(-12000, 12000);
        for (auto& s : out) s = Sample(dist(rng));
    } else {
        std::uniform_int_distribution<int> dist(80, 176);
        for (auto& s : out) s = Sample(dist(rng));
    }
    return out;
}

// Opens one legacy engine with the given backend flags. On failure it marks the benchmark skipped
// and returns before the timing loop. The expander reads interleaved stereo (two samples per
// frame) and the mono-to-stereo engine reads one; both write two samples per frame.
template <class Sample>
void run(benchmark::State& state, Engine engine, unsigned backend, int rate) {
    void* handle = nullptr;
    const int result =
        engine == kExpander ? veOpen(&handle, rate, backend) : m2sOpen(&handle, rate, backend);
    if (result != VE32_OK) {
        state.SkipWithError("open failed");
        return;
    }
    const unsigned inChannels = engine == kExpander ? 2 : 1;
    // Several seconds of distinct input so the work is not a cached replay of one block.
    constexpr unsigned kBlocks = 64;
    // 64 blocks × 1024 frames × 2 channels = 131072 samples for the expander, or 65536 for
    // mono-to-stereo. At 8000 Hz that is about 8.2 s of sound; at 48000 Hz about 1.4 s.
    const auto input = noise<Sample>(std::size_t(kBlocks) * kFrames * inChannels);
    std::vector<Sample> output(2 * kFrames);
    // The snapshot comes after the engine is opened and the buffers are built, so their
    // allocations are kept out of the count.
    const long allocationsBefore = allocations.load();
    unsigned block = 0;
    for (auto _ : state) {
        // Block b starts b × 1024 × inChannels samples in. For example, block 3 of the expander
        // starts at sample 6144.
        const Sample* in = input.data() + std::size_t(block) * kFrames * inChannels;
        // if constexpr settles the width at compile time, so each instantiation calls only the
        // entry points for its own sample type.
        if constexpr (sizeof(Sample) == 2) {
            if (engine == kExpander)
                veProcess16(handle, in, output.data(), kFrames);
            else
                m2sProcess16(handle, in, output.data(), kFrames);
        } else {
            if (engine == kExpander)
                veProcess8(handle, in, output.data(), kFrames);
            else
                m2sProcess8(handle, in, output.data(), kFrames);
        }
        benchmark::DoNotOptimize(output.data());
        // After block 63 it wraps to block 0, so the loop cycles through the same 64 distinct
        // blocks.
        block = (block + 1) % kBlocks;
    }
    // This is a plain counter, not a rate: it reports the total number of allocations over all
    // iterations, and that total must be 0.
    state.counters["allocs"] = double(allocations.load() - allocationsBefore);
    // kIsRate divides by the elapsed time. For example, 1000 iterations of 1024 frames at 48000 Hz
    // taking 0.1 s give 10.24 M frames/s, and xRealTime = (1024000 / 48000) / 0.1 ≈ 213.
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
    state.counters["xRealTime"] = benchmark::Counter(double(state.iterations()) * kFrames / rate,
                                                     benchmark::Counter::kIsRate);
    if (engine == kExpander)
        veClose(handle);
    else
        m2sClose(handle);
}

// Chooses which libve entry point a run uses: two float arrays, one interleaved float array, or
// interleaved 16-bit.
enum LibveLayout { kPlanar, kInterleaved, kPcm16 };

// libve in calls of `frames` frames; the same input material as the legacy runs, scaled to float.
void runLibve(benchmark::State& state, Engine engine, int backend, LibveLayout layout,
              uint32_t rate, std::size_t frames) {
    ve_config config;
    ve_config_init(&config, rate);
    config.backend = backend;
    ve_expander* expander = nullptr;
    ve_mono_to_stereo* mono = nullptr;
    // Only the chosen engine is created; the other handle stays null.
    const int result = engine == kExpander ? ve_expander_create(&config, &expander)
                                           : ve_mono_to_stereo_create(&config, &mono);
    if (result != VE_OK) {
        state.SkipWithError(ve_strerror(result));
        return;
    }
    const std::size_t inChannels = engine == kExpander ? 2 : 1;
    // 65536 frames per channel, the same span as the legacy runs.
    constexpr std::size_t kTotal = 64 * kFrames;
    // The same seed-7 int16 noise as the legacy 16-bit runs. Dividing by 32768 puts the float
    // input within about ±0.366.
    const auto pcm = noise<int16_t>(kTotal * inChannels);
    std::vector<float> interleavedIn(pcm.size()), planarIn(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) interleavedIn[i] = pcm[i] / 32768.0f;
    // Planar layout puts channel ch in [ch × kTotal, (ch + 1) × kTotal). For example,
    // right-channel frame 5 of the expander lands at 65541.
    for (std::size_t t = 0; t < kTotal; ++t) {
        for (std::size_t ch = 0; ch < inChannels; ++ch) {
            planarIn[ch * kTotal + t] = interleavedIn[t * inChannels + ch];
        }
    }
    // One float buffer serves two layouts: planar output uses it as two halves of `frames` each,
    // and interleaved output uses all of it.
    std::vector<float> out(2 * frames);
    std::vector<int16_t> pcmOut(2 * frames);
    float* planarOut[2] = {out.data(), out.data() + frames};
    const long allocationsBefore = allocations.load();
    // kTotal = 65536 is a multiple of both call lengths (64 calls of 1024, or 1024 calls of 64),
    // so the modulo wrap never lets a call run past the end of the span.
    std::size_t position = 0;
    for (auto _ : state) {
        // All three input forms are computed on every iteration, but only the one matching the
        // layout is passed on.
        const float* in[2] = {planarIn.data() + position, planarIn.data() + kTotal + position};
        const float* interleaved = interleavedIn.data() + position * inChannels;
        const int16_t* pcmIn = pcm.data() + position * inChannels;
        if (engine == kExpander) {
            if (layout == kPlanar) ve_expander_process(expander, in, planarOut, frames);
            if (layout == kInterleaved)
                ve_expander_process_interleaved(expander, interleaved, out.data(), frames);
            if (layout == kPcm16) ve_expander_process_s16(expander, pcmIn, pcmOut.data(), frames);
        } else {
            // The mono-to-stereo calls read only the first planar channel.
            if (layout == kPlanar) ve_mono_to_stereo_process(mono, in[0], planarOut, frames);
            if (layout == kInterleaved)
                ve_mono_to_stereo_process_interleaved(mono, in[0], out.data(), frames);
            if (layout == kPcm16) ve_mono_to_stereo_process_s16(mono, pcmIn, pcmOut.data(), frames);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(pcmOut.data());
        position = (position + frames) % kTotal;
    }
    state.counters["allocs"] = double(allocations.load() - allocationsBefore);
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * frames, benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(double(state.iterations()) * frames / rate, benchmark::Counter::kIsRate);
    ve_expander_destroy(expander);
    ve_mono_to_stereo_destroy(mono);
}

// Registers 2 engines × 2 backends × 3 layouts × 2 call lengths × 2 rates = 48 benchmarks, with
// names such as libve/expander/float/planar/1024/44100.
void registerLibve() {
    const struct {
        const char* name;
        int backend;
    } backends[] = {{"float", VE_BACKEND_FLOAT}, {"packed", VE_BACKEND_PACKED}};
    const struct {
        const char* name;
        LibveLayout layout;
    } layouts[] = {{"planar", kPlanar}, {"interleaved", kInterleaved}, {"s16", kPcm16}};
    for (Engine engine : {kExpander, kMonoToStereo}) {
        for (const auto& backend : backends) {
            for (const auto& layout : layouts) {
                for (std::size_t frames : {std::size_t(1024), std::size_t(64)}) {
                    for (uint32_t rate : {44100u, 48000u}) {
                        const std::string name =
                            std::string("libve/") +
                            (engine == kExpander ? "expander" : "mono2stereo") + "/" +
                            backend.name + "/" + layout.name + "/" + std::to_string(frames) + "/" +
                            std::to_string(rate);
                        // The lambda runs after registerLibve has returned, so everything it uses
                        // is captured by value.
                        const int b = backend.backend;
                        const LibveLayout l = layout.layout;
                        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
                            runLibve(s, engine, b, l, rate, frames);
                        });
                    }
                }
            }
        }
    }
}

// Registers 2 engines × 2 backends × 2 widths × 3 rates = 24 legacy benchmarks, with names such as
// mono2stereo/mmx/8bit/8000.
void registerAll() {
    struct Named {
        const char* name;
        unsigned flags;
    };
    const Named backends[] = {{"fpu", VE32_BACKEND_FPU}, {"mmx", VE32_BACKEND_MMX}};
    for (Engine engine : {kExpander, kMonoToStereo}) {
        for (const Named& backend : backends) {
            for (Width width : {k16Bit, k8Bit}) {
                for (int rate : {8000, 44100, 48000}) {
                    const std::string name =
                        std::string(engine == kExpander ? "expander" : "mono2stereo") + "/" +
                        backend.name + "/" + (width == k16Bit ? "16bit" : "8bit") + "/" +
                        std::to_string(rate);
                    const unsigned flags = backend.flags;
                    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
                        // The width is tested when the benchmark runs, and it picks the run<>
                        // instantiation for that sample type.
                        if (width == k16Bit)
                            run<int16_t>(s, engine, flags, rate);
                        else
                            run<uint8_t>(s, engine, flags, rate);
                    });
                }
            }
        }
    }
}

}  // namespace

// Registration has to come before RunSpecifiedBenchmarks, which runs only benchmarks registered by
// then, filtered by any flags that Initialize parsed.
int main(int argc, char** argv) {
    registerAll();
    registerLibve();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
