// `ve tray` alone, for tests that need it to run from a folder of their choosing: it starts the
// `ve` beside itself, so the folder decides what "ve live" is.
#include "desktop/tray/tray_command.h"

int main(int argc, char** argv) {
    argv[0] = const_cast<char*>("tray");
    return ve::tray::runTrayCommand(argc, argv);
}
