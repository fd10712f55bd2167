// What a plugin's run() costs on top of the library: the same float material through libve's
// process functions directly and through run() in blocks of the same length. The difference is
// the copy of the input (hosts may share buffers), the cutting into chunks and the control
// handling.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "plugins/lv2/plugin_ports.h"
#include "ve.h"

namespace {

using namespace ve::lv2;

// The rate given both to the library engines and to plugin instantiation.
constexpr int kRate = 44100;

// The static local means dlopen runs only on the first call. If that load fails, it is not
// retried, and every later call throws. RTLD_NOW resolves all symbols at load time.
const LV2_Descriptor* descriptor(const char* uri) {
    static void* library = dlopen(VE_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error("cannot load the plugin binary");
    auto entry =
        reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2_descriptor"));
    // lv2_descriptor is called with 0, 1, 2 … until it returns null, and the first descriptor
    // whose URI matches is returned.
    for (uint32_t i = 0; const LV2_Descriptor* d = entry(i); ++i) {
        if (std::strcmp(d->URI, uri) == 0) return d;
    }
    throw std::runtime_error("plugin not in the binary");
}

// A sine at amplitude 0.7 that advances `step` radians per frame. At 44100 Hz, 0.01 is about 70 Hz
// and 0.023 about 161 Hz, so the two channels differ.
std::vector<float> material(size_t frames, float step) {
    std::vector<float> samples(frames);
    for (size_t t = 0; t < frames; ++t) samples[t] = 0.7f * std::sin(step * static_cast<float>(t));
    return samples;
}

// Spread 3 matches the spread control that BM_ExpanderPlugin sets, so both runs do the same work.
void BM_ExpanderLibrary(benchmark::State& state) {
    const auto frames = static_cast<size_t>(state.range(0));
    std::vector<float> left = material(frames, 0.01f), right = material(frames, 0.023f);
    std::vector<float> outLeft(frames), outRight(frames);
    ve_config config;
    ve_config_init(&config, kRate);
    ve_expander* engine = nullptr;
    ve_expander_create(&config, &engine);
    ve_expander_set_spread(engine, 3.0f);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    for (auto _ : state) {
        ve_expander_process(engine, in, out, frames);
        benchmark::DoNotOptimize(outLeft.data());
    }
    ve_expander_destroy(engine);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}

void BM_ExpanderPlugin(benchmark::State& state) {
    namespace port = expander_port;
    const auto frames = static_cast<uint32_t>(state.range(0));
    std::vector<float> left = material(frames, 0.01f), right = material(frames, 0.023f);
    std::vector<float> outLeft(frames), outRight(frames);
    // Every control starts at zero; only enabled and spread are set.
    float controls[port::kCount] = {};
    controls[port::kEnabled] = 1.0f;
    controls[port::kSpread] = 3.0f;
    const LV2_Descriptor* d = descriptor(kStereoExpanderUri);
    const LV2_Feature* features[] = {nullptr};
    // Instantiated with an empty bundle path and a feature list that holds only its null
    // terminator.
    LV2_Handle instance = d->instantiate(d, kRate, "", features);
    d->connect_port(instance, port::kInLeft, left.data());
    d->connect_port(instance, port::kInRight, right.data());
    d->connect_port(instance, port::kOutLeft, outLeft.data());
    d->connect_port(instance, port::kOutRight, outRight.data());
    // Connects each port from kEnabled up to kCount − 1 to its slot in controls, which relies on
    // the control ports being numbered contiguously in that range.
    for (uint32_t p = port::kEnabled; p < port::kCount; ++p)
        d->connect_port(instance, p, &controls[p]);
    // Ports are connected before activate, and activate comes before run; cleanup releases the
    // instance after the loop.
    d->activate(instance);
    for (auto _ : state) {
        // The same buffers are used on every call, and the input is never rewritten.
        d->run(instance, frames);
        benchmark::DoNotOptimize(outLeft.data());
    }
    d->cleanup(instance);
    // Items per second, comparable with the matching library benchmark.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}

void BM_MonoToStereoLibrary(benchmark::State& state) {
    const auto frames = static_cast<size_t>(state.range(0));
    const std::vector<float> in = material(frames, 0.01f);
    std::vector<float> outLeft(frames), outRight(frames);
    ve_config config;
    ve_config_init(&config, kRate);
    ve_mono_to_stereo* engine = nullptr;
    ve_mono_to_stereo_create(&config, &engine);
    float* out[2] = {outLeft.data(), outRight.data()};
    for (auto _ : state) {
        ve_mono_to_stereo_process(engine, in.data(), out, frames);
        benchmark::DoNotOptimize(outLeft.data());
    }
    ve_mono_to_stereo_destroy(engine);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}

void BM_MonoToStereoPlugin(benchmark::State& state) {
    namespace port = mono_to_stereo_port;
    const auto frames = static_cast<uint32_t>(state.range(0));
    std::vector<float> in = material(frames, 0.01f), outLeft(frames), outRight(frames);
    // latency is connected so that the plugin has somewhere to write its report; enabled is 1, so
    // the engine processes.
    float enabled = 1.0f, latency = 0.0f;
    const LV2_Descriptor* d = descriptor(kMonoToStereoUri);
    const LV2_Feature* features[] = {nullptr};
    LV2_Handle instance = d->instantiate(d, kRate, "", features);
    d->connect_port(instance, port::kIn, in.data());
    d->connect_port(instance, port::kOutLeft, outLeft.data());
    d->connect_port(instance, port::kOutRight, outRight.data());
    d->connect_port(instance, port::kEnabled, &enabled);
    d->connect_port(instance, port::kLatency, &latency);
    d->activate(instance);
    for (auto _ : state) {
        d->run(instance, frames);
        benchmark::DoNotOptimize(outLeft.data());
    }
    d->cleanup(instance);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}

// The library and plugin benchmarks use the same block lengths, so each pair differs only in the
// run() wrapper.
BENCHMARK(BM_ExpanderLibrary)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_ExpanderPlugin)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_MonoToStereoLibrary)->Arg(64)->Arg(1024);
BENCHMARK(BM_MonoToStereoPlugin)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
