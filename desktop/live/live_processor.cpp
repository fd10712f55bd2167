#include "live_processor.h"

#include <time.h>

#include <algorithm>
#include <cstring>

namespace ve::live {
namespace {

// 10 ms: short enough to feel immediate, long enough not to click.
uint32_t fadeFrames(uint32_t sampleRate) {
    return std::max<uint32_t>(sampleRate / 100, 1);
}

int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);  // served by the vDSO: no system call
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

ParameterMailbox::ParameterMailbox() : values_(new std::atomic<float>[settingKeys().size()]) {
    post(Settings());
}

void ParameterMailbox::post(const Settings& settings) {
    const auto& keys = settingKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        values_[i].store(settings.value(keys[i].name), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
}

std::unique_ptr<LiveEngine> LiveEngine::create(uint32_t sampleRate, const ParameterMailbox& mailbox,
                                               bool fadeIn, std::string* error) {
    std::unique_ptr<LiveEngine> engine(new LiveEngine());
    ve_config config;
    ve_config_init(&config, sampleRate);
    const int result = ve_expander_create(&config, &engine->expander_);
    if (result != VE_OK) {
        if (error != nullptr)
            *error = std::string("the stereo expander cannot run at ") +
                     std::to_string(sampleRate) + " Hz: " + ve_strerror(result);
        return nullptr;
    }
    engine->mailbox_ = &mailbox;
    engine->sampleRate_ = sampleRate;
    engine->latency_ = ve_expander_latency(engine->expander_);
    for (int ch = 0; ch < 2; ++ch) {
        engine->dryLine_[ch].assign(engine->latency_, 0.0f);
        engine->dry_[ch].assign(kChunkFrames, 0.0f);
        engine->wet_[ch].assign(kChunkFrames, 0.0f);
    }
    engine->fadeLength_ = fadeFrames(sampleRate);
    // The settings as they stand, at once: an engine starts where the user is, not on a ramp.
    engine->applySettings();
    ve_expander_reset(engine->expander_);
    engine->fadePosition_ = engine->enabledTarget_ ? engine->fadeLength_ : 0;
    if (fadeIn) engine->startLength_ = engine->fadeLength_;
    return engine;
}

LiveEngine::~LiveEngine() {
    ve_expander_destroy(expander_);
}

void LiveEngine::applySettings() {
    const uint32_t generation = mailbox_->generation();
    if (generation == seenGeneration_) return;
    seenGeneration_ = generation;
    const auto& keys = settingKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        const float value = mailbox_->value(i);
        if (keys[i].param == kEnabledKey)
            enabledTarget_ = value >= 0.5f;
        else
            ve_expander_set_param(expander_, keys[i].param, value);
    }
}

void LiveEngine::delayDry(const float* const* in, uint32_t frames) {
    for (int ch = 0; ch < 2; ++ch) {
        if (latency_ == 0) {
            std::memcpy(dry_[ch].data(), in[ch], frames * sizeof(float));
            continue;
        }
        float* line = dryLine_[ch].data();
        uint32_t position = dryPosition_;
        for (uint32_t i = 0; i < frames; ++i) {
            dry_[ch][i] = line[position];
            line[position] = in[ch][i];
            if (++position == latency_) position = 0;
        }
    }
    if (latency_ != 0) dryPosition_ = uint32_t((uint64_t(dryPosition_) + frames) % latency_);
}

void LiveEngine::processChunk(const float* const* in, float* const* out, uint32_t frames) {
    delayDry(in, frames);
    const bool allWet = enabledTarget_ && fadePosition_ == fadeLength_;
    float* wet[2] = {allWet ? out[0] : wet_[0].data(), allWet ? out[1] : wet_[1].data()};
    // The engine runs while bypassed too, so that switching back fades into a warm engine
    // rather than one starting from silence.
    ve_expander_process(expander_, in, wet, frames);
    if (!allWet) {
        const float step = 1.0f / float(fadeLength_);
        for (uint32_t i = 0; i < frames; ++i) {
            // The ends are exact: off is the delayed input to the bit, on the engine's output.
            const float g = fadePosition_ == fadeLength_ ? 1.0f : float(fadePosition_) * step;
            for (int ch = 0; ch < 2; ++ch)
                out[ch][i] =
                    fadePosition_ == 0 ? dry_[ch][i] : g * wet[ch][i] + (1.0f - g) * dry_[ch][i];
            if (enabledTarget_ && fadePosition_ < fadeLength_) ++fadePosition_;
            if (!enabledTarget_ && fadePosition_ > 0) --fadePosition_;
        }
    }
    if (startPosition_ < startLength_) {
        const float step = 1.0f / float(startLength_);
        for (uint32_t i = 0; i < frames && startPosition_ < startLength_; ++i, ++startPosition_)
            for (int ch = 0; ch < 2; ++ch) out[ch][i] *= float(startPosition_) * step;
    }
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

LiveProcessor::LiveProcessor() = default;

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
    delete current_;
    current_ = nullptr;
    rate_.store(0, std::memory_order_relaxed);
    latency_.store(0, std::memory_order_relaxed);
}

void LiveProcessor::process(const float* const* in, float* const* out, uint32_t frames) {
    if (parked_.load(std::memory_order_acquire) == nullptr &&
        offered_.load(std::memory_order_relaxed) != nullptr) {
        if (LiveEngine* next = offered_.exchange(nullptr, std::memory_order_acq_rel)) {
            parked_.store(current_, std::memory_order_release);
            current_ = next;
            rate_.store(next->sampleRate(), std::memory_order_relaxed);
            latency_.store(next->latency(), std::memory_order_relaxed);
        }
    }
    if (current_ != nullptr) {
        current_->process(in, out, frames);
    } else {
        for (int ch = 0; ch < 2; ++ch) std::memcpy(out[ch], in[ch], frames * sizeof(float));
    }
    quantum_.store(frames, std::memory_order_relaxed);
    lastCycle_.store(monotonicNow(), std::memory_order_relaxed);
}

}  // namespace ve::live
