#pragma once
// Program material for the controls' tests, made the way audio people meet it: pink noise at a
// working level, a band mix mastered near 0 dBFS with a wide top and a centred bass, artificial
// speech (a voiced source through moving formants, in syllables), and bass-heavy stereo with
// real side content below 150 Hz. Everything is generated from a seed, so failures reproduce.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace ve::testing {

struct Stereo {
    std::vector<float> left, right;
};

// Pink noise by Paul Kellet's refined filter of white noise (within 0.05 dB of -3 dB/octave from
// 10 Hz to the top of the band at 44.1 kHz). `correlation` 1 gives the same noise on both
// channels, 0 independent ones, -1 opposite phase; rms per channel about -20 dBFS.
class PinkFilter {
  public:
    double operator()(double white) {
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        b6 = white * 0.115926;
        return pink * 0.11;
    }

  private:
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

inline Stereo pinkNoise(std::size_t frames, double correlation, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    PinkFilter a, b;
    const double shared = std::sqrt(std::fabs(correlation));
    const double own = std::sqrt(1.0 - std::fabs(correlation));
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t t = 0; t < frames; ++t) {
        const double common = a(white(rng));
        const double other = b(white(rng));
        s.left[t] = float(0.35 * common);
        s.right[t] = float(0.35 * (shared * (correlation < 0 ? -common : common) + own * other));
    }
    return s;
}

inline std::vector<float> monoPinkNoise(std::size_t frames, uint32_t seed) {
    return pinkNoise(frames, 1.0, seed).left;
}

// A band mix at 120 bpm: kick and bass in the centre, a chord pad and hi-hats spread wide,
// mastered so the peak is `peak` (1.0 = 0 dBFS).
inline Stereo bandMix(std::size_t frames, double rate, double peak, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    const double beat = 0.5 * rate;
    const double bassNotes[4] = {55.0, 55.0, 73.42, 65.41};
    const double chord[3][2] = {{220.0, 221.3}, {277.18, 276.0}, {329.63, 331.0}};
    std::vector<double> l(frames), r(frames);
    double bassPhase = 0.0, lowpass = 0.0, hatL = 0.0, hatR = 0.0;
    PinkFilter padNoiseL, padNoiseR;
    double largest = 1e-30;
    for (std::size_t t = 0; t < frames; ++t) {
        const double time = double(t) / rate;
        const double inBeat = std::fmod(double(t), beat) / rate;
        const std::size_t beatIndex = std::size_t(double(t) / beat);
        // Kick: a falling sine with a fast decay.
        const double kickFreq = 45.0 + 80.0 * std::exp(-inBeat * 30.0);
        const double kick = 0.9 * std::exp(-inBeat * 9.0) * std::sin(2 * M_PI * kickFreq * inBeat);
        // Bass: a low-passed saw, one note per two beats.
        bassPhase += bassNotes[(beatIndex / 2) % 4] / rate;
        bassPhase -= std::floor(bassPhase);
        lowpass += 0.08 * ((2.0 * bassPhase - 1.0) - lowpass);
        const double bass = 0.45 * lowpass;
        // Pad: detuned partials, different on each side, plus a little airy noise.
        double padL = 0.0, padR = 0.0;
        for (const auto& note : chord) {
            padL += std::sin(2 * M_PI * note[0] * time) + 0.3 * std::sin(4 * M_PI * note[0] * time);
            padR += std::sin(2 * M_PI * note[1] * time + 1.0) +
                    0.3 * std::sin(4 * M_PI * note[1] * time + 2.0);
        }
        padL = 0.12 * padL + 0.05 * padNoiseL(white(rng));
        padR = 0.12 * padR + 0.05 * padNoiseR(white(rng));
        // Hi-hats on the off-beats, high-passed noise, left and right alternating.
        const double hatEnvelope = std::exp(-std::fmod(inBeat + 0.25, 0.5) * 60.0);
        const double n1 = white(rng), n2 = white(rng);
        const double hl = n1 - hatL, hr = n2 - hatR;
        hatL = n1;
        hatR = n2;
        const bool leftHat = beatIndex % 2 == 0;
        l[t] = kick + bass + padL + 0.25 * hatEnvelope * hl * (leftHat ? 1.0 : 0.3);
        r[t] = kick + bass + padR + 0.25 * hatEnvelope * hr * (leftHat ? 0.3 : 1.0);
        largest = std::max({largest, std::fabs(l[t]), std::fabs(r[t])});
    }
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t t = 0; t < frames; ++t) {
        s.left[t] = float(l[t] * peak / largest);
        s.right[t] = float(r[t] * peak / largest);
    }
    return s;
}

