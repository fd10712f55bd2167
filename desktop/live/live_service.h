#pragma once
// `ve live` itself: the settings, the PipeWire node and the bus object on one main loop.
//
// Start-up order matters: the bus name first (a second instance must stop before it touches
// the graph), then PipeWire. If PipeWire goes away later the service stays on the bus and
// reconnects by itself, every second, taking the default again if it had it.

#include <string>

#include "graph_node.h"

namespace ve::live {

struct ServiceOptions {
    NodeOptions node;
    std::string settingsPath;  // "" for $XDG_CONFIG_HOME/ve/live.json
    bool quiet = false;
};

// Runs until Stop, SIGINT or SIGTERM; returns the process's exit status.
int runService(ServiceOptions options);

}  // namespace ve::live
