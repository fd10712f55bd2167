// The expander wavefront (expander_wavefront.h) with two stages per 256-bit register, for AVX2.
//
// Within one step of the wavefront the stages do not depend on each other, so two of them can share
// a register of four doubles: [left, right] of stage j in the low half and of stage j + P in the
// high half, where P is half the number of stages (rounded up; an odd count gets an idle stage
// with zero coefficients whose results are never used). With that pairing the inputs of pair j are
// the outputs of pair j - 1 from kLag steps before, as they stand; only pair 0 takes the new frame
// in its low half and the output of pair P - 1's low half in its high one. A recursion then costs
// two fused operations per pair instead of two per stage.
//
// The lag: stage k works on frame t - kLag k. Through pair 0's high half the pairs form a ring,
// and with a lag of one step every step waited on the whole chain of fused operations from one
// pair's input to its output, once round the ring per P steps. With kLag steps between a pair and
// the next, each step waits only on each pair's own recursion.
//
// Zero parts are worked out per pair, for both halves (two fused steps) where either section has
// zeros. The pair of the high-pass (which always has zeros) works out only the high-pass's half
// when its partner is pole-only, so that a pole-only section keeps its own output exactly at the
// tabulated rates (a numerator of zero coefficients would turn a -0 into +0). A single zero of the
// last stage can instead be worked out on that stage's half alone, after it leaves the pair: it
// costs one fused step and sits off the chain of dependent operations that runs through the pairs.
// The filling and draining steps at the ends of a block, where only some stages have a frame, run
// the single-stage form with each stage's zero part as its pair runs it, so every frame goes
// through the same operations wherever it falls in a block. Where pairs run the stages' own zero
// parts, each lane performs exactly the single-stage form's operations, and the results are that
// form's to the bit.

// Included by float_kernels_avx2.cpp inside its target region, after expander_wavefront.h and the
// definition of `Ops` and VE_KERNEL_INLINE; no include guard and no includes of its own.

// kOrders: the order of pair j's zero part in bits 2j, 2j + 1 (0 or 2; pair 0 with 0 runs the
// high-pass's part on its half alone). kOutputZero: the last stage has one zero, worked out after
// the stage leaves its pair (b1 w1 + w, then the output sum); its pair's order then leaves it out.
constexpr int kPairedLag = 2;

template <int N2, unsigned kOrders, bool kOutputZero, bool kGainsMove, bool kPaired>
struct PairedWave {
    static constexpr int kLag = kPairedLag;
    static constexpr int K = 1 + N2;  // the high-pass and the shaping sections
    static constexpr int P = (K + 1) / 2;
    // Stage K - 1 (the output) is the high half of this pair.
    static constexpr int kOutputPair = K - 1 - P;

    static constexpr unsigned pairOrder(int j) { return (kOrders >> (2 * j)) & 3u; }
    static constexpr unsigned stageOrder(int k) {
        if (k == 0) return 2u;
        if (k == P) return pairOrder(0);
        return pairOrder(k < P ? k : k - P);
    }
    static constexpr unsigned stagesOfOrder(unsigned order) {
        unsigned stages = 0;
        for (int k = 0; k < K; ++k) stages |= (stageOrder(k) == order ? 1u : 0u) << k;
        return stages;
    }
    using Single = Wave<Ops, 1, N2, stagesOfOrder(2), kGainsMove, kPaired, kOutputZero, kLag>;
    using V = __m128d;
    using Y = __m256d;

    struct Constants {
        Y a1[P], a2[P], b1[P], b2[P];
    };
    struct Registers {
        Y w1[P], w2[P];
        Y y[P][kLag];  // each pair's outputs of the last kLag steps, the latest first
        V lastW1;      // the last stage's w1, for kOutputZero
    };

