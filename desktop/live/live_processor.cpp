#include "live_processor.h"

#include <time.h>

#include <algorithm>
#include <cstring>

namespace ve::live {
namespace {

// The enhancement switch and engine hand-overs: short enough to feel immediate, long enough
// not to click.
uint32_t fadeFrames(uint32_t sampleRate) {
    return std::max<uint32_t>(sampleRate / 100, 1);
}

// From the expander to mono to stereo and back: longer, as the image itself changes.
uint32_t monoFadeFrames(uint32_t sampleRate) {
    return std::max<uint32_t>(sampleRate / 20, 1);
}

int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);  // served by the vDSO: no system call
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

size_t keyIndex(const std::string& name) {
    const auto& keys = settingKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].name == name) return i;
    return 0;
}

}  // namespace

const char* activeEngineName(ActiveEngine engine) {
    switch (engine) {
        case ActiveEngine::kExpander:
            return "expander";
        case ActiveEngine::kMonoToStereo:
            return "mono_to_stereo";
        default:
            return "none";
    }
}

ParameterMailbox::ParameterMailbox() : values_(new std::atomic<float>[settingKeys().size()]) {
    post(Settings());
}

void ParameterMailbox::post(const Settings& settings) {
    const auto& keys = settingKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        values_[i].store(settings.value(keys[i].name), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
}

float ParameterMailbox::value(const std::string& name) const {
    return value(keyIndex(name));
}

std::unique_ptr<LiveEngine> LiveEngine::create(uint32_t sampleRate, const ParameterMailbox& mailbox,
                                               std::string* error) {
    std::unique_ptr<LiveEngine> engine(new LiveEngine());
    ve_config config;
    ve_config_init(&config, sampleRate);
    int result = ve_expander_create(&config, &engine->expander_);
    if (result == VE_OK && mailbox.value("auto_mono") >= 0.5f)
        result = ve_mono_to_stereo_create(&config, &engine->monoEngine_);
    if (result != VE_OK) {
        if (error != nullptr)
            *error = std::string("the engines cannot run at ") + std::to_string(sampleRate) +
                     " Hz: " + ve_strerror(result);
        return nullptr;
    }
    engine->mailbox_ = &mailbox;
    engine->sampleRate_ = sampleRate;
    const uint32_t expanderLatency = ve_expander_latency(engine->expander_);
    const uint32_t monoLatency =
        engine->monoEngine_ != nullptr ? ve_mono_to_stereo_latency(engine->monoEngine_) : 0;
    // Both engines' sound lines up with the later one, so that switching between them moves
    // nothing in time.
    engine->latency_ = std::max(expanderLatency, monoLatency);
    engine->dryDelay_ = StereoDelay(engine->latency_);
    engine->expanderDelay_ = StereoDelay(engine->latency_ - expanderLatency);
    if (engine->monoEngine_ != nullptr) {
        engine->monoDelay_ = StereoDelay(engine->latency_ - monoLatency);
        engine->detector_ = std::make_unique<DualMonoDetector>(sampleRate);
    }
    for (auto* buffers : {engine->dry_, engine->wet_})
        for (int ch = 0; ch < 2; ++ch) buffers[ch].assign(kChunkFrames, 0.0f);
    for (auto& buffer : engine->widened_) buffer.assign(kChunkFrames, 0.0f);
    engine->enabled_.setLength(fadeFrames(sampleRate));
    engine->mono_.setLength(monoFadeFrames(sampleRate));
    // The settings as they stand, at once: an engine starts where the user is, not on a ramp.
    engine->applySettings();
    ve_expander_reset(engine->expander_);
    if (engine->monoEngine_ != nullptr) ve_mono_to_stereo_reset(engine->monoEngine_);
    engine->enabled_.jumpTo(engine->enabled_.towardB());
    return engine;
}

LiveEngine::~LiveEngine() {
    ve_expander_destroy(expander_);
    ve_mono_to_stereo_destroy(monoEngine_);
}

ActiveEngine LiveEngine::active() const {
    return mono_.mostlyB() ? ActiveEngine::kMonoToStereo : ActiveEngine::kExpander;
}

void LiveEngine::applySettings() {
    const uint32_t generation = mailbox_->generation();
    if (generation == seenGeneration_) return;
    seenGeneration_ = generation;
    const auto& keys = settingKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        const float value = mailbox_->value(i);
        if (keys[i].name == "enabled") enabled_.setTarget(value >= 0.5f);
        if (keys[i].param == kEnabledKey) continue;
        ve_expander_set_param(expander_, keys[i].param, value);
        // The engines share every setting they both have (width, mix, level match, bass, ...):
        // the sound keeps its character and loudness across a switch.
        if (monoEngine_ != nullptr) ve_mono_to_stereo_set_param(monoEngine_, keys[i].param, value);
    }
}

