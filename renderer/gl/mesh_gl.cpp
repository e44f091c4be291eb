// GPU meshes on OpenGL: immutable vertex and index buffers and a vertex array
// whose attributes are matched to the vertex stage's inputs by semantic.
#include <cstring>
#include <string>

#include "renderer/gl/device.h"
#include "renderer/gl/gl_objects.h"
#include "renderer/mesh.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"

namespace korvo {
namespace {

// Describes one vertex attribute in GL terms: component count and type, whether fixed-point values
// are normalised, whether it takes the integer path, and its size in bytes within a vertex.
struct AttributeFormat {
    GLint components;
    GLenum type;
    GLboolean normalized;
    bool integer;
    std::uint32_t bytes;
};

// Maps an input-element format to its GL attribute; false for any format not listed, which makes
// buildVertexArray reject the layout. Example: R8G8B8A8Unorm is four unsigned bytes normalised to
// 0..1, four bytes in all.
bool attributeFormatOf(std::uint32_t format, AttributeFormat& out)
{
    switch (format) {
        case FormatR32G32B32A32Float:
            out = {4, GL_FLOAT, GL_FALSE, false, 16};
            return true;
        case FormatR32G32B32Float:
            out = {3, GL_FLOAT, GL_FALSE, false, 12};
            return true;
        case FormatR32G32Float:
            out = {2, GL_FLOAT, GL_FALSE, false, 8};
            return true;
        case FormatR32Float:
            out = {1, GL_FLOAT, GL_FALSE, false, 4};
            return true;
        // Integer formats set `integer`, so buildVertexArray uses glVertexArrayAttribIFormat and
        // the shader receives whole numbers rather than converted floats.
        case FormatR32G32B32A32Uint:
            out = {4, GL_UNSIGNED_INT, GL_FALSE, true, 16};
            return true;
        case FormatR32G32B32A32Sint:
            out = {4, GL_INT, GL_FALSE, true, 16};
            return true;
        case FormatR32G32B32Uint:
            out = {3, GL_UNSIGNED_INT, GL_FALSE, true, 12};
            return true;
        case FormatR32G32B32Sint:
            out = {3, GL_INT, GL_FALSE, true, 12};
            return true;
        case FormatR32G32Uint:
            out = {2, GL_UNSIGNED_INT, GL_FALSE, true, 8};
            return true;
        case FormatR32G32Sint:
            out = {2, GL_INT, GL_FALSE, true, 8};
            return true;
        case FormatR32Uint:
            out = {1, GL_UNSIGNED_INT, GL_FALSE, true, 4};
            return true;
        case FormatR32Sint:
            out = {1, GL_INT, GL_FALSE, true, 4};
            return true;
        case FormatR8G8B8A8Unorm:
            out = {4, GL_UNSIGNED_BYTE, GL_TRUE, false, 4};
            return true;
        case FormatR8G8B8A8Snorm:
            out = {4, GL_BYTE, GL_TRUE, false, 4};
            return true;
        case FormatR8G8B8A8Uint:
            out = {4, GL_UNSIGNED_BYTE, GL_FALSE, true, 4};
            return true;
        case FormatR8G8B8A8Sint:
            out = {4, GL_BYTE, GL_FALSE, true, 4};
            return true;
        default:
            return false;
    }
}

GLuint immutableBuffer(std::uint32_t bytes, const void* data)
{
    GLuint name = 0;
    glCreateBuffers(1, &name);
    // With storage flags 0 the buffer's contents are fixed at creation: it cannot be mapped or
    // rewritten with glNamedBufferSubData.
    glNamedBufferStorage(name, bytes, data, 0);
    return name;
}

// A vertex array for the elements against the vertex stage's inputs; every
// input needs an element of its semantic, elements the stage does not read
// are skipped. 0 when the two do not fit together.
GLuint buildVertexArray(const InputElement* elements, std::uint32_t count,
                        const NativeShader& vertexStage)
{
    struct Placed {
        const InputElement* element;
        std::uint32_t offset;
        AttributeFormat format;
    };
    std::vector<Placed> placed;
    // Running end of the previous element, used for append-aligned elements: a float3 at 0
    // followed by an append-aligned float2 puts the float2 at 12, and the next one at 20.
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const InputElement& e = elements[i];
        AttributeFormat format{};
        // Any element that is unnamed, outside slot 0, per-instance or of an unknown format
        // rejects the whole layout, even when the stage never reads it.
        if (!e.semanticName || e.inputSlot != 0 || e.inputClass != InputPerVertexData ||
            !attributeFormatOf(e.format, format))
            return 0;
        std::uint32_t at =
            e.alignedByteOffset == kAppendAlignedElement ? offset : e.alignedByteOffset;
        placed.push_back({&e, at, format});
        offset = at + format.bytes;
    }
    std::vector<const Placed*> matches;
    // For each stage input, the element with equal semantic name and index; a trailing digit in
    // the element's name adds to its index, so "TEXCOORD1" with index 2 matches TEXCOORD 3. When
    // several match, the last one wins.
    for (const gl::VertexInput& input : vertexStage.vertexInputs) {
        const Placed* match = nullptr;
        for (const Placed& p : placed) {
            std::string name;
            std::uint32_t index = 0;
            gl::splitSemantic(p.element->semanticName, name, index);
            if (name == input.semantic && p.element->semanticIndex + index == input.semanticIndex)
                match = &p;
        }
        // A stage input with no element to feed it makes the layout unusable.
        if (!match) return 0;
        matches.push_back(match);
    }
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    // matches[i] was found for vertexInputs[i], so the two vectors share one order.
    for (std::size_t i = 0; i < matches.size(); ++i) {
        GLuint location = vertexStage.vertexInputs[i].location;
        const Placed& p = *matches[i];
        glEnableVertexArrayAttrib(vertexArray, location);
        if (p.format.integer)
            glVertexArrayAttribIFormat(vertexArray, location, p.format.components, p.format.type,
                                       p.offset);
        else
            glVertexArrayAttribFormat(vertexArray, location, p.format.components, p.format.type,
                                      p.format.normalized, p.offset);
        // Every attribute reads from binding 0; create attaches the vertex buffer and stride there
        // afterwards.
        glVertexArrayAttribBinding(vertexArray, location, 0);
    }
    return vertexArray;
}

}  // namespace

