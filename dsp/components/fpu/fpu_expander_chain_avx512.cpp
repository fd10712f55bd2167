// The expander's single-pass block (fpu_expander_chain.h) on 512-bit registers. Frames are kept
// as interleaved (left, right) pairs throughout, so one vector carries both channels and the
// output comes out already interleaved.
//
// Four stages run as one software pipeline over the block (see runChain): the high-pass
// recursion; a vector pass that forms the high-pass output, mixes in the own channel and applies
// the shaping gain; the shaping sections as one wavefront; and a vector pass that adds the direct
// path and rounds to 16 bits. The two recursions are chains of dependent operations that would
// each leave the processor idle alone; in one loop they and the vector work overlap.
//
// Arithmetic is the component calls' own, value for value:
// - mixing: a 16-bit sample times a float gain is exact in double, so a float product rounds as
//   the double product stored as a float does, and a fused multiply-add forms an added mix with
//   the one rounding of the double sum;
// - the high-pass: w = x - (a1 w1 + a2 w2), y = (b1 w1 + b2 w2) + w, in double;
// - the shaping sections: y = (x - c2 p2) - c1 p1 in double (after an odd block's first sample,
//   which the first frame takes alone), each output rounded to float before the next section;
// - each filter's gain, a float product on its input;
// - the 16-bit output: rounded to nearest, limited, NaN as 0, as the back-end's writeStereo16.

#include "dsp/components/fpu/fpu_expander_chain.h"

#include "dsp/frame/cpu_detection.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>

#include "dsp/components/fpu/fpu_kernels_scalar.h"

namespace ve32 {
namespace {

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,avx512f,avx512vl,avx512bw"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512vl,avx512bw")
// GCC 12's 512-bit conversion intrinsics pass an undefined vector as the unused merge operand,
// which its own uninitialised-use warnings report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace avx512 {

// Every step below must inline into the one loop, or the recursions' state would live in memory
// and every step would wait on a store and a load.
#define VE32_ALWAYS_INLINE __attribute__((always_inline))

// The pole sections of both channels as one wavefront in a 512-bit register: lanes 2s and 2s + 1
// hold section s of the left and right channel. At step t section s works on frame t - kStride s
// and takes the float output section s - 1 made kStride steps before, which is exactly its input
// when the sections run one after another, and each lane does the reference's arithmetic. The
// stride leaves the rounding and moving of that output (slow conversions on wide registers)
// kStride steps to complete, so that only each section's own recursion paces the steps. Lanes of
// sections beyond the cascade's last have zero coefficients and history; their results are never
// used.
constexpr int kStride = 4;

template <int kSections>
struct WideWavefront {
    static constexpr int32_t kLag = kStride * (kSections - 1);  // the last section's lag
    __m512d c1, c2, p1, p2;
    // The float outputs of the last kStride steps, the latest first.
    __m256 outputs[kStride];

    void load(const float* coefficients, const double (&h1)[2][kSections],
              const double (&h2)[2][kSections]) {
        alignas(64) double lanes[4][8] = {};
        for (int s = 0; s < kSections; ++s) {
            for (int ch = 0; ch < 2; ++ch) {
                lanes[0][2 * s + ch] = coefficients[2 * s];
                lanes[1][2 * s + ch] = coefficients[2 * s + 1];
                lanes[2][2 * s + ch] = h1[ch][s];
                lanes[3][2 * s + ch] = h2[ch][s];
            }
        }
        c1 = _mm512_load_pd(lanes[0]);
        c2 = _mm512_load_pd(lanes[1]);
        p1 = _mm512_load_pd(lanes[2]);
        p2 = _mm512_load_pd(lanes[3]);
        for (int k = 0; k < kStride; ++k) outputs[k] = _mm256_setzero_ps();
    }

