#pragma once
// The supervisor core's behaviour as tables, written once and run against every shell: the core
// alone (with a shell that records), the Win32 window procedure of ko, and the desktop tray.
// A row says what the supervisor holds before, what arrives, and what must follow.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "supervisor/core/supervisor_core.h"

namespace ve::testing::core_table {

using supervisor_core::Icon;
using supervisor_core::Value;
using Sent = std::vector<std::pair<unsigned, Value>>;

struct State {
    int connected, option10, option20, option40;
    bool operator==(const State&) const = default;
};

// One command from the application.
struct ReportRow {
    const char* name;
    State before;
    unsigned command;
    Value value;
    State after;
    std::vector<Icon> icons;  // the icons shown, in order
    Sent sent;                // commands sent to the application
    bool closeLater;          // the supervisor asked itself to close
};

inline const std::vector<ReportRow>& reportRows() {
    static const std::vector<ReportRow> rows{
        {"ConnectedWithSwitch40On", {0, 0, 0, 1}, 0x2100, 1, {1, 0, 0, 1}, {Icon::Switch40On}, {}, false},
        {"ConnectedWithSwitch40Off", {0, 0, 0, 0}, 0x2100, 1, {1, 0, 0, 0}, {Icon::Switch40Off}, {}, false},
        {"RefusedIsAnsweredWithClose", {0, 0, 0, 1}, 0x2100, 0, {0, 0, 0, 1}, {}, {{0x1200, 0}}, false},
        {"ConnectionWithOtherValue", {0, 0, 0, 1}, 0x2100, 2, {0, 0, 0, 1}, {}, {}, false},
        {"Bit0100BeatsBit0200", {0, 0, 0, 1}, 0x2300, 1, {1, 0, 0, 1}, {Icon::Switch40On}, {}, false},
        {"Bit0100BeatsBit0400", {0, 0, 0, 1}, 0x2540, 0, {0, 0, 0, 1}, {}, {{0x1200, 0}}, false},
        {"Disconnect", {1, 1, 1, 1}, 0x2200, 1, {0, 1, 1, 1}, {Icon::Disconnected}, {}, true},
        {"DisconnectWithOtherValue", {1, 0, 0, 1}, 0x2200, 0, {1, 0, 0, 1}, {}, {}, false},
        {"Bit0200BeatsBit0400", {1, 0, 0, 1}, 0x2640, 0, {1, 0, 0, 1}, {}, {}, false},
        {"Switch10", {1, 0, 0, 1}, 0x2410, 1, {1, 1, 0, 1}, {}, {}, false},
        {"Switch20", {1, 0, 0, 1}, 0x2420, 1, {1, 0, 1, 1}, {}, {}, false},
        {"Switch10BeatsSwitch20", {1, 0, 0, 1}, 0x2430, 1, {1, 1, 0, 1}, {}, {}, false},
        {"Switch20BeatsSwitch40", {1, 0, 1, 1}, 0x2460, 0, {1, 0, 0, 1}, {}, {}, false},
        {"Switch40Off", {1, 0, 0, 1}, 0x2440, 0, {1, 0, 0, 0}, {Icon::Switch40Off}, {}, false},
        {"Switch40On", {1, 0, 0, 0}, 0x2440, 1, {1, 0, 0, 1}, {Icon::Switch40On}, {}, false},
        {"Switch40BeforeTheConnection", {0, 0, 0, 1}, 0x2440, 0, {0, 0, 0, 0}, {Icon::Switch40Off}, {}, false},
        {"SwitchWithOtherValue", {1, 1, 1, 1}, 0x2410, 2, {1, 1, 1, 1}, {}, {}, false},
        {"SwitchWithNegativeValue", {1, 1, 1, 1}, 0x2440, -1, {1, 1, 1, 1}, {}, {}, false},
        {"SwitchWithoutSwitchBit", {1, 0, 0, 1}, 0x2400, 1, {1, 0, 0, 1}, {}, {}, false},
        {"WithoutReportBit", {0, 0, 0, 1}, 0x0100, 1, {0, 0, 0, 1}, {}, {}, false},
        {"RequestWordFromTheApplication", {1, 0, 0, 1}, 0x1440, 0, {1, 0, 0, 1}, {}, {}, false},
        {"ReportBitAlone", {0, 0, 0, 1}, 0x2000, 1, {0, 0, 0, 1}, {}, {}, false},
    };
    return rows;
}

// One request for a switch: what goes out depends on the mirror and the connection only.
struct RequestRow {
    const char* name;
    State state;
    unsigned command;
    Sent sent;
};

inline const std::vector<RequestRow>& requestRows() {
    static const std::vector<RequestRow> rows{
        {"Switch10Off", {1, 0, 1, 1}, 0x1410, {{0x1410, 1}}},
        {"Switch10On", {1, 1, 0, 0}, 0x1410, {{0x1410, 0}}},
        {"Switch20Off", {1, 1, 0, 1}, 0x1420, {{0x1420, 1}}},
        {"Switch20On", {1, 0, 1, 0}, 0x1420, {{0x1420, 0}}},
        {"Switch40On", {1, 1, 1, 1}, 0x1440, {{0x1440, 0}}},
        {"Switch40Off", {1, 0, 0, 0}, 0x1440, {{0x1440, 1}}},
        {"NothingBeforeTheConnection", {0, 0, 0, 1}, 0x1440, {}},
        {"NothingAfterTheDisconnect", {0, 1, 1, 0}, 0x1410, {}},
    };
    return rows;
}

inline void PrintTo(const ReportRow& row, std::ostream* out) {
    *out << row.name;
}
inline void PrintTo(const RequestRow& row, std::ostream* out) {
    *out << row.name;
}

template <typename Row>
std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

}  // namespace ve::testing::core_table
