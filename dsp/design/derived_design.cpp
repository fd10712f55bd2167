#include "dsp/design/derived_design.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "dsp/design/coefficient_tables.h"
#include "dsp/design/decibels.h"
#include "dsp/design/least_squares.h"
#include "dsp/design/pole_coefficients.h"
#include "dsp/design/polynomial_roots.h"
#include "dsp/design/toeplitz_solve.h"

// How the filters are carried to a new rate.
//
// Shaping filter (both tables). Its poles set the resonances that give the expander its sound, so
// they are carried over exactly in continuous time: a pole z of the source rate fs is the analogue
// pole s = fs ln z, which lands at z' = exp(s / fs') at the new rate fs'. The source filters are
// minimum phase, and their response near the top of the band is shaped by the source rate's own
// Nyquist fold (the tabulated 44.1 kHz filter flattens out 95 dB down near 20 kHz); the mapped
// poles alone miss that by up to 20 dB. The numerator is therefore fitted: with the poles fixed,
// the squared magnitude of the numerator is a polynomial P in x = cos(w'), and a weighted
// least-squares fit of P to |H_source|^2 |A'|^2 over the audible band, in relative terms, matches
// the source's level to a few hundredths of a dB across 20 Hz - 20 kHz even 95 dB down. The
// minimum-phase numerator with that magnitude comes from the roots of P (each root x gives the
// zero x - sqrt(x^2 - 1) inside the unit circle). Working in x rather than fitting the complex
// response directly matters: the source's fold acts like poles near z' = -1, which are far from
// the audible part of the x axis but close to the audible arc of the unit circle, so the same
// number of zeros matches to hundredths of a dB where a complex fit misses by several dB. The
// filter keeps its number of sections; they carry zeros, though, where the tabulated pole-pair
// sections have none. How many zeros, and in which sections, is chosen for the float engine's
// kernel (see numeratorDegree below), so that a derived filter costs what its source costs.
//
// The direct path is delayed in time, not in samples, plus the derived filter's extra delay at
// 1 kHz, so that the direct and shaped signals line up as they do at the source rate. Whole
// samples leave up to half a sample of misalignment at rates that are no multiple of the source
// rate; where the direct signal and the shaped one nearly cancel (a shallow dip of the summed
// response near 5 kHz, and near 700 Hz with the section table) that moves the dip's depth by up
// to 2 to 4 dB, while every path on its own stays within a fraction of a dB.
//
// High-pass: its own closed-form design at the new rate, as at every tabulated rate.
//
// Mono-to-stereo filter: a least-squares FIR design at the new rate whose response matches the
// source filter's magnitude and phase over the audible band, with the dry-path delay converted in
// time (22 samples at the source rate). The error weight is 1 in the band and small above it,
// where the target is the source filter's own periodic response, which makes the design exact at
// the integer multiples of the source rate.