    // The history into the two channels' state arrays (y(n - 1), y(n - 2) per section), rounded
    // to float.
    void save(float* stateA, float* stateB) const {
        alignas(64) double lanes1[8], lanes2[8];
        _mm512_store_pd(lanes1, p1);
        _mm512_store_pd(lanes2, p2);
        for (int s = 0; s < kSections; ++s) {
            stateA[2 * s] = static_cast<float>(lanes1[2 * s]);
            stateB[2 * s] = static_cast<float>(lanes1[2 * s + 1]);
            stateA[2 * s + 1] = static_cast<float>(lanes2[2 * s]);
            stateB[2 * s + 1] = static_cast<float>(lanes2[2 * s + 1]);
        }
    }

    // Section 0's input from the frame pair at `in` (left, right), every other section's from the
    // output of the section before it kStride steps ago.
    VE32_ALWAYS_INLINE __m512d inputs(const float* in) const {
        const __m256 frame =
            _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(in)));
        return _mm512_cvtps_pd(_mm256_castsi256_ps(_mm256_alignr_epi32(
            _mm256_castps_si256(outputs[kStride - 1]), _mm256_castps_si256(frame), 6)));
    }

    VE32_ALWAYS_INLINE __m512d section(__m512d x) const {
        return _mm512_sub_pd(_mm512_sub_pd(x, _mm512_mul_pd(c2, p2)), _mm512_mul_pd(c1, p1));
    }

    VE32_ALWAYS_INLINE void keep(__m512d y) {
        for (int k = kStride - 1; k > 0; --k) outputs[k] = outputs[k - 1];
        outputs[0] = _mm512_cvtpd_ps(y);
    }

    VE32_ALWAYS_INLINE void step(const float* in) {
        const __m512d y = section(inputs(in));
        p2 = p1;
        p1 = y;
        keep(y);
    }

    // A step where only the sections with 0 <= t - kStride s < count have a frame; the others
    // keep their history. `in` is null past the block's end.
    VE32_ALWAYS_INLINE void edgeStep(const float* in, int32_t t, int32_t count) {
        const float zero[2] = {0.0f, 0.0f};
        const __m512d y = section(inputs(in != nullptr ? in : zero));
        __mmask8 valid = 0;
        for (int s = 0; s < kSections; ++s) {
            const int32_t frame = t - kStride * s;
            if (frame >= 0 && frame < count) valid = __mmask8(valid | (3u << (2 * s)));
        }
        p2 = _mm512_mask_mov_pd(p2, valid, p1);
        p1 = _mm512_mask_mov_pd(p1, valid, y);
        keep(y);
    }

    // The last section's output pairs of the last four steps, the earliest first: four frames of
    // output in one vector, stored at once. Four stores of a pair each would leave the write pass,
    // which reads them back as one vector, waiting until all four had reached the cache.
    VE32_ALWAYS_INLINE __m256 lastFour() const {
        static_assert(kStride == 4, "the outputs of the last four steps");
        constexpr int kQuad = kSections - 1;  // the pair's place among a vector's four
        const __m256d o0 = _mm256_castps_pd(outputs[0]), o1 = _mm256_castps_pd(outputs[1]);
        const __m256d o2 = _mm256_castps_pd(outputs[2]), o3 = _mm256_castps_pd(outputs[3]);
        // Pair kQuad of each, by halves: (o3, o2) and (o1, o0) from the half holding it.
        const __m256d earlier =
            kQuad % 2 == 0 ? _mm256_unpacklo_pd(o3, o2) : _mm256_unpackhi_pd(o3, o2);
        const __m256d later =
            kQuad % 2 == 0 ? _mm256_unpacklo_pd(o1, o0) : _mm256_unpackhi_pd(o1, o0);
        return _mm256_castpd_ps(
            _mm256_permute2f128_pd(earlier, later, (kQuad / 2) | ((2 + kQuad / 2) << 4)));
    }

    // The last section's output pair of the last step, stored at `at`.
    VE32_ALWAYS_INLINE void storeOutput(float* at) const {
        constexpr int kLane = 2 * (kSections - 1);
        const __m128 half = kLane >= 4 ? _mm256_extractf128_ps(outputs[0], 1)
                                       : _mm256_castps256_ps128(outputs[0]);
        if constexpr (kLane % 4 == 0) {
            _mm_storel_pi(reinterpret_cast<__m64*>(at), half);
        } else {
            _mm_storeh_pi(reinterpret_cast<__m64*>(at), half);
        }
    }
};

