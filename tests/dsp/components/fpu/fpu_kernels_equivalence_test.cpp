// Every kernel variant of the floating-point back-end against the scalar reference on the same
// random inputs: lengths from 0 to 2100 (and the edges around the vector widths), misaligned
// arrays, gains and steps of either sign, 8- and 16-bit extremes, and output values at the edges
// of rounding (halves, the 16-bit limits, infinities, NaN). Results must agree to the bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/components/fpu/fpu_kernels.h"

namespace ve32 {
namespace {

class Random {
  public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    int uniform(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine_);
    }
    double real(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(engine_);
    }
    int32_t length() {
        static const int32_t edges[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 1023, 1024, 1025, 2100};
        // One draw in four picks an entry of the edge table (indices 0 to 14 cover all fifteen),
        // the rest any length from 0 to 2100 inclusive.
        return uniform(0, 3) == 0 ? edges[uniform(0, 14)] : uniform(0, 2100);
    }
    // A misalignment of 0 to 7 elements, applied through Shifted.
    int offset() { return uniform(0, 7); }
    // A float at 16-bit scale: often an exact half (a rounding tie), a limit, or beyond them.
    float level() {
        // Cases 0 to 8 each come up one time in twelve; the default takes the other three of the
        // twelve.
        switch (uniform(0, 11)) {
            case 0:
                // An integer plus one half stays exact in a float at this size, so it is a true
                // rounding tie.
                return float(uniform(-40000, 40000)) + 0.5f;
            case 1:
                return 32767.0f;
            case 2:
                return -32768.0f;
            case 3:
                return 32767.5f;
            case 4:
                return -32768.5f;
            case 5:
                return std::numeric_limits<float>::infinity();
            case 6:
                return -std::numeric_limits<float>::infinity();
            case 7:
                return std::numeric_limits<float>::quiet_NaN();
            case 8:
                return -0.0f;
            default:
                // The range passes both 16-bit limits, so some plain values must clip.
                return float(real(-50000.0, 50000.0));
        }
    }

  private:
    std::mt19937 engine_;
};

template <class T>
struct Shifted {
    // One extra element keeps the storage non-empty even when n and offset are both 0, so get()
    // always points into an allocated vector. The elements start at zero, so two buffers built
    // alike start equal.
    Shifted(std::size_t n, int offset) : storage(n + std::size_t(offset) + 1), at(offset) {}
    T* get() { return storage.data() + at; }
    std::vector<T> storage;
    int at;
};

bool sameBytes(const void* a, const void* b, std::size_t bytes) {
    // memcmp is skipped for zero bytes. Comparing bytes rather than values also demands equal NaN
    // bit patterns and the same sign of zero, which == would not check.
    return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

class FpuKernelVariant : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        const std::string& name = GetParam();
        // "scalar" yields the reference table itself, and "sse2" and "avx2" yield pointers that
        // are null when the processor lacks the instructions. Any other name falls through to the
        // avx2 table.
        variant_ = name == "scalar" ? &scalarFpuKernels()
                   : name == "sse2" ? sse2FpuKernels()
                                    : avx2FpuKernels();
        if (variant_ == nullptr) GTEST_SKIP() << "this processor has no " << name;
    }
    const FpuKernels* variant_ = nullptr;
    // The scalar instance therefore runs the reference against itself, checking only that two
    // identical runs agree byte for byte.
    const FpuKernels& reference_ = scalarFpuKernels();
    // A fixed seed and a fresh fixture per test mean each test draws the same input sequence on
    // every variant, so a failure repeats exactly.
    Random random_{20261213u};
};

TEST_P(FpuKernelVariant, FirBlock) {
    for (int c = 0; c < 200; ++c) {
        // The mono-to-stereo tables' length often, else short and long filters; the long ones on
        // shorter runs to keep the reference's work bounded.
        const int32_t taps = c % 3 == 0 ? 45 : random_.uniform(1, 160);
        const int32_t n = taps > 64 ? random_.uniform(0, 300) : random_.length();
        std::vector<double> b(static_cast<std::size_t>(taps));
        // Coefficients are rounded through float, then held as doubles.
        for (double& v : b) v = float(random_.real(-0.7, 0.7));
        // The line holds taps - 1 earlier samples before the n new ones. For example, 45 taps and
        // 100 outputs need 144 doubles.
        const std::size_t span = std::size_t(taps) - 1 + std::size_t(n);
        Shifted<double> line(span, random_.offset());
        for (std::size_t k = 0; k < span; ++k) {
            // Loud music, now and then far beyond full scale or tiny, as floats.
            const double scale = random_.uniform(0, 9) == 0   ? 1e30
                                 : random_.uniform(0, 9) == 0 ? 1e-30
                                                              : 1.0;
            line.get()[k] = float(random_.real(-32768, 32767) * scale);
        }
        const int offset = random_.offset();
        Shifted<float> want(std::size_t(n), offset), got(std::size_t(n), offset);
        // Both outputs start zeroed and share one misalignment, so only the kernels' writes can
        // differ.
        reference_.firBlock(line.get(), b.data(), taps, want.get(), n);
        variant_->firBlock(line.get(), b.data(), taps, got.get(), n);
        ASSERT_TRUE(sameBytes(want.get(), got.get(), std::size_t(n) * sizeof(float)))
            << taps << " taps, " << n << " outputs";
    }
}

TEST_P(FpuKernelVariant, Widen) {
    for (int c = 0; c < 100; ++c) {
        const int32_t n = random_.length();
        Shifted<float> src(std::size_t(n), random_.offset());
        for (int32_t i = 0; i < n; ++i) src.get()[i] = random_.level();
        const int offset = random_.offset();
        Shifted<double> want(std::size_t(n), offset), got(std::size_t(n), offset);
        reference_.widen(src.get(), want.get(), n);
        variant_->widen(src.get(), got.get(), n);
        ASSERT_TRUE(sameBytes(want.get(), got.get(), std::size_t(n) * sizeof(double))) << n;
    }
}

