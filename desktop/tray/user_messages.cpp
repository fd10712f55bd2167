/*
 * Reports a failure on standard error first. Then, if a bus connection is given, it asks the
 * session's notification service to show the same headline and detail as a desktop notification.
 * The standard error line is written before anything can fail, so a missing or slow notification
 * server loses nothing.
 */
#include "desktop/tray/user_messages.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdio>
#include <map>
#include <vector>

namespace ve::tray {

void tellUser(sdbus::IConnection* bus, const std::string& headline, const std::string& detail) {
    std::string line = "ve tray: " + headline + (detail.empty() ? "" : ": " + detail) + "\n";
    std::fputs(line.c_str(), stderr);
    // A null bus means the message goes to standard error only.
    if (bus == nullptr) return;
    try {
        auto server = sdbus::createProxy(*bus, "org.freedesktop.Notifications",
                                         "/org/freedesktop/Notifications");
        uint32_t id = 0;
        // The Notify arguments are, in order: the application name, replaces-id 0 (a new
        // notification), an icon name, the summary, the body, no actions, an urgency hint of 2
        // (critical in the notification spec), and an expiry of -1 (the server's default).
        server->callMethod("Notify")
            .onInterface("org.freedesktop.Notifications")
            .withTimeout(std::chrono::seconds(2))
            .withArguments(std::string("ve tray"), uint32_t(0), std::string("ve-tray-disconnected"),
                           headline, detail, std::vector<std::string>{},
                           std::map<std::string, sdbus::Variant>{
                               {"urgency", sdbus::Variant(uint8_t(2))}},
                           int32_t(-1))
            .storeResultsTo(id);
    } catch (const sdbus::Error&) {
        // No notification server: standard error has it.
    }
}

}  // namespace ve::tray
