/*
 * Draws the three tray icons from one set of unit-square constants. colourAt picks each point's
 * colour in priority order: the cross, then the rings, then the plate, else transparent. drawIcon
 * supersamples that into pixels, iconPixmapBytes reorders those pixels into bytes, and iconSvg
 * writes the same shapes as SVG elements scaled to 64. Changing a constant therefore changes the
 * raster and vector forms alike.
 */
#include "desktop/tray/tray_icons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ve::tray {
namespace {

// The geometry, on a unit square.
constexpr double kPlateInset = 0.03, kPlateRadius = 0.18;
// The ring centres are 0.22 apart while each outer radius is 0.27, so the two rings overlap in the
// middle.
constexpr double kRingLeft = 0.39, kRingRight = 0.61, kRingY = 0.5;
constexpr double kRingOuter = 0.27, kRingInner = 0.19;
// The cross joins (0.12, 0.12) to (0.88, 0.88) and (0.12, 0.88) to (0.88, 0.12), and each stroke
// is 0.1 wide.
constexpr double kCrossFrom = 0.12, kCrossTo = 0.88, kCrossHalfWidth = 0.05;

// Both colours are 0xAARRGGBB; crossed adds the cross on top of them.
struct Colours {
    uint32_t plate, rings;
    bool crossed;
};

constexpr uint32_t kCrossColour = 0xFFE02020;

Colours coloursOf(TrayIcon icon) {
    switch (icon) {
        case TrayIcon::On: return {0xFF1F6F8B, 0xFFFFFFFF, false};
        case TrayIcon::Off: return {0xFF3C3C3C, 0xFF9A9A9A, false};
        case TrayIcon::Disconnected: return {0xFF3C3C3C, 0xFF9A9A9A, true};
    }
    return {0, 0, false};
}

// dx and dy measure how far the point lies outside the inner square [lo, hi] on each axis, and are
// zero inside it, so only the corner regions need the circle test. For example, with lo = 0.21,
// the point (0.05, 0.05) is 0.16 out on each axis. Its squared distance, 0.0512, exceeds 0.0324,
// so it lies outside the rounded corner.
bool inPlate(double x, double y) {
    double lo = kPlateInset + kPlateRadius, hi = 1.0 - kPlateInset - kPlateRadius;
    double dx = std::max({lo - x, 0.0, x - hi}), dy = std::max({lo - y, 0.0, y - hi});
    if (x < kPlateInset || x > 1 - kPlateInset || y < kPlateInset || y > 1 - kPlateInset)
        return false;
    return dx * dx + dy * dy <= kPlateRadius * kPlateRadius;
}

bool onRings(double x, double y) {
    auto onRing = [&](double cx) {
        // A point lies on a ring when its distance from that ring's centre is between 0.19 and
        // 0.27, both ends included.
        double d = std::hypot(x - cx, y - kRingY);
        return d >= kRingInner && d <= kRingOuter;
    };
    return onRing(kRingLeft) || onRing(kRingRight);
}

// Within half the stroke of either diagonal, between its ends.
bool onCross(double x, double y) {
    auto near = [&](double px, double py, double qx, double qy) {
        double vx = qx - px, vy = qy - py;
        // t is the point's projection onto the segment from p to q, as a fraction of its length.
        // Outside [0, 1] the point lies beyond an end, so each stroke ends flat.
        double t = ((x - px) * vx + (y - py) * vy) / (vx * vx + vy * vy);
        if (t < 0 || t > 1) return false;
        return std::hypot(x - (px + t * vx), y - (py + t * vy)) <= kCrossHalfWidth;
    };
    return near(kCrossFrom, kCrossFrom, kCrossTo, kCrossTo) ||
           near(kCrossFrom, kCrossTo, kCrossTo, kCrossFrom);
}

// The order of the tests puts the cross over the rings and the rings over the plate.
uint32_t colourAt(const Colours& colours, double x, double y) {
    if (colours.crossed && onCross(x, y)) return kCrossColour;
    if (onRings(x, y)) return colours.rings;
    if (inPlate(x, y)) return colours.plate;
    return 0;
}

// Keeps only the RGB part; for example, 0x80123456 gives "#123456". The 8 bytes hold the '#', six
// digits and the terminating NUL.
std::string hexColour(uint32_t argb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", unsigned(argb & 0xFFFFFF));
    return text;
}

}  // namespace

std::string iconName(TrayIcon icon) {
    switch (icon) {
        case TrayIcon::On: return "ve-tray-on";
        case TrayIcon::Off: return "ve-tray-off";
        case TrayIcon::Disconnected: return "ve-tray-disconnected";
    }
    return {};
}

