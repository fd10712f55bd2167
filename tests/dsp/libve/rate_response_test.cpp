// The engines at untabulated rates, measured as a host would see them: an impulse through the
// public float interface, its Fourier transform out, compared with the same measurement at the
// tabulated rate the session's sound comes from.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "tests/dsp/libve/handles.h"
#include "ve.h"

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// An impulse response's transform and exact group delay (sum n h[n] e^-jwn / sum h[n] e^-jwn) at
// 1/12-octave steps between 20 Hz and `top`.
struct Spectrum {
    double rate = 0.0;
    std::vector<double> hz;
    std::vector<Complex> value;     // sum h[n] e^-jwn
    std::vector<Complex> weighted;  // sum n h[n] e^-jwn

    double delaySeconds(size_t i) const { return (weighted[i] / value[i]).real() / rate; }
};

Spectrum transform(const std::vector<float>& h, double rate, double top) {
    Spectrum s;
    s.rate = rate;
    for (double hz = 20.0; hz <= top; hz *= std::pow(2.0, 1.0 / 12.0)) {
        const Complex step = std::polar(1.0, -2.0 * kPi * hz / rate);
        Complex z = 1.0;
        Complex sum = 0.0;
        Complex weighted = 0.0;
        for (size_t n = 0; n < h.size(); ++n) {
            sum += double(h[n]) * z;
            weighted += double(n) * double(h[n]) * z;
            z *= step;
            if ((n & 1023) == 1023) z /= std::abs(z);  // keep the rotation on the unit circle
        }
        s.hz.push_back(hz);
        s.value.push_back(sum);
        s.weighted.push_back(weighted);
    }
    return s;
}

// Long enough for the slowest pole (the 75 Hz high-pass, radius 0.998 at 192 kHz) to die away
// below float resolution: 1/16 s.
size_t responseLength(uint32_t rate) {
    return size_t(rate) / 16;
}

struct ExpanderResponses {
    std::vector<float> own;    // left output for a left impulse: direct and shaped paths
    std::vector<float> cross;  // right output for a left impulse: the cross path
    uint32_t latency = 0;
};

ExpanderResponses measureExpander(uint32_t rate, int table) {
    const ve_config config = ve::testing::configFor(rate, VE_BACKEND_FLOAT, table, 0.0f);
    ve::testing::Expander e = ve::testing::makeExpander(config);
    EXPECT_NE(e, nullptr) << rate;
    ExpanderResponses r;
    if (e == nullptr) return r;
    const size_t n = responseLength(rate);
    std::vector<float> left(n, 0.0f), right(n, 0.0f);
    left[0] = 1.0f;
    r.own.resize(n);
    r.cross.resize(n);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {r.own.data(), r.cross.data()};
    // Odd-sized blocks, as hosts hand them over.
    for (size_t done = 0; done < n;) {
        const size_t frames = std::min<size_t>(n - done, 333);
        const float* inBlock[2] = {in[0] + done, in[1] + done};
        float* outBlock[2] = {out[0] + done, out[1] + done};
        EXPECT_EQ(ve_expander_process(e.get(), inBlock, outBlock, frames), VE_OK);
        done += frames;
    }
    r.latency = ve_expander_latency(e.get());
    return r;
}

struct Limits {
    double decibels;
    double seconds;
};

void expectSpectraClose(const Spectrum& actual, const Spectrum& expected, Limits limits,
                        const char* path, double floor = 0.0) {
    ASSERT_EQ(actual.hz.size(), expected.hz.size());
    for (size_t i = 0; i < actual.hz.size(); ++i) {
        if (std::abs(expected.value[i]) < floor) continue;
        const double db =
            20.0 * std::log10(std::abs(actual.value[i]) / std::abs(expected.value[i]));
        EXPECT_LE(std::fabs(db), limits.decibels)
            << path << " at " << actual.hz[i] << " Hz: level off by " << db << " dB";
        const double seconds = actual.delaySeconds(i) - expected.delaySeconds(i);
        EXPECT_LE(std::fabs(seconds), limits.seconds)
            << path << " at " << actual.hz[i] << " Hz: group delay off by " << seconds * 1e3
            << " ms";
    }
}

