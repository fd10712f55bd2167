/*
 * Turns an engine's design into power gains per band on a 48-point grid, log-spaced and
 * K-weighted, for the level match to predict from. ResponseGrid::open fixes the frequencies and
 * weights each model uses. Each model's open precomputes per-band responses from the design. The
 * setters then recompute only what a corner changes, and the gain queries combine the stored
 * responses with the settings. Until a split corner is set after open, the bass-mono split power
 * is 1 in every band, so bass mono changes nothing.
 */
#include "dsp/controls/response_model.h"

#include <algorithm>
#include <cmath>

#include "dsp/controls/bass_mono.h"
#include "dsp/controls/sections.h"

namespace ve::controls {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLowestHz = 20.0;
constexpr double kHighestHz = 20000.0;

// z^-1 at hz, as e^(-jw): at 48000 Hz a 12000 Hz point gives an angle of -pi/2, that is -j.
std::complex<double> unitDelay(double hz, uint32_t sampleRate) {
    return std::polar(1.0, -2.0 * kPi * hz / double(sampleRate));
}

// gain x (1 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
std::complex<double> designResponse(const ve32::SectionDesign& s, double gain,
                                    std::complex<double> z1) {
    const std::complex<double> z2 = z1 * z1;
    return gain * (1.0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
}

void splitPowers(const ResponseGrid& grid, double hz, uint32_t sampleRate, double* power) {
    Section highPass[2];
    // Held below 0.45 of the rate: prewarping takes tan(pi fc / fs), which grows without bound as
    // fc nears Nyquist.
    const double split = std::min(hz * kSplitAboveCorner, 0.45 * double(sampleRate));
    butterworth4HighPass(split, double(sampleRate), highPass);
    for (int i = 0; i < ResponseGrid::kPoints; ++i) {
        const double h = std::norm(sectionResponse(highPass[0], grid.hz[i], sampleRate) *
                                   sectionResponse(highPass[1], grid.hz[i], sampleRate));
        power[i] = h * h;  // the side goes through the fourth-order high-pass twice
    }
}

}  // namespace

void ResponseGrid::open(double sampleRate) {
    const double highest = std::min(kHighestHz, 0.45 * sampleRate);
    Section k[2];
    kWeighting(sampleRate, k);
    double total = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        // Band centres sit half a step in from both ends. At 48 kHz the first is 20 x
        // 1000^(0.5/48), about 21.5 Hz. At 44.1 kHz the top is capped at 19845 Hz rather than
        // 20000.
        hz[i] = kLowestHz * std::pow(highest / kLowestHz, (double(i) + 0.5) / double(kPoints));
        weight[i] = std::norm(sectionResponse(k[0], hz[i], sampleRate) *
                              sectionResponse(k[1], hz[i], sampleRate));
        total += weight[i];
    }
    // Normalised so that average() is a weighted mean: a value of 1 in every band averages to
    // exactly 1.
    for (double& w : weight) w /= total;
}

double ResponseGrid::average(const double* values) const {
    double sum = 0.0;
    for (int i = 0; i < kPoints; ++i) sum += weight[i] * values[i];
    return sum;
}

void ExpanderResponse::open(const ve32::ExpanderDesign& design, uint32_t sampleRate) {
    sampleRate_ = sampleRate;
    grid_.open(double(sampleRate));
    for (int i = 0; i < ResponseGrid::kPoints; ++i) {
        const std::complex<double> z1 = unitDelay(grid_.hz[i], sampleRate);
        std::complex<double> h = 0.25 * design.shapingGain;
        for (int32_t s = 0; s < design.shapingSectionCount; ++s) {
            h *= designResponse(design.shaping[s], 1.0, z1);
        }
        shaping_[i] = h;
        // An integer power of z^-1, so the direct path's whole-sample delay is exact at every
        // band.
        delay_[i] = std::pow(z1, design.directDelay);
        highPass_[i] = designResponse(design.highPass, design.highPassGain, z1);
    }
    std::fill(std::begin(splitPower_), std::end(splitPower_), 1.0);
}

