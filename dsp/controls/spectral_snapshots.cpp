#include "dsp/controls/spectral_snapshots.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "dsp/controls/sections.h"
#include "dsp/controls/vector_clones.h"

namespace ve::controls {
namespace {

constexpr double kPi = 3.141592653589793;
// About 40 ms per window: fine enough in the bass, where the engines' responses change most.
constexpr double kWindowSeconds = 0.04;
// Where the schedule of windows starts: the first sample above -80 dBFS, so that silence, and
// the faint noise some hosts run before the audio, does not shift it.
constexpr float kAudible = 1e-4f;
// ...rounded down to a multiple of this many frames: hosts start the audio on a boundary of
// their own periods, but some shape its first samples, and the engine's latency moves it too.
constexpr uint64_t kStartGrid = 1024;
// A window in every four: sparser leaves the average over a few seconds of music too few windows.
constexpr std::size_t kHopWindows = 4;

// The K-weighted powers of each bin k = 1 .. n/2 of the two real signals a and b packed as
// a + j b in one transform: A = (X[k] + conj X[n-k]) / 2 and B = (X[k] - conj X[n-k]) / 2j. In
// single precision, several bins at a time.
VE_VECTOR_CLONES void binPowers(const float* __restrict re, const float* __restrict im,
                                const float* __restrict weight, float* __restrict a,
                                float* __restrict b, std::size_t n) {
    for (std::size_t k = 1; k <= n / 2; ++k) {
        const std::size_t m = n - k;
        const float ar = re[k] + re[m], ai = im[k] - im[m];
        const float br = re[k] - re[m], bi = im[k] + im[m];
        a[k] = 0.25f * weight[k] * (ar * ar + ai * ai);
        b[k] = 0.25f * weight[k] * (br * br + bi * bi);
    }
}

// mid = (l + r) / 2 and side = (l - r) / 2, halved first: the sum of two samples at the edge of
// the float range would not fit.
VE_VECTOR_CLONES void toMidSide(const float* __restrict l, const float* __restrict r,
                                float* __restrict mid, float* __restrict side, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        mid[i] = 0.5f * l[i] + 0.5f * r[i];
        side[i] = 0.5f * l[i] - 0.5f * r[i];
    }
}

VE_VECTOR_CLONES void applyWindow(float* __restrict a, float* __restrict b,
                                  const float* __restrict window, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        a[i] *= window[i];
        b[i] *= window[i];
    }
}

}  // namespace