// The shaped own path is the left output less the direct path, a delay by the reported latency.
// Where the shaped signal is 60 dB or more below the direct one, float output rounding of the
// direct sample swamps it; the cross path checks the shaping filter down there.
Spectrum shapedPart(const Spectrum& own, uint32_t latency) {
    Spectrum shaped = own;
    for (size_t i = 0; i < own.hz.size(); ++i) {
        const Complex direct = std::polar(1.0, -2.0 * kPi * own.hz[i] * latency / own.rate);
        shaped.value[i] -= direct;
        shaped.weighted[i] -= double(latency) * direct;
    }
    return shaped;
}

void expectExpanderMatches(uint32_t rate, uint32_t sourceRate, int table, Limits limits,
                           bool checkSum) {
    SCOPED_TRACE(::testing::Message()
                 << rate << " Hz against " << sourceRate << " Hz, table " << table);
    const double top = std::min(20000.0, 0.45 * std::min(rate, sourceRate));
    const ExpanderResponses actual = measureExpander(rate, table);
    const ExpanderResponses expected = measureExpander(sourceRate, table);
    ASSERT_FALSE(actual.own.empty());
    ASSERT_FALSE(expected.own.empty());

    // The direct path: the reported latency, in time.
    EXPECT_NEAR(actual.latency / double(rate), expected.latency / double(sourceRate),
                limits.seconds);
    uint32_t queried = 0;
    const ve_config config = ve::testing::configFor(rate, VE_BACKEND_FLOAT, table, 0.0f);
    ASSERT_EQ(ve_latency(VE_ENGINE_EXPANDER, &config, &queried), VE_OK);
    EXPECT_EQ(queried, actual.latency);

    const Spectrum ownActual = transform(actual.own, rate, top);
    const Spectrum ownExpected = transform(expected.own, sourceRate, top);
    expectSpectraClose(shapedPart(ownActual, actual.latency),
                       shapedPart(ownExpected, expected.latency), limits, "shaped", 1e-3);
    // What the left output sounds like: direct and shaped together. At whole multiples of the
    // source rate the two line up as at the source, so the level follows it too; elsewhere the
    // whole-sample direct delay can move a shallow dip of the sum by a few dB.
    if (checkSum) {
        // Level only: near the dip the group delay of a sum says little.
        expectSpectraClose(ownActual, ownExpected,
                           {limits.decibels, std::numeric_limits<double>::infinity()},
                           "direct + shaped");
    }
    expectSpectraClose(transform(actual.cross, rate, top),
                       transform(expected.cross, sourceRate, top), limits, "cross");
}

void expectMonoToStereoMatches(uint32_t rate, uint32_t sourceRate, Limits limits) {
    SCOPED_TRACE(::testing::Message() << rate << " Hz against " << sourceRate << " Hz");
    const double top = std::min(20000.0, 0.45 * std::min(rate, sourceRate));
    Spectrum spectra[2][2];  // [actual, expected][wet, dry]
    uint32_t latency[2] = {};
    const uint32_t rates[2] = {rate, sourceRate};
    for (int which = 0; which < 2; ++which) {
        const ve_config config =
            ve::testing::configFor(rates[which], VE_BACKEND_FLOAT, VE_TABLE_POLES, 0.0f);
        ve::testing::MonoToStereo m = ve::testing::makeMonoToStereo(config);
        ASSERT_NE(m, nullptr);
        const size_t n = 4096;
        std::vector<float> in(n, 0.0f), wet(n), dry(n);
        in[0] = 1.0f;
        float* out[2] = {wet.data(), dry.data()};
        ASSERT_EQ(ve_mono_to_stereo_process(m.get(), in.data(), out, n), VE_OK);
        latency[which] = ve_mono_to_stereo_latency(m.get());
        uint32_t queried = 0;
        ASSERT_EQ(ve_latency(VE_ENGINE_MONO_TO_STEREO, &config, &queried), VE_OK);
        EXPECT_EQ(queried, latency[which]);
        // The dry side is the input delayed by exactly the reported latency.
        for (size_t i = 0; i < n; ++i) {
            if (i != latency[which]) {
                ASSERT_EQ(dry[i], 0.0f) << "dry sample " << i;
            }
        }
        EXPECT_NEAR(dry[latency[which]], std::pow(10.0, -2.0 / 20.0), 1e-6);
        spectra[which][0] = transform(wet, rates[which], top);
        spectra[which][1] = transform(dry, rates[which], top);
    }
    expectSpectraClose(spectra[0][0], spectra[1][0], limits, "wet");
    expectSpectraClose(spectra[0][1], spectra[1][1], limits, "dry");
}

