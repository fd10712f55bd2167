/*
 * Keeps the supervisor's view of the application. onReport updates the mirrors, phase and icon
 * from the application's reports. request reads the mirrors to ask for the opposite state. close
 * and check drive shutdown. Every outside effect goes through the Shell passed in, so the same
 * logic serves any platform. reset must run before the application starts, and helloSent must run
 * after the hello goes out.
 */
#include "supervisor/core/supervisor_core.h"

namespace ve::supervisor_core {

void SupervisorCore::reset() {
    connected = 0;
    option10 = option20 = 0;
    // Matches the field's initial value: switch 0x40 counts as on until the application reports
    // otherwise.
    option40 = 1;
    phase = Phase::Starting;
}

void SupervisorCore::onReport(Shell& shell, unsigned command, Value value) {
    if (!(command & kReportBit)) return;
    // The first kind that matches decides, in this order; other values are ignored.
    if (command & kReportConnection) {
        if (value == 1) {
            connected = 1;
            // A connection report that arrives after a close request does not move the phase out
            // of Closing.
            if (phase != Phase::Closing) phase = Phase::Connected;
            shell.showIcon(connectedIcon());
        } else if (value == 0) {
            // A refused connection asks the application to close; connected and phase stay
            // unchanged.
            shell.sendToApplication(kCloseRequest, 0);
        }
    } else if (command & kReportDisconnect) {
        if (value == 1) {
            connected = 0;
            phase = Phase::Disconnected;
            shell.showIcon(Icon::Disconnected);
            // The close runs later from the shell's own loop, which either asks the application to
            // close or ends the shell.
            shell.closeLater();
        }
    } else if (command & kReportSwitch) {
        // Only 0 and 1 are accepted, so a stray value never overwrites a mirror.
        if (value != 0 && value != 1) return;
        if (command & kSwitch10) {
            option10 = int(value);
        } else if (command & kSwitch20) {
            option20 = int(value);
        } else if (command & kSwitch40) {
            option40 = int(value);
            // The icon follows switch 0x40 even before the connection: the shells have always
            // shown what the application says.
            shell.showIcon(option40 ? Icon::Switch40On : Icon::Switch40Off);
        }
    }
}

bool SupervisorCore::request(Shell& shell, unsigned command) {
    int mirror;
    switch (command) {
        case kRequestSwitch10: mirror = option10; break;
        case kRequestSwitch20: mirror = option20; break;
        case kRequestSwitch40: mirror = option40; break;
        default: return false;
    }
    if (!connected) return false;
    // Mirror 0 sends 1, and mirror 1 sends 0. The mirror itself waits for the application's
    // report.
    shell.sendToApplication(command, mirror == 0 ? 1 : 0);
    return true;
}

void SupervisorCore::close(Shell& shell) {
    if (shell.applicationRunning()) {
        phase = Phase::Closing;
        shell.sendToApplication(kCloseRequest, 0);
    } else {
        shell.end();
    }
}

void SupervisorCore::check(Shell& shell) {
    // Does not close directly: closeLater lets close() run from the shell's loop, where it ends
    // the shell because the application is gone.
    if (!shell.applicationRunning()) shell.closeLater();
}

}  // namespace ve::supervisor_core
