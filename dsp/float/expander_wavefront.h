// The expander path (see ExpanderPathFunction in float_kernels.h) as one wavefront over the block,
// for vector registers of two doubles that hold the left and right channel side by side.
//
// Each section's recursion waits on its own previous result, so running the sections one after
// another over a block leaves the processor idle for most of each multiply and add. Here stage k
// (section k of the chain of high-pass then shaping sections) works on frame t - kLag k while
// stage 0 works on frame t: the stages of one step are independent of each other, and each passes
// its result to the next stage through registers, which hold it for kLag steps. Every frame still
// goes through exactly the operations of the scalar reference, in the same order; the first and
// last steps of a block run only the stages that have a frame to work on, so the block ends with
// every stage done. A lag of more than one step leaves a stage's result that many steps to reach
// the next stage, so the steps are paced by each stage's own recursion rather than by the chain
// of operations from one stage through the next.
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
    V cross, own, direct;  // steady gains, cross and own with the cascade gains folded in
    V bothGains, shapingGain;
};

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

// kPoleZeroStages: the stages whose zero part runs (bit k for stage k). kOutputZero: the last
// stage has one zero (b2 = 0), worked out in one fused step (y = b1 w1 + w) before the output sum;
// only the paired AVX2 form asks for it, so that its filling and draining steps do what its main
// loop does. kGainsMove: gains per frame. kPaired: both channels' delays are equal, so a frame's
// [a_0, a_1] (and [d_0, d_1]) are adjacent and load as one pair.
template <class Ops, int N1, int N2, unsigned kPoleZeroStages, bool kGainsMove, bool kPaired,
          bool kOutputZero = false, int kLag = 1>
struct Wave {
    using V = typename Ops::V;
    static constexpr int K = N1 + N2;
    using Constants = WaveConstants<Ops, K>;

    struct Registers {
        V w1[K], w2[K];
        // What each stage produced in the last kLag steps, the latest first.
        V carry[K][kLag];
    };

    // Stage k of step t works on this frame (a step before it can start, or after it has ended,
    // gives a frame outside the block).
    static constexpr std::size_t frameOf(std::size_t t, int k) { return t - std::size_t(kLag) * k; }

    // The stages with a frame at step t of a block of n frames: first..last.
    static int firstDue(std::size_t t, std::size_t n) {
        return t + 1 > n ? int((t + 1 - n + kLag - 1) / kLag) : 0;
    }
    static int lastDue(std::size_t t) { return t / kLag < std::size_t(K - 1) ? int(t / kLag) : K - 1; }

    // A stage's new result enters its carries; a stage without a frame enters zero.
    template <int k>
    static VE_KERNEL_INLINE void keep(Registers& r, V y) {
        if constexpr (k < K - 1) {
            for (int i = kLag - 1; i > 0; --i) r.carry[k][i] = r.carry[k][i - 1];
            r.carry[k][0] = y;
        }
    }

    static VE_KERNEL_INLINE V delayed(const WaveInputs& in, std::size_t t) {
        if constexpr (kPaired) {
            return Ops::loadu(in.a0 + 2 * t);
        } else {
            return Ops::load2(in.a0 + 2 * t, in.a1 + 2 * t);
        }
    }
    static VE_KERNEL_INLINE V delayedSwapped(const WaveInputs& in, std::size_t t) {
        if constexpr (kPaired) {
            return Ops::loadSwapped(in.a0 + 2 * t);
        } else {
            return Ops::load2(in.a1 + 2 * t, in.a0 + 2 * t);
        }
    }
    static VE_KERNEL_INLINE V directDelayed(const WaveInputs& in, std::size_t t) {
        if constexpr (kPaired) {
            return Ops::loadu(in.d0 + 2 * t);
        } else {
            return Ops::load2(in.d0 + 2 * t, in.d1 + 2 * t);
        }
    }

    // Section k on frame t. The last stage returns the frame's output pair.
    template <int k>
    static VE_KERNEL_INLINE V stage(const Constants& c, const WaveInputs& in, Registers& r,
                                    std::size_t t) {
        V x;
        if constexpr (k == 0) {
            V cross = c.cross;
            if constexpr (kGainsMove) cross = Ops::mul(Ops::loadu(in.cross + 2 * t), c.bothGains);
            x = Ops::mul(cross, delayedSwapped(in, t));
        } else if constexpr (k == N1) {
            V own = c.own;
            if constexpr (kGainsMove) own = Ops::mul(Ops::loadu(in.own + 2 * t), c.shapingGain);
            x = Ops::mulAdd(own, delayed(in, t), r.carry[k - 1][kLag - 1]);
        } else {
            x = r.carry[k - 1][kLag - 1];
        }
        const V w = Ops::subMul(Ops::subMul(x, c.a2[k], r.w2[k]), c.a1[k], r.w1[k]);
        V y = w;
        if constexpr ((kPoleZeroStages >> k) & 1u) {
            y = Ops::zeroPart(c.b1[k], c.b2[k], r.w1[k], r.w2[k], w);
        }
        if constexpr (k == K - 1 && kOutputZero) y = Ops::firstOrderPart(c.b1[k], r.w1[k], w);
        r.w2[k] = r.w1[k];
        r.w1[k] = w;
        if constexpr (k == K - 1) {
            V direct = c.direct;
            if constexpr (kGainsMove) direct = Ops::loadu(in.direct + 2 * t);
            return Ops::mulAdd(direct, directDelayed(in, t), y);
        } else {
            keep<k>(r, y);
            return y;
        }
    }

