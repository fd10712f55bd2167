// The two-channel cascade runners (see fpu_cascade_pairs.h), written once for every instruction
// set that runs them. No include guard and no includes: a per-instruction-set source includes it
// inside its own namespace and target region, after <emmintrin.h> and a definition of
// VE32_PAIR_INLINE.
//
// Each lane performs exactly the operations of the one-channel runners in fpu_pole_cascade.cpp and
// fpu_pole_zero_cascade.cpp (the references), in the same order and with the same rounding to
// float between sections, so the results are theirs to the bit.

// [a[n], b[n]] and [a[n + 1], b[n + 1]] times the input gain (in float), as doubles.
VE32_PAIR_INLINE void loadTwo(const float* a, const float* b, int32_t n, float gain, __m128d* x0,
                              __m128d* x1) {
    const __m128 both = _mm_mul_ps(
        _mm_unpacklo_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + n))),
                        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + n)))),
        _mm_set1_ps(gain));  // a0 b0 a1 b1
    *x0 = _mm_cvtps_pd(both);
    *x1 = _mm_cvtps_pd(_mm_movehl_ps(both, both));
}

VE32_PAIR_INLINE void storeTwo(float* a, float* b, int32_t n, __m128 x0, __m128 x1) {
    const __m128 ab = _mm_unpacklo_ps(x0, x1);  // a0 a1 b0 b1
    _mm_storel_pi(reinterpret_cast<__m64*>(a + n), ab);
    _mm_storeh_pi(reinterpret_cast<__m64*>(b + n), ab);
}

VE32_PAIR_INLINE __m128d loadOne(const float* a, const float* b, int32_t n, float gain) {
    return _mm_cvtps_pd(
        _mm_mul_ps(_mm_unpacklo_ps(_mm_load_ss(a + n), _mm_load_ss(b + n)), _mm_set1_ps(gain)));
}

VE32_PAIR_INLINE void storeOne(float* a, float* b, int32_t n, __m128 x) {
    _mm_store_ss(a + n, x);
    _mm_store_ss(b + n, _mm_shuffle_ps(x, x, 1));
}

VE32_PAIR_INLINE __m128d pairOf(const float* stateA, const float* stateB, int index) {
    return _mm_set_pd(static_cast<double>(stateB[index]), static_cast<double>(stateA[index]));
}

VE32_PAIR_INLINE void savePair(float* stateA, float* stateB, int index, __m128d v) {
    const __m128 f = _mm_cvtpd_ps(v);
    _mm_store_ss(stateA + index, f);
    _mm_store_ss(stateB + index, _mm_shuffle_ps(f, f, 1));
}

// Pole sections: an odd first sample alone as y = x - (c2 p2 + c1 p1), then pairs as
// y0 = (x0 - c2 p2) - c1 p1, y1 = (x1 - c2 p1) - c1 y0.
template <int kSections>
void poleSections(float* a, float* b, int32_t count, float gain, const float* coefficients,
                  float* stateA, float* stateB) {
    __m128d c1[kSections], c2[kSections], p1[kSections], p2[kSections];
    for (int s = 0; s < kSections; ++s) {
        c1[s] = _mm_set1_pd(coefficients[2 * s]);
        c2[s] = _mm_set1_pd(coefficients[2 * s + 1]);
        p1[s] = pairOf(stateA, stateB, 2 * s);
        p2[s] = pairOf(stateA, stateB, 2 * s + 1);
    }
    int32_t n = 0;
    if (count % 2 != 0) {
        __m128d x = loadOne(a, b, 0, gain);
        __m128 rounded = _mm_setzero_ps();
#pragma GCC unroll 4
        for (int s = 0; s < kSections; ++s) {
            const __m128d y =
                _mm_sub_pd(x, _mm_add_pd(_mm_mul_pd(c2[s], p2[s]), _mm_mul_pd(c1[s], p1[s])));
            p2[s] = p1[s];
            p1[s] = y;
            rounded = _mm_cvtpd_ps(y);
            x = _mm_cvtps_pd(rounded);
        }
        storeOne(a, b, 0, rounded);
        n = 1;
    }
    for (; n + 1 < count; n += 2) {
        __m128d x0, x1;
        loadTwo(a, b, n, gain, &x0, &x1);
        __m128 r0 = _mm_setzero_ps(), r1 = _mm_setzero_ps();
#pragma GCC unroll 4
        for (int s = 0; s < kSections; ++s) {
            const __m128d y0 =
                _mm_sub_pd(_mm_sub_pd(x0, _mm_mul_pd(c2[s], p2[s])), _mm_mul_pd(c1[s], p1[s]));
            const __m128d y1 =
                _mm_sub_pd(_mm_sub_pd(x1, _mm_mul_pd(c2[s], p1[s])), _mm_mul_pd(c1[s], y0));
            p2[s] = y0;
            p1[s] = y1;
            r0 = _mm_cvtpd_ps(y0);
            r1 = _mm_cvtpd_ps(y1);
            x0 = _mm_cvtps_pd(r0);
            x1 = _mm_cvtps_pd(r1);
        }
        storeTwo(a, b, n, r0, r1);
    }
    for (int s = 0; s < kSections; ++s) {
        savePair(stateA, stateB, 2 * s, p1[s]);
        savePair(stateA, stateB, 2 * s + 1, p2[s]);
    }
}

