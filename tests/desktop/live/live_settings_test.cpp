// What `ve live set` and the settings file accept: the library's names and ranges, refused
// whole when anything is wrong.
#include "live_settings.h"

#include <gtest/gtest.h>

#include "ve.h"

namespace ve::live {
namespace {

// The key list must start with enabled and end with auto_mono. In between, each library parameter
// the expander uses must appear with the library's own minimum, maximum and product default. The
// size check then allows exactly two keys beyond those parameters.
TEST(LiveSettings, KeysAreTheLibrarysExpanderSettingsAndLivesOwnSwitches) {
    ASSERT_EQ(settingKeys().front().name, "enabled");
    int expanderParams = 0;
    for (int p = 0; p < ve_param_count(); ++p) {
        const ve_param_info* info = ve_param_get_info(p);
        if ((info->engines & VE_ENGINE_EXPANDER) == 0) continue;
        ++expanderParams;
        const SettingKey* key = findKey(info->name);
        ASSERT_NE(key, nullptr) << info->name;
        EXPECT_EQ(key->minimum, info->minimum);
        EXPECT_EQ(key->maximum, info->maximum);
        EXPECT_EQ(Settings().value(info->name), info->product_default) << info->name;
    }
    EXPECT_EQ(settingKeys().size(), size_t(expanderParams) + 2);  // enabled, auto_mono
    EXPECT_EQ(settingKeys().back().name, "auto_mono");
    EXPECT_EQ(Settings().value("auto_mono"), 1.0f);
    // Each on/off setting must be a switch; width, a ranged number, must not be.
    for (const char* name : {"enabled", "bass_mono", "mono_guard", "level_match", "auto_mono"})
        EXPECT_TRUE(findKey(name)->isSwitch) << name;
    EXPECT_FALSE(findKey("width")->isSwitch);
}

// One parsing case: the key, the text typed for it, whether it must be accepted, and the value
// expected if it is. The value is ignored for refused cases.
struct ValueCase {
    const char* key;
    const char* text;
    bool accepted;
    float value;
};

// The table shows which texts pass. Surrounding spaces are trimmed. A unit is tolerated where it
// fits the key ("150%" for width, "-3 dB" for spread) but refused where it does not ("150 dB" for
// width). Out-of-range, nan, inf and empty texts are refused, as are fractions for delay_left and
// switch words outside the accepted set.
TEST(LiveSettings, ValuesAreCheckedAgainstTheLibrarysRanges) {
    const ValueCase cases[] = {
        {"width", "150", true, 150.0f},    {"width", " 200 ", true, 200.0f},
        {"width", "150%", true, 150.0f},   {"width", "0", true, 0.0f},
        {"width", "200.5", false, 0},      {"width", "-1", false, 0},
        {"width", "wide", false, 0},       {"width", "", false, 0},
        {"width", "nan", false, 0},        {"width", "inf", false, 0},
        {"width", "150 dB", false, 0},     {"spread", "-3 dB", true, -3.0f},
        {"delay_left", "12", true, 12.0f}, {"delay_left", "1.5", false, 0},
        {"enabled", "off", true, 0.0f},    {"enabled", "ON", true, 1.0f},
        {"bass_mono", "yes", true, 1.0f},  {"mono_guard", "0", true, 0.0f},
        {"enabled", "2", false, 0},        {"level_match", "maybe", false, 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        std::string error;
        // findKey's result is dereferenced unchecked, so every key in the table must exist.
        auto value = Settings::parseValue(*findKey(c.key), c.text, &error);
        ASSERT_EQ(value.has_value(), c.accepted) << error;
        if (c.accepted) {
            EXPECT_EQ(*value, c.value);
        } else {
            // The message names the setting and what it takes.
            EXPECT_NE(error.find(c.key), std::string::npos) << error;
            EXPECT_NE(error.find("expected"), std::string::npos) << error;
        }
    }
}

TEST(LiveSettings, AssignmentsApplyAllOrNothing) {
    Settings settings;
    std::vector<std::string> changed;
    std::string error;
    // A key repeated in one call keeps its last value (160). It is reported once in changed, in
    // order of first appearance.
    ASSERT_TRUE(settings.assign({"width=150", "bass_mono=on", "width=160"}, &changed, &error));
    EXPECT_EQ(settings.value("width"), 160.0f);
    EXPECT_TRUE(settings.switchOn("bass_mono"));
    EXPECT_EQ(changed, (std::vector<std::string>{"width", "bass_mono"}));

    const Settings before = settings;
    // Each list must be refused whole, leaving the values untouched and changed empty: an unknown
    // name after a valid one, an out-of-range value (bass=20) after a valid one, no "=", an empty
    // name, and no assignments at all.
    const std::vector<std::vector<std::string>> refused = {
        {"width=120", "widht=3"}, {"width=120", "bass=20"}, {"width"}, {"=3"}, {}};
    for (const auto& assignments : refused) {
        changed.clear();
        EXPECT_FALSE(settings.assign(assignments, &changed, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(changed.empty());
        EXPECT_EQ(settings.values(), before.values());
    }
    // For an unknown name the message lists the settings in key order, so it begins with enabled
    // and spread.
    settings.assign({"widht=3"}, nullptr, &error);
    EXPECT_NE(error.find("the settings are enabled, spread"), std::string::npos) << error;
}

}  // namespace
}  // namespace ve::live