// Each pixel is the average of 4 x 4 samples, so that small sizes keep smooth edges.
std::vector<uint32_t> drawIcon(TrayIcon icon, int size) {
    const Colours colours = coloursOf(icon);
    constexpr int kSamples = 4;
    // A negative size gives an empty vector, and the loops below do not run.
    std::vector<uint32_t> pixels(size_t(std::max(size, 0)) * size_t(std::max(size, 0)));
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double a = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the centres of a 4 x 4 grid inside each pixel. For pixel 0 at
                    // size 16, x runs from 0.0078125 to 0.0546875.
                    double x = (px + (sx + 0.5) / kSamples) / size;
                    double y = (py + (sy + 0.5) / kSamples) / size;
                    uint32_t c = colourAt(colours, x, y);
                    double alpha = (c >> 24) / 255.0;
                    // Colour sums are weighted by alpha, so transparent samples do not darken
                    // edges; dividing by a later gives back the straight colour.
                    a += alpha;
                    r += alpha * ((c >> 16) & 0xFF);
                    g += alpha * ((c >> 8) & 0xFF);
                    b += alpha * (c & 0xFF);
                }
            }
            uint32_t out = 0;
            if (a > 0) {
                auto channel = [&](double premultiplied) {
                    return uint32_t(std::lround(std::clamp(premultiplied / a, 0.0, 255.0)));
                };
                // Alpha is the covered share of the samples: 8 opaque samples out of 16 give a =
                // 8, and 255 * 8 / 16 = 127.5, which rounds to 128.
                uint32_t alpha = uint32_t(std::lround(255.0 * a / (kSamples * kSamples)));
                out = alpha << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
            }
            pixels[size_t(py) * size + px] = out;
        }
    }
    return pixels;
}

std::vector<uint8_t> iconPixmapBytes(TrayIcon icon, int size) {
    std::vector<uint8_t> bytes;
    for (uint32_t pixel : drawIcon(icon, size))
        for (int shift : {24, 16, 8, 0}) bytes.push_back(uint8_t(pixel >> shift));
    return bytes;
}

std::string iconSvg(TrayIcon icon) {
    const Colours colours = coloursOf(icon);
    // n scales a unit coordinate to the 64-pixel canvas and prints it with %g; for example, 0.03
    // becomes "1.92".
    auto n = [](double unit) {
        char text[16];
        std::snprintf(text, sizeof text, "%g", unit * 64);
        return std::string(text);
    };
    // SVG strokes are centred on the path, so a circle of radius 0.23 with stroke 0.08 covers
    // exactly 0.19 to 0.27, the same band as onRings.
    const double ringMiddle = (kRingOuter + kRingInner) / 2, ringStroke = kRingOuter - kRingInner;
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
        "viewBox=\"0 0 64 64\">\n";
    // rx uses the same corner radius as inPlate.
    svg += "  <rect x=\"" + n(kPlateInset) + "\" y=\"" + n(kPlateInset) + "\" width=\"" +
           n(1 - 2 * kPlateInset) + "\" height=\"" + n(1 - 2 * kPlateInset) + "\" rx=\"" +
           n(kPlateRadius) + "\" fill=\"" + hexColour(colours.plate) + "\"/>\n";
    for (double cx : {kRingLeft, kRingRight})
        svg += "  <circle cx=\"" + n(cx) + "\" cy=\"" + n(kRingY) + "\" r=\"" + n(ringMiddle) +
               "\" fill=\"none\" stroke=\"" + hexColour(colours.rings) + "\" stroke-width=\"" +
               n(ringStroke) + "\"/>\n";
    if (colours.crossed) {
        // The stroke width is twice kCrossHalfWidth. SVG's default butt line caps end the lines
        // flat, as onCross does.
        std::string stroke = "\" stroke=\"" + hexColour(kCrossColour) + "\" stroke-width=\"" +
                             n(2 * kCrossHalfWidth) + "\"/>\n";
        svg += "  <line x1=\"" + n(kCrossFrom) + "\" y1=\"" + n(kCrossFrom) + "\" x2=\"" +
               n(kCrossTo) + "\" y2=\"" + n(kCrossTo) + stroke;
        svg += "  <line x1=\"" + n(kCrossFrom) + "\" y1=\"" + n(kCrossTo) + "\" x2=\"" +
               n(kCrossTo) + "\" y2=\"" + n(kCrossFrom) + stroke;
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace ve::tray
