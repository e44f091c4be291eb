// The Direct3D 11 device: creation with or without a swap chain, the
// display-mode lookup, cached pipeline state objects and read-back.
#include "renderer/d3d11/device.h"

#include <cstdio>
#include <cstring>

#include "renderer/swap_chain_policy.h"

namespace korvo {

static_assert(present_result::kOccluded == DXGI_STATUS_OCCLUDED);
static_assert(present_result::kInvalidCall == DXGI_ERROR_INVALID_CALL);
static_assert(present_result::kDeviceRemoved == DXGI_ERROR_DEVICE_REMOVED);
static_assert(present_result::kDeviceHung == DXGI_ERROR_DEVICE_HUNG);
static_assert(present_result::kDeviceReset == DXGI_ERROR_DEVICE_RESET);
static_assert(present_result::kDriverInternalError == DXGI_ERROR_DRIVER_INTERNAL_ERROR);

namespace {

constexpr DXGI_FORMAT kBackBufferFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
// Full screen may change the display mode (to the back buffer's size).
constexpr UINT kSwapChainFlags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
// While nothing of the window is visible, a frame waits this long instead
// of spinning.
constexpr DWORD kHiddenSleepMs = 50;

// Copies the first display mode of output 0 of adapter 0 whose size equals
// the description's buffer size into the description.
bool findDisplayMode(DXGI_FORMAT format, DXGI_SWAP_CHAIN_DESC& description)
{
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory))))
        return false;
    IDXGIAdapter1* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    bool found = false;
    if (SUCCEEDED(factory->EnumAdapters1(0, &adapter)) &&
        SUCCEEDED(adapter->EnumOutputs(0, &output))) {
        const UINT flags = DXGI_ENUM_MODES_INTERLACED | DXGI_ENUM_MODES_SCALING;
        UINT count = 0;
        if (SUCCEEDED(output->GetDisplayModeList(format, flags, &count, nullptr)) && count > 0) {
            auto* modes = new DXGI_MODE_DESC[count];
            if (SUCCEEDED(output->GetDisplayModeList(format, flags, &count, modes))) {
                for (UINT i = 0; i < count && !found; ++i) {
                    if (modes[i].Width == description.BufferDesc.Width &&
                        modes[i].Height == description.BufferDesc.Height) {
                        description.BufferDesc = modes[i];
                        found = true;
                    }
                }
            }
            delete[] modes;
        }
    }
    releaseCom(output);
    releaseCom(adapter);
    releaseCom(factory);
    return found;
}

D3D11_BLEND_DESC blendDescOf(const BlendDescription& d)
{
    D3D11_BLEND_DESC out;
    std::memset(&out, 0, sizeof out);  // the cache compares whole descriptions
    out.AlphaToCoverageEnable = d.alphaToCoverage;
    out.IndependentBlendEnable = d.independentBlend;
    for (int i = 0; i < 8; ++i) {
        const RenderTargetBlend& t = d.renderTarget[i];
        D3D11_RENDER_TARGET_BLEND_DESC& o = out.RenderTarget[i];
        o.BlendEnable = t.blendEnable;
        o.SrcBlend = static_cast<D3D11_BLEND>(t.srcBlend);
        o.DestBlend = static_cast<D3D11_BLEND>(t.destBlend);
        o.BlendOp = static_cast<D3D11_BLEND_OP>(t.blendOp);
        o.SrcBlendAlpha = static_cast<D3D11_BLEND>(t.srcBlendAlpha);
        o.DestBlendAlpha = static_cast<D3D11_BLEND>(t.destBlendAlpha);
        o.BlendOpAlpha = static_cast<D3D11_BLEND_OP>(t.blendOpAlpha);
        o.RenderTargetWriteMask = t.writeMask;
    }
    return out;
}