// Artificial speech: a glottal pulse train whose pitch wanders between 100 and 180 Hz, through
// three formant resonators that move from vowel to vowel, in syllables of about 200 ms with
// short pauses and a fricative now and then; peak about -6 dBFS.
inline std::vector<float> speech(std::size_t frames, double rate, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 4);
    const double vowels[5][3] = {{730, 1090, 2440},
                                 {270, 2290, 3010},
                                 {300, 870, 2240},
                                 {530, 1840, 2480},
                                 {570, 840, 2410}};
    struct Resonator {
        double y1 = 0, y2 = 0;
        double run(double x, double f, double bw, double rate) {
            const double r = std::exp(-M_PI * bw / rate);
            const double a1 = 2 * r * std::cos(2 * M_PI * f / rate), a2 = -r * r;
            const double y = (1 - r) * x + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    } formants[3];
    std::vector<double> out(frames);
    const std::size_t syllable = std::size_t(0.2 * rate), pause = std::size_t(0.06 * rate);
    double phase = 0.0, largest = 1e-30;
    int vowel = 0;
    for (std::size_t t = 0; t < frames; ++t) {
        const std::size_t inCycle = t % (syllable + pause);
        if (inCycle == 0) vowel = pick(rng);
        const bool voiced = inCycle < syllable;
        const double time = double(t) / rate;
        const double pitch =
            140.0 + 40.0 * std::sin(2 * M_PI * 0.7 * time) * std::sin(2 * M_PI * 0.13 * time + 1.0);
        phase += pitch / rate;
        double source = 0.0;
        if (phase >= 1.0) {
            phase -= 1.0;
            source = 1.0;
        }
        double x = 0.0;
        if (voiced) {
            const double envelope = std::sin(M_PI * double(inCycle) / double(syllable));
            const double fricative = (vowel == 1 && inCycle < syllable / 4) ? 0.15 : 0.0;
            x = envelope * (source + fricative * white(rng));
        }
        double y = 0.0;
        for (int k = 0; k < 3; ++k) {
            y += formants[k].run(x, vowels[vowel][k], 60.0 + 40.0 * k, rate) / (1.0 + k);
        }
        out[t] = y;
        largest = std::max(largest, std::fabs(y));
    }
    std::vector<float> s(frames);
    for (std::size_t t = 0; t < frames; ++t) s[t] = float(0.5 * out[t] / largest);
    return s;
}

// Stereo with heavy bass whose channels differ below 150 Hz (a bass recorded in stereo, a
// kick with room on it) and a wide top: tones at the given frequencies with a different phase
// and level on each side, plus pink noise above 1 kHz, independent per side.
inline Stereo bassHeavy(std::size_t frames, double rate, const std::vector<double>& bassHz,
                        uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    PinkFilter pl, pr;
    double hl = 0.0, hr = 0.0;
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t t = 0; t < frames; ++t) {
        const double time = double(t) / rate;
        double l = 0.0, r = 0.0;
        for (std::size_t k = 0; k < bassHz.size(); ++k) {
            l += 0.25 * std::sin(2 * M_PI * bassHz[k] * time);
            r += 0.18 * std::sin(2 * M_PI * bassHz[k] * time + 1.2 + 0.5 * double(k));
        }
        // One-pole high-passes (about 1 kHz) over pink noise for the top.
        const double a = pl(white(rng)), b = pr(white(rng));
        const double c = std::exp(-2 * M_PI * 1000.0 / rate);
        hl = c * hl + (1 - c) * a;
        hr = c * hr + (1 - c) * b;
        s.left[t] = float(l + 0.2 * (a - hl));
        s.right[t] = float(r + 0.2 * (b - hr));
    }
    return s;
}

}  // namespace ve::testing
