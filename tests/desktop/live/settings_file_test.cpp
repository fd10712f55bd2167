// live.json: what is written comes back, a damaged file is kept aside and costs only a
// warning, and a failed write leaves the old file as it was.
#include "settings_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ve::live {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in the array itself, so the pattern has to be a writable
        // char array and not a string literal; each test gets a folder of its own.
        char pattern[] = "/tmp/ve-live-settings-XXXXXX";
        folder_ = mkdtemp(pattern);
        // The "ve" folder does not exist yet, so a save in a fresh fixture must create it before
        // writing live.json.
        path_ = (folder_ / "ve" / "live.json").string();
    }
    // remove_all also takes the .damaged copies that the damage test leaves beside the file.
    void TearDown() override { fs::remove_all(folder_); }
    void write(const std::string& text) {
        // ofstream creates no folders, so the parent is made first; the temporary stream is
        // flushed and closed at the end of the statement, before any load reads the file.
        fs::create_directories(fs::path(path_).parent_path());
        std::ofstream(path_) << text;
    }
    // Reads the whole file as text; a missing file gives an empty string.
    std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path folder_;
    std::string path_;
};

// The round trip covers the global settings, the preset, the previous default and the device map,
// where one device has only settings and the other only a preset.
TEST_F(SettingsFileTest, WhatIsSavedComesBack) {
    StoredState state;
    std::string error;
    ASSERT_TRUE(state.settings.assign({"width=150", "enabled=off", "mono_guard_threshold=0.3"},
                                      nullptr, &error));
    state.preset = "wide";
    state.previousDefault = "alsa_output.usb";
    DeviceState headset;
    ASSERT_TRUE(headset.settings.assign({"width=80", "auto_mono=off"}, nullptr, &error));
    state.devices["bluez_output.headset"] = headset;
    // operator[] creates the usb entry with defaults, so its preset is the only value that
    // differs.
    state.devices["alsa_output.usb"].preset = "subtle";
    SettingsFile file(path_);
    ASSERT_TRUE(file.save(state, &error)) << error;
    std::vector<std::string> warnings;
    const StoredState back = file.load(&warnings);
    // A clean load must give no warnings at all, not just the right values.
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(back.settings.values(), state.settings.values());
    EXPECT_EQ(back.preset, "wide");
    EXPECT_EQ(back.previousDefault, "alsa_output.usb");
    ASSERT_EQ(back.devices.size(), 2u);
    EXPECT_EQ(back.devices.at("bluez_output.headset").settings.values(), headset.settings.values());
    EXPECT_EQ(back.devices.at("alsa_output.usb").preset, "subtle");
    // People read and edit it: short decimals, switches as true and false.
    const std::string text = read(path_);
    // The search includes the comma after 0.3, so the threshold must be written as 0.3, not as a
    // long binary expansion, and it must not be the last key in its object.
    EXPECT_NE(text.find("\"mono_guard_threshold\": 0.3,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"enabled\": false"), std::string::npos) << text;
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path_).parent_path()), {}), 1);
}

// A missing file is the ordinary first start, so it gives the defaults with no warning.
TEST_F(SettingsFileTest, NoFileGivesTheDefaultsQuietly) {
    std::vector<std::string> warnings;
    const StoredState state = SettingsFile(path_).load(&warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(state.settings.values(), Settings().values());
}

TEST_F(SettingsFileTest, DamagedFilesAreKeptAsideAndTheDefaultsUsed) {
    const char* damaged[] = {
        "{ \"ve_live\": 1, \"settings\": { \"width\": 15",         // cut short
        "{ \"ve_live\": 1, \"settings\": { \"width\": 900 } }",    // out of range
        "{ \"ve_live\": 1, \"settings\": { \"wdth\": 100 } }",     // unknown name
        "{ \"ve_live\": 1, \"settings\": { \"width\": \"x\" } }",  // wrong type
        "{ \"ve_live\": 7 }",                                      // another format
        "[1, 2, 3]",
        "{ \"ve_live\": 1, \"devices\": { \"usb\": { \"settings\": { \"bass\": 1 } } } }",
    };
    // n counts rounds. Every earlier copy stays in the folder, so the aside names run .damaged,
    // .damaged.1, .damaged.2 and so on; the fourth text, for example, must land in
    // live.json.damaged.3.
    int n = 0;
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        write(text);
        std::vector<std::string> warnings;
        const StoredState state = SettingsFile(path_).load(&warnings);
        EXPECT_EQ(state.settings.values(), Settings().values());
        // There is exactly one warning per damaged file, and it names the file's path.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(path_), std::string::npos) << warnings[0];
        const std::string aside =
            n == 0 ? path_ + ".damaged" : path_ + ".damaged." + std::to_string(n);
        // The copy kept aside must hold the damaged text byte for byte.
        EXPECT_EQ(read(aside), text) << "kept as " << aside << ": " << warnings[0];
        // The damaged file is moved away rather than copied, so the next load sees no file and
        // stays quiet.
        EXPECT_FALSE(fs::exists(path_));
        ++n;
    }
}

TEST_F(SettingsFileTest, AFailedWriteSaysWhyAndLeavesNothingBehind) {
    // The file's name taken by a folder: the rename at the end fails, for root too.
    fs::create_directories(fs::path(path_) / "keep");
    StoredState state;
    std::string error;
    // Save fails because a folder already holds the file's name.
    EXPECT_FALSE(SettingsFile(path_).save(state, &error));
    EXPECT_NE(error.find(path_), std::string::npos) << error;
    // The folder in the way and its content are left as they were.
    EXPECT_TRUE(fs::is_directory(fs::path(path_) / "keep"));
    // The parent folder holds only that folder, so nothing written during the failed save remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path_).parent_path()), {}), 1);
}

}  // namespace
}  // namespace ve::live