D3D11_RASTERIZER_DESC rasterDescOf(const RasterDescription& d)
{
    D3D11_RASTERIZER_DESC out;
    std::memset(&out, 0, sizeof out);
    out.FillMode = static_cast<D3D11_FILL_MODE>(d.fillMode);
    out.CullMode = static_cast<D3D11_CULL_MODE>(d.cullMode);
    out.FrontCounterClockwise = d.frontCounterClockwise;
    out.DepthBias = d.depthBias;
    out.DepthBiasClamp = d.depthBiasClamp;
    out.SlopeScaledDepthBias = d.slopeScaledDepthBias;
    out.DepthClipEnable = d.depthClipEnable;
    out.ScissorEnable = d.scissorEnable;
    out.MultisampleEnable = d.multisampleEnable;
    out.AntialiasedLineEnable = d.antialiasedLineEnable;
    return out;
}

}  // namespace

std::string hresultText(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

GpuDevice::~GpuDevice()
{
    // DXGI cannot release a swap chain in full screen, whichever style made
    // it (Alt+Enter enters full screen from any): leave it first.
    if (fullscreen()) swapChain_->SetFullscreenState(FALSE, nullptr);
    if (context_) {
        context_->ClearState();
        context_->Flush();
    }
    for (std::uint32_t i = 0; i < blendCount_; ++i) releaseCom(blends_[i].state);
    for (std::uint32_t i = 0; i < rasterCount_; ++i) releaseCom(rasters_[i].state);
    releaseCom(frameDone_);
    releaseCom(staging_);
    releaseCom(backBufferView_);
    releaseCom(backBuffer_);
    releaseCom(context_);
    releaseCom(device_);
    releaseCom(swapChain_);
    window_.reset();
}

bool GpuDevice::createWithSwapChain(std::unique_ptr<Win32Window> window,
                                    const DisplaySettings& settings, std::uint32_t width,
                                    std::uint32_t height, std::string& reason)
{
    window_ = std::move(window);
    wantFullscreen_ = settings.windowStyle == Fullscreen;
    bufferWidth_ = width;
    bufferHeight_ = height;
    DXGI_SWAP_CHAIN_DESC description;
    std::memset(&description, 0, sizeof description);
    description.BufferDesc.Width = width;
    description.BufferDesc.Height = height;
    description.BufferDesc.Format = kBackBufferFormat;
    description.SampleDesc.Count = 1;
    description.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    description.BufferCount = 2;
    description.OutputWindow = window_->handle();
    // Made windowed in every style: full screen is entered afterwards, so
    // that a refusal leaves a working window instead of no device.
    description.Windowed = TRUE;
    description.SwapEffect = static_cast<DXGI_SWAP_EFFECT>(4);  // flip, discard
    description.Flags = kSwapChainFlags;
    if (settings.matchDisplayMode) findDisplayMode(kBackBufferFormat, description);
    fullscreenMode_ = description.BufferDesc;

    HRESULT result = D3D11CreateDeviceAndSwapChain(
        nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
        &description, &swapChain_, &device_, nullptr, &context_);
    if (FAILED(result)) {
        // Systems before Windows 10 know only the blt-model swap effects.
        description.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        result = D3D11CreateDeviceAndSwapChain(
            nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
            &description, &swapChain_, &device_, nullptr, &context_);
    }
    if (FAILED(result)) {
        reason = "cannot create the Direct3D 11 device and swap chain (" + hresultText(result) + ")";
        return false;
    }
    swapChain_->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer_));
    if (!makeBackBufferView(reason)) return false;
    // Alt+Enter is the window's toggle (followWindow): DXGI's own would
    // change the state behind the show's back.
    IDXGIFactory* factory = nullptr;
    if (SUCCEEDED(swapChain_->GetParent(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)))) {
        factory->MakeWindowAssociation(window_->handle(), DXGI_MWA_NO_ALT_ENTER);
        factory->Release();
    }
    if (wantFullscreen_ && enterFullscreen()) resizeBuffers();
    if (lost_) {
        reason = lostReason_;
        return false;
    }
    return true;
}

bool GpuDevice::fullscreen() const
{
    BOOL state = FALSE;
    return swapChain_ && SUCCEEDED(swapChain_->GetFullscreenState(&state, nullptr)) && state;
}

