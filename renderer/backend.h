// What a renderer backend supplies. The public classes (renderer.h,
// shader.h, resources.h, mesh.h) keep their platform-free logic in
// renderer/ (argument checks, name lookups in the reflection, the constant
// shadow copy, group counts, state validation); the backend chosen at link
// time (renderer/gl, renderer/d3d11 or renderer/null) supplies the rest:
//
// - its GpuDevice, reached through Renderer::device(), and the native
//   objects the public classes hold (NativeShader, NativeTexture,
//   NativeSampler, the views, NativeInputLayout ...);
// - the functions below: slot binds, state objects, dispatch, clears and
//   read-back, called by the platform-free bodies with a device present and
//   every argument checked;
// - these members, whose whole body is the platform's:
//     Renderer: create (after the shared startCreate), destroy, hasWindow,
//       nativeWindow, pumpAndClear, setTitle, bindBackBuffer, present,
//       setRenderTargets, setViewport, prepareBlendState, prepareRasterState;
//     ShaderStage: compile, uploadConstants, release;
//     GpuTexture: create, upload, readBack, ~GpuTexture;
//     DepthBuffer: create, ~DepthBuffer;  RenderTarget: create, setAsTarget;
//     Sampler: create, ~Sampler;
//     GpuMesh: create, bind, draw, ~GpuMesh (mesh.h).
// Nothing here is virtual: one backend is linked into a program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/shader.h"

namespace korvo {

class GpuDevice;
class NativeShader;
class NativeSampler;
class ShaderResourceView;
class UnorderedAccessView;
class TextureResource;
class RenderTarget;
class DepthBuffer;
struct BlendDescription;
struct RasterDescription;

namespace backend {

// Stage slots, kept until replaced. A null shader leaves the stage empty; a
// null sampler, view or output unbinds the slot.
void bindShader(GpuDevice& device, ShaderKind stage, NativeShader* shader);
void bindSampler(GpuDevice& device, ShaderKind stage, std::uint32_t slot,
                 const NativeSampler* sampler);
void bindShaderResource(GpuDevice& device, ShaderKind stage, std::uint32_t slot,
                        const ShaderResourceView* view);
void bindComputeOutput(GpuDevice& device, std::uint32_t slot, const UnorderedAccessView* view);

// Runs the bound compute shader (`shader`, bound just before) over `groups`;
// the output's size is given for backends whose shader reads it.
void dispatch(GpuDevice& device, NativeShader* shader, const std::uint32_t groups[3],
              std::uint32_t outputWidth, std::uint32_t outputHeight);

// Blend and raster state from a validated description (made when the state
// object was created: Renderer::prepareBlendState / prepareRasterState).
void setBlend(GpuDevice& device, const BlendDescription& description);
void setRaster(GpuDevice& device, const RasterDescription& description);

// Clears: a render target's colour (it has a render-target view), a depth
// buffer's depth (0..1, the stencil kept), a texture's unordered-access view.
void clearRenderTarget(GpuDevice& device, const RenderTarget& target, const float rgba[4]);
void clearDepth(GpuDevice& device, const DepthBuffer& depth, float value);
void clearComputeOutput(GpuDevice& device, const TextureResource& texture, const float rgba[4]);

// The back buffer's width x height RGBA8 texels, row 0 = top row.
bool readBackBuffer(GpuDevice& device, std::uint32_t width, std::uint32_t height, void* pixels);

// A message box for the create failure (reportCreateFailure); the message
// is on stderr already.
void showErrorBox(const char* caption, const char* text);

}  // namespace backend
}  // namespace korvo