// Eight 16-bit samples as doubles. The sample plus 1.5 * 2^52 is a double with the sample in its
// low bits, so an integer addition makes it, and a fused step that takes the bias off again is
// exact. It leaves the conversion units, which the pass keeps busy, to the conversions that round.
VE32_ALWAYS_INLINE inline __m512d samplesToDoubles(__m128i samples) {
    const __m512d bias = _mm512_set1_pd(6755399441055744.0);
    const __m512d biased = _mm512_castsi512_pd(
        _mm512_add_epi64(_mm512_cvtepi16_epi64(samples), _mm512_castpd_si512(bias)));
    return _mm512_fmsub_pd(biased, _mm512_set1_pd(1.0), bias);
}

// Frames t .. t + 3 of two 16-bit lines as (first, second) pairs: f0 s0 f1 s1 f2 s2 f3 s3.
VE32_ALWAYS_INLINE inline __m128i fourFrames(const int16_t* first, const int16_t* second,
                                             int32_t t) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + t)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second + t)));
}

// Where a block's 16-bit samples come from, frame t counted from `base` frames into the block.
// The history lines hold each channel's input (`delayed`) and, directDelay frames earlier, the
// direct path's (`direct`).
struct LineSamples {
    const int16_t* delayed[2];
    const int16_t* direct[2];

    LineSamples from(int32_t base) const {
        return {{delayed[0] + base, delayed[1] + base}, {direct[0] + base, direct[1] + base}};
    }
    int16_t delayedAt(int ch, int32_t t) const { return delayed[ch][t]; }
    int16_t directAt(int ch, int32_t t) const { return direct[ch][t]; }
    // Frames t .. t + 3 as (left, right) pairs, or (right, left) for the cross mix.
    VE32_ALWAYS_INLINE __m128i delayedFour(int32_t t) const {
        return fourFrames(delayed[0], delayed[1], t);
    }
    VE32_ALWAYS_INLINE __m128i crossFour(int32_t t) const {
        return fourFrames(delayed[1], delayed[0], t);
    }
    VE32_ALWAYS_INLINE __m128i directFour(int32_t t) const {
        return fourFrames(direct[0], direct[1], t);
    }
};

// The same from the interleaved input itself, with no input delay: frame t's samples are the
// input's, and the direct path's are the input's directDelay frames earlier, or the history
// lines' (`before`) for the first directDelay frames of the block.
struct InputSamples {
    const int16_t* input;
    const int16_t* before[2];
    int32_t directDelay;
    int32_t base = 0;

    InputSamples from(int32_t offset) const {
        return {input, {before[0], before[1]}, directDelay, base + offset};
    }
    int16_t delayedAt(int ch, int32_t t) const { return input[2 * (base + t) + ch]; }
    int16_t directAt(int ch, int32_t t) const {
        const int32_t frame = base + t;
        return frame >= directDelay ? input[2 * (frame - directDelay) + ch] : before[ch][frame];
    }
    VE32_ALWAYS_INLINE __m128i delayedFour(int32_t t) const {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 2 * (base + t)));
    }
    VE32_ALWAYS_INLINE __m128i crossFour(int32_t t) const {
        const __m128i frames = delayedFour(t);
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(frames, _MM_SHUFFLE(2, 3, 0, 1)),
                                   _MM_SHUFFLE(2, 3, 0, 1));
    }
    VE32_ALWAYS_INLINE __m128i directFour(int32_t t) const {
        const int32_t frame = base + t;
        if (frame >= directDelay) {
            return _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(input + 2 * (frame - directDelay)));
        }
        return _mm_setr_epi16(directAt(0, t), directAt(1, t), directAt(0, t + 1),
                              directAt(1, t + 1), directAt(0, t + 2), directAt(1, t + 2),
                              directAt(0, t + 3), directAt(1, t + 3));
    }
};

