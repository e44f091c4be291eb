#include "platform/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace korvo {

bool writePng(OutputFile& file, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
              std::string& error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr && file.isOpen();
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file.stream());
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < height; ++y)
            png_write_row(png, rgba + std::size_t(y) * width * 4);
        png_write_end(png, info);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        error = "cannot write '" + file.path() + "'";
        file.discard();
        return false;
    }
    // A failed write (a full disk) shows in the stream, which commit checks.
    return file.commit(error);
}

}  // namespace korvo
