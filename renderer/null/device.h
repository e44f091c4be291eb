// The null backend's device: no GPU, no window. It keeps every object's
// bookkeeping as the real backends do (sizes, views, compiled stages), records
// the calls that reach the backend as one line each, and can be told to fail
// a given creation. Tests that check the engine's logic rather than pixels
// link it instead of the platform's backend (renderer/CMakeLists.txt).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "renderer/renderer.h"
#include "renderer/shader.h"

namespace korvo {

// What can be told to fail. A GpuTexture created with FlagRenderTarget (a
// RenderTarget's always is) counts as a RenderTarget, not a Texture.
enum class NullCreation : std::uint8_t {
    Texture,
    RenderTarget,
    DepthBuffer,
    Sampler,
    Shader,
    Mesh,
    BlendState,
    RasterState,
};
constexpr std::size_t kNullCreationKinds = 8;

class GpuDevice {
public:
    // The next Renderer::create fails with `reason`, once.
    static void failNextCreate(std::string reason);
    // Taken by Renderer::create: the pending failure's reason, or empty.
    static std::string takeCreateFailure();

    // The nth (counting from 1) creation of `kind` from now on fails; 0
    // fails none. Earlier requests for the same kind are replaced.
    void failCreation(NullCreation kind, std::uint32_t nth);
    // Counts a creation attempt of `kind`; false when it is the one to fail.
    bool allowCreation(NullCreation kind);
    // Creation attempts of `kind` so far, failed ones included.
    std::uint32_t attempts(NullCreation kind) const;

    // The calls that reached the backend, oldest first (e.g. "bind Pixel
    // blit_program", "clear target 320x179", "draw 4", "present").
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    void record(std::string call) { calls_.push_back(std::move(call)); }

    // A new name for a created object, from 1.
    std::uint32_t nextName() { return ++lastName_; }

private:
    std::vector<std::string> calls_;
    std::array<std::uint32_t, kNullCreationKinds> attempts_{};
    std::array<std::uint32_t, kNullCreationKinds> failAt_{};
    std::uint32_t lastName_ = 0;
};

class NativeTexture {
public:
    std::uint32_t name = 0;
};
class ShaderResourceView {
public:
    std::uint32_t texture = 0;
};
class RenderTargetView {
public:
    std::uint32_t texture = 0;
    std::uint32_t width = 0, height = 0;
};
class UnorderedAccessView {
public:
    std::uint32_t texture = 0;
};
class DepthStencilView {
public:
    std::uint32_t texture = 0;
};
class NativeSampler {
public:
    std::uint32_t name = 0;
};
class NativeBuffer {
public:
    std::uint32_t bytes = 0;
};
class NativeInputLayout {
public:
    std::uint32_t elements = 0;
};
class NativeShader {
public:
    ShaderKind kind = ShaderKind::Vertex;
    std::string name;  // the name given to compile, or the entry point
};

// The name a call line gives a stage ("Pixel", "Vertex", ...).
const char* nullStageName(ShaderKind kind);

}  // namespace korvo
