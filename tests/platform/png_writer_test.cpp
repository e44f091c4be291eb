// PNG files written through libpng: read back they give every pixel, and a
// write that fails (a full disk) is one line naming the file and the
// system's reason, with nothing of libpng's own on stderr and the previous
// file kept.
#include "platform/png_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <random>

#include "tests/temp_folder.h"
#include "tests/text_files.h"

namespace korvo {
namespace {

using PngWriter = testing::TempFolderTest;

std::vector<std::uint8_t> noise(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    std::minstd_rand random(7);
    for (std::uint8_t& byte : rgba) byte = static_cast<std::uint8_t>(random());
    return rgba;
}

TEST_F(PngWriter, ReadBackGivesEveryPixel)
{
    const std::vector<std::uint8_t> picture = noise(17, 5);
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(path("a.png"), error)) << error;
    ASSERT_TRUE(writePng(file, picture.data(), 17, 5, error)) << error;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path("a.png").c_str()), 0);
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> read(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr), 0);
    EXPECT_EQ(image.width, 17u);
    EXPECT_EQ(image.height, 5u);
    EXPECT_EQ(read, picture);
}

TEST_F(PngWriter, AFailedWriteIsOneLineWithTheReason)
{
    testing::writeText(path("a.png"), "previous");
    // Incompressible, far larger than the stream's buffer: libpng's own
    // writes fail, not only the final flush.
    const std::vector<std::uint8_t> picture = noise(256, 256);
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(path("a.png"), error)) << error;
    // The temporary file behaves as on a full disk.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ASSERT_GE(::dup2(full, fileno(file.stream())), 0);
    ::close(full);

    ::testing::internal::CaptureStderr();
    const bool written = writePng(file, picture.data(), 256, 256, error);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "cannot write " + path("a.png") + ": No space left on device");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(testing::readText(path("a.png")), "previous");
    EXPECT_EQ(names(), std::vector<std::string>{"a.png"});
}

}  // namespace
}  // namespace korvo
