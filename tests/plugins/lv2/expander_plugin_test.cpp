// The stereo expander plugin driven block by block by our own host: its output must be the
// library's output for the same float samples and settings, whatever blocks the host uses, with
// and without a host worker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "plugins/lv2/block_regrouper.h"
#include "tests/plugins/lv2/plugin_test_support.h"

namespace ve::lv2::testing {
namespace {

namespace port = expander_port;

constexpr size_t kFrames = 60000;
const WorkerMode kAllModes[] = {WorkerMode::kNone, WorkerMode::kDeferred, WorkerMode::kThreaded};
const WorkerMode kSynchronousModes[] = {WorkerMode::kNone, WorkerMode::kDeferred};

int maxDelay() {
    return static_cast<int>(ve_param_get_info(VE_PARAM_DELAY_LEFT)->maximum);
}

// The library with one engine from frame `from` on, called block by block as the plugin was
// (the packed back-end's last bits depend on the blocks; the float back-end's do not).
void processBlocks(LibraryExpander& library, const StereoSignal& in, StereoSignal& out,
                   const std::vector<Block>& blocks, size_t from, size_t to) {
    for (const auto& [first, count] : blocks) {
        if (first >= from && first < to) {
            library.process(in.left, in.right, out.left, out.right, first, count);
        }
    }
}

// What the plugin does with the packed back-end from frame `from` on: the library called in whole
// groups, its output one group late, silence before the first group comes out.
void processGrouped(LibraryExpander& library, const StereoSignal& in, StereoSignal& out,
                    size_t from, size_t to) {
    constexpr size_t group = BlockRegrouper::kGroupFrames;
    StereoSignal grouped{std::vector<float>(to), std::vector<float>(to)};
    for (size_t first = from; first + group <= to; first += group) {
        library.process(in.left, in.right, grouped.left, grouped.right, first, group);
    }
    for (size_t t = from; t < to; ++t) {
        out.left[t] = t - from < group ? 0.0f : grouped.left[t - group];
        out.right[t] = t - from < group ? 0.0f : grouped.right[t - group];
    }
}

TEST(StereoExpanderPlugin, FloatOutputEqualsTheLibraryWhateverTheHostsBlocks) {
    struct Case {
        const char* name;
        uint32_t rate;
        double peak;
        ExpanderSettings settings;
    };
    const Case cases[] = {
        {"defaults", 44100, 0.98, {}},
        {"all gains, +6 dBFS peaks", 48000, 2.0, {6.0f, -4.5f, -2.0f, 1.5f}},
        {"-60 dBFS", 44100, 0.001, {3.0f}},
        {"input delays", 44100, 0.98, {3.0f, 0.0f, 0.0f, 0.0f, 10, 3}},
        {"longest delay", 32000, 0.98, {0.0f, 0.0f, 0.0f, 0.0f, maxDelay(), 1}},
        {"section table", 22050, 0.98, {2.0f, -1.0f, 0.0f, 0.0f, 0, 7, VE_TABLE_SECTIONS}},
        {"float back-end named", 16000, 0.98, {4.0f, 0, 0, -3.0f, 2, 0, 0, VE_BACKEND_FLOAT}},
    };
    for (const Case& c : cases) {
        const StereoSignal in = makeStereoMaterial(kFrames, c.peak);
        const StereoSignal reference = libraryExpander(c.rate, in, {{0, c.settings}});
        for (WorkerMode mode : kAllModes) {
            SCOPED_TRACE(std::string(c.name) + ", " + modeName(mode));
            ExpanderRig rig(c.rate, {mode});
            ASSERT_TRUE(rig.host.instantiated());
            applySettings(rig, c.settings);
            rig.host.activate();
            EXPECT_TRUE(sameSamples(runExpander(rig, in), reference, 0, kFrames));
        }
    }
}

TEST(StereoExpanderPlugin, KeepsTheResolutionAndLevelOfFloatSignals) {
    // Nothing on the way quantises or clips: a quiet signal keeps its fine steps and a hot one
    // its peaks above full scale.
    for (double peak : {0.001, 2.0}) {
        SCOPED_TRACE(peak);
        const StereoSignal in = makeStereoMaterial(20000, peak);
        ExpanderRig rig(44100);
        rig.controls[port::kSpread] = 3.0f;
        rig.host.activate();
        const StereoOutput out = runExpander(rig, in);
        const std::set<float> distinct(out.left.begin(), out.left.end());
        float largest = 0.0f;
        for (float sample : out.left) largest = std::max(largest, std::abs(sample));
        EXPECT_GT(distinct.size(), 15000u);
        EXPECT_GT(largest, static_cast<float>(peak));
    }
}

TEST(StereoExpanderPlugin, SettingChangesReachTheEngineInTheBlockThatSeesThem) {
    // Gains and input delays change inside run(): the library ramps and crossfades them, and the
    // plugin's output is the library's with each change made at the same frame.
    const StereoSignal in = makeStereoMaterial(kFrames);
    const ExpanderSettings steps[] = {
        {},
        {6.0f, 0.0f, 0.0f, 0.0f, 0, 0},
        {6.0f, -6.0f, 0.0f, 0.0f, 37, 5},
        {-60.0f, -6.0f, -3.0f, 2.0f, 0, maxDelay()},
        {12.0f, 12.0f, 12.0f, -60.0f, 480, 480},
    };
    for (WorkerMode mode : kSynchronousModes) {
        SCOPED_TRACE(modeName(mode));
        ExpanderRig rig(44100, {mode});
        rig.host.activate();
        std::vector<std::pair<size_t, ExpanderSettings>> changes = {{0, steps[0]}};
        size_t step = 0;
        const StereoOutput out = runExpander(rig, in, [&](size_t first, uint32_t) {
            if (step + 1 < std::size(steps) && first >= (step + 1) * 11000) {
                applySettings(rig, steps[++step]);
                changes.emplace_back(first, steps[step]);
            }
        });
        ASSERT_EQ(changes.size(), std::size(steps));
        EXPECT_TRUE(sameSamples(out, libraryExpander(44100, in, changes), 0, kFrames));
        EXPECT_EQ(rig.host.lastResponseFrame(), 0u) << "no worker round trip for gains or delays";
    }
}

// High-frequency energy of x over frames [from, to): the sum of squared second differences,
// which weighs a component of frequency f by f^4, so a step stands out against smooth music.
double highFrequencyEnergy(const std::vector<double>& x, size_t from, size_t to) {
    double energy = 0.0;
    for (size_t t = from + 2; t < to; ++t) {
        const double d2 = x[t] - 2.0 * x[t - 1] + x[t - 2];
        energy += d2 * d2;
    }
    return energy;
}

TEST(StereoExpanderPlugin, SpreadAutomationDoesNotClick) {
    // The output's change due to a spread step, against two models made from the library's
    // output at the old and the new setting: the change faded in linearly over 10 ms (smooth),
    // and the change switched on at once (a click).
    const uint32_t rate = 48000;
    const size_t frames = 24000;
    StereoSignal in{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t t = 0; t < frames; ++t) {
        const double time = static_cast<double>(t) / rate;
        in.left[t] = static_cast<float>(0.9 * std::sin(2 * M_PI * 220.0 * time));
        in.right[t] = static_cast<float>(0.9 * std::sin(2 * M_PI * 330.0 * time + 1.0));
    }
    const ExpanderSettings before{-20.0f}, after{6.0f};
    const StereoSignal old = libraryExpander(rate, in, {{0, before}});
    const StereoSignal wide = libraryExpander(rate, in, {{0, after}});
    for (uint32_t block : {1u, 64u, 1000u}) {
        SCOPED_TRACE(::testing::Message() << "blocks of " << block);
        // The step goes where it would click loudest: at a block start in the middle of the
        // stream where the change is large on both channels.
        size_t changeAt = 0;
        double loudest = 0.0;
        for (size_t t = frames / 3; t < 2 * frames / 3; t += block) {
            const double size = std::min(std::abs(wide.left[t] - old.left[t]),
                                         std::abs(wide.right[t] - old.right[t]));
            if (size > loudest) {
                loudest = size;
                changeAt = t;
            }
        }
        ExpanderRig rig(rate, {WorkerMode::kNone});
        applySettings(rig, before);
        rig.host.activate();
        const StereoOutput out = runExpander(rig, in,
                                             [&](size_t first, uint32_t) {
                                                 if (first >= changeAt) applySettings(rig, after);
                                             },
                                             {block});
        const size_t ramp = rate / 100;
        const size_t from = changeAt - 200, to = changeAt + ramp + 200;
        for (int channel = 0; channel < 2; ++channel) {
            const auto& o = channel == 0 ? out.left : out.right;
            const auto& a = channel == 0 ? old.left : old.right;
            const auto& b = channel == 0 ? wide.left : wide.right;
            std::vector<double> change(frames), smooth(frames), click(frames);
            for (size_t t = 0; t < frames; ++t) {
                const double full = static_cast<double>(b[t]) - a[t];
                const double position =
                    t < changeAt ? 0.0 : std::min(1.0, static_cast<double>(t - changeAt) / ramp);
                change[t] = static_cast<double>(o[t]) - a[t];
                smooth[t] = position * full;
                click[t] = t < changeAt ? 0.0 : full;
            }
            const double measured = highFrequencyEnergy(change, from, to);
            const double smoothEnergy = highFrequencyEnergy(smooth, from, to);
            const double clickEnergy = highFrequencyEnergy(click, from, to);
            ASSERT_GT(clickEnergy, 100.0 * smoothEnergy) << "the material must show a click";
            EXPECT_LT(measured, 4.0 * smoothEnergy) << "channel " << channel << ": smooth "
                                                    << smoothEnergy << ", click " << clickEnergy;
        }
    }
}

TEST(StereoExpanderPlugin, RecoversFromNonFiniteInputAndControlsWithinOneBlock) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const size_t frames = 8192, block = 512, badFrom = 2048, badTo = 2560;
    const StereoSignal music = makeStereoMaterial(frames, 1.0);  // 0 dBFS after the fault