GpuMesh::~GpuMesh()
{
    // Without a device the GL objects are not deleted, but the wrapper structs are still freed.
    GpuDevice* device = deviceOf(renderer_);
    if (device) {
        if (inputLayout_) {
            device->forgetInputLayout(inputLayout_);
            glDeleteVertexArrays(1, &inputLayout_->vertexArray);
        }
        if (indexBuffer_) glDeleteBuffers(1, &indexBuffer_->name);
        if (vertexBuffer_) glDeleteBuffers(1, &vertexBuffer_->name);
    }
    delete indexBuffer_;
    delete vertexBuffer_;
    delete inputLayout_;
}

bool GpuMesh::create()
{
    // A mesh is created once; a second call fails because the vertex buffer already exists.
    if (!deviceOf(renderer_) || vertexBuffer_) return false;
    // The product is taken in 64 bits so it cannot wrap, then capped to the signed 32-bit range
    // before the narrowing casts; 100000 vertices of 32 bytes give 3200000.
    std::uint64_t vertexBytes = static_cast<std::uint64_t>(getVertexCount()) * getVertexStride();
    const void* vertices = getVertexData();
    if (vertexBytes == 0 || vertexBytes > 0x7fffffffu || !vertices) return false;
    vertexBuffer_ =
        new NativeBuffer{immutableBuffer(static_cast<std::uint32_t>(vertexBytes), vertices),
                         static_cast<std::uint32_t>(vertexBytes)};

    // Three indices per triangle at 2 or 4 bytes: 1000 triangles with 16-bit indices take 6000
    // bytes. No index data is not an error; the mesh then draws unindexed.
    std::uint64_t indexBytes =
        static_cast<std::uint64_t>(getTriangleCount()) * 3 * (uses32BitIndices() ? 4 : 2);
    const void* indices = getIndexData();
    if (indexBytes != 0 && indexBytes <= 0x7fffffffu && indices)
        indexBuffer_ =
            new NativeBuffer{immutableBuffer(static_cast<std::uint32_t>(indexBytes), indices),
                             static_cast<std::uint32_t>(indexBytes)};

    // Returning false here leaves the buffers already made in place; the destructor releases them.
    if (!vertexShader_ || !vertexShader_->native()) return false;
    const InputElement* elements = nullptr;
    std::uint32_t count = getInputLayout(&elements);
    // A zero count with null elements is allowed; buildVertexArray then succeeds only if the stage
    // has no inputs.
    if (count && !elements) return false;
    GLuint vertexArray = buildVertexArray(elements, count, *vertexShader_->native());
    if (!vertexArray) return false;
    glVertexArrayVertexBuffer(vertexArray, 0, vertexBuffer_->name, 0,
                              static_cast<GLsizei>(getVertexStride()));
    if (indexBuffer_) glVertexArrayElementBuffer(vertexArray, indexBuffer_->name);
    inputLayout_ = new NativeInputLayout{vertexArray};
    return true;
}

void GpuMesh::bind()
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device) return;
    device->setInputAssembly(inputLayout_, indexBuffer_ != nullptr, uses32BitIndices(),
                             getTopology());
}

void GpuMesh::draw()
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device) return;
    // Indexed meshes draw three indices per triangle; the rest draw every vertex in order.
    if (indexBuffer_)
        device->drawIndexed(getTriangleCount() * 3);
    else
        device->draw(getVertexCount());
}

}  // namespace korvo
