// find_tray_icon: finds the supervisor's tray icon in a screenshot of the Wine desktop, by the
// colours each of its three icons is drawn in, and prints the centre of the icon as "X Y".
//
//   find_tray_icon SCREENSHOT.png 803|804|805|none
//
// The shell shows the 32 x 32 icons scaled down, so the test looks for the icon's colours rather
// than its exact pixels: a square block of its background colour that holds the mark's colour
// (and the red cross of 805, which the others lack). "none" succeeds when no such block of any of
// the three icons is on the screen. Exit 0 on success, 1 when the picture says otherwise.

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kDarkGrey{128, 128, 128},
    kLightGrey{192, 192, 192}, kRed{255, 0, 0};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

std::optional<Picture> readPng(const char* path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return std::nullopt;
    Picture picture{int(image.width), int(image.height), {}};
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        picture.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
    return picture;
}

struct Look {
    Rgb background, mark;
    bool crossed;
};

struct Found {
    int x0, y0, x1, y1;
};

// Grows a block of the background colour from a seed pixel (4-connected; the red cross of 805 cuts
// its background apart, so red joins the block there) and tells whether the block's bounding box
// looks like the icon. The mark is counted inside the box rather than grown into, as its colour
// may also be the colour around the icon.
std::optional<Found> iconAt(const Picture& picture, int seedX, int seedY, const Look& look,
                            std::vector<bool>& seen) {
    std::vector<std::pair<int, int>> todo{{seedX, seedY}};
    Found box{seedX, seedY, seedX, seedY};
    auto grows = [&](Rgb c) { return c == look.background || (look.crossed && c == kRed); };
    seen[size_t(seedY) * size_t(picture.width) + size_t(seedX)] = true;
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
        const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= picture.width || n[1] >= picture.height) continue;
            const size_t index = size_t(n[1]) * size_t(picture.width) + size_t(n[0]);
            if (seen[index] || !grows(picture.at(n[0], n[1]))) continue;
            seen[index] = true;
            todo.push_back({n[0], n[1]});
        }
    }
    int background = 0, mark = 0, red = 0;
    for (int y = box.y0; y <= box.y1; ++y) {
        for (int x = box.x0; x <= box.x1; ++x) {
            const Rgb c = picture.at(x, y);
            background += c == look.background;
            mark += c == look.mark;
            red += c == kRed;
        }
    }
    const int width = box.x1 - box.x0 + 1, height = box.y1 - box.y0 + 1;
    const int area = width * height;
    const bool square = width >= 12 && width <= 40 && height >= 12 && height <= 40 &&
                        std::abs(width - height) <= 2;
    const bool filled = background + mark + red >= area * 9 / 10;
    const bool marked = mark >= area / 10 && background >= area / 4;
    const bool crossOk = look.crossed ? red >= area / 20 : red == 0;
    if (square && filled && marked && crossOk) return box;
    return std::nullopt;
}

std::optional<Found> find(const Picture& picture, const Look& look) {
    std::vector<bool> seen(picture.pixels.size(), false);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (!seen[size_t(y) * size_t(picture.width) + size_t(x)] &&
                picture.at(x, y) == look.background)
                if (auto box = iconAt(picture, x, y, look, seen)) return box;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: find_tray_icon SCREENSHOT.png 803|804|805|none\n");
        return 2;
    }
    const auto picture = readPng(argv[1]);
    if (!picture) {
        std::fprintf(stderr, "find_tray_icon: cannot read %s\n", argv[1]);
        return 2;
    }
    const Look looks[] = {
        {kBlack, kWhite, false}, {kDarkGrey, kLightGrey, false}, {kDarkGrey, kLightGrey, true}};
    const std::string wanted = argv[2];
    if (wanted == "none") {
        for (int icon = 0; icon < 3; ++icon) {
            if (auto box = find(*picture, looks[icon])) {
                std::printf("icon %d at %d %d\n", 803 + icon, (box->x0 + box->x1) / 2,
                            (box->y0 + box->y1) / 2);
                return 1;
            }
        }
        return 0;
    }
    const int icon = std::atoi(wanted.c_str()) - 803;
    if (icon < 0 || icon > 2) {
        std::fprintf(stderr, "find_tray_icon: no icon %s\n", argv[2]);
        return 2;
    }
    const auto box = find(*picture, looks[icon]);
    if (!box) {
        std::fprintf(stderr, "find_tray_icon: icon %s is not in %s\n", argv[2], argv[1]);
        return 1;
    }
    std::printf("%d %d\n", (box->x0 + box->x1) / 2, (box->y0 + box->y1) / 2);
    return 0;
}
