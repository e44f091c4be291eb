#include "platform/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace korvo {

namespace {

// What went wrong inside libpng: the system's reason for a failed write, or
// libpng's own message. libpng prints nothing itself; the caller says it once.
struct PngFailure {
    std::FILE* stream = nullptr;
    int writeErrno = 0;
    std::string message;
};

PngFailure& failureOf(png_structp png)
{
    return *static_cast<PngFailure*>(png_get_error_ptr(png));
}

void onError(png_structp png, png_const_charp message)
{
    PngFailure& failure = failureOf(png);
    if (failure.message.empty()) failure.message = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void writeData(png_structp png, png_bytep data, png_size_t length)
{
    PngFailure& failure = failureOf(png);
    errno = 0;
    if (std::fwrite(data, 1, length, failure.stream) != length) {
        failure.writeErrno = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

// The stream is flushed once, by OutputFile::commit, which checks it.
void flushData(png_structp) {}

// Encodes the picture; false when libpng gave up (see the PngFailure). The
// failure record lives in the caller, outside this frame that setjmp returns to.
bool encode(png_structp png, png_infop info, const std::uint8_t* rgba, std::uint32_t width,
            std::uint32_t height)
{
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, nullptr, writeData, flushData);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y)
        png_write_row(png, rgba + std::size_t(y) * width * 4);
    png_write_end(png, info);
    return true;
}

}  // namespace

bool writePng(OutputFile& file, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
              std::string& error)
{
    PngFailure failure;
    failure.stream = file.stream();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onError, onWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool ok = png != nullptr && info != nullptr && file.isOpen() &&
                    encode(png, info, rgba, width, height);
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        // One line naming the file and the reason, as a failed commit gives.
        error = "cannot write " + file.path() + ": " +
                (failure.writeErrno != 0    ? std::strerror(failure.writeErrno)
                 : !failure.message.empty() ? "the PNG encoder failed (" + failure.message + ")"
                                            : std::string("the PNG encoder could not start"));
        file.discard();
        return false;
    }
    // A failed write (a full disk) shows in the stream, which commit checks.
    return file.commit(error);
}

}  // namespace korvo
