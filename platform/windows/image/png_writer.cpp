// PNG files of single frames through the Windows Imaging Component: the
// picture is encoded in memory, then written to the output file and committed.
#include "platform/png_writer.h"
#include "platform/windows/image/wic_png.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

#include <cstdio>
#include <vector>

namespace korvo {
namespace {

// Releases when non-null and nulls the pointer, so it can run on any failure path and more than
// once.
template <typename T>
void releaseCom(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

std::string hresultText(HRESULT result)
{
    char text[16];
    // "0x" and eight hex digits plus the terminator fit the 16 bytes.
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

// COM for this thread while encoding; a thread already in another
// apartment keeps it.
class ComScope {
public:
    // If the thread is already in another apartment, this fails and the destructor skips
    // CoUninitialize. S_FALSE counts as success, so each successful call is balanced.
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

}  // namespace

bool encodePng(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
               std::string& png, std::string& error)
{
    // The width bound keeps stride = width * 4 within 0x7fffffff, so its UINT cast holds.
    if (!rgba || width == 0 || height == 0 || width > 0x7fffffffu / 4) {
        error = "no picture to encode";
        return false;
    }
    ComScope com;
    // WIC's PNG encoder takes blue-green-red-alpha on every Windows version.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bgra(stride * height);
    // Red and blue swap places in each pixel; green and alpha stay.
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = rgba[i + 2];
        bgra[i + 1] = rgba[i + 1];
        bgra[i + 2] = rgba[i];
        bgra[i + 3] = rgba[i + 3];
    }

    IWICImagingFactory* factory = nullptr;
    IStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    IPropertyBag2* options = nullptr;
    // step names the stage for the error message. Calls that set no step of their own report under
    // the last one set.
    const char* step = "create the imaging factory";
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) {
        step = "create a memory stream";
        // A null HGLOBAL lets the stream allocate and grow its own memory; TRUE frees it when the
        // stream is released.
        hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    }
    if (SUCCEEDED(hr)) {
        step = "create the PNG encoder";
        hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    }
    if (SUCCEEDED(hr)) hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr)) {
        step = "start the PNG frame";
        hr = encoder->CreateNewFrame(&frame, &options);
    }
    if (SUCCEEDED(hr)) hr = frame->Initialize(options);
    if (SUCCEEDED(hr)) hr = frame->SetSize(width, height);
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
    // SetPixelFormat may replace the format with the nearest one the encoder supports. Any other
    // layout would not match the bgra buffer, so it counts as failure.
    if (SUCCEEDED(hr) && !IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) {
        step = "keep the alpha channel";
        hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) {
        step = "encode the pixels";
        hr = frame->WritePixels(height, static_cast<UINT>(stride),
                                static_cast<UINT>(bgra.size()), bgra.data());
    }
    if (SUCCEEDED(hr)) hr = frame->Commit();
    // The frame is committed before the encoder, which writes the finished file into the stream.
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    if (SUCCEEDED(hr)) {
        step = "read the encoded bytes";
        HGLOBAL memory = nullptr;
        STATSTG stat{};
        // The stream's size gives the bytes written, since its memory block can be larger than the
        // data.
        hr = stream->Stat(&stat, STATFLAG_NONAME);
        if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(stream, &memory);
        const void* bytes = SUCCEEDED(hr) ? GlobalLock(memory) : nullptr;
        if (bytes) {
            png.assign(static_cast<const char*>(bytes),
                       static_cast<std::size_t>(stat.cbSize.QuadPart));
            GlobalUnlock(memory);
        } else if (SUCCEEDED(hr)) {
            hr = E_FAIL;
        }
    }
    // Release runs in reverse order of creation, whatever step failed.
    releaseCom(options);
    releaseCom(frame);
    releaseCom(encoder);
    releaseCom(stream);
    releaseCom(factory);
    if (FAILED(hr)) {
        // E.g. "cannot create the PNG encoder (0x...)" with the failing HRESULT.
        error = std::string("cannot ") + step + " (" + hresultText(hr) + ")";
        return false;
    }
    return true;
}

bool writePng(OutputFile& file, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
              std::string& error)
{
    std::string png, reason;
    // Short-circuit order: encoding runs only on an open file, and writing only after encoding
    // succeeded.
    bool ok = file.isOpen() && encodePng(rgba, width, height, png, reason) &&
              std::fwrite(png.data(), 1, png.size(), file.stream()) == png.size();
    if (!ok) {
        // reason is empty when the file was not open or the write came up short, so only the path
        // is reported.
        error = "cannot write '" + file.path() + "'" + (reason.empty() ? "" : ": " + reason);
        file.discard();
        return false;
    }
    // A failed write (a full disk) shows in the stream, which commit checks.
    return file.commit(error);
}

}  // namespace korvo
