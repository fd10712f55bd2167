#include "dsp/controls/output_stage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dsp/controls/block_checks.h"
#include "dsp/controls/control_period.h"
#include "dsp/float/denormal_guard.h"
#include "dsp/float/sample_checks.h"

namespace ve::controls {

bool OutputStage::open(uint32_t sampleRate, int inputChannels, uint32_t latency, uint32_t smoothing,
                       double bassHz) {
    inputChannels_ = inputChannels == 1 ? 1 : 2;
    latency_ = latency;
    smoothing_ = smoothing;
    try {
        for (int ch = 0; ch < inputChannels_; ++ch) dry_[ch].assign(latency + kMaxBlock, 0.0f);
        gains_.assign(kMaxBlock, 1.0);
        levelGains_.assign(kMaxBlock, 1.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    mix_.jumpTo(1.0);
    outputGain_.jumpTo(1.0);
    if (!levelMatch_.open(double(sampleRate), smoothing)) return false;
    bassMono_.open(double(sampleRate), smoothing, bassHz);
    guard_.open(double(sampleRate), smoothing);
    reset();
    return true;
}

void OutputStage::reset() {
    for (int ch = 0; ch < inputChannels_; ++ch) std::fill(dry_[ch].begin(), dry_[ch].end(), 0.0f);
    mix_.finish();
    outputGain_.finish();
    levelMatch_.reset();
    bassMono_.reset();
    guard_.reset();
    phase_ = 0;
}

void OutputStage::setMix(double fraction) {
    mix_.moveTo(fraction, smoothing_);
}

void OutputStage::setOutputGain(double linear) {
    outputGain_.moveTo(linear, smoothing_);
}

bool OutputStage::neutral() const {
    return !mix_.ramping() && mix_.current() == 1.0 && !outputGain_.ramping() &&
           outputGain_.current() == 1.0 && !levelMatch_.active() && !bassMono_.active() &&
           !guard_.active();
}

void OutputStage::remember(const float* const* in, std::size_t n) {
    for (int ch = 0; ch < inputChannels_; ++ch) {
        float* line = dry_[ch].data();
        if (n >= latency_) {
            copyFiniteBlock(in[ch] + (n - latency_), line, latency_);
        } else {
            std::memmove(line, line + n, (latency_ - n) * sizeof(float));
            copyFiniteBlock(in[ch], line + (latency_ - n), n);
        }
    }
    skip(n);
}

void OutputStage::skip(std::size_t n) {
    phase_ = uint32_t((phase_ + n) % kControlPeriod);
    bassMono_.skip(n);
}

void OutputStage::capture(const float* const* in, std::size_t n) {
    for (int ch = 0; ch < inputChannels_; ++ch) {
        // Samples that are not finite count as silence here too, as they do in the engines.
        copyFiniteBlock(in[ch], dry_[ch].data() + latency_, n);
    }
}

void OutputStage::endPeriod() {
    if (levelMatch_.active()) levelMatch_.endPeriod();
    if (guard_.active()) guard_.endPeriod();
}

void OutputStage::process(float* const* out, std::size_t n) {
    // The filters here decay into numbers the processor handles slowly; and a value the engine
    // could not hold (its output is held at the float range, but a caller's own infinity may
    // pass a bypassed mix) must not poison the statistics the controls keep.
    DenormalGuard guard;
    for (int ch = 0; ch < 2; ++ch) silenceNonFinite(out[ch], n);
    const float* dry[2] = {dry_[0].data(), dry_[inputChannels_ - 1].data()};
    // The level match's gains wait in levelGains_ for frames [pendingFrom, pendingTo), to be
    // applied in one pass, unless a step after it acts on those frames first.
    std::size_t pendingFrom = 0, pendingTo = 0;
    const auto applyLevelGains = [&] {
        if (pendingTo == pendingFrom) return;
        for (int ch = 0; ch < 2; ++ch)
            applyGains(out[ch] + pendingFrom, levelGains_.data() + pendingFrom,
                       pendingTo - pendingFrom);
        pendingFrom = pendingTo;
    };
    const bool levelMatching = levelMatch_.active();
    if (levelMatching) levelMatch_.measure(dry, inputChannels_, n);
    std::size_t done = 0;
    while (done < n) {
        const std::size_t len = std::min<std::size_t>(n - done, kControlPeriod - phase_);
        float* o[2] = {out[0] + done, out[1] + done};
        const float* d[2] = {dry[0] + done, dry[1] + done};
        if (mix_.ramping() || mix_.current() != 1.0) {
            mix_.fill(gains_.data(), len);
            for (int ch = 0; ch < 2; ++ch) {
                for (std::size_t i = 0; i < len; ++i) {
                    const double x = d[ch][i];
                    // All wet passes the engine's output as it is (the blend could round it), as
                    // when the stage stands aside.
                    if (gains_[i] != 1.0)
                        o[ch][i] = toFiniteFloat(x + gains_[i] * (double(o[ch][i]) - x));
                }
            }
        }
        if (bassMono_.active()) {
            bassMono_.run(o[0], o[1], len);
        } else {
            bassMono_.skip(len);
        }
        if (levelMatch_.active()) {
            if (pendingTo != done) {
                // After a gap: the run of waiting gains starts again here.
                applyLevelGains();
                pendingFrom = done;
            }
            levelMatch_.gains(levelGains_.data() + done, len, phase_);
            pendingTo = done + len;
        }
        const bool outputGainActs = outputGain_.ramping() || outputGain_.current() != 1.0;
        if (guard_.active() || outputGainActs) applyLevelGains();
        if (guard_.active()) guard_.run(o[0], o[1], len, phase_);
        if (outputGainActs) {
            outputGain_.fill(gains_.data(), len);
            for (int ch = 0; ch < 2; ++ch) {
                for (std::size_t i = 0; i < len; ++i)
                    o[ch][i] = toFiniteFloat(double(o[ch][i]) * gains_[i]);
            }
        }
        phase_ += uint32_t(len);
        done += len;
        if (phase_ == kControlPeriod) {
            if (levelMatching) levelMatch_.reach(done);
            endPeriod();
            phase_ = 0;
        }
    }
    if (levelMatching) levelMatch_.reach(n);
    applyLevelGains();
    for (int ch = 0; ch < inputChannels_; ++ch) {
        float* line = dry_[ch].data();
        std::memmove(line, line + n, latency_ * sizeof(float));
    }
}

}  // namespace ve::controls
