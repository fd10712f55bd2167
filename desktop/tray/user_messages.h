#pragma once
// Telling the user about a failure: on standard error, and as a desktop notification where the
// session has a notification server (org.freedesktop.Notifications), since a tray program that
// autostarts has nobody reading its standard error.

#include <sdbus-c++/IConnection.h>

#include <string>

namespace ve::tray {

// The messages the tray ends with.
inline constexpr const char* kUnexpectedArguments = "Unexpected command line arguments";
inline constexpr const char* kCouldNotStart = "Could not start Ko";
inline constexpr const char* kProblemStarting = "There was a problem starting Ko";

// Writes "ve tray: HEADLINE: DETAIL" (or without the detail) to standard error and, when a bus
// is given and a server answers within two seconds, shows HEADLINE with DETAIL as its body.
void tellUser(sdbus::IConnection* bus, const std::string& headline, const std::string& detail);

}  // namespace ve::tray
