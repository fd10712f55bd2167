#pragma once
// The words the supervisor and the application it supervises exchange, whatever carries them
// (a posted window message on Windows, the session bus on a Linux desktop). Each command word
// comes with one value.

#include <cstdint>

namespace ve::supervisor_core {

using Value = std::intptr_t;  // wide enough for the window handle the hello carries

// Supervisor to application.
inline constexpr unsigned kHello = 0x1100;         // value: how to reach the supervisor
inline constexpr unsigned kCloseRequest = 0x1200;  // value: 0
inline constexpr unsigned kRequestSwitch10 = 0x1410;  // value: the wanted state, 1 or 0
inline constexpr unsigned kRequestSwitch20 = 0x1420;
inline constexpr unsigned kRequestSwitch40 = 0x1440;

// Application to supervisor: kReportBit plus one kind. A word with several kinds is read as the
// first kind it has, in the order below.
inline constexpr unsigned kReportBit = 0x2000;
inline constexpr unsigned kReportConnection = 0x0100;  // value 1: connected; 0: refused
inline constexpr unsigned kReportDisconnect = 0x0200;  // value 1
inline constexpr unsigned kReportSwitch = 0x0400;      // plus the switch bit; value: its state
inline constexpr unsigned kSwitch10 = 0x0010;
inline constexpr unsigned kSwitch20 = 0x0020;
inline constexpr unsigned kSwitch40 = 0x0040;

inline constexpr unsigned kConnected = kReportBit | kReportConnection;    // 0x2100
inline constexpr unsigned kDisconnected = kReportBit | kReportDisconnect;  // 0x2200
inline constexpr unsigned kReportSwitch10 = kReportBit | kReportSwitch | kSwitch10;  // 0x2410
inline constexpr unsigned kReportSwitch20 = kReportBit | kReportSwitch | kSwitch20;  // 0x2420
inline constexpr unsigned kReportSwitch40 = kReportBit | kReportSwitch | kSwitch40;  // 0x2440

// The supervisor checks this often that the application still runs, in case nothing else told
// it that the application has gone.
inline constexpr unsigned kPollIntervalMs = 15000;
// How long the application has to become ready after it was started.
inline constexpr unsigned kStartTimeoutMs = 20000;

}  // namespace ve::supervisor_core