    template <int k>
    static VE_KERNEL_INLINE void stageIfDue(const Constants& c, const WaveInputs& in, Registers& r,
                                            std::size_t t, int first, int last) {
        if (k < first || k > last) {
            keep<k>(r, Ops::zero());
            return;
        }
        const std::size_t frame = frameOf(t, k);
        const V y = stage<k>(c, in, r, frame);
        if constexpr (k == K - 1) Ops::storeFloats(in.out0 + frame, in.out1 + frame, y);
    }

    // Step t: stage k on frame t - kLag k, the last stage first so that each reads what the one
    // before it made kLag steps ago. Only stages first..last run.
    template <int... ks>
    static VE_KERNEL_INLINE void partialStep(const Constants& c, const WaveInputs& in, Registers& r,
                                             std::size_t t, int first, int last,
                                             std::integer_sequence<int, ks...>) {
        (stageIfDue<K - 1 - ks>(c, in, r, t, first, last), ...);
    }

    // Every stage; returns the output pair of frame t - kLag (K - 1).
    template <int... ks>
    static VE_KERNEL_INLINE V fullStep(const Constants& c, const WaveInputs& in, Registers& r,
                                       std::size_t t, std::integer_sequence<int, ks...>) {
        const V outputs[] = {stage<K - 1 - ks>(c, in, r, frameOf(t, K - 1 - ks))...};
        return outputs[0];
    }

    template <int k>
    static VE_KERNEL_INLINE void loadStage(const ExpanderPathSetup& setup,
                                           const ExpanderPathState& state, Constants& c,
                                           Registers& r) {
        const bool high = k < N1;
        const int section = high ? k : k - N1;
        const CascadeState& s = high ? state.highPass : state.shaping;
        const BiquadCoefficients& q = (high ? setup.highPass : setup.shaping).sections[section];
        c.a1[k] = Ops::broadcast(q.a1);
        c.a2[k] = Ops::broadcast(q.a2);
        c.b1[k] = Ops::broadcast(q.b1);
        c.b2[k] = Ops::broadcast(q.b2);
        r.w1[k] = Ops::set(s.channel[0][section].w1, s.channel[1][section].w1);
        r.w2[k] = Ops::set(s.channel[0][section].w2, s.channel[1][section].w2);
        for (int i = 0; i < kLag; ++i) r.carry[k][i] = Ops::zero();
    }

    template <int k>
    static VE_KERNEL_INLINE void saveStage(ExpanderPathState& state, const Registers& r) {
        const bool high = k < N1;
        const int section = high ? k : k - N1;
        CascadeState& s = high ? state.highPass : state.shaping;
        s.channel[0][section] = BiquadState{Ops::low(r.w1[k]), Ops::low(r.w2[k])};
        s.channel[1][section] = BiquadState{Ops::high(r.w1[k]), Ops::high(r.w2[k])};
    }

    template <int... ks>
    static VE_KERNEL_INLINE void load(const ExpanderPathSetup& setup,
                                      const ExpanderPathState& state, Constants& c, Registers& r,
                                      std::integer_sequence<int, ks...>) {
        (loadStage<ks>(setup, state, c, r), ...);
    }

    template <int... ks>
    static VE_KERNEL_INLINE void save(ExpanderPathState& state, const Registers& r,
                                      std::integer_sequence<int, ks...>) {
        (saveStage<ks>(state, r), ...);
    }

