// Every float kernel variant against the scalar reference on the same random inputs: lengths from
// 0 to 2100 (and the edges around the vector widths), misaligned arrays, steady and moving gains,
// the engines' real filters at every tabulated rate and random stable ones. SSE2 must agree to the
// bit; AVX2 fuses multiply-adds and must stay within the bounds stated here. Every variant must
// also give the same bits however a block is cut in two, since the engines rely on that.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/design/engine_design.h"
#include "dsp/float/float_kernels.h"

namespace ve {
namespace {

// Bounds of the fused (AVX2) variant against the reference. A fused multiply-add skips one
// rounding of a double (2^-53 relative); the filters' gains turn that into differences far below
// one float step of the output, so a float result may differ by at most one step (the rounding of
// the double to float can fall either way) plus a tiny absolute amount.
constexpr double kFusedRelative = 0x1p-23;  // one float step
constexpr double kFusedAbsolute = 0x1p-40;  // for inputs within [-1, 1]

class Random {
  public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    double uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(engine_);
    }
    int uniformInt(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine_);
    }
    // A sample in [-1, 1]: mostly uniform, sometimes full scale, tiny or zero.
    float sample() {
        switch (uniformInt(0, 9)) {
            case 0:
                return uniformInt(0, 1) ? 1.0f : -1.0f;
            case 1:
                return float(uniform(-1e-6, 1e-6));
            case 2:
                return 0.0f;
            default:
                return float(uniform(-1.0, 1.0));
        }
    }
    std::size_t length() {
        static const std::size_t edges[] = {0,  1,  2,  3,  4,   5,   7,   8,    9,    15,   16,
                                            17, 31, 32, 33, 127, 128, 129, 1023, 1024, 1025, 2100};
        return uniformInt(0, 3) == 0 ? edges[uniformInt(0, 21)] : std::size_t(uniformInt(0, 2100));
    }
    int offset() { return uniformInt(0, 7); }

  private:
    std::mt19937 engine_;
};

// A zero-filled array whose element 0 is `offset` elements past an aligned start, with `before`
// readable elements ahead of it.
template <class T>
struct Shifted {
    Shifted(std::size_t n, int offset, std::size_t before = 0)
        : storage(before + n + std::size_t(offset) + 1, T{}), at(before + std::size_t(offset)) {}
    T* get() { return storage.data() + at; }
    const T* get() const { return storage.data() + at; }
    std::vector<T> storage;
    std::size_t at;
};

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Byte equality of `bytes` bytes; empty arrays (whose data() may be null) are equal.
bool sameBytes(const void* a, const void* b, std::size_t bytes) {
    return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

bool withinFusedBound(double reference, double variant, double scale) {
    return std::fabs(variant - reference) <=
           kFusedRelative * std::fabs(reference) + kFusedAbsolute * std::max(scale, 1.0);
}

class FloatKernelVariant : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        const std::string& name = GetParam();
        variant_ = name == "scalar" ? &scalarFloatKernels()
                   : name == "sse2" ? sse2FloatKernels()
                   : name == "avx2" ? avx2FloatKernels()
                                    : avx512FloatKernels();
        if (variant_ == nullptr) GTEST_SKIP() << "this processor has no " << name;
        exact_ = name != "avx2" && name != "avx512";
    }
    const FloatKernels* variant_ = nullptr;
    const FloatKernels& reference_ = scalarFloatKernels();
    bool exact_ = true;
    Random random_{20261212u};
};

// ---- The expander path ------------------------------------------------------------------------

struct PathInput {
    std::vector<float> left, right;  // the raw input, from which a and d are made
    std::vector<double> gains[3];    // cross, own, direct pairs per frame
};

// A random stable section: poles of radius up to 0.98, zeros anywhere within the unit circle.
BiquadCoefficients randomSection(Random& random, bool zeros) {
    const double radius = random.uniform(0.1, 0.98), angle = random.uniform(0.0, 3.14159);
    BiquadCoefficients c{-2.0 * radius * std::cos(angle), radius * radius, 0.0, 0.0};
    if (zeros) {
        const double zr = random.uniform(0.0, 1.0), za = random.uniform(0.0, 3.14159);
        c.b1 = -2.0 * zr * std::cos(za);
        c.b2 = zr * zr;
    }
    return c;
}