// Pole-zero sections: w = x - (a1 w1 + a2 w2), y = (b1 w1 + b2 w2) + w.
template <int kSections>
void poleZeroSections(float* a, float* b, int32_t count, float gain, const float* coefficients,
                      float* stateA, float* stateB) {
    __m128d a1[kSections], a2[kSections], b1[kSections], b2[kSections];
    __m128d w1[kSections], w2[kSections];
    for (int s = 0; s < kSections; ++s) {
        a1[s] = _mm_set1_pd(coefficients[4 * s]);
        a2[s] = _mm_set1_pd(coefficients[4 * s + 1]);
        b1[s] = _mm_set1_pd(coefficients[4 * s + 2]);
        b2[s] = _mm_set1_pd(coefficients[4 * s + 3]);
        w1[s] = pairOf(stateA, stateB, 2 * s);
        w2[s] = pairOf(stateA, stateB, 2 * s + 1);
    }
    int32_t n = 0;
    for (; n + 1 < count; n += 2) {
        __m128d x[2];
        loadTwo(a, b, n, gain, &x[0], &x[1]);
        __m128 r[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
        for (int f = 0; f < 2; ++f) {
#pragma GCC unroll 4
            for (int s = 0; s < kSections; ++s) {
                const __m128d w = _mm_sub_pd(
                    x[f], _mm_add_pd(_mm_mul_pd(a1[s], w1[s]), _mm_mul_pd(a2[s], w2[s])));
                const __m128d y =
                    _mm_add_pd(_mm_add_pd(_mm_mul_pd(b1[s], w1[s]), _mm_mul_pd(b2[s], w2[s])), w);
                w2[s] = w1[s];
                w1[s] = w;
                r[f] = _mm_cvtpd_ps(y);
                x[f] = _mm_cvtps_pd(r[f]);
            }
        }
        storeTwo(a, b, n, r[0], r[1]);
    }
    if (n < count) {
        __m128d x = loadOne(a, b, n, gain);
        __m128 r = _mm_setzero_ps();
#pragma GCC unroll 4
        for (int s = 0; s < kSections; ++s) {
            const __m128d w =
                _mm_sub_pd(x, _mm_add_pd(_mm_mul_pd(a1[s], w1[s]), _mm_mul_pd(a2[s], w2[s])));
            const __m128d y =
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(b1[s], w1[s]), _mm_mul_pd(b2[s], w2[s])), w);
            w2[s] = w1[s];
            w1[s] = w;
            r = _mm_cvtpd_ps(y);
            x = _mm_cvtps_pd(r);
        }
        storeOne(a, b, n, r);
    }
    for (int s = 0; s < kSections; ++s) {
        savePair(stateA, stateB, 2 * s, w1[s]);
        savePair(stateA, stateB, 2 * s + 1, w2[s]);
    }
}

constexpr FpuCascade::PairRunners kPoleRunners = {poleSections<1>, poleSections<2>, poleSections<3>,
                                                  poleSections<4>};
constexpr FpuCascade::PairRunners kPoleZeroRunners = {poleZeroSections<1>, poleZeroSections<2>,
                                                      poleZeroSections<3>, poleZeroSections<4>};
