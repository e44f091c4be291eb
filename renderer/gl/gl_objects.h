// The OpenGL objects behind the renderer's opaque types. Views carry the GL
// texture they look at; a texture's views are released with it.
#pragma once

#include <cstdint>
#include <vector>

#include <epoxy/gl.h>

#include "renderer/gl/hlsl_translator.h"
#include "renderer/shader.h"

namespace korvo {

class NativeTexture {
public:
    GLuint name = 0;
    GLenum internalFormat = 0;
};

class ShaderResourceView {
public:
    GLuint texture = 0;
};

class RenderTargetView {
public:
    GLuint texture = 0;
};

class UnorderedAccessView {
public:
    GLuint texture = 0;
    GLenum format = 0;  // image format of the texture
};

class DepthStencilView {
public:
    GLuint texture = 0;
};

class NativeSampler {
public:
    GLuint name = 0;
};

class NativeBuffer {
public:
    GLuint name = 0;
    std::uint32_t bytes = 0;
};

class NativeInputLayout {
public:
    GLuint vertexArray = 0;
};

// One compiled stage: a separable program with its uniform buffer for
// constant buffer 0 and the tables that turn Direct3D slots into GL units.
class NativeShader {
public:
    ShaderKind kind = ShaderKind::Vertex;
    GLuint program = 0;
    GLuint constantBuffer = 0;
    std::uint32_t glConstantSize = 0;
    std::vector<gl::ConstantCopy> constantCopies;  // empty: upload the shadow copy as is
    std::vector<std::uint8_t> staging;             // the GL layout when copies are needed
    std::vector<gl::TextureSamplerPair> pairs;
    std::vector<std::uint32_t> imageSlots;
    std::vector<gl::VertexInput> vertexInputs;
};

}  // namespace korvo
