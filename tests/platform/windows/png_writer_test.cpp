// PNG files written through the Windows Imaging Component: decoded again by
// the same component they give back every pixel, alpha included.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/image/wic_png.h"

namespace korvo {
namespace {

// Decodes PNG bytes to RGBA8 rows; false when WIC refuses them.
bool decodePng(const std::string& png, std::uint32_t& width, std::uint32_t& height,
               std::vector<std::uint8_t>& rgba)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) hr = factory->CreateStream(&stream);
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromMemory(
            reinterpret_cast<BYTE*>(const_cast<char*>(png.data())), DWORD(png.size()));
    if (SUCCEEDED(hr))
        hr = factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                              &decoder);
    GUID container{};
    if (SUCCEEDED(hr)) hr = decoder->GetContainerFormat(&container);
    if (SUCCEEDED(hr) && !IsEqualGUID(container, GUID_ContainerFormatPng)) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, &frame);
    if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
    if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(&converter);
    if (SUCCEEDED(hr))
        hr = converter->Initialize(frame, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (SUCCEEDED(hr)) {
        rgba.assign(std::size_t(width) * height * 4, 0);
        hr = converter->CopyPixels(nullptr, width * 4, UINT(rgba.size()), rgba.data());
    }
    for (IUnknown* object : {static_cast<IUnknown*>(converter), static_cast<IUnknown*>(frame),
                             static_cast<IUnknown*>(decoder), static_cast<IUnknown*>(stream),
                             static_cast<IUnknown*>(factory)})
        if (object) object->Release();
    CoUninitialize();
    return SUCCEEDED(hr);
}

std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(x * 13);
            p[1] = std::uint8_t(y * 29);
            p[2] = std::uint8_t(x * y + 7);
            p[3] = std::uint8_t(255 - x - y);
        }
    return rgba;
}

TEST(WicPngTest, EncodedPicturesDecodeToTheSamePixels)
{
    struct Size {
        std::uint32_t width, height;
    };
    for (const Size s : {Size{1, 1}, Size{17, 5}, Size{64, 36}}) {
        const std::vector<std::uint8_t> picture = gradient(s.width, s.height);
        std::string png, error;
        ASSERT_TRUE(encodePng(picture.data(), s.width, s.height, png, error)) << error;
        ASSERT_GE(png.size(), 8u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        std::uint32_t width = 0, height = 0;
        std::vector<std::uint8_t> decoded;
        ASSERT_TRUE(decodePng(png, width, height, decoded));
        EXPECT_EQ(width, s.width);
        EXPECT_EQ(height, s.height);
        EXPECT_EQ(decoded, picture) << s.width << "x" << s.height;
    }
}

TEST(WicPngTest, NoPictureIsRefusedWithAMessage)
{
    std::string png, error;
    EXPECT_FALSE(encodePng(nullptr, 4, 4, png, error));
    EXPECT_FALSE(error.empty());
    const std::uint8_t texel[4] = {};
    error.clear();
    EXPECT_FALSE(encodePng(texel, 0, 1, png, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace korvo