void LiveEngine::processChunk(const float* const* in, float* const* out, uint32_t frames) {
    float* dry[2] = {dry_[0].data(), dry_[1].data()};
    dryDelay_.process(in, dry, frames);
    const bool allProcessed = enabled_.allB();
    float* wet[2] = {allProcessed ? out[0] : wet_[0].data(),
                     allProcessed ? out[1] : wet_[1].data()};
    // The engines run while bypassed too, so that switching back fades into warm engines
    // rather than ones starting from silence.
    ve_expander_process(expander_, in, wet, frames);
    expanderDelay_.process(wet, wet, frames);

    if (monoEngine_ != nullptr) {
        const bool wasIdle = !mono_.anyB();
        mono_.setTarget(detector_->update(in[0], in[1], frames));
        // The mono-to-stereo engine costs four times the expander: it runs only while it is
        // heard. Each time it is needed again it starts afresh, as a file would, under the fade.
        if (mono_.anyB()) {
            if (wasIdle) {
                ve_mono_to_stereo_reset(monoEngine_);
                monoDelay_.clear();
            }
            widenMono(in, wet, frames);
        }
    }

    // Off is the delayed input to the bit.
    if (!allProcessed) enabled_.mix(dry, wet, out, frames);
}

void LiveEngine::widenMono(const float* const* in, float* const* wet, uint32_t frames) {
    float* mid = widened_[2].data();
    // Exactly the channel itself when both are equal.
    for (uint32_t i = 0; i < frames; ++i) mid[i] = 0.5f * (in[0][i] + in[1][i]);
    float* widened[2] = {widened_[0].data(), widened_[1].data()};
    ve_mono_to_stereo_process(monoEngine_, mid, widened, frames);
    monoDelay_.process(widened, widened, frames);
    mono_.mix(wet, widened, wet, frames);
}

void LiveEngine::process(const float* const* in, float* const* out, uint32_t frames) {
    applySettings();
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, kChunkFrames);
        const float* inPart[2] = {in[0] + done, in[1] + done};
        float* outPart[2] = {out[0] + done, out[1] + done};
        processChunk(inPart, outPart, n);
        done += n;
    }
}

LiveProcessor::LiveProcessor() {
    for (auto& buffer : scratch_) buffer.assign(LiveEngine::kChunkFrames, 0.0f);
}

LiveProcessor::~LiveProcessor() {
    clear();
}

void LiveProcessor::offer(std::unique_ptr<LiveEngine> engine) {
    collect();
    delete offered_.exchange(engine.release(), std::memory_order_acq_rel);
}

bool LiveProcessor::collect() {
    delete parked_.exchange(nullptr, std::memory_order_acq_rel);
    return offered_.load(std::memory_order_acquire) != nullptr;
}

void LiveProcessor::clear() {
    delete offered_.exchange(nullptr, std::memory_order_acq_rel);
    delete parked_.exchange(nullptr, std::memory_order_acq_rel);
    delete outgoing_;
    delete current_;
    outgoing_ = current_ = nullptr;
    rate_.store(0, std::memory_order_relaxed);
    latency_.store(0, std::memory_order_relaxed);
    active_.store(0, std::memory_order_relaxed);
}

void LiveProcessor::takeOffer() {
    if (outgoing_ != nullptr || parked_.load(std::memory_order_acquire) != nullptr ||
        offered_.load(std::memory_order_relaxed) == nullptr)
        return;
    LiveEngine* next = offered_.exchange(nullptr, std::memory_order_acq_rel);
    if (next == nullptr) return;
    if (current_ != nullptr && current_->sampleRate() != next->sampleRate()) {
        // The graph changed rate: it does so only while idle, and the old engine cannot serve
        // sound at the new rate, not even for a fade.
        parked_.store(current_, std::memory_order_release);
    } else {
        outgoing_ = current_;
    }
    current_ = next;
    handover_.setLength(fadeFrames(next->sampleRate()));
    handover_.jumpTo(false);
    handover_.setTarget(true);
    rate_.store(next->sampleRate(), std::memory_order_relaxed);
    latency_.store(next->latency(), std::memory_order_relaxed);
}

void LiveProcessor::processChunk(const float* const* in, float* const* out, uint32_t frames) {
    current_->process(in, out, frames);
    if (outgoing_ == nullptr) return;
    float* old[2] = {scratch_[0].data(), scratch_[1].data()};
    outgoing_->process(in, old, frames);
    handover_.mix(old, out, out, frames);
    if (handover_.allB()) {
        parked_.store(outgoing_, std::memory_order_release);
        outgoing_ = nullptr;
    }
}

void LiveProcessor::process(const float* const* in, float* const* out, uint32_t frames) {
    takeOffer();
    if (current_ != nullptr) {
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(frames - done, LiveEngine::kChunkFrames);
            const float* inPart[2] = {in[0] + done, in[1] + done};
            float* outPart[2] = {out[0] + done, out[1] + done};
            processChunk(inPart, outPart, n);
            done += n;
        }
        active_.store(int(current_->active()), std::memory_order_relaxed);
    } else {
        for (int ch = 0; ch < 2; ++ch) std::memcpy(out[ch], in[ch], frames * sizeof(float));
    }
    quantum_.store(frames, std::memory_order_relaxed);
    lastCycle_.store(monotonicNow(), std::memory_order_relaxed);
}

}  // namespace ve::live
