#pragma once
// Double-precision responses of the engines' signal paths, for comparing filter designs across
// sample rates. A rate's reference is worked out here from the raw tables (pole frequencies and
// radii, section coefficients, FIR taps) and from the analogue high-pass the legacy design
// discretises, not through the design code under test.

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>

#include "dsp/design/coefficient_tables.h"
#include "dsp/design/engine_design.h"

namespace ve32::testing {

using Complex = std::complex<double>;
using Response = std::function<Complex(double hz)>;

constexpr double kPi = 3.14159265358979323846;

inline Complex quadraticAt(double c1, double c2, double hz, double rate) {
    const Complex z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
    return 1.0 + c1 * z1 + c2 * z1 * z1;
}

// The paths of the expander's left output for unit input gains, spread and center at 0 dB: the
// direct path (x_L delayed), the shaped own path (-1/4 SH x_L) and the cross path (1/4 SH HP x_R).
struct ExpanderPaths {
    Response direct;
    Response shaped;
    Response cross;
};

// ...from a design record (the code under test's output).
inline ExpanderPaths pathsOf(const ExpanderDesign& d, double rate) {
    auto shaping = [d, rate](double hz) {
        Complex h = d.shapingGain;
        for (int i = 0; i < d.shapingSectionCount; ++i) {
            const SectionDesign& s = d.shaping[i];
            h *= quadraticAt(s.b1, s.b2, hz, rate) / quadraticAt(s.a1, s.a2, hz, rate);
        }
        return h;
    };
    auto highPass = [d, rate](double hz) {
        return d.highPassGain * quadraticAt(d.highPass.b1, d.highPass.b2, hz, rate) /
               quadraticAt(d.highPass.a1, d.highPass.a2, hz, rate);
    };
    return {
        [d, rate](double hz) { return std::polar(1.0, -2.0 * kPi * hz * d.directDelay / rate); },
        [shaping](double hz) { return -0.25 * shaping(hz); },
        [shaping, highPass](double hz) { return 0.25 * shaping(hz) * highPass(hz); }};
}

// The 75 Hz Butterworth high-pass as the bilinear transform with prewarping makes it: the
// analogue s^2 / (s^2 + sqrt2 wc s + wc^2) seen at s = j 2 fs tan(pi f / fs).
inline Complex referenceHighPass(double hz, double rate, double cornerHz = 75.0) {
    const double wc = 2.0 * rate * std::tan(kPi * cornerHz / rate);
    const Complex s(0.0, 2.0 * rate * std::tan(kPi * hz / rate));
    return s * s / (s * s + std::sqrt(2.0) * wc * s + wc * wc);
}

// ...for a tabulated rate, from the tables themselves.
inline ExpanderPaths referencePaths(int index, ShapingTable table) {
    const double rate = kSupportedSampleRates[index];
    Response shaping;
    int32_t delay = 0;
    if (table == ShapingTable::kPoles) {
        const PoleTableEntry& e = kPoleTable[index];
        delay = e.directDelay;
        shaping = [e, rate](double hz) {
            Complex h = 4.0 * e.gain;
            for (int i = 0; i < e.pairCount; ++i) {
                const double r = e.pairs[i].radius;
                const double c1 = -2.0 * r * std::cos(2.0 * kPi * e.pairs[i].frequency / rate);
                h /= quadraticAt(c1, r * r, hz, rate);
            }
            return h;
        };
    } else {
        const PoleZeroTableEntry& e = kPoleZeroTable[index];
        delay = e.directDelay;
        shaping = [e, rate](double hz) {
            const float* c = e.coefficients;
            return 4.0 * e.gain * quadraticAt(c[2], c[3], hz, rate) /
                   quadraticAt(c[0], c[1], hz, rate);
        };
    }
    return {
        [delay, rate](double hz) { return std::polar(1.0, -2.0 * kPi * hz * delay / rate); },
        [shaping](double hz) { return -0.25 * shaping(hz); },
        [shaping, rate](double hz) { return 0.25 * shaping(hz) * referenceHighPass(hz, rate); }};
}

// The mono-to-stereo engine's two outputs for a mono input: wet (left) and dry (right).
struct MonoToStereoPaths {
    Response wet;
    Response dry;
};

inline Complex firAt(const double* taps, int count, double hz, double rate) {
    Complex sum = 0.0;
    for (int i = 0; i < count; ++i) sum += taps[i] * std::polar(1.0, -2.0 * kPi * hz * i / rate);
    return sum;
}

inline MonoToStereoPaths pathsOf(const MonoToStereoDesign& d, double rate) {
    return {[d, rate](double hz) { return d.wetGain * firAt(d.taps, d.tapCount, hz, rate); },
            [d, rate](double hz) {
                return d.dryGain * std::polar(1.0, -2.0 * kPi * hz * d.latency / rate);
            }};
}

inline MonoToStereoPaths referenceMonoToStereoPaths(int index) {
    const double rate = kSupportedSampleRates[index];
    const FirParams& fir = kFirTable[index].filter;
    double taps[kMaxFirTaps] = {};
    for (int i = 0; i < fir.tapCount; ++i) taps[i] = fir.coefficients[i];
    const int count = fir.tapCount;
    const int latency = (count - 1) / 2;
    const double wet = std::pow(10.0, -2.5 / 20.0);
    const double dry = std::pow(10.0, -2.0 / 20.0);
    MonoToStereoDesign d;
    std::copy(taps, taps + count, d.taps);
    d.tapCount = count;
    d.latency = latency;
    d.wetGain = wet;
    d.dryGain = dry;
    return pathsOf(d, rate);
}

// Group delay in seconds, from the phase slope over +-0.05 % of the frequency.
inline double groupDelay(const Response& h, double hz) {
    const double step = std::max(0.0005 * hz, 0.005);
    return -std::arg(h(hz + step) / h(hz - step)) / (2.0 * kPi * 2.0 * step);
}

struct Deviation {
    double decibels = 0.0;  // largest |level difference|
    double decibelsAtHz = 0.0;
    double seconds = 0.0;  // largest |group delay difference|
    double secondsAtHz = 0.0;
};

// How far `actual` strays from `expected` between 20 Hz and topHz (1/100-octave steps).
inline Deviation deviation(const Response& actual, const Response& expected, double topHz) {
    Deviation d;
    for (double hz = 20.0; hz <= topHz; hz *= std::pow(2.0, 0.01)) {
        const double db =
            std::fabs(20.0 * std::log10(std::abs(actual(hz)) / std::abs(expected(hz))));
        if (db > d.decibels) {
            d.decibels = db;
            d.decibelsAtHz = hz;
        }
        const double s = std::fabs(groupDelay(actual, hz) - groupDelay(expected, hz));
        if (s > d.seconds) {
            d.seconds = s;
            d.secondsAtHz = hz;
        }
    }
    return d;
}

inline int tabulatedIndex(uint32_t rate) {
    for (int i = 0; i < kSupportedRateCount; ++i) {
        if (static_cast<uint32_t>(kSupportedSampleRates[i]) == rate) return i;
    }
    return -1;
}

}  // namespace ve32::testing