namespace ve32 {
namespace {

using Complex = std::complex<double>;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kLowestFitHz = 20.0;
// The band over which the derived filters must match: the audible band, capped by both rates'
// Nyquist limits.
constexpr double kHighestFitHz = 20000.0;

int sourceIndex(uint32_t sourceRate) {
    for (int i = 0; i < kSupportedRateCount; ++i) {
        if (static_cast<uint32_t>(kSupportedSampleRates[i]) == sourceRate) return i;
    }
    return -1;
}

struct Shaping {
    double rate = 0.0;
    double gain = 1.0;
    int sectionCount = 0;
    SectionDesign sections[kMaxShapingSections];
    int32_t directDelay = 0;
};

// The tabulated shaping filter, with the coefficients the float engines use at that rate.
Shaping tabulatedShaping(int index, ShapingTable table) {
    Shaping shaping;
    shaping.rate = kSupportedSampleRates[index];
    if (table == ShapingTable::kPoles) {
        const PoleTableEntry& entry = kPoleTable[index];
        shaping.gain = entry.gain * 4.0f;
        shaping.sectionCount = entry.pairCount;
        for (int i = 0; i < entry.pairCount; ++i) {
            float c1 = 0.0f;
            float c2 = 0.0f;
            poleCoefficients(entry.pairs[i], entry.sampleRate, &c1, &c2);
            shaping.sections[i] = SectionDesign{c1, c2, 0.0, 0.0};
        }
        shaping.directDelay = entry.directDelay;
    } else {
        const PoleZeroTableEntry& entry = kPoleZeroTable[index];
        shaping.gain = entry.gain * 4.0f;
        shaping.sectionCount = entry.sectionCount;
        for (int i = 0; i < entry.sectionCount; ++i) {
            const float* c = entry.coefficients + 4 * i;
            shaping.sections[i] = SectionDesign{c[0], c[1], c[2], c[3]};
        }
        shaping.directDelay = entry.directDelay;
    }
    return shaping;
}

// 1 + c1 z^-1 + c2 z^-2 at z = e^(jw).
Complex quadratic(double c1, double c2, double w) {
    const Complex z1 = std::polar(1.0, -w);
    return 1.0 + z1 * (c1 + z1 * c2);
}

// Group delay in samples of 1 + c1 z^-1 + c2 z^-2 at w.
double quadraticDelay(double c1, double c2, double w) {
    const Complex z1 = std::polar(1.0, -w);
    const Complex weighted = z1 * (c1 + 2.0 * c2 * z1);
    return (weighted / quadratic(c1, c2, w)).real();
}

// The cascade's response at z^-1 = z1. One division at the end: numerators and denominators are
// multiplied up separately.
Complex responseAt(const Shaping& shaping, Complex z1) {
    Complex numerator = shaping.gain;
    Complex denominator = 1.0;
    for (int i = 0; i < shaping.sectionCount; ++i) {
        const SectionDesign& s = shaping.sections[i];
        numerator *= 1.0 + z1 * (s.b1 + z1 * s.b2);
        denominator *= 1.0 + z1 * (s.a1 + z1 * s.a2);
    }
    return numerator * std::conj(denominator) / std::norm(denominator);
}

Complex shapingResponse(const Shaping& shaping, double hz) {
    return responseAt(shaping, std::polar(1.0, -kTwoPi * hz / shaping.rate));
}

// Group delay in seconds, gain aside.
double shapingDelay(const Shaping& shaping, double hz) {
    const double w = kTwoPi * hz / shaping.rate;
    double samples = 0.0;
    for (int i = 0; i < shaping.sectionCount; ++i) {
        const SectionDesign& s = shaping.sections[i];
        samples += quadraticDelay(s.b1, s.b2, w) - quadraticDelay(s.a1, s.a2, w);
    }
    return samples / shaping.rate;
}

// Moves the roots of z^2 + a1 z + a2 from one rate to another through s = fs ln z. `ratio` is
// source rate / new rate. A pole that would land above the new Nyquist frequency (possible only
// when deriving downwards, for the heavily damped top pole of a low-rate table) is held just
// below it.
bool mapDenominator(double a1, double a2, double ratio, SectionDesign* mapped) {
    const double discriminant = a1 * a1 - 4.0 * a2;
    if (discriminant < 0.0) {
        const Complex pole(-0.5 * a1, 0.5 * std::sqrt(-discriminant));
        const double radius = std::pow(std::abs(pole), ratio);
        const double angle = std::min(std::arg(pole) * ratio, 0.97 * kTwoPi * 0.5);
        mapped->a1 = -2.0 * radius * std::cos(angle);
        mapped->a2 = radius * radius;
    } else {
        const double root = std::sqrt(discriminant);
        double poles[2] = {0.5 * (-a1 + root), 0.5 * (-a1 - root)};
        for (double& pole : poles) {
            // A real pole stays on its side of the real axis: a negative one sits at Nyquist.
            pole = std::copysign(std::pow(std::fabs(pole), ratio), pole);
        }
        mapped->a1 = -(poles[0] + poles[1]);
        mapped->a2 = poles[0] * poles[1];
    }
    // Poles strictly inside the unit circle, as a real pair or a conjugate pair.
    return std::isfinite(mapped->a1) && std::fabs(mapped->a2) < 1.0 &&
           std::fabs(mapped->a1) < 1.0 + mapped->a2;
}

constexpr int kMaxNumeratorTerms = 2 * kMaxShapingSections + 1;

// The frequencies at which the derived shaping filter is matched to the source: half spaced by
// ratio (the low end), half evenly (the top, where the source's fold acts), with what the fit
// needs at each precomputed.
struct FitGrid {
    static constexpr int kPoints = 64;
    double hz[kPoints];
    Complex z1[kPoints];        // e^(-jw) at the new rate
    Complex source[kPoints];    // the source filter's response
    double polePower[kPoints];  // |A'(e^jw)|^2 of the mapped poles
    double top = 0.0;
};

void buildGrid(const Shaping& source, const Shaping& derived, double top, FitGrid* grid) {
    grid->top = top;
    constexpr int kHalf = FitGrid::kPoints / 2;
    for (int i = 0; i < FitGrid::kPoints; ++i) {
        const double hz = i < kHalf ? kLowestFitHz * std::pow(top / kLowestFitHz, i / (kHalf - 1.0))
                                    : top * (i - kHalf + 1.0) / kHalf;
        const double w = kTwoPi * hz / derived.rate;
        grid->hz[i] = hz;
        grid->z1[i] = std::polar(1.0, -w);
        grid->source[i] = shapingResponse(source, hz);
        const Complex z1 = grid->z1[i];
        double power = 1.0;
        for (int s = 0; s < derived.sectionCount; ++s) {
            power *= std::norm(1.0 + z1 * (derived.sections[s].a1 + z1 * derived.sections[s].a2));
        }
        grid->polePower[i] = power;
    }
}

// Fits P(u), u = (cos w - centre) / half, a polynomial of the given degree, to the squared
// magnitude the numerator needs (|source|^2 |A'|^2) in relative terms. u runs over [-1, 1]
// across the band, which keeps the fit well conditioned at high rates, where the band is a
// sliver of the x axis near 1. Above the band, up to the new Nyquist frequency, P is held near
// its band-edge value with `outerWeight` (if not 0), which keeps it positive where nothing else
// constrains it.
bool fitSquaredMagnitude(const FitGrid& grid, double rate, double centre, double half, int degree,
                         double outerWeight, double* p) {
    RowLeastSquares<kMaxNumeratorTerms> fit(degree + 1);
    double row[kMaxNumeratorTerms];
    auto add = [&](double x, double value, double weight) {
        const double u = (x - centre) / half;
        double power = weight / value;
        for (int i = 0; i <= degree; ++i) {
            row[i] = power;
            power *= u;
        }
        fit.addRow(row, weight);
    };
    for (int i = 0; i < FitGrid::kPoints; ++i) {
        add(grid.z1[i].real(), std::norm(grid.source[i]) * grid.polePower[i], 1.0);
    }
    const double nyquist = 0.5 * rate;
    if (outerWeight > 0.0 && nyquist > 1.01 * grid.top) {
        const double edge =
            std::norm(grid.source[FitGrid::kPoints - 1]) * grid.polePower[FitGrid::kPoints - 1];
        constexpr int kOuterPoints = 16;
        for (int i = 1; i <= kOuterPoints; ++i) {
            const double hz = grid.top + (nyquist - grid.top) * i / kOuterPoints;
            add(std::cos(kTwoPi * hz / rate), edge, outerWeight);
        }
    }
    return fit.solve(p);
}

// The zeros (inside the unit circle) of the minimum-phase numerator whose squared magnitude is
// P(u) at u = (cos w - centre) / half. False when P is not positive on the whole circle (a root
// on [-1, 1] of the x axis would need a zero of odd order on the circle).
bool spectralFactorZeros(const double* p, int degree, double centre, double half, Complex* zeros,
                         int* zeroCount) {
    double largest = 0.0;
    for (int i = 0; i <= degree; ++i) largest = std::max(largest, std::fabs(p[i]));
    while (degree > 0 && std::fabs(p[degree]) <= 1e-12 * largest) --degree;
    *zeroCount = degree;
    if (degree == 0) return p[0] > 0.0;
    Complex roots[kMaxRootDegree];
    if (!realPolynomialRoots(p, degree, roots)) return false;
    for (int i = 0; i < degree; ++i) {
        const Complex x = centre + half * roots[i];
        const Complex root = std::sqrt(x * x - 1.0);
        Complex zero = x - root;
        if (std::abs(zero) > 1.0) zero = x + root;
        if (std::abs(zero) > 1.0 - 1e-9) return false;
        // Keep the conjugate pairing exact: real x outside [-1, 1] gives a real zero.
        if (roots[i].imag() == 0.0) zero = Complex(zero.real(), 0.0);
        zeros[i] = zero;
    }
    return true;
}

// How many zeros the fitted numerator has, for a source of `sections` pole pairs.
//
// The float engine's AVX2 kernel runs two filter sections side by side in one register: the
// high-pass with the second shaping section, the first with the third. The high-pass always has
// two zeros, so a numerator in its partner costs nothing more; and a single zero in the third
// (last) section is worked out on its own, outside the chain of dependent operations, for one
// multiply-add per frame. Three zeros laid out so (none in the first section, a pair or two real
// zeros in the second, one real zero in the third) keep a derived three-section filter's cost per
// frame close to the tabulated all-pole one's, while matching the source to 0.3 dB at 96 kHz and
// 0.45 dB at 192 kHz across 20 Hz - 20 kHz. Six zeros would match to hundredths of a dB, but the
// first and third sections' zero parts would lie on the chain of dependent operations: 15 % more
// time per frame at 96 kHz. So three-section sources (the pole tables from 11025 to 48000 Hz) get
// three zeros. Other sources keep two per section: the four-section 22050 and 44100 Hz tables need
// them (with three or four zeros 176.4 kHz misses 44.1 kHz's fold by 2.3 or 0.7 dB), and the
// one-section table has just its own two.
int numeratorDegree(int sections) {
    return sections == 3 ? 3 : 2 * sections;
}

// Turns the zeros of a three-section filter's numerator into the layout numeratorDegree
// describes: a conjugate pair (or two real zeros) in the second section, a remaining real zero in
// the third (b2 = 0), none in the first.
void assignThreeZeros(const Complex* zeros, int zeroCount, Shaping* shaping) {
    double reals[kMaxRootDegree];
    int realCount = 0;
    SectionDesign& second = shaping->sections[1];
    for (int i = 0; i < zeroCount; ++i) {
        if (zeros[i].imag() == 0.0) {
            reals[realCount++] = zeros[i].real();
            continue;
        }
        second.b1 = -2.0 * zeros[i].real();
        second.b2 = std::norm(zeros[i]);
        ++i;  // its conjugate
    }
    if (realCount >= 2) {
        // Two real zeros share the second section; of three, the two nearest in value do.
        for (int i = 1; i < realCount; ++i) {
            for (int j = i; j > 0 && reals[j - 1] > reals[j]; --j)
                std::swap(reals[j - 1], reals[j]);
        }
        const bool lowTwo = realCount == 2 || reals[1] - reals[0] <= reals[2] - reals[1];
        const double a = lowTwo ? reals[0] : reals[1];
        const double b = lowTwo ? reals[1] : reals[2];
        second.b1 = -(a + b);
        second.b2 = a * b;
        if (realCount == 3 && lowTwo) reals[0] = reals[2];
        realCount -= 2;
    }
    if (realCount == 1) shaping->sections[2].b1 = -reals[0];
}

// Turns zeros (conjugate pairs adjacent, real ones anywhere) into numerators of the sections.
void assignZeros(const Complex* zeros, int zeroCount, Shaping* shaping) {
    double reals[kMaxRootDegree];
    int realCount = 0;
    int section = 0;
    for (int i = 0; i < zeroCount; ++i) {
        if (zeros[i].imag() == 0.0) {
            reals[realCount++] = zeros[i].real();
            continue;
        }
        shaping->sections[section].b1 = -2.0 * zeros[i].real();
        shaping->sections[section].b2 = std::norm(zeros[i]);
        ++section;
        ++i;  // its conjugate
    }
    // Neighbours in value share a section (insertion sort: at most eight values).
    for (int i = 1; i < realCount; ++i) {
        for (int j = i; j > 0 && reals[j - 1] > reals[j]; --j) std::swap(reals[j - 1], reals[j]);
    }
    for (int i = 0; i < realCount; i += 2) {
        const double first = reals[i];
        const double second = i + 1 < realCount ? reals[i + 1] : 0.0;
        shaping->sections[section].b1 = -(first + second);
        shaping->sections[section].b2 = first * second;
        ++section;
    }
}

// The source's poles moved to the new rate: the derived cascade's denominators, numerators 0.
bool mapPoles(const Shaping& source, double rate, Shaping* derived) {
    const double ratio = source.rate / rate;
    derived->rate = rate;
    derived->sectionCount = source.sectionCount;
    for (int i = 0; i < source.sectionCount; ++i) {
        SectionDesign mapped;
        if (!mapDenominator(source.sections[i].a1, source.sections[i].a2, ratio, &mapped)) {
            return false;
        }
        derived->sections[i] = mapped;
    }
    return true;
}

bool deriveShaping(const Shaping& source, double rate, bool alignDirectPath, Shaping* derived) {
    if (!mapPoles(source, rate, derived)) return false;
    const double top = std::min(0.5 * std::min(source.rate, rate), kHighestFitHz);
    FitGrid grid;
    buildGrid(source, *derived, top, &grid);

    // The numerator's squared magnitude, and from it the minimum-phase numerator.
    const double xTop = std::cos(kTwoPi * top / rate);
    const double centre = 0.5 * (1.0 + xTop);
    const double half = 0.5 * (1.0 - xTop);
    const int degree = numeratorDegree(source.sectionCount);
    double p[kMaxNumeratorTerms];
    Complex zeros[kMaxRootDegree];
    int zeroCount = 0;
    bool factored = false;
    // Without constraints above the band the fit is closest; should P then dip below zero out
    // there, it is held up with increasing weight.
    for (double outerWeight = 0.0; outerWeight <= 10.0 && !factored;
         outerWeight = outerWeight == 0.0 ? 0.01 : 10.0 * outerWeight) {
        factored = fitSquaredMagnitude(grid, rate, centre, half, degree, outerWeight, p) &&
                   spectralFactorZeros(p, degree, centre, half, zeros, &zeroCount);
    }
    if (!factored) return false;
    if (degree == 3) {
        assignThreeZeros(zeros, zeroCount, derived);
    } else {
        assignZeros(zeros, zeroCount, derived);
    }

    // The gain that matches the source's level on average (in decibels), with its sign at 0 Hz.
    derived->gain = 1.0;
    double logRatio = 0.0;
    for (int i = 0; i < FitGrid::kPoints; ++i) {
        logRatio +=
            0.5 * std::log(std::norm(grid.source[i]) / std::norm(responseAt(*derived, grid.z1[i])));
    }
    const bool flip =
        shapingResponse(source, 0.0).real() * shapingResponse(*derived, 0.0).real() < 0.0;
    derived->gain = (flip ? -1.0 : 1.0) * std::exp(logRatio / FitGrid::kPoints);

    // The direct path: the source's delay converted in time plus the derived filter's extra delay
    // (the minimum-phase numerator is a little later than the source's fold), in whole samples,
    // so that the direct and shaped signals line up as at the source rate.
    derived->directDelay = 0;
    if (alignDirectPath) {
        const double probeHz = std::min(1000.0, 0.25 * top);
        const double estimate = (source.directDelay / source.rate +
                                 shapingDelay(*derived, probeHz) - shapingDelay(source, probeHz)) *
                                rate;
        derived->directDelay = std::max<int32_t>(0, static_cast<int32_t>(std::lround(estimate)));
    }
    return std::isfinite(derived->gain) && derived->gain != 0.0;
}

}  // namespace

uint32_t derivationSourceRate(uint32_t sampleRate) {
    if (sampleRate < kLowestDerivedRate || sampleRate > kHighestDerivedRate) return 0;
    // Sessions above 48 kHz run at multiples of one of the two studio rates; the filters then
    // come from that family so that, at 88.2 and 176.4 kHz, the sound is the 44.1 kHz one.
    if (sampleRate > 48000) return sampleRate % 11025 == 0 ? 44100 : 48000;
    uint32_t best = 0;
    uint32_t bestDistance = 0;
    for (int32_t tabulated : kSupportedSampleRates) {
        const uint32_t rate = static_cast<uint32_t>(tabulated);
        const uint32_t distance = rate > sampleRate ? rate - sampleRate : sampleRate - rate;
        // On a tie the higher rate wins: its filters describe more of the band.
        if (best == 0 || distance <= bestDistance) {
            best = rate;
            bestDistance = distance;
        }
    }
    return best;
}

bool designHighPassSection(uint32_t sampleRate, double highPassHz, double* gain,
                           SectionDesign* section) {
    if (!(highPassHz > 0.0) || !(highPassHz < 0.5 * sampleRate)) return false;
    // The legacy design, carried out in double precision throughout.
    const double w = highPassHz / sampleRate * kTwoPi;
    const double h = 0.5 * w;
    const double k = std::tan(h) / h;  // prewarping: the analogue corner lands on highPassHz
    const double b = w / (0.7071067811865476 * k);
    const double a = 1.0 / (k * k);
    const double w2 = w * w;
    const double den = 2.0 * (b + 2.0 * a) + w2;
    section->a1 = 2.0 * (w2 - 4.0 * a) / den;
    section->a2 = (w2 + 2.0 * (2.0 * a - b)) / den;
    section->b1 = -2.0;  // (1 - z^-1)^2: a double zero at 0 Hz
    section->b2 = 1.0;
    *gain = 4.0 * a / den;
    return true;
}

bool deriveExpander(uint32_t sampleRate, ShapingTable table, double highPassHz,
                    ExpanderDesign* design) {
    const int index = sourceIndex(derivationSourceRate(sampleRate));
    if (index < 0 || design == nullptr) return false;
    ExpanderDesign result;
    if (!designHighPassSection(sampleRate, highPassHz, &result.highPassGain, &result.highPass)) {
        return false;
    }
    // The section table's filter publishes no direct-path delay, so that stays 0 for it.
    Shaping derived;
    if (!deriveShaping(tabulatedShaping(index, table), sampleRate, table == ShapingTable::kPoles,
                       &derived)) {
        return false;
    }
    result.shapingGain = derived.gain;
    result.shapingSectionCount = derived.sectionCount;
    std::copy(derived.sections, derived.sections + derived.sectionCount, result.shaping);
    result.directDelay = derived.directDelay;
    *design = result;
    return true;
}

bool deriveShapingPoles(uint32_t sampleRate, ShapingTable table, SectionDesign* denominators,
                        int32_t* count) {
    const int index = sourceIndex(derivationSourceRate(sampleRate));
    if (index < 0 || denominators == nullptr || count == nullptr) return false;
    Shaping mapped;
    if (!mapPoles(tabulatedShaping(index, table), sampleRate, &mapped)) return false;
    std::copy(mapped.sections, mapped.sections + mapped.sectionCount, denominators);
    *count = mapped.sectionCount;
    return true;
}

bool deriveMonoToStereo(uint32_t sampleRate, MonoToStereoDesign* design) {
    const int index = sourceIndex(derivationSourceRate(sampleRate));
    if (index < 0 || design == nullptr) return false;
    const FirParams& source = kFirTable[index].filter;
    const double sourceRate = kSupportedSampleRates[index];
    const double rate = sampleRate;
    const int sourceLatency = (source.tapCount - 1) / 2;
    const int latency = static_cast<int>(std::lround(sourceLatency * rate / sourceRate));
    const int tapCount = 2 * latency + 1;
    if (tapCount > kMaxFirTaps || tapCount > kMaxToeplitzOrder) return false;

    // Weighted least squares over 0 .. Nyquist: weight 1 up to `band`, kOuterWeight above.
    // Both the normal matrix and the right-hand side are integrals of cosines, in closed form:
    // integral over [lo, hi] of cos(2 pi f tau) df.
    const double band = std::min(0.93 * 0.5 * sourceRate, 0.9 * 0.5 * rate);
    const double nyquist = 0.5 * rate;
    constexpr double kOuterWeight = 0.01;
    auto weightedCosine = [&](double tau) {
        if (std::fabs(tau) < 1e-15) return band + kOuterWeight * (nyquist - band);
        const double v = kTwoPi * tau;
        const double inner = std::sin(v * band) / v;
        return inner + kOuterWeight * (std::sin(v * nyquist) / v - inner);
    };
    double normal[kMaxFirTaps];
    double rhs[kMaxFirTaps];
    for (int k = 0; k < tapCount; ++k) normal[k] = weightedCosine(k / rate);
    // The target is the source filter's response with its delay replaced by the new latency.
    for (int n = 0; n < tapCount; ++n) {
        double sum = 0.0;
        for (int m = 0; m < source.tapCount; ++m) {
            const double tau = (n - latency) / rate - (m - sourceLatency) / sourceRate;
            sum += static_cast<double>(source.coefficients[m]) * weightedCosine(tau);
        }
        rhs[n] = sum;
    }
    MonoToStereoDesign result;
    if (!solveSymmetricToeplitz(normal, rhs, tapCount, result.taps)) return false;
    result.tapCount = tapCount;
    result.latency = latency;
    result.wetGain = decibelsToGain(-2.5f);
    result.dryGain = decibelsToGain(-2.0f);
    *design = result;
    return true;
}

}  // namespace ve32
