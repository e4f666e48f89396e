#include "gridtool/png_file.hpp"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "gridtool/tool_error.hpp"

namespace gridinterp::tool {

namespace {

static_assert(sizeof(rgb) == 3, "rows are handed to the PNG library as packed RGB bytes");

// libpng reports errors by longjmp, so this function holds no object with
// a destructor; its result says whether the picture was written.
bool encode(const image& img, std::FILE* f, char* message, std::size_t message_size) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        std::snprintf(message, message_size, "%s", "the PNG library failed");
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < img.height; ++y) {
        const rgb* row = img.pixels.data() + img.index(0, y);
        png_write_row(png, reinterpret_cast<png_const_bytep>(row));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void write_png(const image& img, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw tool_error(EXIT_OUTPUT, path + ": cannot create: " + std::strerror(errno));
    char message[128] = "cannot start the PNG library";
    const bool ok = encode(img, f, message, sizeof message);
    const int err = errno;
    const bool written = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !written) {
        std::remove(path.c_str());
        throw tool_error(EXIT_OUTPUT, path + ": cannot write: " + std::strerror(written ? errno : err));
    }
    if (!ok) {
        std::remove(path.c_str());
        throw tool_error(EXIT_OUTPUT, path + ": " + message);
    }
}

}  // namespace gridinterp::tool