bool GpuDevice::enterFullscreen()
{
    const HRESULT result = swapChain_->SetFullscreenState(TRUE, nullptr);
    if (FAILED(result)) {
        std::fprintf(stderr,
                     "korvo: cannot switch to full screen (%s); the show runs in a window\n",
                     hresultText(result).c_str());
        wantFullscreen_ = false;
        return false;
    }
    // The display mode of the back buffer's size (with the matched refresh
    // rate when one was asked for), whatever the window's size was.
    swapChain_->ResizeTarget(&fullscreenMode_);
    buffersStale_ = true;
    return true;
}

void GpuDevice::resizeBuffers()
{
    buffersStale_ = false;
    // Nothing may hold the buffers: the back buffer is unbound (and bound
    // again afterwards if it was the target).
    ID3D11RenderTargetView* bound = nullptr;
    ID3D11DepthStencilView* depth = nullptr;
    context_->OMGetRenderTargets(1, &bound, &depth);
    const bool wasBound = bound && bound == backBufferView_;
    releaseCom(bound);
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    releaseCom(backBufferView_);
    releaseCom(backBuffer_);
    context_->Flush();
    // The back buffer keeps its size; the system scales it to the window.
    const HRESULT result = swapChain_->ResizeBuffers(0, bufferWidth_, bufferHeight_,
                                                     DXGI_FORMAT_UNKNOWN, kSwapChainFlags);
    std::string reason;
    if (FAILED(swapChain_->GetBuffer(0, IID_ID3D11Texture2D,
                                     reinterpret_cast<void**>(&backBuffer_))) ||
        !makeBackBufferView(reason)) {
        lose("the back buffer is gone after a window change (" + hresultText(result) + ")");
    } else if (wasBound) {
        context_->OMSetRenderTargets(1, &backBufferView_, depth);
    }
    releaseCom(depth);
}

void GpuDevice::lose(const std::string& reason)
{
    if (lost_) return;
    lost_ = true;
    lostReason_ = reason;
}

void GpuDevice::followWindow()
{
    // A closed window has nothing left to follow.
    if (!swapChain_ || !window_ || !window_->handle() || lost_) return;
    const WindowChanges changes = window_->takeChanges();
    if (changes.fullscreenToggle) wantFullscreen_ = !wantFullscreen_;
    if (changes.resized || changes.activated) buffersStale_ = true;
    SwapChainSituation situation;
    situation.wantFullscreen = wantFullscreen_;
    situation.isFullscreen = fullscreen();
    situation.active = window_->active();
    situation.minimized = window_->minimized();
    situation.buffersStale = buffersStale_;
    const SwapChainPlan plan = planSwapChain(situation);
    if (plan.step == FullscreenStep::Leave) {
        swapChain_->SetFullscreenState(FALSE, nullptr);
        occluded_ = false;
    }
    if (plan.minimizeWindow) window_->minimize();
    if (plan.restoreWindow) window_->restore();
    if (plan.step == FullscreenStep::Enter) {
        enterFullscreen();
        occluded_ = false;
    }
    if (plan.resizeBuffers || buffersStale_) resizeBuffers();
}

bool GpuDevice::createHeadless(std::uint32_t width, std::uint32_t height, std::string& reason)
{
    HRESULT result = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                       D3D11_SDK_VERSION, &device_, nullptr, &context_);
    if (FAILED(result)) {
        reason = "cannot create the Direct3D 11 device (" + hresultText(result) + ")";
        return false;
    }
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = kBackBufferFormat;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    result = device_->CreateTexture2D(&desc, nullptr, &backBuffer_);
    if (FAILED(result)) {
        reason = "cannot create a " + std::to_string(width) + "x" + std::to_string(height) +
                 " back buffer (" + hresultText(result) + ")";
        return false;
    }
    D3D11_QUERY_DESC query{D3D11_QUERY_EVENT, 0};
    device_->CreateQuery(&query, &frameDone_);
    return makeBackBufferView(reason);
}

