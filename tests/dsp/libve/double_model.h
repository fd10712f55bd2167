#pragma once
// An independent double-precision evaluation of both engines' signal-flow equations, written from
// the equations rather than from the library's code: filters in direct form I (the library uses
// direct form II), one sample at a time, coefficients taken from the legacy tables themselves.
//
// Expander, left output (the right one mirrors it), with a = the input after its input delay:
//   y_L[t] = direct_L a_L[t - Dd] + SH_L( own_L a_L[t] + HP_L( cross_R a_R[t] ) )
//   cross = 0.25 input spread, own = -0.25 input spread center, direct = input,
//   SH = 4 x table gain x sections, HP = the 75 Hz Butterworth high-pass.
// Gain changes ramp linearly: sample k (1..N) of a ramp of N samples is old + (new - old) k / N.
// Delay changes crossfade the same way between the old and the new read position.
//
// Mono to stereo: left[t] = wet sum_k taps[k] x[t - k], right[t] = dry x[t - 22], wet = -2.5 dB,
// dry = -2 dB.

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/design/coefficient_tables.h"
#include "dsp/design/filter_design.h"
#include "dsp/design/pole_coefficients.h"

namespace ve::testing {

inline double fromDecibels(double db) {
    return std::pow(10.0, db / 20.0);
}

// One direct-form-I section: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct ModelSection {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double step(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

struct ModelCascade {
    double gain = 1.0;
    std::vector<ModelSection> sections;
    double step(double x) {
        double v = gain * x;
        for (ModelSection& s : sections) v = s.step(v);
        return v;
    }
};

struct ModelRamp {
    double value = 0.0, start = 0.0, target = 0.0;
    int length = 0, position = 0;
    void set(double t, int n) {
        if (n == 0) {
            value = start = target = t;
            position = length = 0;
            return;
        }
        start = value;
        target = t;
        length = n;
        position = 0;
    }
    double next() {
        if (position < length) {
            ++position;
            value = start + (target - start) * double(position) / double(length);
        }
        return value;
    }
};

// A delay read position that crossfades to a new delay over `length` samples; a change during a
// fade starts when that fade ends.
struct ModelDelay {
    int from = 0, to = 0, requested = 0, length = 0, position = 0;
    void set(int d) {
        requested = d;
        if (length == 0) {
            from = to = d;
        } else if (position >= length && d != from) {
            to = d;
            position = 0;
        }
    }
    // x[t - delay - extra] with the fade's weight for sample t; `history(n)` gives x[t - n].
    template <class History>
    double read(const History& history, int extra) const {
        if (length == 0 || position >= length) return history(from + extra);
        const double w = double(position + 1) / double(length);
        return (1.0 - w) * history(from + extra) + w * history(to + extra);
    }
    void advance() {
        if (length == 0 || position >= length) return;
        if (++position >= length) {
            from = to;
            if (requested != from) {
                to = requested;
                position = 0;
            }
        }
    }
};

class ExpanderModel {
  public:
    // `sections` selects the legacy second-order-section table; smoothing in samples.
    ExpanderModel(int32_t rate, bool sections, int smoothing) : smoothing_(smoothing) {
        for (int ch = 0; ch < 2; ++ch) {
            float hp[4];
            const ve32::PoleZeroParams p = ve32::highPassParams(rate, 75, hp);
            highPass_[ch].gain = p.gain;
            highPass_[ch].sections.push_back(ModelSection{1.0, hp[2], hp[3], hp[0], hp[1]});
            if (sections) {
                for (const auto& e : ve32::kPoleZeroTable) {
                    if (e.sampleRate != rate) continue;
                    shaping_[ch].gain = 4.0 * e.gain;
                    for (int s = 0; s < e.sectionCount; ++s) {
                        const float* c = e.coefficients + 4 * s;
                        shaping_[ch].sections.push_back(ModelSection{1.0, c[2], c[3], c[0], c[1]});
                    }
                    directDelay_ = e.directDelay;
                }
            } else {
                for (const auto& e : ve32::kPoleTable) {
                    if (e.sampleRate != rate) continue;
                    shaping_[ch].gain = 4.0 * e.gain;
                    for (int s = 0; s < e.pairCount; ++s) {
                        float c1, c2;
                        ve32::poleCoefficients(e.pairs[s], rate, &c1, &c2);
                        shaping_[ch].sections.push_back(ModelSection{1.0, 0.0, 0.0, c1, c2});
                    }
                    directDelay_ = e.directDelay;
                }
            }
            delay_[ch].length = delay_[ch].position = smoothing;
        }
        setGains(0, 0, 0, 0, 0);
    }

    int directDelay() const { return directDelay_; }

    void setGains(double spreadDb, double centerDb, double leftDb, double rightDb, int length) {
        const double spread = fromDecibels(spreadDb), center = fromDecibels(centerDb);
        const double input[2] = {fromDecibels(leftDb), fromDecibels(rightDb)};
        for (int ch = 0; ch < 2; ++ch) {
            cross_[ch].set(input[ch] * spread * 0.25, length);
            own_[ch].set(-0.25 * input[ch] * spread * center, length);
            direct_[ch].set(input[ch], length);
        }
    }
    void setGains(double spreadDb, double centerDb, double leftDb, double rightDb) {
        setGains(spreadDb, centerDb, leftDb, rightDb, smoothing_);
    }
    void setDelays(int left, int right) {
        delay_[0].set(left);
        delay_[1].set(right);
    }

    void step(double xl, double xr, double* yl, double* yr) {
        input_[0].push_back(xl);
        input_[1].push_back(xr);
        double a[2], aDirect[2];
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<double>& x = input_[ch];
            auto history = [&x](int n) { return n < int(x.size()) ? x[x.size() - 1 - n] : 0.0; };
            a[ch] = delay_[ch].read(history, 0);
            aDirect[ch] = delay_[ch].read(history, directDelay_);
            delay_[ch].advance();
        }
        double crossGain[2], y[2];
        for (int ch = 0; ch < 2; ++ch) crossGain[ch] = cross_[ch].next();
        for (int ch = 0; ch < 2; ++ch) {
            const double hp = highPass_[ch].step(crossGain[1 - ch] * a[1 - ch]);
            const double sh = shaping_[ch].step(own_[ch].next() * a[ch] + hp);
            y[ch] = direct_[ch].next() * aDirect[ch] + sh;
        }
        *yl = y[0];
        *yr = y[1];
    }

  private:
    int smoothing_;
    int directDelay_ = 0;
    ModelCascade highPass_[2], shaping_[2];
    ModelRamp cross_[2], own_[2], direct_[2];
    ModelDelay delay_[2];
    std::vector<double> input_[2];
};

class MonoToStereoModel {
  public:
    explicit MonoToStereoModel(int32_t rate) {
        for (const auto& e : ve32::kFirTable) {
            if (e.sampleRate != rate) continue;
            taps_.assign(e.filter.coefficients, e.filter.coefficients + e.filter.tapCount);
        }
    }
    void step(double x, double* left, double* right) {
        input_.push_back(x);
        auto history = [this](std::size_t n) {
            return n < input_.size() ? input_[input_.size() - 1 - n] : 0.0;
        };
        double sum = 0.0;
        for (std::size_t k = 0; k < taps_.size(); ++k) sum += taps_[k] * history(k);
        *left = fromDecibels(-2.5) * sum;
        *right = fromDecibels(-2.0) * history(22);
    }

  private:
    std::vector<double> taps_;
    std::vector<double> input_;
};

}  // namespace ve::testing