    static VE_KERNEL_INLINE Y pack(V low, V high) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
    }
    static VE_KERNEL_INLINE V lowHalf(Y v) { return _mm256_castpd256_pd128(v); }
    static VE_KERNEL_INLINE V highHalf(Y v) { return _mm256_extractf128_pd(v, 1); }
    // v with its low half replaced.
    static VE_KERNEL_INLINE Y withLow(Y v, V low) {
        return _mm256_blend_pd(v, _mm256_castpd128_pd256(low), 0x3);
    }

    template <class Array>
    static VE_KERNEL_INLINE V stageValue(const Array& values, int k) {
        return k < K ? values[k < K ? k : 0] : _mm_setzero_pd();
    }
    // Carry i of stage k (zero for the idle stage).
    static VE_KERNEL_INLINE V stageCarry(const typename Single::Registers& r, int k, int i) {
        return k < K ? r.carry[k < K ? k : 0][i] : _mm_setzero_pd();
    }

    template <int j>
    static VE_KERNEL_INLINE void packPair(const typename Single::Constants& c,
                                          const typename Single::Registers& r, Constants& pc,
                                          Registers& pr) {
        pc.a1[j] = pack(c.a1[j], stageValue(c.a1, j + P));
        pc.a2[j] = pack(c.a2[j], stageValue(c.a2, j + P));
        pc.b1[j] = pack(c.b1[j], stageValue(c.b1, j + P));
        pc.b2[j] = pack(c.b2[j], stageValue(c.b2, j + P));
        pr.w1[j] = pack(r.w1[j], stageValue(r.w1, j + P));
        pr.w2[j] = pack(r.w2[j], stageValue(r.w2, j + P));
        for (int i = 0; i < kLag; ++i) pr.y[j][i] = pack(r.carry[j][i], stageCarry(r, j + P, i));
        if constexpr (j == kOutputPair) pr.lastW1 = r.w1[K - 1];
    }

    template <int j>
    static VE_KERNEL_INLINE void unpackPair(const Registers& pr, typename Single::Registers& r) {
        r.w1[j] = lowHalf(pr.w1[j]);
        r.w2[j] = lowHalf(pr.w2[j]);
        for (int i = 0; i < kLag; ++i) r.carry[j][i] = lowHalf(pr.y[j][i]);
        if constexpr (j + P < K) {
            r.w1[j + P] = highHalf(pr.w1[j]);
            r.w2[j + P] = highHalf(pr.w2[j]);
            for (int i = 0; i < kLag; ++i) r.carry[j + P][i] = highHalf(pr.y[j][i]);
        }
    }

    // The outputs of pair j from kLag steps ago.
    template <int j>
    static VE_KERNEL_INLINE Y lagged(const Registers& r) {
        return r.y[j < P ? j : 0][kLag - 1];
    }

    // The input of pair j (j >= 2): the outputs of pair j - 1, as they stand.
    template <int j>
    static VE_KERNEL_INLINE Y input(const Registers& r) {
        return lagged<j - 1>(r);
    }

    // Pair j's new internal signal and output from its input x.
    template <int j>
    static VE_KERNEL_INLINE Y pairStep(const Constants& c, Registers& r, Y x) {
        const Y w = _mm256_fnmadd_pd(c.a1[j], r.w1[j], _mm256_fnmadd_pd(c.a2[j], r.w2[j], x));
        Y y = w;
        if constexpr (pairOrder(j) == 2) {
            y = _mm256_fmadd_pd(c.b1[j], r.w1[j], _mm256_fmadd_pd(c.b2[j], r.w2[j], w));
        } else if constexpr (j == 0) {
            const V low =
                _mm_fmadd_pd(lowHalf(c.b1[0]), lowHalf(r.w1[0]),
                             _mm_fmadd_pd(lowHalf(c.b2[0]), lowHalf(r.w2[0]), lowHalf(w)));
            y = withLow(w, low);
        }
        r.w2[j] = r.w1[j];
        r.w1[j] = w;
        return y;
    }

    // Step t of the wavefront with every stage due: stage k works on frame t - kLag k. Returns
    // the output pair of frame t - kLag (K - 1).
    template <int... js>
    static VE_KERNEL_INLINE V fullStep(const typename Single::Constants& sc, const Constants& c,
                                       const WaveInputs& in, Registers& r, std::size_t t,
                                       std::integer_sequence<int, js...>) {
        // Stage 0 on frame t: the other channel's delayed input, scaled by the cross gain.
        V cross = sc.cross;
        if constexpr (kGainsMove) cross = Ops::mul(Ops::loadu(in.cross + 2 * t), sc.bothGains);
        const V x0 = Ops::mul(cross, Single::delayedSwapped(in, t));
        V own = sc.own;
        const std::size_t ownFrame = t - kLag;
        if constexpr (kGainsMove) {
            own = Ops::mul(Ops::loadu(in.own + 2 * ownFrame), sc.shapingGain);
        }
        // Stage 1 on frame t - kLag: the high-pass's output plus the channel's own delayed input, in
        // the low half of pair 1's input (pair 0's high half when there is one pair). Where pair
        // 0 works out both halves' zero parts, one fused step over all four lanes forms pair 1's
        // input: the high lanes add (-0)(+0), which leaves every value as it is (-0 included).
        constexpr bool kOneStep = P >= 2 && pairOrder(0) == 2;
        V x1 = _mm_setzero_pd();
        Y pairOne = _mm256_setzero_pd();
        if constexpr (kOneStep) {
            pairOne = _mm256_fmadd_pd(pack(own, _mm_set1_pd(-0.0)),
                                      _mm256_zextpd128_pd256(Single::delayed(in, ownFrame)),
                                      lagged<0>(r));
        } else {
            x1 = Ops::mulAdd(own, Single::delayed(in, ownFrame), lowHalf(lagged<0>(r)));
        }
        // Every input is formed before any pair moves on.
        const Y x[P] = {js == 0   ? (P == 1 ? pack(x0, x1) : pack(x0, lowHalf(lagged<P - 1>(r))))
                        : js == 1 ? (kOneStep ? pairOne : withLow(lagged<0>(r), x1))
                                  : input<(js > 1 ? js : 2)>(r)...};
        const Y y[P] = {pairStep<js>(c, r, x[js])...};
        // The outputs enter each pair's last kLag (register renames, not copies).
        for (int j = 0; j < P; ++j) {
            for (int i = kLag - 1; i > 0; --i) r.y[j][i] = r.y[j][i - 1];
            r.y[j][0] = y[j];
        }

        const std::size_t frame = t - std::size_t(kLag) * (K - 1);
        V direct = sc.direct;
        if constexpr (kGainsMove) direct = Ops::loadu(in.direct + 2 * frame);
        V last = highHalf(y[kOutputPair]);
        if constexpr (kOutputZero) {
            // The pair leaves this stage's zero part out, so `last` is its w.
            const V w = last;
            last = Ops::firstOrderPart(sc.b1[K - 1], r.lastW1, w);
            r.lastW1 = w;
        }
        return Ops::mulAdd(direct, Single::directDelayed(in, frame), last);
    }

    static void run(const ExpanderPathSetup& setup, ExpanderPathState& state,
                    const ExpanderPathBlock& block) {
        const std::size_t n = block.frames;
        if (n == 0) return;
        constexpr auto stages = std::make_integer_sequence<int, K>{};
        constexpr auto pairs = std::make_integer_sequence<int, P>{};
        typename Single::Constants c;
        typename Single::Registers r;
        const WaveInputs in = Single::start(setup, state, block, c, r);

        constexpr std::size_t kFilling = std::size_t(kLag) * (K - 1);
        const std::size_t steps = n + kFilling;
        std::size_t t = 0;
        // Filling: stage k starts at step kLag k.
        for (; t < kFilling && t < steps; ++t) {
            Single::partialStep(c, in, r, t, Single::firstDue(t, n), Single::lastDue(t), stages);
        }
        if (t + 1 < n) {
            Constants pc;
            Registers pr;
            [&]<int... js>(std::integer_sequence<int, js...>) {
                (packPair<js>(c, r, pc, pr), ...);
            }
            (pairs);
            // Four steps per pass (the state values trade places instead of being copied, and
            // pairs of output frames are stored together), then two. The empty statement makes
            // the coefficients' address opaque to the compiler once per pass, so that it reads
            // them from memory as operands and keeps its sixteen registers for the state.
            for (; t + 3 < n; t += 4) {
                const Constants* coefficients = &pc;
                __asm__("" : "+r"(coefficients));
                const V first = fullStep(c, *coefficients, in, pr, t, pairs);
                const V second = fullStep(c, *coefficients, in, pr, t + 1, pairs);
                Ops::storeFloats2(in.out0 + (t - kFilling), in.out1 + (t - kFilling), first,
                                  second);
                const V third = fullStep(c, *coefficients, in, pr, t + 2, pairs);
                const V fourth = fullStep(c, *coefficients, in, pr, t + 3, pairs);
                Ops::storeFloats2(in.out0 + (t + 2 - kFilling), in.out1 + (t + 2 - kFilling),
                                  third, fourth);
            }
            for (; t + 1 < n; t += 2) {
                const V first = fullStep(c, pc, in, pr, t, pairs);
                const V second = fullStep(c, pc, in, pr, t + 1, pairs);
                Ops::storeFloats2(in.out0 + (t - kFilling), in.out1 + (t - kFilling), first,
                                  second);
            }
            [&]<int... js>(std::integer_sequence<int, js...>) {
                (unpackPair<js>(pr, r), ...);
            }
            (pairs);
        }
        if (t < n) Single::partialStep(c, in, r, t++, 0, K - 1, stages);
        // Draining: stage k ends at step n - 1 + kLag k.
        for (; t < steps; ++t) {
            Single::partialStep(c, in, r, t, Single::firstDue(t, n), K - 1, stages);
        }

        Single::save(state, r, stages);
    }
};

