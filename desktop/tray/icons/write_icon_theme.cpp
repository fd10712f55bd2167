// Writes the tray's icons into a hicolor theme folder at build time: an SVG for each icon under
// scalable/apps and PNG files of the sizes panels ask for most under NxN/apps.
//
//   ve_tray_write_icons OUTPUT_DIRECTORY

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "desktop/tray/tray_icons.h"

namespace {

// Writes size x size pixels, given as 0xAARRGGBB one row after another, as an 8-bit RGBA PNG.
// Returns false when the file cannot be opened, when libpng fails, or when closing fails.
bool writePng(const std::filesystem::path& path, const std::vector<uint32_t>& pixels, int size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this point, where setjmp returns nonzero, so the
    // write struct and the file are released and false is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(size) * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint32_t p = pixels[size_t(y) * size + x];
            // Unpacks each pixel into R, G, B, A byte order; for example, 0x80FF0000 becomes FF 00
            // 00 80.
            row[size_t(x) * 4 + 0] = png_byte(p >> 16);
            row[size_t(x) * 4 + 1] = png_byte(p >> 8);
            row[size_t(x) * 4 + 2] = png_byte(p);
            row[size_t(x) * 4 + 3] = png_byte(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The result of fclose counts, because buffered data may fail to reach the file only when it
    // is closed.
    return std::fclose(file) == 0;
}

}  // namespace

// Exits with 2 on wrong usage, 1 on the first PNG that cannot be written (files already written
// stay in place), and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path root = argv[1];
    for (ve::tray::TrayIcon icon : ve::tray::kAllTrayIcons) {
        const std::string name = ve::tray::iconName(icon);
        fs::create_directories(root / "scalable/apps");
        // Each icon gets one SVG under scalable/apps, then one PNG per size in a folder named
        // after the size, such as "22x22/apps" for 22.
        std::ofstream(root / "scalable/apps" / (name + ".svg")) << ve::tray::iconSvg(icon);
        for (int size : {16, 22, 24, 32, 48, 64, 128}) {
            fs::path folder = root / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
            fs::create_directories(folder);
            if (!writePng(folder / (name + ".png"), ve::tray::drawIcon(icon, size), size)) {
                std::fprintf(stderr, "could not write %s\n", (folder / (name + ".png")).c_str());
                return 1;
            }
        }
    }
    return 0;
}