// The engine's filters at a rate, as the float expander sets them up; false where not served.
bool engineSetup(uint32_t rate, ve32::ShapingTable table, ExpanderPathSetup* s) {
    ve32::ExpanderDesign design;
    if (!ve32::designExpander(rate, table, ve32::kDefaultHighPassHz, &design)) return false;
    s->highPass.gain = design.highPassGain;
    s->highPass.sectionCount = 1;
    s->highPass.sections[0] = {design.highPass.a1, design.highPass.a2, design.highPass.b1,
                               design.highPass.b2};
    s->shaping.gain = design.shapingGain;
    s->shaping.sectionCount = design.shapingSectionCount;
    for (int i = 0; i < design.shapingSectionCount; ++i) {
        const auto& d = design.shaping[i];
        s->shaping.sections[i] = {d.a1, d.a2, d.b1, d.b2};
    }
    return true;
}

// Rates whose filters are derived (and of every derived form: from the one-, three- and
// four-section tables, up and down).
constexpr uint32_t kDerivedRates[] = {8001, 37800, 64000, 88200, 96000, 176400, 192000};

std::vector<ExpanderPathSetup> pathSetups(Random& random) {
    std::vector<ExpanderPathSetup> setups;
    const uint32_t* tabulated = nullptr;
    const std::size_t count = ve32::tabulatedRates(&tabulated);
    std::vector<uint32_t> rates(tabulated, tabulated + count);
    rates.insert(rates.end(), std::begin(kDerivedRates), std::end(kDerivedRates));
    for (uint32_t rate : rates) {
        for (auto table : {ve32::ShapingTable::kPoles, ve32::ShapingTable::kSections}) {
            ExpanderPathSetup s;
            if (engineSetup(rate, table, &s)) setups.push_back(s);
        }
    }
    // Random ones of every count and kind: all pole-only, all with two zeros, alternating (no
    // variant form for those: the engine then runs the reference), and for three sections the
    // derived filters' layout of no zero, two zeros, one.
    for (int sections = 0; sections <= kMaxCascadeSections; ++sections) {
        for (int kind = 0; kind < 4; ++kind) {
            if (kind == 3 && sections != 3) continue;
            ExpanderPathSetup s;
            s.highPass.gain = random.uniform(0.5, 1.0);
            s.highPass.sectionCount = 1;
            s.highPass.sections[0] = randomSection(random, true);
            s.shaping.gain = random.uniform(0.5, 4.0);
            s.shaping.sectionCount = sections;
            for (int i = 0; i < sections; ++i) {
                s.shaping.sections[i] = randomSection(
                    random, kind == 1 || (kind == 2 && i % 2) || (kind == 3 && i > 0));
            }
            if (kind == 3) s.shaping.sections[2].b2 = 0.0;
            setups.push_back(s);
        }
    }
    return setups;
}

ExpanderPathState randomState(Random& random) {
    ExpanderPathState state;
    for (CascadeState* c : {&state.highPass, &state.shaping}) {
        for (auto& channel : c->channel) {
            for (BiquadState& s : channel) s = {random.uniform(-2, 2), random.uniform(-2, 2)};
        }
    }
    return state;
}

PathInput randomPathInput(Random& random, std::size_t n, bool gainsMove) {
    PathInput in;
    for (std::size_t i = 0; i < n; ++i) {
        in.left.push_back(random.sample());
        in.right.push_back(random.sample());
    }
    const double steady[3][2] = {{random.uniform(-1, 1), random.uniform(-1, 1)},
                                 {random.uniform(-1, 1), random.uniform(-1, 1)},
                                 {random.uniform(0, 2), random.uniform(0, 2)}};
    for (int g = 0; g < 3; ++g) {
        for (std::size_t i = 0; i < (gainsMove ? n : 1); ++i) {
            for (int c = 0; c < 2; ++c) {
                in.gains[g].push_back(gainsMove ? random.uniform(-1, 2) : steady[g][c]);
            }
        }
        if (in.gains[g].empty()) in.gains[g] = {steady[g][0], steady[g][1]};
    }
    return in;
}

struct PathOutput {
    std::vector<float> out[2];
    ExpanderPathState state;
};

// Runs `run` over frames [0, n) of the input in calls cut at `cuts`, from `state`. The delayed
// inputs are the raw input as stride-2 pairs at a misaligned start; channel 1 reads `skew` frames
// further back (a different input delay), and the direct-delayed inputs read three frames further
// back still, as the engine's history does.
constexpr std::size_t kLead = 8;  // frames of silence ahead of the input

