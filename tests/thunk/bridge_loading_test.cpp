// The bridge's entry point: connection, search, load and release of ve32, and load failure.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "bridge_paths.h"
#include "side16.h"
#include "standin_access.h"

namespace {

using side16::isMapped;
using side16::SearchPathOverride;
using side16::Side16;

// Makes a uniquely named directory under the system temporary directory and removes it with its
// contents on destruction, ignoring any error.
class TemporaryDirectory {
  public:
    TemporaryDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ve-bridge-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place, so pattern holds the created path
        // afterwards; if it cannot be created, the test program aborts.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

TEST(BridgeLoading, LoadsVe32FromTheSearchPathAndReleasesItAtDetach) {
    SearchPathOverride search({paths::bridgeDirectory, paths::fullStandinDirectory});
    Side16 side;
    for (int load = 0; load < 2; ++load) {  // a load after an unload starts from scratch
        ASSERT_NE(side.load(), nullptr) << "load " << load;
        // Loading the bridge maps the ve32 it found on the search path.
        EXPECT_TRUE(isMapped(paths::ve32In(paths::fullStandinDirectory)));
        {
            StandinAccess standin;
            ASSERT_TRUE(standin.ready());
            const auto setSpread = reinterpret_cast<void (*)(void*, float)>(
                reinterpret_cast<void (*)()>(GetProcAddress(side.bridge(), "veSetSpread")));
            ASSERT_NE(setSpread, nullptr);
            // The call through the bridge must reach ve32's own veSetSpread, which StandinAccess
            // records as its last call.
            setSpread(standin.veEngine(), 1.5f);
            EXPECT_TRUE(standin.lastCallWas("veSetSpread"));
        }
        // Unloading the bridge releases ve32 too, leaving neither mapped.
        side.unload();
        EXPECT_FALSE(isMapped(paths::ve32In(paths::fullStandinDirectory)));
        EXPECT_FALSE(isMapped(paths::bridgeFile));
    }
}

TEST(BridgeLoading, FailsWhenTheConnectionIsRefused) {
    SearchPathOverride search({paths::bridgeDirectory, paths::fullStandinDirectory});
    struct Case {
        const char* name;
        bool registered;
        DWORD checksum;
        const char* expected32;
    };
    // Each case refuses the connection another way: no 16-bit half, a checksum one off the shared
    // one, or a half that names another 32-bit module.
    const Case cases[] = {
        {"no 16-bit half", false, side16::sharedChecksum, "VE32THK.DLL"},
        {"other checksum", true, side16::sharedChecksum + 1, "VE32THK.DLL"},
        {"16-bit half expects another module", true, side16::sharedChecksum, "OTHER32.DLL"},
    };
    for (const Case& c : cases) {
        std::optional<Side16> side;
        // A Side16 exists only for cases with a registered half, and the optional ends it after
        // each iteration.
        if (c.registered) side.emplace(c.checksum, c.expected32);
        // Cleared first so the check below sees this load's error alone.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadLibraryA("VE32THK.DLL"), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED)) << c.name;
        EXPECT_FALSE(isMapped(paths::ve32In(paths::fullStandinDirectory))) << c.name;
        EXPECT_FALSE(isMapped(paths::bridgeFile)) << c.name;
    }
}

TEST(BridgeLoading, FailsWhenVe32IsMissingOrNotLoadable) {
    TemporaryDirectory empty, broken, deep;
    // A libve32.so that exists but is not a shared object.
    std::ofstream(broken.path() + "/libve32.so") << "not a shared object\n";
    // A real ve32 whose path does not fit the 256 characters the bridge searches with.
    const std::string longDirectory =
        deep.path() + "/" + std::string(200, 'd') + "/" + std::string(60, 'e');
    std::filesystem::create_directories(longDirectory);
    // A symlink keeps the file a working ve32, so only the path length can make the load fail.
    std::filesystem::create_symlink(paths::ve32In(paths::fullStandinDirectory),
                                    longDirectory + "/libve32.so");
    // Each directory makes the load fail with ERROR_DLL_INIT_FAILED and leaves nothing mapped.
    for (const std::string& directory : {empty.path(), broken.path(), longDirectory}) {
        SearchPathOverride search({paths::bridgeDirectory, directory});
        Side16 side;
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(side.load(), nullptr) << directory;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED)) << directory;
        EXPECT_FALSE(isMapped(paths::bridgeFile)) << directory;
        EXPECT_FALSE(isMapped(paths::ve32In(paths::fullStandinDirectory))) << directory;
    }
}

TEST(BridgeLoading, LoadsAVe32ThatLacksSomeNames) {
    SearchPathOverride search({paths::bridgeDirectory, paths::partialStandinDirectory});
    Side16 side;
    // Exports missing from the ve32 in paths::partialStandinDirectory do not stop the bridge from
    // loading.
    EXPECT_NE(side.load(), nullptr);
    EXPECT_TRUE(isMapped(paths::ve32In(paths::partialStandinDirectory)));
}

TEST(BridgeLoading, EntryPointAnswersEveryReasonAndAttachesOnlyOnce) {
    SearchPathOverride search({paths::bridgeDirectory, paths::fullStandinDirectory});
    Side16 side;
    ASSERT_NE(side.load(), nullptr);
    using EntryPoint = BOOL (*)(HINSTANCE, DWORD, LPVOID);
    const auto entryPoint = reinterpret_cast<EntryPoint>(
        reinterpret_cast<void (*)()>(GetProcAddress(side.bridge(), "DllMain")));
    ASSERT_NE(entryPoint, nullptr);
    // Thread attach and detach are both answered TRUE.
    EXPECT_TRUE(entryPoint(side.bridge(), DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(entryPoint(side.bridge(), DLL_THREAD_DETACH, nullptr));
    // A second process attach while already attached still reports success.
    EXPECT_TRUE(entryPoint(side.bridge(), DLL_PROCESS_ATTACH, nullptr));
    // Had the second attach loaded ve32 again, the detach would leave one reference behind.
    side.unload();
    EXPECT_FALSE(isMapped(paths::ve32In(paths::fullStandinDirectory)));
}

TEST(BridgeLoading, ExportsItsConnectionRecordButNoUnforwardedFunction) {
    SearchPathOverride search({paths::bridgeDirectory, paths::fullStandinDirectory});
    Side16 side;
    ASSERT_NE(side.load(), nullptr);
    const auto* record =
        reinterpret_cast<const BYTE*>(GetProcAddress(side.bridge(), "ve_ThunkData32"));
    ASSERT_NE(record, nullptr);
    const BYTE expected[32] = {'S', 'L', '0', '1', 0x2F, 0x1A, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                               'L', 'B', '0', '1', 0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0};
    // The first 32 bytes of the exported record must match this table byte for byte.
    EXPECT_EQ(std::memcmp(record, expected, sizeof expected), 0);
    // GetProcAddress must find none of these names in the bridge.
    for (const char* name : {"veSetInputScale", "veSetInputDelay", "m2sSetSpread", "m2sSetCenter"})
        EXPECT_EQ(GetProcAddress(side.bridge(), name), nullptr) << name;
}

}  // namespace