    // A block of NaN and infinities on the input counts as silence.
    StereoSignal broken = music, silenced = music;
    for (size_t t = badFrom; t < badTo; ++t) {
        broken.left[t] = t % 2 == 0 ? nan : inf;
        broken.right[t] = t % 3 == 0 ? -inf : nan;
        silenced.left[t] = silenced.right[t] = 0.0f;
    }
    {
        ExpanderRig rig(44100, {WorkerMode::kNone});
        rig.controls[port::kSpread] = 6.0f;
        rig.host.activate();
        const StereoOutput out = runExpander(rig, broken, {}, {block});
        for (size_t t = 0; t < frames; ++t) {
            ASSERT_TRUE(std::isfinite(out.left[t]) && std::isfinite(out.right[t])) << t;
        }
        const StereoSignal reference = libraryExpander(44100, silenced, {{0, {6.0f}}});
        EXPECT_TRUE(sameSamples(out, reference, badTo + block, frames));
    }
    // A NaN on a control port counts as the port's default until a number arrives.
    {
        ExpanderRig rig(44100, {WorkerMode::kNone});
        rig.controls[port::kSpread] = 6.0f;
        rig.host.activate();
        const StereoOutput out = runExpander(rig, music,
                                             [&](size_t first, uint32_t) {
                                                 rig.controls[port::kSpread] =
                                                     first == badFrom  ? nan
                                                     : first > badFrom ? 0.0f
                                                                       : 6.0f;
                                             },
                                             {block});
        const float fallback = ve_param_get_info(VE_PARAM_SPREAD)->default_value;
        const StereoSignal reference =
            libraryExpander(44100, music, {{0, {6.0f}}, {badFrom, {fallback}}, {badTo, {0.0f}}});
        EXPECT_TRUE(sameSamples(out, reference, 0, frames));
    }
}

TEST(StereoExpanderPlugin, TableAndBackEndChangesStartAFreshEngine) {
    // These need another engine. Without a worker the change happens in the block that sees it;
    // with a worker in the block after the worker answered. From then on the output is that of a
    // new engine with every setting in place; the gains reach the old engine until then.
    struct ChangeCase {
        const char* name;
        ExpanderSettings before, after;
    };
    const ChangeCase cases[] = {
        {"table", {2.0f, -3.0f}, {2.0f, -3.0f, 0.0f, 0.0f, 0, 0, VE_TABLE_SECTIONS}},
        {"to packed", {}, {0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, VE_BACKEND_PACKED}},
        {"to float", {0, 0, 0, 0, 0, 0, 0, VE_BACKEND_FLOAT}, {}},
        {"everything at once",
         {},
         {-3.0f, 1.0f, -1.0f, 0.5f, 12, maxDelay(), VE_TABLE_SECTIONS, VE_BACKEND_PACKED}},
    };
    const StereoSignal in = makeStereoMaterial(kFrames);
    for (const ChangeCase& c : cases) {
        for (WorkerMode mode : kSynchronousModes) {
            SCOPED_TRACE(std::string(c.name) + ", " + modeName(mode));
            ExpanderRig rig(44100, {mode});
            applySettings(rig, c.before);
            rig.host.activate();
            size_t changeFrame = 0, switchFrame = 0;
            const StereoOutput out = runExpander(rig, in, [&](size_t first, uint32_t count) {
                if (switchFrame == 0 && first >= 20000) {
                    applySettings(rig, c.after);
                    changeFrame = first;
                    switchFrame = mode == WorkerMode::kNone ? first : first + count;
                }
            });
            StereoSignal reference{std::vector<float>(kFrames), std::vector<float>(kFrames)};
            LibraryExpander before(44100, c.before);
            processBlocks(before, in, reference, out.blocks, 0, changeFrame);
            before.set(c.after);
            processBlocks(before, in, reference, out.blocks, changeFrame, switchFrame);
            LibraryExpander after(44100, c.after);
            const bool packed = c.after.backend == VE_BACKEND_PACKED;
            if (packed) {
                processGrouped(after, in, reference, switchFrame, kFrames);
            } else {
                processBlocks(after, in, reference, out.blocks, switchFrame, kFrames);
            }
            EXPECT_TRUE(sameSamples(out, reference, 0, kFrames));
            const uint32_t grouping = packed ? BlockRegrouper::kGroupFrames : 0;
            EXPECT_EQ(rig.latency(), static_cast<float>(after.latency() + grouping));
        }
    }
}

TEST(StereoExpanderPlugin, BypassPassesAnyFloatSignalUnchanged) {
    std::vector<float> left(5000), right(5000);
    for (size_t t = 0; t < left.size(); ++t) {
        left[t] = 1.7f * std::sin(0.001f * static_cast<float>(t)) + 1e-7f;
        right[t] = std::cos(0.37f * static_cast<float>(t)) / 3.0f;
    }
    for (WorkerMode mode : kSynchronousModes) {
        SCOPED_TRACE(modeName(mode));
        ExpanderRig rig(48000, {mode});
        rig.controls[port::kEnabled] = 0.0f;
        rig.controls[port::kSpread] = 6.0f;
        rig.host.activate();
        std::vector<float> outLeft(left.size()), outRight(left.size());
        for (size_t first = 0; first < left.size(); first += 1000) {
            rig.runBlock(left, right, outLeft, outRight, first, 1000);
        }
        EXPECT_EQ(outLeft, left);
        EXPECT_EQ(outRight, right);
    }
}

TEST(StereoExpanderPlugin, BypassCrossfadesAndReenablingStartsFromSilence) {
    const uint32_t rate = 44100;
    const size_t fade = rate / 100;
    const StereoSignal in = makeStereoMaterial(kFrames);
    const ExpanderSettings settings{6.0f, 0.0f, 0.0f, 0.0f, 20, 0};
    for (WorkerMode mode : kSynchronousModes) {
        SCOPED_TRACE(modeName(mode));
        ExpanderRig rig(rate, {mode});
        applySettings(rig, settings);
        rig.host.activate();
        size_t disabledAt = 0, enabledAt = 0;
        const StereoOutput out = runExpander(rig, in, [&](size_t first, uint32_t) {
            if (disabledAt == 0 && first >= 15000) {
                rig.controls[port::kEnabled] = 0.0f;
                disabledAt = first;
            } else if (disabledAt != 0 && enabledAt == 0 && first >= 30000) {
                rig.controls[port::kEnabled] = 1.0f;
                enabledAt = first;
            }
        });
        ASSERT_GT(enabledAt, disabledAt + fade);

        const StereoSignal running = libraryExpander(rate, in, {{0, settings}});
        StereoSignal restarted{std::vector<float>(kFrames), std::vector<float>(kFrames)};
        LibraryExpander second(rate, settings);
        second.process(in.left, in.right, restarted.left, restarted.right, enabledAt,
                       kFrames - enabledAt);

        EXPECT_TRUE(sameSamples(out, running, 0, disabledAt));
        EXPECT_TRUE(sameSamples(out, in, disabledAt + fade, enabledAt));
        EXPECT_TRUE(sameSamples(out, restarted, enabledAt + fade, kFrames));

        // Inside both ramps each output sample lies between the processed and the dry sample.
        auto between = [&](size_t t, const std::vector<float>& o, const std::vector<float>& dry,
                           const std::vector<float>& wet) {
            const float tolerance = 1e-6f;
            return o[t] >= std::min(dry[t], wet[t]) - tolerance &&
                   o[t] <= std::max(dry[t], wet[t]) + tolerance;
        };
        for (size_t t = 0; t < fade; ++t) {
            ASSERT_TRUE(between(disabledAt + t, out.left, in.left, running.left)) << t;
            ASSERT_TRUE(between(disabledAt + t, out.right, in.right, running.right)) << t;
            ASSERT_TRUE(between(enabledAt + t, out.left, in.left, restarted.left)) << t;
            ASSERT_TRUE(between(enabledAt + t, out.right, in.right, restarted.right)) << t;
        }
    }
}

TEST(StereoExpanderPlugin, SharedInputAndOutputBuffersGiveTheSameOutput) {
    // Hosts such as ffmpeg process in place: out_l is in_l and out_r is in_r.
    const size_t frames = 20000, block = 2500;
    const StereoSignal in = makeStereoMaterial(frames);
    const ExpanderSettings settings{5.0f, -2.0f, 0.0f, 0.0f, 9, 0};
    ExpanderRig rig(44100, {WorkerMode::kNone});
    applySettings(rig, settings);
    std::vector<float> left(kMaxBlock), right(kMaxBlock);
    rig.host.connect(port::kInLeft, left.data());
    rig.host.connect(port::kOutLeft, left.data());
    rig.host.connect(port::kInRight, right.data());
    rig.host.connect(port::kOutRight, right.data());
    rig.host.activate();
    StereoOutput out{std::vector<float>(frames), std::vector<float>(frames), {}};
    for (size_t first = 0; first < frames; first += block) {
        std::copy_n(in.left.begin() + first, block, left.begin());
        std::copy_n(in.right.begin() + first, block, right.begin());
        rig.host.run(block);
        std::copy_n(left.begin(), block, out.left.begin() + first);
        std::copy_n(right.begin(), block, out.right.begin() + first);
    }
    EXPECT_TRUE(sameSamples(out, libraryExpander(44100, in, {{0, settings}}), 0, frames));
}

// The direct-path delay, measured: with the difference path turned down as far as it goes, an
// impulse comes out strongest where the direct path puts it.
uint32_t measuredDirectPathDelay(uint32_t rate, int table) {
    ExpanderSettings settings;
    settings.spread = ve_param_get_info(VE_PARAM_SPREAD)->minimum;
    settings.table = table;
    StereoSignal impulse{std::vector<float>(256), std::vector<float>(256)};
    impulse.left[0] = 0.5f;
    const StereoSignal out = libraryExpander(rate, impulse, {{0, settings}});
    size_t loudest = 0;
    for (size_t t = 1; t < out.left.size(); ++t) {
        if (std::abs(out.left[t]) > std::abs(out.left[loudest])) loudest = t;
    }
    return static_cast<uint32_t>(loudest);
}

TEST(StereoExpanderPlugin, PackedOutputDoesNotDependOnTheHostsBlocks) {
    // The packed arithmetic rounds differently where a call ends; on loud material one-frame
    // calls stray by thousands of steps from long ones unless the plugin regroups them.
    const StereoSignal in = makeStereoMaterial(kFrames, 0.98);
    for (int table : {VE_TABLE_POLES, VE_TABLE_SECTIONS}) {
        const ExpanderSettings settings{6.0f, -2.0f, 0.0f, 0.0f, 3, 0, table, VE_BACKEND_PACKED};
        StereoSignal reference{std::vector<float>(kFrames), std::vector<float>(kFrames)};
        LibraryExpander library(44100, settings);
        processGrouped(library, in, reference, 0, kFrames);
        for (const auto& pattern :
             std::vector<std::vector<uint32_t>>{{1}, {7, 1, 100}, kBlockPattern, {4096}}) {
            SCOPED_TRACE(::testing::Message()
                         << "table " << table << ", first block " << pattern.front());
            ExpanderRig rig(44100, {WorkerMode::kNone});
            applySettings(rig, settings);
            rig.host.activate();
            EXPECT_TRUE(sameSamples(runExpander(rig, in, {}, pattern), reference, 0, kFrames));
            EXPECT_EQ(rig.latency(),
                      static_cast<float>(library.latency() + BlockRegrouper::kGroupFrames));
        }
    }
}

TEST(StereoExpanderPlugin, LatencyPortReportsTheDirectPathDelay) {
    for (uint32_t rate : supportedRates()) {
        for (int table : {VE_TABLE_POLES, VE_TABLE_SECTIONS}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, table " << table);
            ExpanderRig rig(rate, {WorkerMode::kNone});
            rig.controls[port::kShaping] = static_cast<float>(table);
            rig.controls[port::kLatency] = -1.0f;
            rig.host.activate();
            rig.host.run(0);  // a zero-length block updates the control outputs only
            EXPECT_EQ(rig.latency(), static_cast<float>(measuredDirectPathDelay(rate, table)));
        }
    }
}

TEST(StereoExpanderPlugin, RefusedWorkerRequestsAreRetried) {
    // A full worker queue, in either direction, delays a change but never loses it.
    const StereoSignal in = makeStereoMaterial(kFrames);
    const ExpanderSettings after{0.0f, 0.0f, 0.0f, 0.0f, 25, 0, VE_TABLE_SECTIONS};
    for (int refusal = 0; refusal < 2; ++refusal) {
        SCOPED_TRACE(refusal == 0 ? "schedule refused" : "respond refused");
        ExpanderRig rig(44100, {WorkerMode::kDeferred});
        rig.host.activate();
        bool changed = false;
        const StereoOutput out = runExpander(rig, in, [&](size_t first, uint32_t) {
            if (!changed && first >= 10000) {
                applySettings(rig, after);
                if (refusal == 0) rig.host.refuseSchedules(3);
                if (refusal == 1) rig.host.refuseResponds(2);
                changed = true;
            }
        });
        const size_t switchFrame = rig.host.lastResponseFrame();
        ASSERT_GT(switchFrame, 10000u);
        StereoSignal reference{std::vector<float>(kFrames), std::vector<float>(kFrames)};
        LibraryExpander library(44100, after);
        library.process(in.left, in.right, reference.left, reference.right, switchFrame,
                        kFrames - switchFrame);
        EXPECT_TRUE(sameSamples(out, reference, switchFrame, kFrames));
        EXPECT_EQ(rig.latency(), static_cast<float>(library.latency()));
    }
}

TEST(StereoExpanderPlugin, ThreadedWorkerEndsWithTheLastSettings) {
    // Many changes while a real worker thread creates engines concurrently; once it has delivered
    // the last one, the output is that engine's from the block it arrived in.
    const StereoSignal in = makeStereoMaterial(kFrames);
    ExpanderRig rig(48000, {WorkerMode::kThreaded});
    rig.host.activate();
    ExpanderSettings last;
    const StereoOutput out = runExpander(
        rig, in,
        [&](size_t first, uint32_t) {
            if (first < 40000) {
                last = {static_cast<float>(first % 7),
                        -1.0f,
                        0.0f,
                        0.0f,
                        static_cast<int>(first % 50),
                        static_cast<int>(first % 3),
                        static_cast<int>(first / 1000 % 2),
                        static_cast<int>(first % 3)};
                applySettings(rig, last);
            } else if (first < 50000) {
                rig.host.settleWorker();  // the answer is delivered before the next block
            }
        },
        {64, 128, 256});
    const size_t switchFrame = rig.host.lastResponseFrame();
    ASSERT_GE(switchFrame, 40000u);
    ASSERT_LT(switchFrame, 50000u);
    StereoSignal reference{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    LibraryExpander library(48000, last);
    processBlocks(library, in, reference, out.blocks, switchFrame, kFrames);
    EXPECT_TRUE(sameSamples(out, reference, switchFrame, kFrames));
}

}  // namespace
}  // namespace ve::lv2::testing
