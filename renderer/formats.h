// The numbers the renderer's callers use to describe data: pixel formats,
// primitive topologies, the fixed-function enumerations of samplers and blend
// states. They keep the classic Direct3D numbering, so tables written against
// that interface carry over unchanged; each backend translates them.
#pragma once

#include <cstdint>

namespace korvo {

enum PixelFormat : std::uint32_t {
    FormatUnknown = 0,
    FormatR32G32B32A32Typeless = 1,
    FormatR32G32B32A32Float = 2,
    FormatR32G32B32A32Uint = 3,
    FormatR32G32B32A32Sint = 4,
    FormatR32G32B32Typeless = 5,
    FormatR32G32B32Float = 6,
    FormatR32G32B32Uint = 7,
    FormatR32G32B32Sint = 8,
    FormatR32G32Typeless = 15,
    FormatR32G32Float = 16,
    FormatR32G32Uint = 17,
    FormatR32G32Sint = 18,
    FormatR8G8B8A8Typeless = 27,
    FormatR8G8B8A8Unorm = 28,
    FormatR8G8B8A8UnormSrgb = 29,
    FormatR8G8B8A8Uint = 30,
    FormatR8G8B8A8Snorm = 31,
    FormatR8G8B8A8Sint = 32,
    FormatR32Typeless = 39,
    FormatR32Float = 41,
    FormatR32Uint = 42,
    FormatR32Sint = 43,
    FormatR24G8Typeless = 44,
    FormatD24UnormS8Uint = 45,
    FormatR24UnormX8Typeless = 46,
    FormatR16Uint = 57,
};

// Bytes per texel of the formats textures are created with; 0 for any other.
std::uint32_t bytesPerPixel(std::uint32_t format);

enum PrimitiveTopology : std::uint32_t {
    TopologyUndefined = 0,
    TopologyPointList = 1,
    TopologyLineList = 2,
    TopologyLineStrip = 3,
    TopologyTriangleList = 4,
    TopologyTriangleStrip = 5,
};

// Sampler filters: bit 0 linear mip, bit 2 linear magnification, bit 4 linear
// minification, bit 6 anisotropic, bit 7 comparison.
enum SamplerFilter : std::uint32_t {
    FilterMinMagMipPoint = 0x00,
    FilterMinMagPointMipLinear = 0x01,
    FilterMinPointMagLinearMipPoint = 0x04,
    FilterMinPointMagMipLinear = 0x05,
    FilterMinLinearMagMipPoint = 0x10,
    FilterMinLinearMagPointMipLinear = 0x11,
    FilterMinMagLinearMipPoint = 0x14,
    FilterMinMagMipLinear = 0x15,
    FilterAnisotropic = 0x55,
    FilterComparisonMinMagMipLinear = 0x95,
};

enum TextureAddressMode : std::uint32_t {
    AddressWrap = 1,
    AddressMirror = 2,
    AddressClamp = 3,
    AddressBorder = 4,
    AddressMirrorOnce = 5,
};

enum ComparisonFunction : std::uint32_t {
    ComparisonNever = 1,
    ComparisonLess = 2,
    ComparisonEqual = 3,
    ComparisonLessEqual = 4,
    ComparisonGreater = 5,
    ComparisonNotEqual = 6,
    ComparisonGreaterEqual = 7,
    ComparisonAlways = 8,
};

enum BlendFactor : std::uint32_t {
    BlendZero = 1,
    BlendOne = 2,
    BlendSrcColor = 3,
    BlendInvSrcColor = 4,
    BlendSrcAlpha = 5,
    BlendInvSrcAlpha = 6,
    BlendDestAlpha = 7,
    BlendInvDestAlpha = 8,
    BlendDestColor = 9,
    BlendInvDestColor = 10,
    BlendSrcAlphaSat = 11,
    BlendFactorConstant = 14,
    BlendInvFactorConstant = 15,
};

enum BlendOperation : std::uint32_t {
    BlendOpAdd = 1,
    BlendOpSubtract = 2,
    BlendOpRevSubtract = 3,
    BlendOpMin = 4,
    BlendOpMax = 5,
};

enum ColorWriteMask : std::uint8_t {
    ColorWriteRed = 1,
    ColorWriteGreen = 2,
    ColorWriteBlue = 4,
    ColorWriteAlpha = 8,
    ColorWriteAll = 15,
};

enum FillMode : std::uint32_t { FillWireframe = 2, FillSolid = 3 };
enum CullMode : std::uint32_t { CullNone = 1, CullFront = 2, CullBack = 3 };

}  // namespace korvo
