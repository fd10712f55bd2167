#pragma once
// A streaming stereo meter: the correlation of the two channels and the width of the image as the
// level of the side signal against the mid signal, both over a sliding window of about 300 ms.
//
// Header-only and free of allocation, locks and system calls, so that a real-time thread can run
// it; the plugins show its readings on their output ports, and other front ends (the command-line
// tool, language bindings) can include it for the same figures; the library's mono guard reads
// the output's correlation through it.
//
// Definitions, with L and R the channels, mid M = (L + R) / 2 and side S = (L - R) / 2:
//   correlation = E[L R] / sqrt(E[L^2] E[R^2]): 1 for identical channels, 0 for unrelated ones,
//                 -1 for channels in opposite phase;
//   width       = 10 log10(E[S^2] / E[M^2]) dB: 0 dB when the image is as wide as it is deep,
//                 very negative for nearly mono material, positive when the channels work
//                 against each other.
// E[] is an exponentially weighted mean with a time constant of integrationSeconds, updated every
// frame, so the readings do not depend on how a stream is cut into blocks.

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ve::meter {

class StereoMeter {
  public:
    // The readings' limits. The width is clamped to them (a mono signal has no side at all and
    // channels in opposite phase no mid, which would be minus and plus infinity).
    static constexpr double kWidthMinimumDb = -60.0;
    static constexpr double kWidthMaximumDb = 60.0;
    static constexpr double kDefaultIntegrationSeconds = 0.3;

    // Mean squares below this (-120 dBFS) count as silence, which has neither a correlation nor
    // a width: the meter then reads correlation 0 and the minimum width.
    static constexpr double kSilence = 1e-12;

    explicit StereoMeter(double sampleRate = 48000.0,
                         double integrationSeconds = kDefaultIntegrationSeconds) {
        setup(sampleRate, integrationSeconds);
    }

    // Sets the window for sampleRate (Hz) and starts from silence.
    void setup(double sampleRate, double integrationSeconds = kDefaultIntegrationSeconds) {
        const double frames = std::max(sampleRate * integrationSeconds, 1.0);
        keep_ = std::exp(-1.0 / frames);
        reset();
    }

    void reset() { leftSquares_ = rightSquares_ = products_ = 0.0; }

    // Adds frames of two channels. Samples that are not finite count as silence: one broken
    // sample would otherwise poison the readings for good.
    void add(const float* left, const float* right, size_t frames) {
        const double keep = keep_, take = 1.0 - keep_;
        double ll = leftSquares_, rr = rightSquares_, lr = products_;
        for (size_t i = 0; i < frames; ++i) {
            const double l = std::isfinite(left[i]) ? left[i] : 0.0;
            const double r = std::isfinite(right[i]) ? right[i] : 0.0;
            ll = keep * ll + take * (l * l);
            rr = keep * rr + take * (r * r);
            lr = keep * lr + take * (l * r);
        }
        // After a long silence the means would sink into subnormal numbers, which are slow on
        // many processors; well below the silence threshold they are simply zero.
        constexpr double kFloor = 1e-30;
        leftSquares_ = ll < kFloor ? 0.0 : ll;
        rightSquares_ = rr < kFloor ? 0.0 : rr;
        products_ = std::abs(lr) < kFloor ? 0.0 : lr;
    }

    // The same signal on both channels.
    void addMono(const float* samples, size_t frames) { add(samples, samples, frames); }

    double correlation() const {
        // With a silent channel there is nothing to correlate.
        if (leftSquares_ < kSilence || rightSquares_ < kSilence) return 0.0;
        return std::clamp(products_ / std::sqrt(leftSquares_ * rightSquares_), -1.0, 1.0);
    }

    // The three running means themselves.
    double leftSquares() const { return leftSquares_; }
    double rightSquares() const { return rightSquares_; }
    double products() const { return products_; }

    // E[M^2] and E[S^2] follow from the three means: (E[L^2] + E[R^2] +- 2 E[L R]) / 4.
    double midSquares() const {
        return std::max(0.25 * (leftSquares_ + rightSquares_ + 2.0 * products_), 0.0);
    }
    double sideSquares() const {
        return std::max(0.25 * (leftSquares_ + rightSquares_ - 2.0 * products_), 0.0);
    }

    double widthDb() const {
        const double mid = midSquares();
        const double side = sideSquares();
        if (mid + side < kSilence) return kWidthMinimumDb;
        if (side <= 0.0) return kWidthMinimumDb;
        if (mid <= 0.0) return kWidthMaximumDb;
        return std::clamp(10.0 * std::log10(side / mid), kWidthMinimumDb, kWidthMaximumDb);
    }

  private:
    double keep_ = 0.0;  // weight of the past per frame
    double leftSquares_ = 0.0, rightSquares_ = 0.0, products_ = 0.0;
};

}  // namespace ve::meter