PathOutput runPath(ExpanderPathFunction run, const ExpanderPathSetup& setup,
                   ExpanderPathState state, const PathInput& in, bool gainsMove, int offset,
                   const std::vector<std::size_t>& cuts, int skew = 0) {
    const std::size_t n = in.left.size();
    Shifted<double> pairs(2 * (n + kLead), offset);
    for (std::size_t i = 0; i < n; ++i) {
        pairs.get()[2 * (i + kLead)] = in.left[i];
        pairs.get()[2 * (i + kLead) + 1] = in.right[i];
    }
    PathOutput result;
    Shifted<float> out0(n, offset + 1), out1(n, offset + 2);
    std::size_t done = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(n);
    for (std::size_t end : ends) {
        ExpanderPathBlock block;
        const double* p = pairs.get() + 2 * (done + kLead);
        block.delayed[0] = p;
        block.delayed[1] = p + 1 - 2 * skew;
        block.directDelayed[0] = p - 6;
        block.directDelayed[1] = p + 1 - 2 * skew - 6;
        block.gainsMove = gainsMove;
        block.cross = in.gains[0].data() + (gainsMove ? 2 * done : 0);
        block.own = in.gains[1].data() + (gainsMove ? 2 * done : 0);
        block.direct = in.gains[2].data() + (gainsMove ? 2 * done : 0);
        block.out[0] = out0.get() + done;
        block.out[1] = out1.get() + done;
        block.frames = end - done;
        run(setup, state, block);
        done = end;
    }
    result.out[0].assign(out0.get(), out0.get() + n);
    result.out[1].assign(out1.get(), out1.get() + n);
    result.state = state;
    return result;
}

// The largest output of the path for this input scale, for the absolute part of the bound.
double pathScale(const PathOutput& reference) {
    double largest = 0.0;
    for (const auto& channel : reference.out) {
        for (float y : channel) largest = std::max(largest, double(std::fabs(y)));
    }
    return largest;
}

TEST_P(FloatKernelVariant, ExpanderPathAgreesWithTheReference) {
    int compared = 0;
    for (const ExpanderPathSetup& setup : pathSetups(random_)) {
        const ExpanderPathFunction run = variant_->expanderPathFor(setup);
        if (run == nullptr) continue;
        for (int c = 0; c < 12; ++c) {
            const std::size_t n = random_.length();
            const bool gainsMove = c % 2 == 1;
            const PathInput in = randomPathInput(random_, n, gainsMove);
            const ExpanderPathState state = randomState(random_);
            const int offset = random_.offset();
            const int skew = c % 3 == 2 ? random_.uniformInt(1, 2) : 0;
            const PathOutput want = runPath(reference_.expanderPathFor(setup), setup, state, in,
                                            gainsMove, offset, {}, skew);
            const PathOutput got = runPath(run, setup, state, in, gainsMove, offset, {}, skew);
            const double scale = pathScale(want);
            for (int ch = 0; ch < 2; ++ch) {
                for (std::size_t i = 0; i < n; ++i) {
                    const float a = want.out[ch][i], b = got.out[ch][i];
                    if (exact_) {
                        ASSERT_TRUE(sameBits(a, b)) << "channel " << ch << " frame " << i << " of "
                                                    << n << ": " << a << " vs " << b;
                    } else {
                        ASSERT_TRUE(withinFusedBound(a, b, scale))
                            << "channel " << ch << " frame " << i << ": " << a << " vs " << b;
                    }
                }
            }
            if (exact_) {
                EXPECT_EQ(std::memcmp(&want.state, &got.state, sizeof want.state), 0);
            }
            ++compared;
        }
    }
    // The engines' own filters at every tabulated rate have a vector form in every variant.
    EXPECT_GT(compared, 0);
}

TEST_P(FloatKernelVariant, ExpanderPathDoesNotDependOnHowABlockIsCut) {
    for (const ExpanderPathSetup& setup : pathSetups(random_)) {
        ExpanderPathFunction run = variant_->expanderPathFor(setup);
        if (run == nullptr) run = reference_.expanderPathFor(setup);
        for (int c = 0; c < 4; ++c) {
            const std::size_t n = std::size_t(random_.uniformInt(0, 300));
            const bool gainsMove = c % 2 == 1;
            const PathInput in = randomPathInput(random_, n, gainsMove);
            const ExpanderPathState state = randomState(random_);
            std::vector<std::size_t> cuts;
            for (std::size_t at = 0; at < n; at += std::size_t(random_.uniformInt(1, 9))) {
                cuts.push_back(at);
            }
            const int skew = c / 2;
            const PathOutput whole = runPath(run, setup, state, in, gainsMove, 0, {}, skew);
            const PathOutput pieces = runPath(run, setup, state, in, gainsMove, 0, cuts, skew);
            for (int ch = 0; ch < 2; ++ch) {
                ASSERT_TRUE(
                    sameBytes(whole.out[ch].data(), pieces.out[ch].data(), n * sizeof(float)));
            }
            ASSERT_EQ(std::memcmp(&whole.state, &pieces.state, sizeof whole.state), 0);
        }
    }
}