constexpr Limits kMultipleLimits = {0.5, 0.1e-3};
constexpr Limits kBetweenLimits = {1.0, 0.1e-3};

TEST(RateResponse, HighRateSessionsSoundAsTheirStudioRate) {
    const struct {
        uint32_t rate;
        uint32_t source;
    } kCases[] = {{88200, 44100}, {96000, 48000}, {176400, 44100}, {192000, 48000}};
    for (const auto& c : kCases) {
        expectExpanderMatches(c.rate, c.source, VE_TABLE_POLES, kMultipleLimits, true);
        expectExpanderMatches(c.rate, c.source, VE_TABLE_SECTIONS, kMultipleLimits, true);
        expectMonoToStereoMatches(c.rate, c.source, kMultipleLimits);
    }
}

TEST(RateResponse, RatesBetweenTablesSoundAsTheNearerOne) {
    expectExpanderMatches(37800, 32000, VE_TABLE_POLES, kBetweenLimits, false);
    expectExpanderMatches(37800, 32000, VE_TABLE_SECTIONS, kBetweenLimits, false);
    expectMonoToStereoMatches(37800, 32000, kBetweenLimits);
    expectExpanderMatches(11000, 11025, VE_TABLE_POLES, kBetweenLimits, false);
    expectMonoToStereoMatches(11000, 11025, kBetweenLimits);
}

// Mastered material near full scale at 96 kHz: the output stays finite and of the expected size
// (the expander adds its difference signal; nothing runs away).
TEST(RateResponse, LoudMaterialAtHighRatesStaysBounded) {
    for (uint32_t rate : {88200u, 96000u, 176400u, 192000u, 8001u, 191999u}) {
        ve::testing::Expander e =
            ve::testing::makeExpander(ve::testing::configFor(rate, VE_BACKEND_FLOAT));
        ASSERT_NE(e, nullptr) << rate;
        const size_t n = rate;  // one second
        std::vector<float> left(n), right(n);
        for (size_t i = 0; i < n; ++i) {
            // Two uncorrelated sweeps at -0.1 dBFS: a wide difference signal across the band.
            const double t = double(i) / rate;
            left[i] = float(0.989 * std::sin(2.0 * kPi * (20.0 * t + 9990.0 * t * t)));
            right[i] = float(0.989 * std::sin(2.0 * kPi * (30.0 * t + 7000.0 * t * t) + 1.0));
        }
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {left.data(), right.data()};
        ASSERT_EQ(ve_expander_process(e.get(), in, out, n), VE_OK);
        float peak = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << rate << " at " << i;
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
        EXPECT_GT(peak, 0.9f) << rate;
        EXPECT_LT(peak, 8.0f) << rate;
    }
}

TEST(RateResponse, PackedBackEndRunsOnlyAtTabulatedRates) {
    for (uint32_t rate : {8001u, 37800u, 88200u, 96000u, 192000u}) {
        ve_config config = ve::testing::configFor(rate, VE_BACKEND_PACKED);
        ve_expander* e = nullptr;
        EXPECT_EQ(ve_expander_create(&config, &e), VE_ERROR_UNSUPPORTED_BACKEND) << rate;
        EXPECT_EQ(e, nullptr);
        ve_mono_to_stereo* m = nullptr;
        EXPECT_EQ(ve_mono_to_stereo_create(&config, &m), VE_ERROR_UNSUPPORTED_BACKEND) << rate;
        uint32_t frames = 0;
        EXPECT_EQ(ve_latency(VE_ENGINE_EXPANDER, &config, &frames), VE_ERROR_UNSUPPORTED_BACKEND);
        // The float back-end serves the same configuration.
        config.backend = VE_BACKEND_AUTO;
        EXPECT_EQ(ve_expander_create(&config, &e), VE_OK) << rate;
        ve_expander_destroy(e);
    }
    uint32_t lowest = 0, highest = 0;
    ve_rate_range(&lowest, &highest);
    EXPECT_EQ(lowest, 8000u);
    EXPECT_EQ(highest, 192000u);
    EXPECT_EQ(ve_rate_supported(96000), 1);
    EXPECT_EQ(ve_rate_supported(44101), 1);
    EXPECT_EQ(ve_rate_supported(192001), 0);
}

}  // namespace
