// The SSE2 conversions at the edges of the chain against their scalar twins, bit for bit, on the
// same inputs: random values within and beyond full scale, exact ties, damaged samples, odd
// lengths and misaligned starts.
#include "sample_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace ve_cli {
namespace {

// Builds the same inputs on every run from a fixed seed: mostly uniform levels up to 2.5 times
// full scale, so clipping is common, with the special values planted among them.
std::vector<float> awkwardSamples(size_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-2.5f, 2.5f);
    std::vector<float> samples(count);
    for (auto& sample : samples) sample = level(random);
    // Ties at 16 and 8 bits, both ends of the range, and samples that must count as silence.
    const float special[] = {0.5f / 32768.0f,
                             1.5f / 32768.0f,
                             -2.5f / 32768.0f,
                             32767.5f / 32768.0f,
                             -32768.5f / 32768.0f,
                             127.5f / 128.0f,
                             -128.5f / 128.0f,
                             1.0f,
                             -1.0f,
                             NAN,
                             INFINITY,
                             -INFINITY,
                             0.0f,
                             -0.0f,
                             1e30f};
    // Specials go at every seventh index (0, 7, ..., 98 for the fifteen here), so with offsets of
    // 0, 1 and 3 they land at varied positions within a vector; the i * 7 < count test keeps a
    // short request from writing past its end.
    for (size_t i = 0; i < std::size(special) && i * 7 < count; ++i) samples[i * 7] = special[i];
    return samples;
}

using Quantize = QuantizeResult (*)(const float*, int32_t*, size_t, int, float);

// Every form available on this build and machine must match the scalar version in output, clip
// count and peak. The longest read, 1025 samples from offset 3, ends at index 1027, inside the
// 1100 generated.
TEST(SampleConversion, QuantizingMatchesTheScalarReference) {
    auto samples = awkwardSamples(1100);
    std::vector<std::pair<const char*, Quantize>> forms = {
        {"chosen", quantizeToSixteenBitsOrFewer}};
#if defined(__SSE2__)
    forms.emplace_back("sse2", quantizeToSixteenBitsOrFewerSse2);
#endif
#if defined(__x86_64__)
    // AVX2 is checked at run time, so a machine without it still tests the other forms.
    if (hasAvx2()) forms.emplace_back("avx2", quantizeToSixteenBitsOrFewerAvx2);
#endif
    for (const auto& [name, quantize] : forms)
        for (int bits : {8, 12, 16}) {
            // Zero, and lengths just below, at and above 4, 8, 16 and 1024, leave every kind of
            // tail after the whole vector steps, including no whole step at all.
            for (size_t length : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 1023, 1024, 1025}) {
                for (size_t offset : {0, 1, 3}) {
                    SCOPED_TRACE(name);
                    std::vector<int32_t> fast(length), reference(length);
                    auto a = quantize(samples.data() + offset, fast.data(), length, bits, 0.25f);
                    auto b = quantizeToSixteenBitsOrFewerScalar(
                        samples.data() + offset, reference.data(), length, bits, 0.25f);
                    ASSERT_EQ(fast, reference) << bits << " bits, " << length << " at " << offset;
                    EXPECT_EQ(a.clipped, b.clipped);
                    EXPECT_EQ(a.peak, b.peak);
                }
            }
        }
}

// The result sits in the top 16 bits, hence the shift. 32767.5 rounds up to 32768 and 3.0 scales
// to 98304; both are held at 32767 and counted. -32768.5 ties to -32768, which is even and in
// range, so the count is 2. NaN gives 0.
TEST(SampleConversion, TheScalarReferenceRoundsTiesToEvenAndCountsClips) {
    // Computed by hand: ties go to the even step; 32767.5 rounds to 32768, beyond the range.
    const float in[] = {0.5f / 32768.0f,
                        1.5f / 32768.0f,
                        -2.5f / 32768.0f,
                        32767.5f / 32768.0f,
                        -32768.5f / 32768.0f,
                        NAN,
                        3.0f};
    int32_t out[7];
    auto result = quantizeToSixteenBitsOrFewerScalar(in, out, 7, 16, 0.0f);
    const int32_t expected[] = {0, 2, -2, 32767, -32768, 0, 32767};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i] >> 16, expected[i]) << i;
    EXPECT_EQ(result.clipped, 2);
    EXPECT_EQ(result.peak, 3.0f);
}

TEST(SampleConversion, ShortsAndHalvesMatchTheScalarReference) {
    std::vector<int16_t> shorts(1044);  // room for the longest length at the largest offset
    std::vector<int32_t> wide(shorts.size());
    for (size_t i = 0; i < shorts.size(); ++i)
        shorts[i] = static_cast<int16_t>(static_cast<int>(i * 2654435761u >> 16) - 32768);
    // Both extremes sit at the start, so offset 0 covers full scale in each direction.
    shorts[0] = -32768;
    shorts[1] = 32767;
    // Each short's bit pattern goes into the top half of a 32-bit word with zeros below; passing
    // through uint16_t first makes the shift act on a non-negative value.
    for (size_t i = 0; i < shorts.size(); ++i)
        wide[i] =
            static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(shorts[i])) << 16);
    using ToFloats = void (*)(const int16_t*, float*, size_t);
    using ToShorts = void (*)(const int32_t*, int16_t*, size_t);
    struct Form {
        const char* name;
        ToFloats toFloats;
        ToShorts toShorts;
    };
    std::vector<Form> forms = {{"chosen", shortsToFloats, topHalves}};
#if defined(__SSE2__)
    forms.push_back({"sse2", shortsToFloatsSse2, topHalvesSse2});
#endif
#if defined(__x86_64__)
    if (hasAvx2()) forms.push_back({"avx2", shortsToFloatsAvx2, topHalvesAvx2});
#endif
    for (const auto& [name, toFloats, toShorts] : forms)
        for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 33, 1024, 1040}) {
            for (size_t offset : {0, 1, 3}) {
                SCOPED_TRACE(name);
                std::vector<float> fast(length), reference(length);
                toFloats(shorts.data() + offset, fast.data(), length);
                shortsToFloatsScalar(shorts.data() + offset, reference.data(), length);
                ASSERT_EQ(fast, reference) << length << " at " << offset;
                std::vector<int16_t> halves(length), halvesReference(length);
                toShorts(wide.data() + offset, halves.data(), length);
                topHalvesScalar(wide.data() + offset, halvesReference.data(), length);
                ASSERT_EQ(halves, halvesReference) << length << " at " << offset;
                // Beyond matching the scalar version, the top halves must give back the very
                // shorts that built the wide words.
                ASSERT_EQ(
                    std::vector<int16_t>(shorts.begin() + offset, shorts.begin() + offset + length),
                    halves);
            }
        }
}

}  // namespace
}  // namespace ve_cli