bool GpuDevice::makeBackBufferView(std::string& reason)
{
    if (!backBuffer_) {
        reason = "the swap chain has no back buffer";
        return false;
    }
    HRESULT result = device_->CreateRenderTargetView(backBuffer_, nullptr, &backBufferView_);
    if (FAILED(result)) {
        reason = "cannot create the back buffer's view (" + hresultText(result) + ")";
        return false;
    }
    return true;
}

void GpuDevice::setSingleTarget(ID3D11RenderTargetView* view, ID3D11DepthStencilView* depth,
                                std::uint32_t width, std::uint32_t height)
{
    context_->OMSetRenderTargets(1, &view, depth);
    D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height),
                            0.0f, 1.0f};
    context_->RSSetViewports(1, &viewport);
}

ID3D11BlendState* GpuDevice::blendState(const BlendDescription& description)
{
    const D3D11_BLEND_DESC key = blendDescOf(description);
    for (std::uint32_t i = 0; i < blendCount_; ++i)
        if (std::memcmp(&blends_[i].key, &key, sizeof key) == 0) return blends_[i].state;
    ID3D11BlendState* state = nullptr;
    if (blendCount_ == kStateCacheSize || FAILED(device_->CreateBlendState(&key, &state)))
        return nullptr;
    ++stateObjectsMade_;
    blends_[blendCount_++] = {key, state};
    return state;
}

ID3D11RasterizerState* GpuDevice::rasterState(const RasterDescription& description)
{
    const D3D11_RASTERIZER_DESC key = rasterDescOf(description);
    for (std::uint32_t i = 0; i < rasterCount_; ++i)
        if (std::memcmp(&rasters_[i].key, &key, sizeof key) == 0) return rasters_[i].state;
    ID3D11RasterizerState* state = nullptr;
    if (rasterCount_ == kStateCacheSize || FAILED(device_->CreateRasterizerState(&key, &state)))
        return nullptr;
    ++stateObjectsMade_;
    rasters_[rasterCount_++] = {key, state};
    return state;
}

void GpuDevice::setBlend(const BlendDescription& description)
{
    if (ID3D11BlendState* state = blendState(description)) {
        context_->OMSetBlendState(state, nullptr, 0xffffffffu);
        return;
    }
    // No room left to keep it: made for this use only.
    const D3D11_BLEND_DESC key = blendDescOf(description);
    ID3D11BlendState* state = nullptr;
    if (FAILED(device_->CreateBlendState(&key, &state))) return;
    ++stateObjectsMade_;
    context_->OMSetBlendState(state, nullptr, 0xffffffffu);
    state->Release();  // the context keeps its own reference
}

void GpuDevice::setRaster(const RasterDescription& description)
{
    if (ID3D11RasterizerState* state = rasterState(description)) {
        context_->RSSetState(state);
        return;
    }
    const D3D11_RASTERIZER_DESC key = rasterDescOf(description);
    ID3D11RasterizerState* state = nullptr;
    if (FAILED(device_->CreateRasterizerState(&key, &state))) return;
    ++stateObjectsMade_;
    context_->RSSetState(state);
    state->Release();
}

void GpuDevice::setShader(ShaderKind stage, const NativeShader* shader)
{
    ID3D11DeviceChild* object = shader ? shader->shader : nullptr;
    ID3D11Buffer* constants = shader ? shader->constantBuffer : nullptr;
    switch (stage) {
        case ShaderKind::Vertex:
            context_->VSSetShader(static_cast<ID3D11VertexShader*>(object), nullptr, 0);
            context_->VSSetConstantBuffers(0, 1, &constants);
            break;
        case ShaderKind::Geometry:
            context_->GSSetShader(static_cast<ID3D11GeometryShader*>(object), nullptr, 0);
            context_->GSSetConstantBuffers(0, 1, &constants);
            break;
        case ShaderKind::Pixel:
            context_->PSSetShader(static_cast<ID3D11PixelShader*>(object), nullptr, 0);
            context_->PSSetConstantBuffers(0, 1, &constants);
            break;
        case ShaderKind::Compute:
            context_->CSSetShader(static_cast<ID3D11ComputeShader*>(object), nullptr, 0);
            context_->CSSetConstantBuffers(0, 1, &constants);
            break;
    }
}