TEST_P(FloatKernelVariant, ExpanderPathHasAFormForEveryRateOfTheEngines) {
    if (GetParam() == "scalar") GTEST_SKIP() << "the reference takes every setup";
    // The tabulated rates, the derived ones above, and rates across the whole range.
    const uint32_t* tabulated = nullptr;
    const std::size_t count = ve32::tabulatedRates(&tabulated);
    std::vector<uint32_t> rates(tabulated, tabulated + count);
    rates.insert(rates.end(), std::begin(kDerivedRates), std::end(kDerivedRates));
    for (uint32_t rate = 8000; rate <= 192000; rate += 1009) rates.push_back(rate);
    for (uint32_t rate : rates) {
        for (auto table : {ve32::ShapingTable::kPoles, ve32::ShapingTable::kSections}) {
            ExpanderPathSetup s;
            ASSERT_TRUE(engineSetup(rate, table, &s)) << rate << " Hz";
            EXPECT_NE(variant_->expanderPathFor(s), nullptr)
                << rate << " Hz, table " << int(table) << ", " << s.shaping.sectionCount
                << " shaping sections";
        }
    }
}

// ---- Mono to stereo and the conversions -------------------------------------------------------

TEST_P(FloatKernelVariant, FirAgreesWithTheReference) {
    for (int c = 0; c < 200; ++c) {
        const int taps = c % 3 == 0 ? 45 : random_.uniformInt(1, 256);
        const std::size_t n = random_.length();
        const std::size_t before = std::size_t(taps - 1);
        std::vector<double> coefficients(static_cast<std::size_t>(taps));
        for (double& t : coefficients) t = random_.uniform(-0.6, 0.6);
        Shifted<double> x(n, random_.offset(), before);
        double* start = x.get() - before;
        for (std::size_t i = 0; i < before + n; ++i) start[i] = random_.sample();
        std::vector<float> want(n);
        reference_.fir(coefficients.data(), taps, x.get(), want.data(), n);
        Shifted<float> got(n, random_.offset());
        variant_->fir(coefficients.data(), taps, x.get(), got.get(), n);
        for (std::size_t i = 0; i < n; ++i) {
            double magnitude = 0.0;  // the sum of the products' sizes bounds the rounding
            for (int k = 0; k < taps; ++k) {
                magnitude +=
                    std::fabs(coefficients[std::size_t(k)] * x.get()[std::ptrdiff_t(i) - k]);
            }
            if (exact_) {
                ASSERT_TRUE(sameBits(want[i], got.get()[i])) << "frame " << i << " of " << n;
            } else {
                ASSERT_TRUE(withinFusedBound(want[i], got.get()[i], magnitude))
                    << "frame " << i << ": " << want[i] << " vs " << got.get()[i];
            }
        }
    }
}

TEST_P(FloatKernelVariant, FirDoesNotDependOnWhereABlockStarts) {
    // The engine filters a block at a time; an output must not change with its place in a block.
    const int taps = 45;
    std::vector<double> coefficients(taps);
    for (double& t : coefficients) t = random_.uniform(-0.6, 0.6);
    std::vector<double> x(taps - 1 + 300);
    for (double& v : x) v = random_.sample();
    const double* start = x.data() + taps - 1;
    std::vector<float> whole(300), pieces(300);
    variant_->fir(coefficients.data(), taps, start, whole.data(), 300);
    for (std::size_t at = 0; at < 300;) {
        const std::size_t n =
            std::min<std::size_t>(std::size_t(random_.uniformInt(1, 21)), 300 - at);
        variant_->fir(coefficients.data(), taps, start + at, pieces.data() + at, n);
        at += n;
    }
    EXPECT_EQ(std::memcmp(whole.data(), pieces.data(), sizeof(float) * 300), 0);
}

