#pragma once
// Tells, block by block, whether stereo sound is really one channel twice ("dual mono": old
// recordings, talks, many videos and calls come that way), so that ve live can widen it with the
// mono-to-stereo engine, which a stereo widener cannot do (it has no difference to work on).
//
// The channels' correlation is followed over about half a second (an exponential average of
// the sums L*L, R*R and L*R). Dual mono is declared when it has stayed at or above 0.999 for half
// a second (blocks whose channels are exactly equal count as 1). It ends as soon as the
// correlation over the last 20 ms falls below 0.99, so that real stereo is never held narrow
// for long. Silence changes nothing.
// Real-time safe: no allocation, no lock; about five operations a sample.

#include <cstdint>

namespace ve::live {

class DualMonoDetector {
  public:
    static constexpr double kEnter = 0.999;
    static constexpr double kLeave = 0.99;

    explicit DualMonoDetector(uint32_t sampleRate);
    // Looks at one block; returns whether the sound is dual mono after it.
    bool update(const float* left, const float* right, uint32_t frames);
    bool dualMono() const { return dualMono_; }
    double correlation() const;
    void reset();

  private:
    double rate_;
    struct Sums {
        double ll = 0.0, rr = 0.0, lr = 0.0;
        void add(double keep, double l, double r, double c) {
            ll = keep * ll + l;
            rr = keep * rr + r;
            lr = keep * lr + c;
        }
        double correlation() const;
    };
    Sums slow_, fast_;
    double heldFrames_ = 0.0;  // how long the correlation has been at kEnter or above
    bool dualMono_ = false;
};

}  // namespace ve::live
