#pragma once
// The audio work of `ve live`, apart from PipeWire so that it can be tested and measured on its
// own:
//   - the stereo expander at the graph's rate, and, with auto_mono, the mono-to-stereo engine
//     beside it, fed with the mid of dual-mono sound; the two cross-fade as the sound turns dual
//     mono and back (DualMonoDetector), both lined up to the later one's latency;
//   - the enhancement switch as a crossfade with the input delayed by the same latency, so that
//     switching changes neither the timing nor, once the fade is over, a single bit of the sound;
//   - the hand-over of settings and of whole engines between the main thread and the audio
//     thread, an old engine fading out under the new one.
//
// Threads: the main thread writes settings (ParameterMailbox) and offers engines; the audio
// thread calls process(). process() allocates nothing, locks nothing and makes no system call;
// everything it needs was sized when its engine was built.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crossfade.h"
#include "delay_line.h"
#include "dual_mono_detector.h"
#include "live_settings.h"
#include "ve.h"

namespace ve::live {

// Settings on their way to the audio thread: one atomic value per key and a generation that
// moves after every change, so the audio thread applies a change once, with the library's
// smoothing, and never waits.
class ParameterMailbox {
  public:
    ParameterMailbox();
    // Main thread.
    void post(const Settings& settings);
    // Any thread.
    float value(size_t key) const { return values_[key].load(std::memory_order_relaxed); }
    float value(const std::string& name) const;
    uint32_t generation() const { return generation_.load(std::memory_order_acquire); }

  private:
    std::unique_ptr<std::atomic<float>[]> values_;  // in settingKeys() order
    std::atomic<uint32_t> generation_{1};
};

enum class ActiveEngine : int { kNone = 0, kExpander = 1, kMonoToStereo = 2 };
const char* activeEngineName(ActiveEngine engine);

// The engines at one rate with everything process() needs. Built and destroyed off the audio
// thread.
class LiveEngine {
  public:
    static constexpr uint32_t kChunkFrames = 1024;

    // Null with a message when the rate cannot be served. The mono-to-stereo engine is built
    // when the mailbox's auto_mono is on.
    static std::unique_ptr<LiveEngine> create(uint32_t sampleRate, const ParameterMailbox& mailbox,
                                              std::string* error);
    ~LiveEngine();
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    uint32_t sampleRate() const { return sampleRate_; }
    uint32_t latency() const { return latency_; }
    bool autoMono() const { return monoEngine_ != nullptr; }
    ActiveEngine active() const;

    // Audio thread: planar stereo in, planar stereo out (distinct buffers), any length.
    void process(const float* const* in, float* const* out, uint32_t frames);

  private:
    LiveEngine() = default;
    void applySettings();
    void processChunk(const float* const* in, float* const* out, uint32_t frames);
    void widenMono(const float* const* in, float* const* wet, uint32_t frames);

    const ParameterMailbox* mailbox_ = nullptr;
    ve_expander* expander_ = nullptr;
    ve_mono_to_stereo* monoEngine_ = nullptr;
    uint32_t sampleRate_ = 0;
    uint32_t latency_ = 0;
    uint32_t seenGeneration_ = 0;
    StereoDelay dryDelay_, expanderDelay_, monoDelay_;
    std::unique_ptr<DualMonoDetector> detector_;
    std::vector<float> dry_[2], wet_[2], widened_[3];  // one chunk each; widened_[2] the mid
    Crossfade enabled_;                                // a: the dry input, b: the processed sound
    Crossfade mono_;                                   // a: the expander, b: mono to stereo
};

// The audio thread's engine and the main thread's offers. An offered engine is taken at the
// start of the next cycle and fades in over the one it replaces (at once when the rate changed:
// the graph changes rate only while idle); that one is then parked until the main thread
// collects it. No new engine is taken while one is fading out or parked, so no
// engine is ever lost or freed twice.
class LiveProcessor {
  public:
    LiveProcessor();
    ~LiveProcessor();

    ParameterMailbox& mailbox() { return mailbox_; }

    // Main thread: hands an engine over (replacing an offer not yet taken; null withdraws it)
    // and frees what the audio thread has given back.
    void offer(std::unique_ptr<LiveEngine> engine);
    // Main thread: frees what the audio thread has given back; true while something waits (the
    // main thread should come back shortly).
    bool collect();
    // Main thread, with the audio thread stopped: drops every engine.
    void clear();

    // Audio thread. Without an engine (no rate yet, or one the library refused) the input
    // passes unchanged.
    void process(const float* const* in, float* const* out, uint32_t frames);

    // Facts for status, readable from any thread.
    uint32_t rate() const { return rate_.load(std::memory_order_relaxed); }
    uint32_t latency() const { return latency_.load(std::memory_order_relaxed); }
    uint32_t quantum() const { return quantum_.load(std::memory_order_relaxed); }
    ActiveEngine active() const { return ActiveEngine(active_.load(std::memory_order_relaxed)); }
    // CLOCK_MONOTONIC nanoseconds of the last cycle (0 before the first).
    int64_t lastCycle() const { return lastCycle_.load(std::memory_order_relaxed); }

  private:
    void takeOffer();
    void processChunk(const float* const* in, float* const* out, uint32_t frames);

    ParameterMailbox mailbox_;
    LiveEngine* current_ = nullptr;   // audio thread's
    LiveEngine* outgoing_ = nullptr;  // audio thread's: fading out under current_
    Crossfade handover_;              // a: the outgoing engine, b: the current one
    std::vector<float> scratch_[2];
    std::atomic<LiveEngine*> offered_{nullptr};
    std::atomic<LiveEngine*> parked_{nullptr};
    std::atomic<uint32_t> rate_{0}, latency_{0}, quantum_{0};
    std::atomic<int> active_{0};
    std::atomic<int64_t> lastCycle_{0};
};

}  // namespace ve::live