// Samples with every kind of non-finite value mixed in.
std::vector<float> awkwardSamples(Random& random, std::size_t n) {
    std::vector<float> v(n);
    for (float& x : v) {
        switch (random.uniformInt(0, 12)) {
            case 0:
                x = std::numeric_limits<float>::infinity();
                break;
            case 1:
                x = -std::numeric_limits<float>::infinity();
                break;
            case 2:
                x = std::numeric_limits<float>::quiet_NaN();
                break;
            case 3:
                x = std::numeric_limits<float>::denorm_min();
                break;
            case 4:
                x = -0.0f;
                break;
            case 5:
                x = std::numeric_limits<float>::max();
                break;
            default:
                x = random.sample();
                break;
        }
    }
    return v;
}

TEST_P(FloatKernelVariant, ConversionsAgreeToTheBit) {
    for (int c = 0; c < 200; ++c) {
        const std::size_t n = random_.length();
        const auto left = awkwardSamples(random_, n), right = awkwardSamples(random_, n);
        Shifted<float> inLeft(n, random_.offset()), inRight(n, random_.offset());
        std::copy(left.begin(), left.end(), inLeft.get());
        std::copy(right.begin(), right.end(), inRight.get());

        std::vector<double> want(2 * n);
        Shifted<double> got(2 * n, random_.offset());
        reference_.interleaveFinite(inLeft.get(), inRight.get(), want.data(), n);
        variant_->interleaveFinite(inLeft.get(), inRight.get(), got.get(), n);
        ASSERT_TRUE(sameBytes(want.data(), got.get(), 2 * n * sizeof(double))) << n;
        for (double v : want) ASSERT_TRUE(std::isfinite(v));

        reference_.widenFinite(inLeft.get(), want.data(), n);
        variant_->widenFinite(inLeft.get(), got.get(), n);
        ASSERT_TRUE(sameBytes(want.data(), got.get(), n * sizeof(double))) << n;

        const double gain = random_.uniform(-2.0, 2.0);
        std::vector<float> wantFloats(n);
        Shifted<float> gotFloats(n, random_.offset());
        reference_.scaleToFloat(want.data(), gain, wantFloats.data(), n);
        variant_->scaleToFloat(want.data(), gain, gotFloats.get(), n);
        ASSERT_TRUE(sameBytes(wantFloats.data(), gotFloats.get(), n * sizeof(float))) << n;
    }
}