void GpuDevice::setShaderResource(ShaderKind stage, std::uint32_t slot,
                                  ID3D11ShaderResourceView* view)
{
    switch (stage) {
        case ShaderKind::Vertex:
            context_->VSSetShaderResources(slot, 1, &view);
            break;
        case ShaderKind::Geometry:
            context_->GSSetShaderResources(slot, 1, &view);
            break;
        case ShaderKind::Pixel:
            context_->PSSetShaderResources(slot, 1, &view);
            break;
        case ShaderKind::Compute:
            context_->CSSetShaderResources(slot, 1, &view);
            break;
    }
}

void GpuDevice::setSampler(ShaderKind stage, std::uint32_t slot, ID3D11SamplerState* sampler)
{
    switch (stage) {
        case ShaderKind::Vertex:
            context_->VSSetSamplers(slot, 1, &sampler);
            break;
        case ShaderKind::Geometry:
            context_->GSSetSamplers(slot, 1, &sampler);
            break;
        case ShaderKind::Pixel:
            context_->PSSetSamplers(slot, 1, &sampler);
            break;
        case ShaderKind::Compute:
            context_->CSSetSamplers(slot, 1, &sampler);
            break;
    }
}

bool GpuDevice::readTexture(ID3D11Texture2D* texture, std::uint32_t rowBytes, std::uint32_t rows,
                            void* out)
{
    if (!texture) return false;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    // One staging texture is kept for the most recent size and format.
    if (!staging_ || std::memcmp(&desc, &stagingDesc_, sizeof desc) != 0) {
        releaseCom(staging_);
        if (FAILED(device_->CreateTexture2D(&desc, nullptr, &staging_))) return false;
        stagingDesc_ = desc;
    }
    context_->CopyResource(staging_, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context_->Map(staging_, 0, D3D11_MAP_READ, 0, &mapped))) return false;
    auto* target = static_cast<std::uint8_t*>(out);
    const auto* source = static_cast<const std::uint8_t*>(mapped.pData);
    for (std::uint32_t y = 0; y < rows; ++y)
        std::memcpy(target + static_cast<std::size_t>(y) * rowBytes,
                    source + static_cast<std::size_t>(y) * mapped.RowPitch, rowBytes);
    context_->Unmap(staging_, 0);
    return true;
}

void GpuDevice::present()
{
    if (swapChain_) {
        if (lost_ || !window_ || !window_->handle()) return;  // lost, or the window closed
        // While nothing is visible, present only tests whether that changed.
        const HRESULT result =
            occluded_ ? swapChain_->Present(0, DXGI_PRESENT_TEST) : swapChain_->Present(1, 0);
        switch (judgePresent(result, presentFailures_)) {
            case PresentVerdict::Shown:
                occluded_ = false;
                break;
            case PresentVerdict::Hidden:
                occluded_ = true;
                Sleep(kHiddenSleepMs);
                break;
            case PresentVerdict::ResizeBuffers:
                buffersStale_ = true;
                break;
            case PresentVerdict::DeviceLost:
                lose("the graphics device was lost (" + hresultText(result) + ", reason " +
                     hresultText(device_->GetDeviceRemovedReason()) + ")");
                break;
            case PresentVerdict::GiveUp:
                lose("frames cannot be shown (" + hresultText(result) + ")");
                break;
        }
        return;
    }
    // Off-screen: wait until the frame is finished, as a presented frame is.
    if (!frameDone_) {
        context_->Flush();
        return;
    }
    context_->End(frameDone_);
    BOOL done = FALSE;
    while (context_->GetData(frameDone_, &done, sizeof done, 0) == S_FALSE) Sleep(0);
}

}  // namespace korvo