    // The registers and constants of a block, and where it reads and writes: the start of
    // every variant of the wavefront.
    static VE_KERNEL_INLINE WaveInputs start(const ExpanderPathSetup& setup,
                                             const ExpanderPathState& state,
                                             const ExpanderPathBlock& block, Constants& c,
                                             Registers& r) {
        load(setup, state, c, r, std::make_integer_sequence<int, K>{});
        c.shapingGain = Ops::broadcast(setup.shaping.gain);
        c.bothGains = Ops::broadcast(setup.highPass.gain * setup.shaping.gain);
        c.cross = Ops::mul(Ops::loadu(block.cross), c.bothGains);
        c.own = Ops::mul(Ops::loadu(block.own), c.shapingGain);
        c.direct = Ops::loadu(block.direct);
        return WaveInputs{block.delayed[0],       block.delayed[1], block.directDelayed[0],
                          block.directDelayed[1], block.cross,      block.own,
                          block.direct,           block.out[0],     block.out[1]};
    }

    static void run(const ExpanderPathSetup& setup, ExpanderPathState& state,
                    const ExpanderPathBlock& block) {
        const std::size_t n = block.frames;
        if (n == 0) return;
        constexpr auto stages = std::make_integer_sequence<int, K>{};
        Constants c;
        Registers r;
        const WaveInputs in = start(setup, state, block, c, r);

        constexpr std::size_t kFilling = std::size_t(kLag) * (K - 1);
        const std::size_t steps = n + kFilling;
        std::size_t t = 0;
        // Filling: stage k starts at step kLag k.
        for (; t < kFilling && t < steps; ++t) {
            partialStep(c, in, r, t, firstDue(t, n), lastDue(t), stages);
        }
        // Two steps per pass: the state values trade places instead of being copied, and the
        // two output frames are stored together.
        for (; t + 1 < n; t += 2) {
            const V first = fullStep(c, in, r, t, stages);
            const V second = fullStep(c, in, r, t + 1, stages);
            Ops::storeFloats2(in.out0 + (t - kFilling), in.out1 + (t - kFilling), first, second);
        }
        if (t < n) partialStep(c, in, r, t++, 0, K - 1, stages);
        // Draining: stage k ends at step n - 1 + kLag k.
        for (; t < steps; ++t) partialStep(c, in, r, t, firstDue(t, n), K - 1, stages);

        save(state, r, stages);
    }
};

template <class Ops, int N1, int N2, unsigned kPoleZeroStages>
void runExpanderWavefront(const ExpanderPathSetup& setup, ExpanderPathState& state,
                          const ExpanderPathBlock& block) {
    const bool paired = block.delayed[1] == block.delayed[0] + 1 &&
                        block.directDelayed[1] == block.directDelayed[0] + 1;
    if (block.gainsMove) {
        Wave<Ops, N1, N2, kPoleZeroStages, true, false>::run(setup, state, block);
    } else if (paired) {
        Wave<Ops, N1, N2, kPoleZeroStages, false, true>::run(setup, state, block);
    } else {
        Wave<Ops, N1, N2, kPoleZeroStages, false, false>::run(setup, state, block);
    }
}

// Bit k set for each stage (0 the high-pass, k the shaping section k - 1) that has zeros.
inline unsigned stagesWithZeros(const ExpanderPathSetup& setup) {
    unsigned stages = setup.highPass.sections[0].polesOnly() ? 0u : 1u;
    for (int s = 0; s < setup.shaping.sectionCount; ++s) {
        if (!setup.shaping.sections[s].polesOnly()) stages |= 2u << s;
    }
    return stages;
}

// The forms provided: one high-pass section with a zero part, then one to four shaping sections
// that are all pole-only or all pole-zero (the tables' forms and most derived ones), or three of
// which the second has two zeros and the third one (filters derived from three-section tables).
template <class Ops>
ExpanderPathFunction expanderWavefrontFor(const ExpanderPathSetup& setup) {
    if (setup.highPass.sectionCount != 1) return nullptr;
    const int n2 = setup.shaping.sectionCount;
    const unsigned stages = stagesWithZeros(setup);
    const unsigned allZeros = (2u << n2) - 1u;
    switch (n2) {
        case 1:
            if (stages == 1u) return runExpanderWavefront<Ops, 1, 1, 1u>;
            if (stages == allZeros) return runExpanderWavefront<Ops, 1, 1, 3u>;
            break;
        case 2:
            if (stages == 1u) return runExpanderWavefront<Ops, 1, 2, 1u>;
            if (stages == allZeros) return runExpanderWavefront<Ops, 1, 2, 7u>;
            break;
        case 3:
            if (stages == 1u) return runExpanderWavefront<Ops, 1, 3, 1u>;
            if (stages == allZeros) return runExpanderWavefront<Ops, 1, 3, 15u>;
            if (stages == 13u) return runExpanderWavefront<Ops, 1, 3, 13u>;
            break;
        case 4:
            if (stages == 1u) return runExpanderWavefront<Ops, 1, 4, 1u>;
            if (stages == allZeros) return runExpanderWavefront<Ops, 1, 4, 31u>;
            break;
    }
    return nullptr;
}
