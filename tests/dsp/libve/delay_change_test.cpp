// A delay change moves without a click: the read position crossfades over the smoothing time, so
// the output's largest sample-to-sample step stays that of the steady signal. With smoothing 0
// the change is an instant jump, which this measure does see.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/dsp/libve/handles.h"
#include "ve.h"

namespace {

// The largest |y[t] - y[t-1]| over [from, to) of both channels.
double largestStep(const std::vector<float>& l, const std::vector<float>& r, std::size_t from,
                   std::size_t to) {
    double largest = 0.0;
    for (std::size_t t = from; t < to; ++t) {
        largest = std::max(
            {largest, std::fabs(double(l[t]) - l[t - 1]), std::fabs(double(r[t]) - r[t - 1])});
    }
    return largest;
}

struct Steps {
    double steady;  // before the change and after the crossfade
    double aroundChange;
};

Steps delayChange(int backend, float smoothingMs, uint32_t newDelay) {
    const uint32_t rate = 48000;
    // The change falls on a peak of the tone, where a jump to another position shows most.
    const std::size_t frames = 24000, change = 12027;
    std::vector<float> x(frames), l(frames), r(frames);
    for (std::size_t t = 0; t < frames; ++t)
        x[t] = float(0.9 * std::sin(2 * M_PI * 440.0 * t / rate));
    auto e = ve::testing::makeExpander(
        ve::testing::configFor(rate, backend, VE_TABLE_POLES, smoothingMs));
    const float* in[2] = {x.data(), x.data()};
    float* out[2] = {l.data(), r.data()};
    ve_expander_process(e.get(), in, out, change);
    ve_expander_set_input_delay(e.get(), newDelay, 0);
    const float* in2[2] = {x.data() + change, x.data() + change};
    float* out2[2] = {l.data() + change, r.data() + change};
    ve_expander_process(e.get(), in2, out2, frames - change);
    const double before = largestStep(l, r, 6000, change);
    const double after = largestStep(l, r, change + 4000, frames);
    return {std::max(before, after), largestStep(l, r, change, change + 1000)};
}

TEST(DelayChange, CrossfadesWithoutAClick) {
    for (int backend : {VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
        for (uint32_t delay : {55u, 300u, 96000u}) {
            SCOPED_TRACE(testing::Message() << "backend " << backend << ", delay " << delay);
            const Steps smooth = delayChange(backend, 10.0f, delay);
            EXPECT_LE(smooth.aroundChange, 1.1 * smooth.steady);
            const Steps instant = delayChange(backend, 0.0f, delay);
            EXPECT_GT(instant.aroundChange, 3.0 * instant.steady);
        }
    }
}

}  // namespace