bool SpectralSnapshots::open(double sampleRate) {
    std::size_t size = 256;
    while (double(size) < kWindowSeconds * sampleRate) size *= 2;
    if (!fft_.open(size)) return false;
    try {
        window_.resize(size);
        mid_.assign(size, 0.0f);
        side_.assign(size, 0.0f);
        binWeight_.resize(size / 2 + 1);
        midPower_.assign(size / 2 + 1, 0.0f);
        sidePower_.assign(size / 2 + 1, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    hop_ = kHopWindows * size;
    for (std::size_t i = 0; i < size; ++i) {
        window_[i] = float(0.5 - 0.5 * std::cos(2.0 * kPi * (double(i) + 0.5) / double(size)));
    }
    ResponseGrid grid;
    grid.open(sampleRate);
    Section k[2];
    kWeighting(sampleRate, k);
    // Bins go to the band whose centre is nearest in log frequency: in runs, one band after
    // another.
    int band = 0;
    for (std::size_t bin = 0; bin <= size / 2; ++bin) {
        const double hz = double(bin) * sampleRate / double(size);
        binWeight_[bin] = bin == 0 ? 0.0f
                                   : float(std::norm(sectionResponse(k[0], hz, sampleRate) *
                                                     sectionResponse(k[1], hz, sampleRate)));
        while (band + 1 < ResponseGrid::kPoints &&
               hz > std::sqrt(grid.hz[band] * grid.hz[band + 1])) {
            bandFirst_[++band] = bin;
        }
    }
    for (int b = band + 1; b <= ResponseGrid::kPoints; ++b) bandFirst_[b] = size / 2 + 1;
    bandFirst_[0] = 1;
    reset();
    return true;
}

void SpectralSnapshots::reset() {
    waiting_ = true;
    waited_ = 0;
    position_ = 0;
    random_ = 1;
    placeWindow();
}

void SpectralSnapshots::placeWindow() {
    // A linear congruential sequence: plenty for spreading windows, and the same on every run.
    random_ = random_ * 1664525u + 1013904223u;
    const std::size_t room = hop_ - fft_.size() + 1;
    start_ = std::size_t((uint64_t(random_ >> 8) * room) >> 24);
}

std::size_t SpectralSnapshots::add(const float* const* in, int inputChannels, std::size_t n) {
    if (waiting_) {
        std::size_t first = 0;
        while (first < n && std::fabs(in[0][first]) < kAudible &&
               std::fabs(in[inputChannels - 1][first]) < kAudible)
            ++first;
        if (first == n) {
            waited_ += n;
            return kNoWindow;
        }
        waiting_ = false;
        // The first hop begins at the grid line before the first audible frame; the silence
        // between them is part of it.
        position_ = std::size_t((waited_ + first) % kStartGrid);
        if (position_ > start_) {
            const std::size_t silent = std::min(position_ - start_, fft_.size());
            std::fill(mid_.begin(), mid_.begin() + std::ptrdiff_t(silent), 0.0f);
            std::fill(side_.begin(), side_.begin() + std::ptrdiff_t(silent), 0.0f);
        }
        const float* inRest[2] = {in[0] + first, in[inputChannels - 1] + first};
        const std::size_t ended = add(inRest, inputChannels, n - first);
        return ended == kNoWindow ? kNoWindow : first + ended;
    }
    const std::size_t size = fft_.size();
    std::size_t ended = kNoWindow;
    // Hop by hop: a call may end one hop and begin the next, whose window may start at once.
    for (std::size_t done = 0; done < n;) {
        const std::size_t m = std::min(n - done, hop_ - position_);
        // The part of these frames that falls in the window.
        const std::size_t first = std::max(position_, start_);
        const std::size_t end = std::min(position_ + m, start_ + size);
        if (first < end) {
            const std::size_t skip = done + (first - position_), at = first - start_;
            const std::size_t count = end - first;
            if (inputChannels != inputChannels_) {
                // A stream does not change its channel count, but a caller may: start the side
                // from silence either way.
                std::fill(side_.begin(), side_.end(), 0.0f);
                inputChannels_ = inputChannels;
            }
            if (inputChannels == 2) {
                toMidSide(in[0] + skip, in[1] + skip, mid_.data() + at, side_.data() + at, count);
            } else {
                std::copy(in[0] + skip, in[0] + skip + count, mid_.begin() + std::ptrdiff_t(at));
            }
            if (end == start_ + size) {
                analyse();
                ended = skip + count;
            }
        }
        position_ += m;
        done += m;
        if (position_ == hop_) {
            position_ = 0;
            placeWindow();
        }
    }
    return ended;
}

void SpectralSnapshots::analyse() {
    const std::size_t n = fft_.size();
    applyWindow(mid_.data(), side_.data(), window_.data(), n);
    const Fft::Result spectrum = fft_.forward(mid_.data(), side_.data());
    binPowers(spectrum.re, spectrum.im, binWeight_.data(), midPower_.data(), sidePower_.data(), n);
    Snapshot s;
    for (int b = 0; b < ResponseGrid::kPoints; ++b) {
        for (std::size_t k = bandFirst_[b]; k < bandFirst_[b + 1]; ++k) {
            s.mid[b] += midPower_[k];
            s.side[b] += sidePower_[k];
        }
    }
    last_ = s;
    // A mono input leaves the side at zero for the next window (a stereo one writes all of it).
    if (inputChannels_ == 1) std::fill(side_.begin(), side_.end(), 0.0f);
}

}  // namespace ve::controls