// Rounded to the nearest integer and limited to the 16-bit range, NaN as 0 (as the back-end's
// writeStereo16). Adding 1.5 * 2^23 rounds to an integer, which the sum then holds in its low
// bits: subtracting the bias's bits reads it off without a conversion.
VE32_ALWAYS_INLINE inline __m256i roundToPcm16(__m256 v) {
    const __m256 bias = _mm256_set1_ps(12582912.0f);
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f));
    return _mm256_sub_epi32(_mm256_castps_si256(_mm256_add_ps(v, bias)),
                            _mm256_castps_si256(bias));
}

// Frame 0 of channel ch through every stage, one value at a time; w1, w2 are the high-pass
// history, p1, p2 the shaping sections' (y(n - 1), y(n - 2)). The shaping cascade takes an odd
// block's first sample alone, in a form of its own.
template <int kSections, class Samples>
void firstFrame(const ExpanderBlock16& block, const Samples& samples,
                const ExpanderChainFilters& filters, int ch, double* w1, double* w2, double* p1,
                double* p2) {
    const float* const hp = filters.highPassCoefficients;
    const double a1 = hp[0], a2 = hp[1], b1 = hp[2], b2 = hp[3];
    const float mixed =
        static_cast<float>(double(samples.delayedAt(1 - ch, 0)) * double(block.cross[ch]));
    const float x = mixed * filters.highPassGain;
    const double w = x - (a1 * *w1 + a2 * *w2);
    const double y = (b1 * *w1 + b2 * *w2) + w;
    *w2 = *w1;
    *w1 = w;
    const float own = static_cast<float>(double(static_cast<float>(y)) +
                                         double(samples.delayedAt(ch, 0)) * double(block.own[ch]));
    float shaped = own * filters.shapingGain;
    for (int s = 0; s < kSections; ++s) {
        const double c1 = filters.shapingCoefficients[2 * s];
        const double c2 = filters.shapingCoefficients[2 * s + 1];
        const double ys = shaped - (c2 * p2[s] + c1 * p1[s]);
        p2[s] = p1[s];
        p1[s] = ys;
        shaped = static_cast<float>(ys);
    }
    const float sum = static_cast<float>(
        double(shaped) + double(samples.directAt(ch, 0)) * double(block.directGain[ch]));
    block.out[ch] = static_cast<int16_t>(fpu_scalar::roundToPcm16(sum));
}

