#pragma once
// The supervisor's logic, free of any platform: the mirrors of the application's three
// switches, the requests it may send, and its lifecycle. A shell (the Win32 window procedure of
// `ko`, the desktop tray of `ve tray`) turns its own events into calls here and carries out
// what the core asks of it through the Shell interface.
//
// The mirrors change only when the application reports; a request always asks for the opposite
// of the mirror, so a request that the application ignores leaves the supervisor showing what
// the application really does.

#include "supervisor/core/commands.h"

namespace ve::supervisor_core {

// What the icon shows.
enum class Icon {
    Switch40Off,   // connected, switch 0x40 off
    Switch40On,    // connected, switch 0x40 on
    Disconnected,  // not connected (also before the connection)
};

enum class Phase {
    Starting,              // the application is being started
    WaitingForConnection,  // hello sent, no confirmation yet
    Connected,             // confirmed: requests go out
    Disconnected,          // the application said it leaves; the supervisor asked itself to close
    Closing,               // a close request went out; the supervisor ends once it is gone
};

// What the core needs its shell to do.
class Shell {
  public:
    virtual ~Shell() = default;
    virtual void showIcon(Icon icon) = 0;
    // Sends a command to the application, if the shell knows how to reach it.
    virtual void sendToApplication(unsigned command, Value value) = 0;
    // Asks the shell to call SupervisorCore::close() later, from its own loop.
    virtual void closeLater() = 0;
    virtual bool applicationRunning() = 0;
    // The application has gone: the shell ends.
    virtual void end() = 0;
};

struct SupervisorCore {
    // The application's state as it last reported it. Plain ints, as the application sends them.
    int connected = 0;
    int option10 = 0, option20 = 0, option40 = 1;
    Phase phase = Phase::Starting;

    // Back to the start values, before the application is started.
    void reset();
    // The hello went out: the supervisor waits for the confirmation.
    void helloSent() { phase = Phase::WaitingForConnection; }

    // One command from the application. Words without kReportBit, and values other than the
    // ones each kind knows, are ignored.
    void onReport(Shell& shell, unsigned command, Value value);

    // Asks the application to flip one switch (kRequestSwitch10/20/40): sends the opposite of
    // the mirror, only while connected. Returns whether a request went out.
    bool request(Shell& shell, unsigned command);

    // The supervisor is asked to close: while the application runs, it is asked to close in
    // turn and nothing else changes; once it has gone, the shell ends.
    void close(Shell& shell);

    // The poll timer, or any user event that doubles as a check: an application that has gone
    // makes the supervisor close.
    void check(Shell& shell);

    // The icon for the current mirrors.
    Icon connectedIcon() const { return option40 ? Icon::Switch40On : Icon::Switch40Off; }
    Icon icon() const { return connected ? connectedIcon() : Icon::Disconnected; }
};

}  // namespace ve::supervisor_core
