#include "dsp/controls/spectral_snapshots.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "dsp/controls/sections.h"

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

// The squared magnitudes at bin k of the two real signals a and b packed as a + j b in one
// transform: A = (X[k] + conj X[n-k]) / 2, B = (X[k] - conj X[n-k]) / 2j.
struct BinPair {
    double a, b;
};
inline BinPair unpack(const float* re, const float* im, std::size_t k, std::size_t n) {
    const std::size_t m = (n - k) % n;
    const double pr = re[k], pi = im[k], qr = re[m], qi = -double(im[m]);
    const double ar = pr + qr, ai = pi + qi, br = pr - qr, bi = pi - qi;
    return {0.25 * (ar * ar + ai * ai), 0.25 * (br * br + bi * bi)};
}

}  // namespace

bool SpectralSnapshots::open(double sampleRate) {
    std::size_t size = 256;
    while (double(size) < kWindowSeconds * sampleRate) size *= 2;
    if (!fft_.open(size)) return false;
    try {
        window_.resize(size);
        for (auto* v : {&mid_, &side_, &left_, &right_}) v->assign(size, 0.0f);
        binWeight_.resize(size / 2 + 1);
        bandOf_.resize(size / 2 + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    hop_ = kHopWindows * size;
    double energy = 0.0;
    for (std::size_t i = 0; i < size; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * (double(i) + 0.5) / double(size));
        window_[i] = float(w);
        energy += w * w;
    }
    // Parseval: the bins 1 .. size/2 of a real signal hold half of size x sum (w x)^2.
    scale_ = 2.0 / (double(size) * energy);
    ResponseGrid grid;
    grid.open(sampleRate);
    Section k[2];
    kWeighting(sampleRate, k);
    for (std::size_t bin = 0; bin <= size / 2; ++bin) {
        const double hz = double(bin) * sampleRate / double(size);
        binWeight_[bin] = bin == 0 ? 0.0
                                   : std::norm(sectionResponse(k[0], hz, sampleRate) *
                                               sectionResponse(k[1], hz, sampleRate));
        // The band whose centre is nearest in log frequency.
        int band = 0;
        for (int b = 1; b < ResponseGrid::kPoints; ++b) {
            if (hz > std::sqrt(grid.hz[b - 1] * grid.hz[b])) band = b;
        }
        bandOf_[bin] = band;
    }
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

bool SpectralSnapshots::add(const float* const* in, int inputChannels, const float* const* out,
                            std::size_t n) {
    if (waiting_) {
        std::size_t first = 0;
        while (first < n && std::fabs(in[0][first]) < kAudible &&
               std::fabs(in[inputChannels - 1][first]) < kAudible)
            ++first;
        if (first == n) {
            waited_ += n;
            return false;
        }
        waiting_ = false;
        // The first hop begins at the grid line before the first audible frame; the silence
        // between them is part of it.
        position_ = std::size_t((waited_ + first) % kStartGrid);
        if (position_ > start_) {
            const std::size_t silent = std::min(position_ - start_, fft_.size());
            for (auto* v : {&mid_, &side_, &left_, &right_}) {
                std::fill(v->begin(), v->begin() + std::ptrdiff_t(silent), 0.0f);
            }
        }
        const float* inRest[2] = {in[0] + first, in[inputChannels - 1] + first};
        const float* outRest[2] = {out[0] + first, out[1] + first};
        return add(inRest, inputChannels, outRest, n - first);
    }
    const std::size_t size = fft_.size();
    bool analysed = false;
    // The part of these frames that falls in the window.
    const std::size_t first = std::max(position_, start_);
    const std::size_t end = std::min(position_ + n, start_ + size);
    if (first < end) {
        const std::size_t skip = first - position_, at = first - start_, count = end - first;
        if (inputChannels == 2) {
            const float* l = in[0] + skip;
            const float* r = in[1] + skip;
            for (std::size_t i = 0; i < count; ++i) {
                mid_[at + i] = float(0.5 * (double(l[i]) + r[i]));
                side_[at + i] = float(0.5 * (double(l[i]) - r[i]));
            }
        } else {
            std::copy(in[0] + skip, in[0] + skip + count, mid_.begin() + std::ptrdiff_t(at));
        }
        std::copy(out[0] + skip, out[0] + skip + count, left_.begin() + std::ptrdiff_t(at));
        std::copy(out[1] + skip, out[1] + skip + count, right_.begin() + std::ptrdiff_t(at));
        if (end == start_ + size) {
            analyse();
            analysed = true;
        }
    }
    position_ += n;
    if (position_ >= hop_) {
        position_ -= hop_;
        placeWindow();
    }
    return analysed;
}

void SpectralSnapshots::analyse() {
    const std::size_t n = fft_.size();
    for (auto* v : {&mid_, &side_, &left_, &right_}) {
        for (std::size_t i = 0; i < n; ++i) (*v)[i] *= window_[i];
    }
    fft_.forward(mid_.data(), side_.data());
    fft_.forward(left_.data(), right_.data());
    Snapshot s;
    double input = 0.0, output = 0.0;
    for (std::size_t k = 1; k <= n / 2; ++k) {
        const double weight = binWeight_[k];
        const BinPair midSide = unpack(mid_.data(), side_.data(), k, n);
        const BinPair leftRight = unpack(left_.data(), right_.data(), k, n);
        s.mid[bandOf_[k]] += weight * midSide.a;
        s.side[bandOf_[k]] += weight * midSide.b;
        input += weight * (midSide.a + midSide.b);
        output += weight * (leftRight.a + leftRight.b);
    }
    s.input = scale_ * input;
    s.output = 0.5 * scale_ * output;
    last_ = s;
    // A mono input leaves the side at zero for the next window.
    std::fill(side_.begin(), side_.end(), 0.0f);
}

}  // namespace ve::controls