// `line` holds frame pairs: first each frame's shaping input, which the wavefront then
// overwrites with its output. `recursion` holds the high-pass recursion's values, two frames of
// history first.
template <int kSections, class Samples>
void runChain(const ExpanderBlock16& block, const Samples& blockSamples,
              const ExpanderChainFilters& filters, float* line, double* recursion) {
    constexpr int32_t kLag = WideWavefront<kSections>::kLag;  // the shaping output's lag

    double h1[2], h2[2];
    double p1[2][kSections], p2[2][kSections];
    for (int ch = 0; ch < 2; ++ch) {
        h1[ch] = filters.highPassState[ch][0];
        h2[ch] = filters.highPassState[ch][1];
        for (int s = 0; s < kSections; ++s) {
            p1[ch][s] = filters.shapingState[ch][2 * s];
            p2[ch][s] = filters.shapingState[ch][2 * s + 1];
        }
    }
    const int32_t first = block.frames % 2;
    if (first != 0) {
        for (int ch = 0; ch < 2; ++ch) {
            firstFrame<kSections>(block, blockSamples, filters, ch, &h1[ch], &h2[ch], p1[ch],
                                  p2[ch]);
        }
    }
    const Samples samples = blockSamples.from(first);
    int16_t* const out = block.out + 2 * first;
    const int32_t count = block.frames - first;

    const __m256 crossGains = _mm256_setr_ps(block.cross[0], block.cross[1], block.cross[0],
                                             block.cross[1], block.cross[0], block.cross[1],
                                             block.cross[0], block.cross[1]);
    const __m256 highPassGain = _mm256_set1_ps(filters.highPassGain);
    const __m128d a1 = _mm_set1_pd(filters.highPassCoefficients[0]);
    const __m128d a2 = _mm_set1_pd(filters.highPassCoefficients[1]);
    const __m512d b1 = _mm512_set1_pd(filters.highPassCoefficients[2]);
    const __m512d b2 = _mm512_set1_pd(filters.highPassCoefficients[3]);
    const __m512d ownGains = _mm512_setr_pd(block.own[0], block.own[1], block.own[0],
                                            block.own[1], block.own[0], block.own[1],
                                            block.own[0], block.own[1]);
    const __m256 shapingGain = _mm256_set1_ps(filters.shapingGain);
    const __m512d directGains =
        _mm512_setr_pd(block.directGain[0], block.directGain[1], block.directGain[0],
                       block.directGain[1], block.directGain[0], block.directGain[1],
                       block.directGain[0], block.directGain[1]);

    __m128d w1 = _mm_set_pd(h1[1], h1[0]), w2 = _mm_set_pd(h2[1], h2[0]);
    WideWavefront<kSections> wave;
    wave.load(filters.shapingCoefficients, p1, p2);
    int32_t cursor = 0;  // the wavefront's next step

    // The high-pass recursion of one frame pair (left, right), its w stored at `at`.
    const auto recurse = [&](__m128d x, double* at) VE32_ALWAYS_INLINE {
        const __m128d w = _mm_sub_pd(x, _mm_add_pd(_mm_mul_pd(a1, w1), _mm_mul_pd(a2, w2)));
        _mm_store_pd(at, w);
        w2 = w1;
        w1 = w;
    };
    // Frames t .. t + 3: the opposite channel times the cross gain, then the filter's gain, both
    // float products, into the recursion.
    const auto highPassInputs = [&](int32_t t, __m128d (&x)[4]) VE32_ALWAYS_INLINE {
        const __m256 mixed = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(samples.crossFour(t))),
                          crossGains),
            highPassGain);
        const __m256d x01 = _mm256_cvtps_pd(_mm256_castps256_ps128(mixed));
        const __m256d x23 = _mm256_cvtps_pd(_mm256_extractf128_ps(mixed, 1));
        x[0] = _mm256_castpd256_pd128(x01);
        x[1] = _mm256_extractf128_pd(x01, 1);
        x[2] = _mm256_castpd256_pd128(x23);
        x[3] = _mm256_extractf128_pd(x23, 1);
    };
    const auto recurseFour = [&](int32_t t, double* at) VE32_ALWAYS_INLINE {
        __m128d x[4];
        highPassInputs(t, x);
        recurse(x[0], at);
        recurse(x[1], at + 2);
        recurse(x[2], at + 4);
        recurse(x[3], at + 6);
    };
    const auto recurseOne = [&](int32_t t, double* at) VE32_ALWAYS_INLINE {
        const __m128 mixed =
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(samples.delayedAt(1, t),
                                                       samples.delayedAt(0, t), 0, 0)),
                       _mm256_castps256_ps128(crossGains));
        recurse(_mm_cvtps_pd(_mm_mul_ps(mixed, _mm256_castps256_ps128(highPassGain))), at);
    };
    // The shaping input of frames t .. t + 3 from their recursion values (w at `w`, the two
    // frames before at w - 4 and w - 2): the high-pass output as a float, plus the own channel
    // times its gain, times the shaping gain.
    const auto shapingInputFour = [&](const double* w, int32_t t) VE32_ALWAYS_INLINE {
        const __m512d ownSamples = samplesToDoubles(samples.delayedFour(t));
        const __m512d y =
            _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(b1, _mm512_loadu_pd(w - 2)),
                                        _mm512_mul_pd(b2, _mm512_loadu_pd(w - 4))),
                          _mm512_loadu_pd(w));
        const __m512d sum =
            _mm512_fmadd_pd(ownSamples, ownGains, _mm512_cvtps_pd(_mm512_cvtpd_ps(y)));
        _mm256_storeu_ps(line + 2 * t, _mm256_mul_ps(_mm512_cvtpd_ps(sum), shapingGain));
    };
    const auto shapingInputOne = [&](const double* w, int32_t t) VE32_ALWAYS_INLINE {
        const float* const hp = filters.highPassCoefficients;
        for (int ch = 0; ch < 2; ++ch) {
            const double y = (double(hp[2]) * w[ch - 2] + double(hp[3]) * w[ch - 4]) + w[ch];
            const float own = static_cast<float>(double(static_cast<float>(y)) +
                                                 double(samples.delayedAt(ch, t)) *
                                                     double(block.own[ch]));
            line[2 * t + ch] = own * filters.shapingGain;
        }
    };

    // The wavefront's step t takes frame t's shaping input and gives the output of frame
    // t - kLag, written over the input it came from. Steps where some section has no frame (the
    // first kLag and the last kLag) go through edgeStep.
    const auto waveEdge = [&]() VE32_ALWAYS_INLINE {
        wave.edgeStep(cursor < count ? line + 2 * cursor : nullptr, cursor, count);
        if (cursor >= kLag) wave.storeOutput(line + 2 * (cursor - kLag));
        ++cursor;
    };
    // One step with every section busy: kLag <= cursor < count.
    const auto waveOne = [&]() VE32_ALWAYS_INLINE {
        wave.step(line + 2 * cursor);
        wave.storeOutput(line + 2 * (cursor - kLag));
        ++cursor;
    };
    // Steps until the cursor reaches `limit`.
    const auto waveTo = [&](int32_t limit) VE32_ALWAYS_INLINE {
        while (cursor < limit && cursor < kLag) waveEdge();
        const int32_t plainEnd = std::min(limit, count);
        while (cursor < plainEnd) waveOne();
        while (cursor < limit) waveEdge();
    };

    // The direct path added to frames t .. t + 3 of shaped output, rounded to 16 bits and
    // written out.
    const auto writeFour = [&](int32_t t) VE32_ALWAYS_INLINE {
        const __m512d directSamples = samplesToDoubles(samples.directFour(t));
        const __m512d shaped = _mm512_cvtps_pd(_mm256_loadu_ps(line + 2 * t));
        const __m256i rounded =
            roundToPcm16(_mm512_cvtpd_ps(_mm512_fmadd_pd(directSamples, directGains, shaped)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * t), _mm256_cvtepi32_epi16(rounded));
    };
    const auto writeOne = [&](int32_t t) VE32_ALWAYS_INLINE {
        for (int ch = 0; ch < 2; ++ch) {
            const float sum = static_cast<float>(
                double(line[2 * t + ch]) +
                double(samples.directAt(ch, t)) * double(block.directGain[ch]));
            out[2 * t + ch] = static_cast<int16_t>(fpu_scalar::roundToPcm16(sum));
        }
    };

    // The four stages run as a software pipeline. Each pass of the steady loop takes frames
    // h .. h + 3 through the high-pass recursion, forms the shaping input of the four frames
    // kInputLag behind, steps the wavefront over the four kWaveLag behind, and writes out the
    // four whose shaped output that leaves complete. The stages then work on different frames
    // and are independent, so both recursions and the vector work between them overlap in the
    // processor. Each stage runs at least a pass behind the one feeding it, off values stored in
    // an earlier pass. The steady loop has no branches that depend on the data, so its values
    // stay in registers.
    constexpr int32_t kInputLag = 8;
    constexpr int32_t kWaveLag = 16;
    constexpr int32_t kWriteLag = kWaveLag + kLag + 8;
    _mm_store_pd(recursion, w2);
    _mm_store_pd(recursion + 2, w1);
    double* const w = recursion + 4;  // w[2 i + ch] is frame i's; frames -2, -1 the history
    int32_t h = 0;
    // Filling the pipeline: the wavefront's first steps, where its later sections have no frame
    // yet, go through edge steps.
    for (; h < kWriteLag && h + 4 <= count; h += 4) {
        recurseFour(h, w + 2 * h);
        if (h >= kInputLag) shapingInputFour(w + 2 * (h - kInputLag), h - kInputLag);
        waveTo(std::max(h + 4 - kWaveLag, 0));
    }
    for (; h + 4 <= count; h += 4) {
        __m128d x[4];
        highPassInputs(h, x);
        shapingInputFour(w + 2 * (h - kInputLag), h - kInputLag);
        writeFour(h - kWriteLag);
        // The wavefront's four steps read their inputs at fixed distances from one pointer, and
        // their four frames of output are stored together.
        float* const steps = line + 2 * (h - kWaveLag);
        double* const recursed = w + 2 * h;
        recurse(x[0], recursed);
        wave.step(steps);
        recurse(x[1], recursed + 2);
        wave.step(steps + 2);
        recurse(x[2], recursed + 4);
        wave.step(steps + 4);
        recurse(x[3], recursed + 6);
        wave.step(steps + 6);
        _mm256_storeu_ps(steps - 2 * kLag, wave.lastFour());
    }
    // The steady loop steps the wavefront without moving the cursor.
    cursor = std::max(cursor, h - kWaveLag);
    // Emptying it, stage by stage.
    int32_t shapingInputs = std::max(h - kInputLag, 0);
    int32_t written = std::max(h - kWriteLag, 0);
    for (; h < count; ++h) recurseOne(h, w + 2 * h);
    for (; shapingInputs + 4 <= count; shapingInputs += 4) {
        shapingInputFour(w + 2 * shapingInputs, shapingInputs);
    }
    for (; shapingInputs < count; ++shapingInputs) {
        shapingInputOne(w + 2 * shapingInputs, shapingInputs);
    }
    waveTo(count + kLag);
    for (; written + 4 <= count; written += 4) writeFour(written);
    for (; written < count; ++written) writeOne(written);

    alignas(16) double history[4];
    _mm_store_pd(history, w1);
    _mm_store_pd(history + 2, w2);
    for (int ch = 0; ch < 2; ++ch) {
        filters.highPassState[ch][0] = static_cast<float>(history[ch]);
        filters.highPassState[ch][1] = static_cast<float>(history[2 + ch]);
    }
    wave.save(filters.shapingState[0], filters.shapingState[1]);
}

template <int kSections>
void run(const ExpanderBlock16& block, const ExpanderChainFilters& filters, float* line,
         double* recursion) {
    if (block.input != nullptr) {
        const InputSamples samples{block.input, {block.direct[0], block.direct[1]},
                                   block.directDelay};
        runChain<kSections>(block, samples, filters, line, recursion);
    } else {
        const LineSamples samples{{block.delayed[0], block.delayed[1]},
                                  {block.direct[0], block.direct[1]}};
        runChain<kSections>(block, samples, filters, line, recursion);
    }
}

#undef VE32_ALWAYS_INLINE

}  // namespace avx512

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

}  // namespace

const ExpanderChainKernel* avx512ExpanderChainKernels() {
    static const ExpanderChainKernel kernels[4] = {avx512::run<1>, avx512::run<2>,
                                                   avx512::run<3>, avx512::run<4>};
    static const bool available = cpuHasAvx512() != 0;
    return available ? kernels : nullptr;
}

}  // namespace ve32

#else

namespace ve32 {
const ExpanderChainKernel* avx512ExpanderChainKernels() {
    return nullptr;
}
}  // namespace ve32

#endif
