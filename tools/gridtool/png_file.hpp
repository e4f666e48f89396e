// An RGB picture in memory and its PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gridinterp::tool {

struct rgb {
    std::uint8_t r, g, b;
    bool operator==(const rgb&) const = default;
};

struct image {
    image(int w, int h, rgb fill) : width(w), height(h), pixels(index(0, h), fill) {}

    // Pixels outside the picture are ignored.
    void set(int x, int y, rgb c) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[index(x, y)] = c;
    }
    rgb at(int x, int y) const { return pixels[index(x, y)]; }

    // Pixel (x, y) in `pixels`; x, y and the width are never negative.
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    }

    int width;   // (pixels)
    int height;  // (pixels)
    std::vector<rgb> pixels;  // row by row from the top
};

// Writes `img` as an 8-bit RGB PNG. Throws tool_error (EXIT_OUTPUT) naming
// `path` when the file cannot be created or written.
void write_png(const image& img, const std::string& path);

}  // namespace gridinterp::tool