template <class Sample>
std::vector<Sample> samples(Random& random, std::size_t n) {
    std::vector<Sample> v(n);
    for (Sample& s : v) {
        const int kind = random.uniform(0, 9);
        if constexpr (sizeof(Sample) == 2) {
            // One sample in ten is the lowest value and one in ten the highest. The 16-bit samples
            // are signed; the 8-bit ones run from 0 to 255.
            s = Sample(kind == 0 ? -32768 : kind == 1 ? 32767 : random.uniform(-32768, 32767));
        } else {
            s = Sample(kind == 0 ? 0 : kind == 1 ? 255 : random.uniform(0, 255));
        }
    }
    return v;
}

template <class Sample, class Pass>
void checkMixPass(Random& random, Pass reference, Pass variant) {
    for (int c = 0; c < 300; ++c) {
        const int32_t n = random.length();
        const auto src = samples<Sample>(random, std::size_t(n));
        const int offset = random.offset();
        Shifted<float> want(std::size_t(n), offset), got(std::size_t(n), offset);
        for (int32_t i = 0; i < n; ++i) {
            // Mostly loud music; now and then a rounding edge, an infinity or a NaN already there.
            want.get()[i] = got.get()[i] =
                random.uniform(0, 3) == 0 ? random.level() : float(random.real(-40000.0, 40000.0));
        }
        // The engines' constant gains are floats; ramps and other callers may pass any double.
        const double gain =
            c % 4 < 2 ? double(float(random.real(-2.0, 2.0))) : random.real(-2.0, 2.0);
        const double step = c % 4 < 2 || random.uniform(0, 2) == 0 ? 0.0 : random.real(-1e-3, 1e-3);
        const bool add = c % 2 == 1;
        reference(want.get(), src.data(), n, gain, step, add);
        variant(got.get(), src.data(), n, gain, step, add);
        ASSERT_TRUE(sameBytes(want.get(), got.get(), std::size_t(n) * sizeof(float)))
            << n << " samples, " << (add ? "adding" : "storing");
    }
}

TEST_P(FpuKernelVariant, MixPasses) {
    // Both passes draw from the same engine in turn, so the 8-bit cases depend on how many draws
    // the 16-bit ones used.
    checkMixPass<int16_t>(random_, reference_.mixPass16, variant_->mixPass16);
    checkMixPass<uint8_t>(random_, reference_.mixPass8, variant_->mixPass8);
}

TEST_P(FpuKernelVariant, Scale) {
    for (int c = 0; c < 300; ++c) {
        const int32_t n = random_.length();
        const int offset = random_.offset();
        Shifted<float> want(std::size_t(n), offset), got(std::size_t(n), offset);
        // The kernel scales in place, so both copies start from the same levels.
        for (int32_t i = 0; i < n; ++i) want.get()[i] = got.get()[i] = random_.level();
        const float gain = float(random_.real(-3.0, 3.0));
        reference_.scale(want.get(), gain, n);
        variant_->scale(got.get(), gain, n);
        ASSERT_TRUE(sameBytes(want.get(), got.get(), std::size_t(n) * sizeof(float))) << n;
    }
}

TEST_P(FpuKernelVariant, WriteStereo16) {
    for (int c = 0; c < 300; ++c) {
        const int32_t n = random_.length();
        Shifted<float> left(std::size_t(n), random_.offset()),
            right(std::size_t(n), random_.offset());
        for (int32_t i = 0; i < n; ++i) {
            left.get()[i] = random_.level();
            right.get()[i] = random_.level();
        }
        // The output interleaves left and right, 2n values. Only the variant's copy is misaligned.
        std::vector<int16_t> want(2 * std::size_t(n));
        Shifted<int16_t> got(2 * std::size_t(n), random_.offset());
        reference_.writeStereo16(left.get(), right.get(), want.data(), n);
        variant_->writeStereo16(left.get(), right.get(), got.get(), n);
        ASSERT_TRUE(sameBytes(want.data(), got.get(), want.size() * sizeof(int16_t))) << n;
    }
}

// Each instance is named by its variant string.
INSTANTIATE_TEST_SUITE_P(Variants, FpuKernelVariant, ::testing::Values("scalar", "sse2", "avx2"),
                         [](const auto& info) { return info.param; });

TEST(FpuKernelReference, WriteStereo16RoundsHalvesToEvenAndLimits) {
    const float left[] = {
        0.5f, 1.5f, -2.5f, 32767.4f, 40000.0f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
        -0.5f};
    const float right[] = {2.5f,      -1.5f,     3.49f,
                           -32768.6f, -40000.0f, std::numeric_limits<float>::infinity(),
                           0.0f,      7.5f};
    // Pairs in frame order. Ties go to the even integer (0.5 → 0, 2.5 → 2, -2.5 → -2, 7.5 → 8),
    // and anything past the limits clamps (40000 and +∞ → 32767, -1e30 and -40000 → -32768). NaN
    // and -0.5 give 0.
    const int16_t expected[] = {0,     2,      2,      -2,    -2, 3, 32767, -32768,
                                32767, -32768, -32768, 32767, 0,  0, 0,     8};
    int16_t out[16];
    // Eight frames fill all sixteen interleaved outputs.
    fpuKernels().writeStereo16(left, right, out, 8);
    EXPECT_TRUE(sameBytes(out, expected, sizeof out));
}

}  // namespace
}  // namespace ve32
