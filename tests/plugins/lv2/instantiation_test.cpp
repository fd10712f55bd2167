// Which sample rates the plugins accept (the library decides), and what a host hears about the
// others.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "plugins/lv2/plugin_ports.h"
#include "tests/plugins/lv2/test_host.h"
#include "ve.h"

namespace ve::lv2::testing {
namespace {

// Every test runs against both plugins, and each case is tried once in each worker mode.
const char* const kPlugins[] = {kStereoExpanderUri, kMonoToStereoUri};
const WorkerMode kModes[] = {WorkerMode::kNone, WorkerMode::kDeferred};

// Each helper passes nullptr for the bound it does not want, so ve_rate_range must accept a null
// out-pointer; the other bound stays 0 if the library leaves it unset.
uint32_t lowestRate() {
    uint32_t lowest = 0;
    ve_rate_range(&lowest, nullptr);
    return lowest;
}
uint32_t highestRate() {
    uint32_t highest = 0;
    ve_rate_range(nullptr, &highest);
    return highest;
}

TEST(PluginInstantiation, AcceptsExactlyTheWholeRatesTheLibraryAccepts) {
    const uint32_t* tabulated = nullptr;
    const size_t count = ve_tabulated_rates(&tabulated);
    std::vector<uint32_t> rates(tabulated, tabulated + count);
    for (uint32_t rate : {lowestRate(), highestRate(), lowestRate() - 1, highestRate() + 1, 44000u,
                          44101u, 88200u, 96000u, 176400u, 192000u}) {
        rates.push_back(rate);
    }
    for (const char* uri : kPlugins) {
        for (uint32_t rate : rates) {
            for (WorkerMode mode : kModes) {
                SCOPED_TRACE(::testing::Message() << uri << " at " << rate);
                TestHost host(uri, rate, {mode});
                // ve_rate_supported is the one reference: a plugin must instantiate exactly when
                // it returns nonzero, whether the rate is tabulated, a bound or a neighbour just
                // outside.
                EXPECT_EQ(host.instantiated(), ve_rate_supported(rate) != 0);
                // A plugin that accepts a rate logs nothing, and one that refuses it logs exactly
                // one message.
                EXPECT_EQ(host.logMessages().size(), host.instantiated() ? 0u : 1u);
            }
        }
    }
}

TEST(PluginInstantiation, OtherRatesAreRefusedWithAMessageInTheHostLog) {
    // The host passes these rates as doubles: zero, negative, fractional, out-of-range, NaN and
    // infinite values can only be refused.
    const double rates[] = {0.0,
                            -44100.0,
                            lowestRate() - 1.0,
                            44100.5,
                            highestRate() + 1.0,
                            1e12,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (const char* uri : kPlugins) {
        for (double rate : rates) {
            for (WorkerMode mode : kModes) {
                SCOPED_TRACE(::testing::Message() << uri << " at " << rate);
                TestHost host(uri, rate, {mode});
                EXPECT_FALSE(host.instantiated());
                // ASSERT ends the case here when no message arrived, so the next line never reads
                // logMessages()[0] from an empty list.
                ASSERT_EQ(host.logMessages().size(), 1u);
                const std::string& message = host.logMessages()[0];
                EXPECT_NE(message.find("cannot run at"), std::string::npos) << message;
                // The message names what the library does accept.
                EXPECT_NE(message.find(std::to_string(lowestRate())), std::string::npos) << message;
                // Only the upper bound is looked for with its " Hz" unit; the lower bound is
                // matched by its digits alone.
                EXPECT_NE(message.find(std::to_string(highestRate()) + " Hz"), std::string::npos)
                    << message;
            }
        }
    }
}

TEST(PluginInstantiation, RefusalWithoutAHostLogStillFailsCleanly) {
    // This rate is whole and lies one step above the range, so the refusal text must name it
    // exactly.
    const uint32_t rate = highestRate() + 1;
    for (const char* uri : kPlugins) {
        ::testing::internal::CaptureStderr();
        // The false option turns off the host log, per the test's name, so the refusal must still
        // be printed to stderr, which is captured only around the construction.
        TestHost host(uri, rate, {WorkerMode::kNone, false});
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(host.instantiated());
        EXPECT_NE(printed.find("cannot run at " + std::to_string(rate) + " Hz"), std::string::npos)
            << printed;
    }
}

}  // namespace
}  // namespace ve::lv2::testing