TEST_P(FloatKernelVariant, EdgeConversionsAgreeToTheBit) {
    for (int c = 0; c < 200; ++c) {
        const std::size_t n = random_.length();
        // Floats around the 16-bit steps: exact halves (ties), the limits and beyond, non-finite.
        auto samples = awkwardSamples(random_, 2 * n);
        for (float& x : samples) {
            if (random_.uniformInt(0, 3) == 0) {
                x = (float(random_.uniformInt(-33000, 33000)) + 0.5f) / 32768.0f;
            }
        }
        Shifted<float> frames(2 * n, random_.offset());
        std::copy(samples.begin(), samples.end(), frames.get());
        std::vector<float> wantLeft(n), wantRight(n);
        Shifted<float> gotLeft(n, random_.offset()), gotRight(n, random_.offset());
        reference_.split(frames.get(), wantLeft.data(), wantRight.data(), n);
        variant_->split(frames.get(), gotLeft.get(), gotRight.get(), n);
        ASSERT_TRUE(sameBytes(wantLeft.data(), gotLeft.get(), n * sizeof(float))) << n;
        ASSERT_TRUE(sameBytes(wantRight.data(), gotRight.get(), n * sizeof(float))) << n;

        std::vector<float> wantFrames(2 * n);
        Shifted<float> gotFrames(2 * n, random_.offset());
        reference_.join(wantLeft.data(), wantRight.data(), wantFrames.data(), n);
        variant_->join(wantLeft.data(), wantRight.data(), gotFrames.get(), n);
        ASSERT_TRUE(sameBytes(wantFrames.data(), gotFrames.get(), 2 * n * sizeof(float))) << n;
        ASSERT_TRUE(sameBytes(wantFrames.data(), frames.get(), 2 * n * sizeof(float))) << n;

        std::vector<int16_t> wantPcm(2 * n);
        Shifted<int16_t> gotPcm(2 * n, random_.offset());
        reference_.joinPcm16(wantLeft.data(), wantRight.data(), wantPcm.data(), n);
        variant_->joinPcm16(wantLeft.data(), wantRight.data(), gotPcm.get(), n);
        ASSERT_TRUE(sameBytes(wantPcm.data(), gotPcm.get(), 2 * n * sizeof(int16_t))) << n;

        reference_.splitPcm16(wantPcm.data(), wantLeft.data(), wantRight.data(), n);
        variant_->splitPcm16(wantPcm.data(), gotLeft.get(), gotRight.get(), n);
        ASSERT_TRUE(sameBytes(wantLeft.data(), gotLeft.get(), n * sizeof(float))) << n;
        ASSERT_TRUE(sameBytes(wantRight.data(), gotRight.get(), n * sizeof(float))) << n;

        std::vector<float> wantMono(2 * n);
        Shifted<float> gotMono(2 * n, random_.offset());
        reference_.widenPcm16(wantPcm.data(), wantMono.data(), 2 * n);
        variant_->widenPcm16(wantPcm.data(), gotMono.get(), 2 * n);
        ASSERT_TRUE(sameBytes(wantMono.data(), gotMono.get(), 2 * n * sizeof(float))) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, FloatKernelVariant,
                         ::testing::Values("scalar", "sse2", "avx2", "avx512"),
                         [](const auto& info) { return info.param; });

// The 512-bit table is the AVX2 loops compiled with more registers: its operations are the AVX2
// table's, so its results must be too, to the bit, fused rounding included.
TEST(FloatKernelAvx512, GivesTheAvx2TablesBits) {
    const FloatKernels* wide = avx512FloatKernels();
    const FloatKernels* avx2 = avx2FloatKernels();
    if (wide == nullptr || avx2 == nullptr) GTEST_SKIP() << "this processor has no avx512";
    Random random(20261213u);
    for (const ExpanderPathSetup& setup : pathSetups(random)) {
        const ExpanderPathFunction run = wide->expanderPathFor(setup);
        ASSERT_EQ(run == nullptr, avx2->expanderPathFor(setup) == nullptr);
        if (run == nullptr) continue;
        for (int c = 0; c < 4; ++c) {
            const std::size_t n = random.length();
            const bool gainsMove = c % 2 == 1;
            const PathInput in = randomPathInput(random, n, gainsMove);
            const ExpanderPathState state = randomState(random);
            const int offset = random.offset();
            const int skew = c / 2;
            const PathOutput want = runPath(avx2->expanderPathFor(setup), setup, state, in,
                                            gainsMove, offset, {}, skew);
            const PathOutput got = runPath(run, setup, state, in, gainsMove, offset, {}, skew);
            for (int ch = 0; ch < 2; ++ch) {
                ASSERT_TRUE(sameBytes(want.out[ch].data(), got.out[ch].data(), n * sizeof(float)))
                    << n << " frames, channel " << ch;
            }
            ASSERT_EQ(std::memcmp(&want.state, &got.state, sizeof want.state), 0);
        }
    }
    for (int c = 0; c < 50; ++c) {
        const int taps = c % 3 == 0 ? 45 : random.uniformInt(1, 256);
        const std::size_t n = random.length();
        std::vector<double> coefficients(static_cast<std::size_t>(taps));
        for (double& t : coefficients) t = random.uniform(-0.6, 0.6);
        Shifted<double> x(n, random.offset(), std::size_t(taps - 1));
        double* start = x.get() - (taps - 1);
        for (std::size_t i = 0; i < std::size_t(taps - 1) + n; ++i) start[i] = random.sample();
        std::vector<float> want(n), got(n);
        avx2->fir(coefficients.data(), taps, x.get(), want.data(), n);
        wide->fir(coefficients.data(), taps, x.get(), got.data(), n);
        ASSERT_TRUE(sameBytes(want.data(), got.data(), n * sizeof(float))) << n << " frames";
    }
}

TEST(FloatKernelChoice, TheChosenTableIsTheWidestThisProcessorRuns) {
    const char* requested = std::getenv("VE_FLOAT_KERNELS");
    if (requested != nullptr) GTEST_SKIP() << "VE_FLOAT_KERNELS=" << requested;
    const FloatKernels* widest = avx512FloatKernels() ? avx512FloatKernels()
                                 : avx2FloatKernels() ? avx2FloatKernels()
                                 : sse2FloatKernels() ? sse2FloatKernels()
                                                      : &scalarFloatKernels();
    EXPECT_EQ(&floatKernels(), widest);
}

}  // namespace
}  // namespace ve
