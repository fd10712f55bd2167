// ve tray's failure rows on a private session bus, with a notification server of the test's own:
// each message goes to standard error and as a desktop notification.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <mutex>

#include "private_session.h"
#include "test_watcher.h"

namespace ve::testing {
namespace {

namespace fs = std::filesystem;

// Owns org.freedesktop.Notifications and records each notification's summary.
class NotificationServer {
  public:
    // Registered on the watcher's connection, whose event loop already runs, so Notify calls are
    // answered at once.
    explicit NotificationServer(sdbus::IConnection& bus) {
        bus.requestName("org.freedesktop.Notifications");
        object_ = sdbus::createObject(bus, "/org/freedesktop/Notifications");
        object_->registerMethod("Notify")
            .onInterface("org.freedesktop.Notifications")
            .implementedAs([this](const std::string&, uint32_t, const std::string&,
                                  const std::string& summary, const std::string&,
                                  const std::vector<std::string>&,
                                  const std::map<std::string, sdbus::Variant>&, int32_t) {
                std::lock_guard lock(mutex_);
                summaries_.push_back(summary);
                // The returned id counts up from 1, one for each notification.
                return uint32_t(summaries_.size());
            });
        object_->finishRegistration();
    }
    std::vector<std::string> summaries() {
        std::lock_guard lock(mutex_);
        return summaries_;
    }

  private:
    std::unique_ptr<sdbus::IObject> object_;
    // Notify runs on the connection's event-loop thread, while summaries() runs on the test's
    // thread.
    std::mutex mutex_;
    std::vector<std::string> summaries_;
};

class TrayFailures : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body, so no test runs without a private bus.
        ASSERT_TRUE(session.busStarted()) << "dbus-daemon is missing (scripts/setup.sh)";
        watcher = std::make_unique<TestWatcher>();
        notifications = std::make_unique<NotificationServer>(watcher->connection());
        // The tray runs from a folder of its own, where "ve" is whatever the test puts there.
        fs::create_directories(session.folder() / "bin");
        runner = session.folder() / "bin/tray";
        // The tray runs from a copy in bin, so the "ve" it looks for is the script the test writes
        // beside it.
        fs::copy_file(TRAY_RUNNER, runner);
    }

    void TearDown() override {
        // The fake ve that sleeps writes its pid to live.pid. It is started by the tray, not by
        // the session, so the session's destructor would not end it.
        std::ifstream pidFile(session.folder() / "bin/live.pid");
        pid_t pid = 0;
        if (pidFile >> pid && pid > 0) ::kill(pid, SIGKILL);
        // The notification object lives on the watcher's connection, so it has to go before the
        // watcher.
        notifications.reset();
        watcher.reset();
    }

    // A "ve" beside the tray that stands for a ve live which never comes up.
    void writeVe(const std::string& body) {
        const fs::path ve = session.folder() / "bin/ve";
        // "$(dirname "$0")" is the bin folder, so a live.pid written by the script lands where
        // TearDown looks for it.
        std::ofstream(ve) << "#!/bin/sh\n" << body << "\n";
        // The script must be executable for the tray to start it.
        fs::permissions(ve, fs::perms::owner_all);
    }

    // Declared first, so it is built before the other members and destroyed after them; the bus
    // outlives every connection to it.
    PrivateSession session;
    std::unique_ptr<TestWatcher> watcher;
    std::unique_ptr<NotificationServer> notifications;
    fs::path runner;
};

struct FailureRow {
    const char* name;
    const char* ve;  // the program beside the tray, or null for none
    const char* message;
    // The time the tray may take to give up and exit.
    std::chrono::seconds within;
};

// Lets googletest print a row by its name instead of its raw bytes.
void PrintTo(const FailureRow& row, std::ostream* out) {
    *out << row.name;
}

class TrayStartFailures : public TrayFailures, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(TrayStartFailures, AreToldOnStandardErrorAndAsANotification) {
    const FailureRow& row = GetParam();
    // With no ve written, nothing sits beside the tray at all.
    if (row.ve) writeVe(row.ve);
    auto started = std::chrono::steady_clock::now();
    pid_t tray = session.start({runner.string()}, "tray.log");
    // The wait allows 5 s beyond within, so a late exit is still caught and the timing check below
    // can then fail.
    auto status = session.waitExit(tray, row.within + 5s);
    ASSERT_TRUE(status.has_value()) << session.log("tray.log");
    EXPECT_EQ(*status, 1);
    // The tray must give up within 2 s of the row's limit.
    EXPECT_LE(std::chrono::steady_clock::now() - started, row.within + 2s);
    EXPECT_NE(session.log("tray.log").find(row.message), std::string::npos) << session.log("tray.log");
    // Exactly one notification, whose summary is the same message as the one on standard error.
    EXPECT_EQ(notifications->summaries(), std::vector<std::string>{row.message});
    // The item left with the tray.
    EXPECT_FALSE(watcher->registered().empty());
    // The name the item registered under no longer has an owner, so the item left when the tray
    // did.
    EXPECT_FALSE(watcher->nameHasOwner(watcher->registered().front()));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TrayStartFailures,
    ::testing::Values(
        FailureRow{"NoVeLiveToStart", nullptr, "Could not start Ko", 3s},
        FailureRow{"VeLiveEndsAtOnce", "exit 3", "There was a problem starting Ko", 3s},
        FailureRow{"VeLiveNeverAppears", "echo $$ > \"$(dirname \"$0\")/live.pid\"; exec sleep 60",
                   "There was a problem starting Ko", 21s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayFailures, UnexpectedArgumentsAreRefused) {
    std::string output;
    // Unexpected arguments give exit status 2; the log names the argument, but the notification's
    // summary does not.
    EXPECT_EQ(session.run({runner.string(), "--verbose"}, &output), 2);
    EXPECT_NE(output.find("Unexpected command line arguments: '--verbose'"), std::string::npos)
        << output;
    EXPECT_EQ(notifications->summaries(),
              std::vector<std::string>{"Unexpected command line arguments"});
}

// The first tray owning org.ve.Tray makes the second one exit with 0, before its extra argument is
// refused.
TEST_F(TrayFailures, ASecondTrayEndsQuietlyEvenWithArguments) {
    writeVe("echo $$ > \"$(dirname \"$0\")/live.pid\"; exec sleep 60");
    pid_t first = session.start({runner.string()}, "first.log");
    ASSERT_TRUE(eventually([&] { return watcher->nameHasOwner("org.ve.Tray"); }));
    std::string output;
    EXPECT_EQ(session.run({runner.string(), "extra"}, &output), 0);
    EXPECT_EQ(output, "");
    EXPECT_TRUE(notifications->summaries().empty());
    // With a timeout of 0, waitExit polls once, so no value means the first tray is still running.
    EXPECT_FALSE(session.waitExit(first, 0ms).has_value());  // the first one runs on
}

}  // namespace
}  // namespace ve::testing
