// The expander path (see ExpanderPathFunction in float_kernels.h) as one wavefront over the block,
// for vector registers of two doubles that hold the left and right channel side by side.
//
// Each section's recursion waits on its own previous result, so running the sections one after
// another over a block leaves the processor idle for most of each multiply and add. Here stage k
// (section k of the chain of high-pass then shaping sections) works on frame t - k while stage 0
// works on frame t: the stages of one step are independent of each other, and each passes its
// result to the next stage through a register. Every frame still goes through exactly the
// operations of the scalar reference, in the same order; the first and last steps of a block run
// only the stages that have a frame to work on, so the block ends with every stage done.
//
// This file has no include guard and no includes: a per-instruction-set source includes it inside
// its own namespace and target region, after defining `Ops` (the arithmetic on a pair; see
// float_kernels_sse2.cpp) and `VE_KERNEL_INLINE`.

// The coefficients and steady gains stay in memory (the arithmetic reads them as operands); the
// section states and the values passed between stages are separate small local arrays indexed
// only by constants, so that the compiler keeps them in registers.
template <class Ops, int K>
struct WaveConstants {
    using V = typename Ops::V;
    V a1[K], a2[K], b1[K], b2[K];
    V cross, own, direct, highPassGain, shapingGain;
};

template <class Ops, int K>
struct WaveInputs {
    const double* a0;  // a_0, a_1, d_0, d_1 (stride 2)
    const double* a1;
    const double* d0;
    const double* d1;
    const double* cross;
    const double* own;
    const double* direct;
    float* out0;
    float* out1;
};

template <class Ops, int N1, int N2, unsigned kPoleZeroStages, bool kGainsMove>
struct Wave {
    using V = typename Ops::V;
    static constexpr int K = N1 + N2;
    using Constants = WaveConstants<Ops, K>;
    using Inputs = WaveInputs<Ops, K>;

    static VE_KERNEL_INLINE V gain(const double* pairs, const V& steady, std::size_t t) {
        if constexpr (kGainsMove) {
            return Ops::loadu(pairs + 2 * t);
        } else {
            return steady;
        }
    }

    // Section k on frame t.
    template <int k>
    static VE_KERNEL_INLINE void stage(const Constants& c, const Inputs& in, V* w1, V* w2,
                                       V* carry, std::size_t t) {
        V x;
        if constexpr (k == 0) {
            const V a = Ops::load2(in.a0 + 2 * t, in.a1 + 2 * t);
            x = Ops::mul(Ops::mul(gain(in.cross, c.cross, t), Ops::swap(a)), c.highPassGain);
        } else if constexpr (k == N1) {
            const V a = Ops::load2(in.a0 + 2 * t, in.a1 + 2 * t);
            x = Ops::mul(Ops::mulAdd(gain(in.own, c.own, t), a, carry[k - 1]), c.shapingGain);
        } else {
            x = carry[k - 1];
        }
        const V w = Ops::subMul(Ops::subMul(x, c.a2[k], w2[k]), c.a1[k], w1[k]);
        V y = w;
        if constexpr ((kPoleZeroStages >> k) & 1u) {
            y = Ops::add(Ops::mulAdd(c.b2[k], w2[k], Ops::mul(c.b1[k], w1[k])), w);
        }
        w2[k] = w1[k];
        w1[k] = w;
        if constexpr (k == K - 1) {
            const V d = Ops::load2(in.d0 + 2 * t, in.d1 + 2 * t);
            Ops::storeFloats(in.out0 + t, in.out1 + t, Ops::mulAdd(gain(in.direct, c.direct, t), d, y));
        } else {
            carry[k] = y;
        }
    }

    template <int k, bool kEveryStage>
    static VE_KERNEL_INLINE void stageIfDue(const Constants& c, const Inputs& in, V* w1, V* w2,
                                            V* carry, std::size_t t, int first, int last) {
        if (kEveryStage || (k >= first && k <= last)) stage<k>(c, in, w1, w2, carry, t - k);
    }

    // Step t: stage k on frame t - k, the last stage first so that each reads what the one before
    // it made in the previous step. Only stages first..last run.
    template <bool kEveryStage, int... ks>
    static VE_KERNEL_INLINE void step(const Constants& c, const Inputs& in, V* w1, V* w2, V* carry,
                                      std::size_t t, int first, int last,
                                      std::integer_sequence<int, ks...>) {
        (stageIfDue<K - 1 - ks, kEveryStage>(c, in, w1, w2, carry, t, first, last), ...);
    }

    // Section k's place: (state, index) in the high-pass or the shaping cascade.
    template <int k>
    static VE_KERNEL_INLINE void loadStage(const ExpanderPathSetup& setup,
                                           const ExpanderPathState& state, Constants& c, V* w1,
                                           V* w2, V* carry) {
        const bool high = k < N1;
        const int section = high ? k : k - N1;
        const BiquadCoefficients& q = (high ? setup.highPass : setup.shaping).sections[section];
        const BiquadState* s = (high ? state.highPass : state.shaping).channel[0] + section;
        const BiquadState* r = (high ? state.highPass : state.shaping).channel[1] + section;
        c.a1[k] = Ops::broadcast(q.a1);
        c.a2[k] = Ops::broadcast(q.a2);
        c.b1[k] = Ops::broadcast(q.b1);
        c.b2[k] = Ops::broadcast(q.b2);
        w1[k] = Ops::set(s->w1, r->w1);
        w2[k] = Ops::set(s->w2, r->w2);
        carry[k] = Ops::zero();
    }

