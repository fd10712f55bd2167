/*
 * Each block's sums of L*L, R*R and L*R feed two exponentially forgetting averages. The slow one,
 * of about half a second, decides entry, and the fast one, of about 20 ms, decides leaving.
 * heldFrames_ counts how long the slow correlation has stayed at kEnter or above.
 */
#include "dual_mono_detector.h"

#include <cmath>

namespace ve::live {
namespace {

constexpr double kWindowSeconds = 0.5;
constexpr double kLeaveSeconds = 0.02;
// Below this mean square (about -100 dBFS) a block is silence and decides nothing.
constexpr double kSilence = 1e-10;

}  // namespace

DualMonoDetector::DualMonoDetector(uint32_t sampleRate) : rate_(double(sampleRate)) {}

void DualMonoDetector::reset() {
    slow_ = fast_ = Sums{};
    heldFrames_ = 0.0;
    dualMono_ = false;
}

double DualMonoDetector::Sums::correlation() const {
    const double energy = std::sqrt(ll * rr);
    return energy > 0.0 ? lr / energy : 0.0;
}

double DualMonoDetector::correlation() const {
    return slow_.correlation();
}

bool DualMonoDetector::update(const float* left, const float* right, uint32_t frames) {
    if (frames == 0) return dualMono_;
    double ll = 0.0, rr = 0.0, lr = 0.0;
    bool equal = true;
    for (uint32_t i = 0; i < frames; ++i) {
        const double l = left[i], r = right[i];
        ll += l * l;
        rr += r * r;
        lr += l * r;
        equal &= left[i] == right[i];
    }
    // The threshold scales with the block: 256 frames give 2 * 256 * 1e-10 = 5.12e-8 for the two
    // channels together.
    if (ll + rr < kSilence * 2.0 * frames) return dualMono_;
    // The averages forget with their time constants, whatever the block size.
    slow_.add(std::exp(-double(frames) / (kWindowSeconds * rate_)), ll, rr, lr);
    fast_.add(std::exp(-double(frames) / (kLeaveSeconds * rate_)), ll, rr, lr);
    const double c = equal ? 1.0 : slow_.correlation();
    if (c >= kEnter) {
        heldFrames_ += frames;
        if (heldFrames_ >= kWindowSeconds * rate_) dualMono_ = true;
    } else {
        heldFrames_ = 0.0;
    }
    // A bit-identical block never ends dual mono.
    if (!equal && fast_.correlation() < kLeave) {
        heldFrames_ = 0.0;
        dualMono_ = false;
    }
    return dualMono_;
}

}  // namespace ve::live
