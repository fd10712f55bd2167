/*
 * Runs `ve tray`. It connects to the session bus, claims the tray's bus name, rejects arguments,
 * then hands the connection to a TraySupervisor and returns its loop's result. The name is claimed
 * before the arguments are checked, so a second tray started with arguments still ends quietly
 * with 0.
 */
#include "desktop/tray/tray_command.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdio>
#include <string>

#include "desktop/tray/tray_supervisor.h"
#include "desktop/tray/user_messages.h"

namespace ve::tray {

int runTrayCommand(int argc, char** argv) {
    std::unique_ptr<sdbus::IConnection> bus;
    try {
        bus = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& error) {
        tellUser(nullptr, "no session bus", error.getMessage());
        return 1;
    }
    // One tray per session: a second one leaves the first alone, even when given arguments.
    try {
        bus->requestName(kTrayBusName);
    } catch (const sdbus::Error& error) {
        // When the name cannot be owned, asks the bus daemon whether another process holds it. If
        // one does, another tray runs and this one returns 0; otherwise the error is reported and
        // 1 is returned.
        auto daemon = sdbus::createProxy(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bool owned = false;
        daemon->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(std::string(kTrayBusName))
            .storeResultsTo(owned);
        if (owned) return 0;
        tellUser(bus.get(), std::string("could not own ") + kTrayBusName, error.getMessage());
        return 1;
    }
    if (argc > 1) {
        std::string extra;
        // Joins the arguments with spaces; for example, argv "tray a b" gives "a b".
        for (int i = 1; i < argc; ++i) extra += std::string(i > 1 ? " " : "") + argv[i];
        tellUser(bus.get(), kUnexpectedArguments, "'" + extra + "' (ve tray takes none)");
        return 2;
    }
    // An sdbus::Error thrown by the supervisor's constructor or by its loop ends the command with
    // 1.
    try {
        TraySupervisor tray(*bus);
        return tray.run();
    } catch (const sdbus::Error& error) {
        tellUser(bus.get(), "lost the session bus", error.getMessage());
        return 1;
    }
}

}  // namespace ve::tray