    template <int... ks>
    static VE_KERNEL_INLINE void load(const ExpanderPathSetup& setup,
                                      const ExpanderPathState& state, Constants& c, V* w1, V* w2,
                                      V* carry, std::integer_sequence<int, ks...>) {
        (loadStage<ks>(setup, state, c, w1, w2, carry), ...);
    }

    template <int k>
    static VE_KERNEL_INLINE void saveStage(ExpanderPathState& state, const V* w1, const V* w2) {
        const bool high = k < N1;
        const int section = high ? k : k - N1;
        CascadeState& s = high ? state.highPass : state.shaping;
        s.channel[0][section] = BiquadState{Ops::low(w1[k]), Ops::low(w2[k])};
        s.channel[1][section] = BiquadState{Ops::high(w1[k]), Ops::high(w2[k])};
    }

    template <int... ks>
    static VE_KERNEL_INLINE void save(ExpanderPathState& state, const V* w1, const V* w2,
                                      std::integer_sequence<int, ks...>) {
        (saveStage<ks>(state, w1, w2), ...);
    }

    static void run(const ExpanderPathSetup& setup, ExpanderPathState& state,
                    const ExpanderPathBlock& block) {
        const std::size_t n = block.frames;
        if (n == 0) return;
        Constants c;
        V w1[K], w2[K], carry[K];
        constexpr auto stages = std::make_integer_sequence<int, K>{};
        load(setup, state, c, w1, w2, carry, stages);
        c.cross = Ops::loadu(block.cross);
        c.own = Ops::loadu(block.own);
        c.direct = Ops::loadu(block.direct);
        c.highPassGain = Ops::broadcast(setup.highPass.gain);
        c.shapingGain = Ops::broadcast(setup.shaping.gain);
        const Inputs in{block.delayed[0],      block.delayed[1], block.directDelayed[0],
                        block.directDelayed[1], block.cross,      block.own,
                        block.direct,           block.out[0],     block.out[1]};

        const std::size_t steps = n + K - 1;
        std::size_t t = 0;
        // Filling: stage k starts at step k.
        for (; t < std::size_t(K - 1) && t < steps; ++t) {
            step<false>(c, in, w1, w2, carry, t, t + 1 > n ? int(t + 1 - n) : 0, int(t), stages);
        }
        // Two steps per pass, so that the state values trade places instead of being copied.
        for (; t + 1 < n; t += 2) {
            step<true>(c, in, w1, w2, carry, t, 0, K - 1, stages);
            step<true>(c, in, w1, w2, carry, t + 1, 0, K - 1, stages);
        }
        for (; t < n; ++t) step<true>(c, in, w1, w2, carry, t, 0, K - 1, stages);
        // Draining: stage k ends at step n - 1 + k.
        for (; t < steps; ++t) {
            step<false>(c, in, w1, w2, carry, t, int(t + 1 - n), K - 1, stages);
        }

        save(state, w1, w2, stages);
    }
};

template <class Ops, int N1, int N2, unsigned kPoleZeroStages>
void runExpanderWavefront(const ExpanderPathSetup& setup, ExpanderPathState& state,
                          const ExpanderPathBlock& block) {
    if (block.gainsMove) {
        Wave<Ops, N1, N2, kPoleZeroStages, true>::run(setup, state, block);
    } else {
        Wave<Ops, N1, N2, kPoleZeroStages, false>::run(setup, state, block);
    }
}

// The forms provided: one high-pass section with a zero part, then one to four shaping sections
// that are all pole-only or all pole-zero (what every rate's design has).
template <class Ops, int N2, bool kShapingZeros>
ExpanderPathFunction expanderWavefrontFor() {
    constexpr unsigned shapingBits = kShapingZeros ? ((1u << N2) - 1u) << 1 : 0u;
    return runExpanderWavefront<Ops, 1, N2, 1u | shapingBits>;
}

template <class Ops>
ExpanderPathFunction expanderWavefrontFor(const ExpanderPathSetup& setup) {
    const CascadeSetup& high = setup.highPass;
    const CascadeSetup& shaping = setup.shaping;
    if (high.sectionCount != 1 || high.sections[0].polesOnly()) return nullptr;
    const int n2 = shaping.sectionCount;
    if (n2 < 1 || n2 > 4) return nullptr;
    bool allPoles = true, allZeros = true;
    for (int s = 0; s < n2; ++s) {
        (shaping.sections[s].polesOnly() ? allZeros : allPoles) = false;
    }
    if (allPoles) {
        switch (n2) {
            case 1: return expanderWavefrontFor<Ops, 1, false>();
            case 2: return expanderWavefrontFor<Ops, 2, false>();
            case 3: return expanderWavefrontFor<Ops, 3, false>();
            case 4: return expanderWavefrontFor<Ops, 4, false>();
        }
    } else if (allZeros) {
        switch (n2) {
            case 1: return expanderWavefrontFor<Ops, 1, true>();
            case 2: return expanderWavefrontFor<Ops, 2, true>();
            case 3: return expanderWavefrontFor<Ops, 3, true>();
            case 4: return expanderWavefrontFor<Ops, 4, true>();
        }
    }
    return nullptr;
}
