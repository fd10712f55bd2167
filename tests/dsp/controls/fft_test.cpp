// The controls' FFT against the defining sum in double precision, at every size the level match
// can ask for, on random input.

#include "dsp/controls/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

TEST(ControlsFft, MatchesTheDirectSumAtEverySize) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (std::size_t n = 4; n <= 8192; n *= 2) {
        SCOPED_TRACE(n);
        ve::controls::Fft fft;
        ASSERT_TRUE(fft.open(n));
        std::vector<float> re(n), im(n);
        for (std::size_t i = 0; i < n; ++i) {
            re[i] = value(rng);
            im[i] = value(rng);
        }
        const std::vector<float> inRe = re, inIm = im;
        const ve::controls::Fft::Result out = fft.forward(re.data(), im.data());
        double worst = 0.0;
        for (std::size_t k = 0; k < n; k += (n > 512 ? 7 : 1)) {
            std::complex<double> sum = 0.0;
            for (std::size_t t = 0; t < n; ++t) {
                const double angle = -2.0 * M_PI * double((k * t) % n) / double(n);
                sum += std::complex<double>(inRe[t], inIm[t]) * std::polar(1.0, angle);
            }
            worst = std::max(worst, std::abs(sum - std::complex<double>(out.re[k], out.im[k])));
        }
        // Single precision: errors grow with the size's logarithm, against bins of about sqrt(n).
        EXPECT_LT(worst, 1e-5 * double(n));
    }
}

TEST(ControlsFft, RefusesSizesThatAreNotPowersOfTwo) {
    ve::controls::Fft fft;
    for (std::size_t n : {0u, 1u, 2u, 3u, 6u, 1000u}) EXPECT_FALSE(fft.open(n)) << n;
}

}  // namespace
