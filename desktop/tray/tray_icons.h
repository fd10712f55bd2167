#pragma once
// The tray's three icons: enhancement on, enhancement off, not connected to `ve live`. One
// geometry draws them as pixels of any size (for the item's IconPixmap and the installed PNG
// files) and as SVG text (the installed scalable icon), so that every form shows the same mark:
// two interlocking rings, the left and right channel widened apart, on a rounded square.

#include <cstdint>
#include <string>
#include <vector>

namespace ve::tray {

enum class TrayIcon { On, Off, Disconnected };

inline constexpr TrayIcon kAllTrayIcons[] = {TrayIcon::On, TrayIcon::Off, TrayIcon::Disconnected};

// The name in the hicolor theme: "ve-tray-on", "ve-tray-off", "ve-tray-disconnected".
std::string iconName(TrayIcon icon);

// size x size pixels, top row first, each 0xAARRGGBB, not premultiplied.
std::vector<uint32_t> drawIcon(TrayIcon icon, int size);

// The same pixels as bytes A, R, G, B per pixel, the order the StatusNotifierItem's IconPixmap
// carries (ARGB32 in network byte order).
std::vector<uint8_t> iconPixmapBytes(TrayIcon icon, int size);

// A complete SVG document on a 64 x 64 canvas.
std::string iconSvg(TrayIcon icon);

}  // namespace ve::tray