template <int N2, unsigned kOrders, bool kOutputZero = false>
void runPairedWavefront(const ExpanderPathSetup& setup, ExpanderPathState& state,
                        const ExpanderPathBlock& block) {
    const bool paired = block.delayed[1] == block.delayed[0] + 1 &&
                        block.directDelayed[1] == block.directDelayed[0] + 1;
    if (block.gainsMove) {
        PairedWave<N2, kOrders, kOutputZero, true, false>::run(setup, state, block);
    } else if (paired) {
        PairedWave<N2, kOrders, kOutputZero, false, true>::run(setup, state, block);
    } else {
        PairedWave<N2, kOrders, kOutputZero, false, false>::run(setup, state, block);
    }
}

// Order of a section's zero part: 0 pole-only, 1 one zero (b2 = 0), 2 two zeros.
inline unsigned zeroOrder(const BiquadCoefficients& s) {
    return s.b2 != 0.0 ? 2u : s.b1 != 0.0 ? 1u : 0u;
}

// Pair j (of p) of a cascade of k stages holds stages j and j + p.
inline int pairOf(int stage, int p) {
    return stage < p ? stage : stage - p;
}

// The forms provided: one high-pass section with zeros, then one to four shaping sections all
// pole-only (the pole tables) or all with two zeros (the section table, and filters derived from
// two- and four-section tables), or three sections of which the first has no zero, the second two
// and the third one (filters derived from three-section tables: see derived_design.cpp).
inline ExpanderPathFunction pairedWavefrontFor(const ExpanderPathSetup& setup) {
    const CascadeSetup& high = setup.highPass;
    const CascadeSetup& shaping = setup.shaping;
    if (high.sectionCount != 1 || high.sections[0].polesOnly()) return nullptr;
    const int n2 = shaping.sectionCount;
    if (n2 < 1 || n2 > 4) return nullptr;
    if (n2 == 3 && zeroOrder(shaping.sections[0]) == 0 && zeroOrder(shaping.sections[1]) == 2 &&
        zeroOrder(shaping.sections[2]) == 1) {
        return runPairedWavefront<3, 2u, true>;
    }
    // Pairs' orders as the kernel's kOrders: 2 where either stage has zeros (one zero runs as two
    // with b2 = 0).
    const int p = (n2 + 2) / 2;
    unsigned orders = 0;
    for (int s = 0; s < n2; ++s) {
        if (zeroOrder(shaping.sections[s]) > 0) orders |= 2u << (2 * pairOf(s + 1, p));
    }
    const unsigned allTwo = n2 == 1 ? 2u : n2 == 4 ? 0x2au : 0xau;
    switch (n2) {
        case 1:
            if (orders == 0u) return runPairedWavefront<1, 0u>;
            if (orders == allTwo) return runPairedWavefront<1, 2u>;
            break;
        case 2:
            if (orders == 0u) return runPairedWavefront<2, 0u>;
            if (orders == allTwo) return runPairedWavefront<2, 0xau>;
            break;
        case 3:
            if (orders == 0u) return runPairedWavefront<3, 0u>;
            if (orders == allTwo) return runPairedWavefront<3, 0xau>;
            break;
        case 4:
            if (orders == 0u) return runPairedWavefront<4, 0u>;
            if (orders == allTwo) return runPairedWavefront<4, 0x2au>;
            break;
    }
    return nullptr;
}
