#pragma once
// A shell that records what the supervisor core asks of it, for running the core on its own.

#include "core_table.h"
#include "supervisor/core/supervisor_core.h"

namespace ve::testing {

struct RecordingShell : supervisor_core::Shell {
    void showIcon(supervisor_core::Icon icon) override { icons.push_back(icon); }
    void sendToApplication(unsigned command, supervisor_core::Value value) override {
        sent.emplace_back(command, value);
    }
    void closeLater() override { ++closesAsked; }
    bool applicationRunning() override { return running; }
    void end() override { ++ends; }

    bool running = true;
    std::vector<supervisor_core::Icon> icons;
    core_table::Sent sent;
    int closesAsked = 0;
    int ends = 0;
};

}  // namespace ve::testing