void ExpanderResponse::setCorners(double highPassHz, double splitHz) {
    ve32::ExpanderDesign design;
    // When the design reports failure, the previous high-pass response stays, but the split is
    // still updated.
    if (ve32::designExpanderHighPass(sampleRate_, highPassHz, &design)) {
        for (int i = 0; i < ResponseGrid::kPoints; ++i) {
            highPass_[i] = designResponse(design.highPass, design.highPassGain,
                                          unitDelay(grid_.hz[i], sampleRate_));
        }
    }
    splitPowers(grid_, splitHz, sampleRate_, splitPower_);
}

void ExpanderResponse::powerGains(const Settings& settings, double* mid, double* side) const {
    // The dry share (1 - mix) passes at unit gain, delayed like the engine. With spread 0 and
    // inputGain 1, any mix gives z^-D in both channels, power 1.
    const double wet = settings.mix * settings.inputGain;
    for (int i = 0; i < ResponseGrid::kPoints; ++i) {
        const std::complex<double> difference = settings.spread * shaping_[i];
        const std::complex<double> midResponse =
            wet * (delay_[i] + difference * (highPass_[i] - settings.center)) +
            (1.0 - settings.mix) * delay_[i];
        const std::complex<double> sideResponse =
            wet * (delay_[i] - difference * (highPass_[i] + settings.center)) +
            (1.0 - settings.mix) * delay_[i];
        mid[i] = std::norm(midResponse);
        // Bass mono acts on the side only, since the mid carries the bass that both channels
        // share.
        side[i] = std::norm(sideResponse) * (settings.bassMono ? splitPower_[i] : 1.0);
    }
}

void oddPart(const double* taps, int32_t count, double* odd) {
    // Taps {1, 2, 4} give {-1.5, 0, 1.5}: antisymmetric, with the centre tap 0.
    for (int32_t k = 0; k < count; ++k) odd[k] = 0.5 * (taps[k] - taps[count - 1 - k]);
}

void MonoToStereoResponse::open(const ve32::MonoToStereoDesign& design, uint32_t sampleRate) {
    sampleRate_ = sampleRate;
    grid_.open(double(sampleRate));
    double odd[ve32::kMaxFirTaps];
    oddPart(design.taps, design.tapCount, odd);
    // The legacy channels' correlation on pink noise and the odd part's power gain.
    double cross = 0.0, wetPower = 0.0, oddGain = 0.0;
    for (int i = 0; i < ResponseGrid::kPoints; ++i) {
        const std::complex<double> z1 = unitDelay(grid_.hz[i], sampleRate);
        // Responses relative to the delayed input: powers of z from -latency upwards.
        std::complex<double> zk = std::pow(z1, -design.latency);
        std::complex<double> full = 0.0, oddResponse = 0.0;
        for (int32_t k = 0; k < design.tapCount; ++k) {
            full += design.taps[k] * zk;
            oddResponse += odd[k] * zk;
            zk *= z1;
        }
        oddPower_[i] = std::norm(oddResponse);
        // The dry channel is x_d at unit gain and the weights sum to 1, so cross over the root of
        // wetPower is the pink-noise correlation of wet with dry.
        cross += grid_.weight[i] * full.real();
        wetPower += grid_.weight[i] * std::norm(full);
        oddGain += grid_.weight[i] * oddPower_[i];
    }
    // Clamping keeps 1 + correlation above zero and the scale below finite bounds.
    const double correlation = std::clamp(cross / std::sqrt(wetPower), -0.99, 0.99);
    // (1 - s^2 G) / (1 + s^2 G) = correlation
    sideScale_ =
        oddGain > 0.0 ? std::sqrt((1.0 - correlation) / ((1.0 + correlation) * oddGain)) : 0.0;
    std::fill(std::begin(splitPower_), std::end(splitPower_), 1.0);
}

void MonoToStereoResponse::setSplitCorner(double hz) {
    splitPowers(grid_, hz, sampleRate_, splitPower_);
}

void MonoToStereoResponse::centredPowerGains(double width, double mix, bool bassMono,
                                             double* gains) const {
    // Width and mix scale s linearly, so width 50 % quarters the added side power.
    const double s = mix * width * sideScale_;
    for (int i = 0; i < ResponseGrid::kPoints; ++i) {
        gains[i] = 1.0 + s * s * oddPower_[i] * (bassMono ? splitPower_[i] : 1.0);
    }
}

}  // namespace ve::controls
