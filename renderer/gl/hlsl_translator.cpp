// HLSL -> SPIR-V (glslang) -> GLSL 4.50 (SPIRV-Cross) with Direct3D-style
// reflection. See hlsl_translator.h for what comes out and why.
#include "renderer/gl/hlsl_translator.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/optimizer.hpp>
#include <spirv_cross/spirv_glsl.hpp>

namespace korvo::gl {
namespace {

using BindingKind = ShaderReflection::BindingKind;

// Runs glslang's process-wide initialisation through std::call_once, so it happens exactly once
// even when threads translate at once, and before compileToSpirv builds its first TShader.
void initializeGlslangOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// Maps the stage kinds onto glslang stages, with Pixel compiled as a fragment stage.
EShLanguage glslangStage(ShaderKind kind)
{
    switch (kind) {
        case ShaderKind::Vertex:
            return EShLangVertex;
        case ShaderKind::Geometry:
            return EShLangGeometry;
        case ShaderKind::Pixel:
            return EShLangFragment;
        case ShaderKind::Compute:
            return EShLangCompute;
    }
    // Reached only for a value outside the four enumerators; such a kind is compiled as a vertex
    // stage.
    return EShLangVertex;
}

// Register numbers come out of glslang as bindings, one range per class, so
// that t0, s0 and u0 do not collide. glslang's automatic mapping gives each
// resource without a register the lowest free slot of its class in
// declaration order, as the Direct3D compiler does.
constexpr std::uint32_t kConstantBufferBase = 0;
// Each class owns kClassRange bindings from its base, so register(t3) becomes binding 103 and
// slotRequests recovers slot 3 by subtracting the base. A texture register of 100 or more lands in
// the sampler range and is rejected there.
constexpr std::uint32_t kTextureBase = 100;
constexpr std::uint32_t kSamplerBase = 200;
constexpr std::uint32_t kUnorderedAccessBase = 300;
constexpr std::uint32_t kClassRange = 100;

// One reflected resource of one class: its SPIR-V id, the name reported in the reflection, and its
// Direct3D slot within the class.
struct SlotRequest {
    spirv_cross::ID id;
    std::string name;
    std::uint32_t slot;
};

// Collects each resource of one class with its slot. The first binding outside [base, base +
// kClassRange) stops the scan with false and a message, leaving requests holding only what came
// before it.
bool slotRequests(const spirv_cross::CompilerGLSL& compiler,
                  const spirv_cross::SmallVector<spirv_cross::Resource>& list, std::uint32_t base,
                  bool blockNames, std::vector<SlotRequest>& requests, std::string& messages)
{
    for (const spirv_cross::Resource& r : list) {
        SlotRequest q{};
        q.id = r.id;
        // A cbuffer's HLSL name is its block's.
        q.name = blockNames ? compiler.get_name(r.base_type_id) : compiler.get_name(r.id);
        // Falls back to SPIRV-Cross's resource name when get_name gives nothing.
        if (q.name.empty()) q.name = r.name;
        std::uint32_t binding = compiler.get_decoration(r.id, spv::DecorationBinding);
        if (binding < base || binding >= base + kClassRange) {
            messages += "resource '" + q.name + "' has no usable register\n";
            return false;
        }
        q.slot = binding - base;
        requests.push_back(q);
    }
    return true;
}

// Moves what a loop computes the same way on every pass (constant-buffer
// reads above all) in front of the loop. The software rasteriser reads a
// constant with a bounds check each time, so a matrix read inside a loop
// costs more than the arithmetic it feeds. Values and their arithmetic stay
// the same; only where they are computed changes.
bool hoistLoopInvariants(std::vector<std::uint32_t>& spirv, std::string& messages)
{
    // The optimizer writes into a separate vector, and spirv is swapped only on success, so a
    // failed pass leaves the module untouched; the compile still fails.
    spvtools::Optimizer optimizer(SPV_ENV_UNIVERSAL_1_0);
    optimizer.RegisterPass(spvtools::CreateLoopInvariantCodeMotionPass());
    std::vector<std::uint32_t> hoisted;
    if (!optimizer.Run(spirv.data(), spirv.size(), &hoisted)) {
        messages += "SPIR-V loop-invariant code motion failed\n";
        return false;
    }
    spirv.swap(hoisted);
    return true;
}

bool compileToSpirv(const char* source, std::size_t length, const char* entryPoint, ShaderKind kind,
                    std::vector<std::uint32_t>& spirv, std::string& messages)
{
    initializeGlslangOnce();
    EShLanguage stage = glslangStage(kind);
    glslang::TShader shader(stage);
    const char* strings[] = {source};
    const int lengths[] = {static_cast<int>(length)};
    shader.setStringsWithLengths(strings, lengths, 1);
    shader.setEntryPoint(entryPoint);
    // The targets are Vulkan 1.0 and SPIR-V 1.0; the GL-facing choices come later, when
    // SPIRV-Cross emits GLSL without Vulkan semantics.
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();  // keeps the semantics on the interface
    shader.setHlslIoMapping(true);            // register(t3) -> binding kTextureBase + 3
    shader.setAutoMapBindings(true);
    shader.setShiftBinding(glslang::EResUbo, kConstantBufferBase);
    shader.setShiftBinding(glslang::EResTexture, kTextureBase);
    shader.setShiftBinding(glslang::EResSampler, kSamplerBase);
    // Read-write textures and images share the unordered-access range, so u2 becomes binding 302
    // whichever kind glslang classes it as.
    shader.setShiftBinding(glslang::EResUav, kUnorderedAccessBase);
    shader.setShiftBinding(glslang::EResImage, kUnorderedAccessBase);
    shader.setAutoMapLocations(true);
    shader.setDxPositionW(true);  // SV_Position.w in the pixel stage is w, not 1/w
    auto rules = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl |
                                          EShMsgHlslLegalization);
    // Parsed with glslang's default resource limits, default version 100 and no forward
    // compatibility; a parse error leaves its info log in messages.
    if (!shader.parse(GetDefaultResources(), 100, false, rules)) {
        messages += shader.getInfoLog();
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    // mapIO assigns the automatic bindings and locations, so it must follow a successful link;
    // either step failing appends the program's info log.
    if (!program.link(rules) || !program.mapIO()) {
        messages += program.getInfoLog();
        return false;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = false;  // legalisation: textures passed to functions
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &logger, &options);
    std::string log = logger.getAllMessages();
    // An empty module means generation failed; the logger's text is used when there is any, a
    // generic line otherwise.
    if (spirv.empty()) {
        messages += log.empty() ? std::string("SPIR-V generation failed\n") : log;
        return false;
    }
    return hoistLoopInvariants(spirv, messages);
}

// std140 base alignment of a member: 16 for arrays, structs and matrices, 8 for two-component
// vectors, 16 for three- and four-component vectors, 4 for scalars.
std::uint32_t std140Alignment(const spirv_cross::SPIRType& type)
{
    if (!type.array.empty() || type.basetype == spirv_cross::SPIRType::Struct || type.columns > 1)
        return 16;
    if (type.vecsize == 2) return 8;
    if (type.vecsize >= 3) return 16;
    return 4;
}

bool isAggregate(const spirv_cross::SPIRType& type)
{
    return !type.array.empty() || type.basetype == spirv_cross::SPIRType::Struct ||
           type.columns > 1;
}

// Adds 15 and clears the low four bits: 20 becomes 32, 16 stays 16.
std::uint32_t roundUp16(std::uint32_t n)
{
    return (n + 15u) & ~15u;
}

// Reflects constant buffer 0 and moves members std140 cannot place.
void layoutConstantBuffer(spirv_cross::CompilerGLSL& compiler, const spirv_cross::Resource& buffer,
                          TranslatedShader& out)
{
    const spirv_cross::SPIRType& block = compiler.get_type(buffer.base_type_id);
    // The reflected size is the HLSL declared size rounded up to a whole 16-byte register.
    std::uint32_t hlslSize = static_cast<std::uint32_t>(compiler.get_declared_struct_size(block));
    out.reflection.constantBufferSize = roundUp16(hlslSize);

    // glEnd is the first free byte of the GL layout so far. Each member is placed no earlier than
    // its HLSL offset or glEnd, so members keep their order, never overlap and never move towards
    // the start.
    std::uint32_t glEnd = 0;
    bool moved = false;
    std::vector<ConstantCopy> copies;
    for (std::uint32_t i = 0; i < block.member_types.size(); ++i) {
        const spirv_cross::SPIRType& member = compiler.get_type(block.member_types[i]);
        std::uint32_t offset = compiler.type_struct_member_offset(block, i);
        std::uint32_t size =
            static_cast<std::uint32_t>(compiler.get_declared_struct_member_size(block, i));
        out.reflection.variables.push_back({compiler.get_member_name(block.self, i), offset, size});

        std::uint32_t align = std140Alignment(member);
        // Worked case: HLSL packs float a; float3 b; with b at 4. For a, glOffset is 0 and glEnd
        // becomes 4. For b, max(4, 4) = 4 rounds up to alignment 16, so b moves, glEnd becomes 28,
        // and the copies are {0, 0, 4} and {4, 16, 12}.
        std::uint32_t glOffset = std::max(offset, glEnd);
        glOffset = (glOffset + align - 1) / align * align;
        if (glOffset != offset) {
            moved = true;
            compiler.set_member_decoration(block.self, i, spv::DecorationOffset, glOffset);
        }
        glEnd = glOffset + size;
        // In std140 an aggregate ends on a 16-byte boundary, so whatever follows it starts no
        // earlier than that.
        if (isAggregate(member)) glEnd = roundUp16(glEnd);
        copies.push_back({offset, glOffset, size});
    }
    // The GL buffer is never smaller than the rounded HLSL size, so the shadow copy fits when
    // uploaded unchanged; in the example above this gives max(32, 16) = 32 bytes.
    out.glConstantSize = std::max(roundUp16(glEnd), out.reflection.constantBufferSize);
    // With no member moved, the copy list stays empty, which the shader object takes as uploading
    // the shadow copy as is.
    if (!moved) return;
    // Merge runs that keep the same shift, so the upload copies few blocks.
    for (const ConstantCopy& c : copies) {
        if (!out.constantCopies.empty()) {
            ConstantCopy& last = out.constantCopies.back();
            // Copies merge only when both their HLSL ranges and their GL ranges abut: {0, 0, 4}
            // and {4, 4, 4} become {0, 0, 8}, while {0, 0, 4} and {4, 16, 12} stay apart.
            if (last.hlslOffset + last.size == c.hlslOffset &&
                last.glOffset + last.size == c.glOffset) {
                last.size += c.size;
                continue;
            }
        }
        out.constantCopies.push_back(c);
    }
}

// Counts locations as one per matrix column times every array dimension, with a zero dimension
// counted as one; an array of two four-column matrices takes 8.
std::uint32_t locationCount(const spirv_cross::SPIRType& type)
{
    std::uint32_t count = std::max(1u, type.columns);
    for (std::uint32_t dimension : type.array) count *= std::max(1u, dimension);
    return count;
}

// Locations for inter-stage variables by semantic. A geometry stage's inputs
// are arrays over the primitive's vertices; their location is the element's.
bool placeVaryings(spirv_cross::CompilerGLSL& compiler,
                   const spirv_cross::SmallVector<spirv_cross::Resource>& list, bool perVertexArray,
                   VaryingLocations& varyings, std::string& messages)
{
    for (const spirv_cross::Resource& r : list) {
        // The semantic is the decoration kept on the interface by setEnvTargetHlslFunctionality1;
        // without one, the variable cannot be matched across stages and translation fails.
        const std::string& semantic =
            compiler.get_decoration_string(r.id, spv::DecorationHlslSemanticGOOGLE);
        if (semantic.empty()) {
            messages += "interface variable '" + r.name + "' has no semantic\n";
            return false;
        }
        // The type is copied, so dropping a geometry input's per-vertex dimension leaves the
        // compiler's own type alone.
        spirv_cross::SPIRType type = compiler.get_type(r.type_id);
        if (perVertexArray && !type.array.empty()) type.array.pop_back();
        std::uint32_t location = 0;
        // The shared table gives a semantic the same location in every stage translated with it,
        // which is what joins a vertex output to the pixel input of that semantic.
        if (!varyings.locate(semantic, locationCount(type), location)) {
            messages += "too many distinct semantics between stages\n";
            return false;
        }
        compiler.set_decoration(r.id, spv::DecorationLocation, location);
    }
    return true;
}

// Result ids of the loads that read a uniform block (directly or through an
// access chain).
std::vector<std::uint32_t> uniformLoads(const std::vector<std::uint32_t>& spirv)
{
    // Walks the instruction stream directly. Each instruction starts with one word holding its
    // word count in the high half and its opcode in the low half.
    constexpr std::uint32_t kVariable = 59, kLoad = 61, kAccessChain = 65,
                            kInBoundsAccessChain = 66, kUniform = 2;
    std::vector<std::uint32_t> pointers, loads;
    auto isUniformPointer = [&pointers](std::uint32_t id) {
        return std::find(pointers.begin(), pointers.end(), id) != pointers.end();
    };
    std::size_t at = 5;  // after the header
    while (at < spirv.size()) {
        std::uint32_t words = spirv[at] >> 16;
        std::uint32_t opcode = spirv[at] & 0xffffu;
        // A zero count, or an instruction running past the end, stops the walk so a malformed
        // module can neither loop nor read out of range.
        if (words == 0 || at + words > spirv.size()) break;
        const std::uint32_t* operand = &spirv[at + 1];
        // Uniform-class variables seed the pointer set, and access chains whose base is in the set
        // join it, so a member reached through nested chains is still tracked; each load through
        // any of these pointers is recorded.
        if (opcode == kVariable && words >= 4 && operand[2] == kUniform)
            pointers.push_back(operand[1]);
        if ((opcode == kAccessChain || opcode == kInBoundsAccessChain) && words >= 4 &&
            isUniformPointer(operand[2]))
            pointers.push_back(operand[1]);
        if (opcode == kLoad && words >= 4 && isUniformPointer(operand[2]))
            loads.push_back(operand[1]);
        at += words;
    }
    return loads;
}

// SPIRV-Cross re-reads a constant-buffer member at every use, since it cannot
// change; that would put back inside a loop a read hoisted in front of it.
// This emitter gives every such read a temporary where the SPIR-V reads it.
class GlslEmitter : public spirv_cross::CompilerGLSL {
public:
    // The base parses the words first; the constructor then scans its by-value argument and forces
    // a temporary for each uniform load, so the GLSL reads each member once, where the hoisted
    // SPIR-V does.
    explicit GlslEmitter(std::vector<std::uint32_t> spirv)
        : CompilerGLSL(spirv.data(), spirv.size())
    {
        for (std::uint32_t id : uniformLoads(spirv)) forced_temporaries.insert(id);
    }
};

bool translateSpirv(std::vector<std::uint32_t> spirv, ShaderKind kind, const BindingPlan& plan,
                    VaryingLocations& varyings, TranslatedShader& out, std::string& messages)
{
    GlslEmitter compiler(std::move(spirv));
    spirv_cross::CompilerGLSL::Options options;
    options.version = 450;
    options.es = false;
    options.vulkan_semantics = false;
    options.separate_shader_objects = true;
    options.enable_420pack_extension = false;
    compiler.set_common_options(options);

    spirv_cross::ShaderResources resources = compiler.get_shader_resources();
    // After these checks, the only resources left are uniform blocks, separate textures and
    // samplers, and, in compute only, storage images.
    if (!resources.storage_buffers.empty() || !resources.push_constant_buffers.empty()) {
        messages += "structured and byte-address buffers are not supported\n";
        return false;
    }
    if (!resources.sampled_images.empty()) {
        messages += "combined texture-sampler objects are not supported\n";
        return false;
    }
    if (!resources.storage_images.empty() && kind != ShaderKind::Compute) {
        messages += "unordered-access views are supported in compute shaders only\n";
        return false;
    }

    // Constant buffers: the lowest slot is constant buffer 0.
    std::vector<SlotRequest> buffers, textures, samplers, images;
    if (!slotRequests(compiler, resources.uniform_buffers, kConstantBufferBase, true, buffers,
                      messages) ||
        !slotRequests(compiler, resources.separate_images, kTextureBase, false, textures,
                      messages) ||
        !slotRequests(compiler, resources.separate_samplers, kSamplerBase, false, samplers,
                      messages) ||
        !slotRequests(compiler, resources.storage_images, kUnorderedAccessBase, false, images,
                      messages))
        return false;
    // The buffer with the lowest slot is constant buffer 0 and gets the plan's binding; every
    // other buffer shares the spare binding. Because the comparison is strict, the earlier buffer
    // in the list wins a tie.
    const SlotRequest* first = nullptr;
    for (const SlotRequest& b : buffers)
        if (!first || b.slot < first->slot) first = &b;
    for (const SlotRequest& b : buffers) {
        out.reflection.bindings.push_back({b.name, BindingKind::ConstantBuffer, b.slot});
        compiler.set_decoration(b.id, spv::DecorationBinding,
                                &b == first ? plan.constantBufferBinding : plan.spareBufferBinding);
    }
    // Only constant buffer 0 is laid out, so constantBufferSize, variables and the copy list
    // describe it alone.
    if (first) {
        for (const spirv_cross::Resource& r : resources.uniform_buffers)
            if (r.id == first->id) layoutConstantBuffer(compiler, r, out);
    }

    // Textures and samplers get no binding of their own; their units come from the combined
    // objects below. Any slot past the class limit fails the whole translation.
    for (const SlotRequest& t : textures) {
        if (t.slot >= kMaxShaderResourceSlots) {
            messages += "texture '" + t.name + "' is beyond slot t31\n";
            return false;
        }
        out.reflection.bindings.push_back({t.name, BindingKind::Texture, t.slot});
    }
    for (const SlotRequest& s : samplers) {
        if (s.slot >= kMaxSamplerSlots) {
            messages += "sampler '" + s.name + "' is beyond slot s15\n";
            return false;
        }
        out.reflection.bindings.push_back({s.name, BindingKind::Sampler, s.slot});
    }
    for (const SlotRequest& u : images) {
        if (u.slot >= kMaxUnorderedAccessSlots) {
            messages += "output '" + u.name + "' is beyond slot u7\n";
            return false;
        }
        out.reflection.bindings.push_back({u.name, BindingKind::UnorderedAccess, u.slot});
        out.imageSlots.push_back(u.slot);
        // Compute outputs keep their Direct3D slot as the image binding, and imageSlots records
        // which slots the stage uses.
        compiler.set_decoration(u.id, spv::DecorationBinding, u.slot);
    }

    // GLSL samples through combined objects: one per (texture, sampler) pair
    // the code uses, each on a texture unit of its own.
    spirv_cross::VariableID dummy = compiler.build_dummy_sampler_for_combined_images();
    // A texture read without a sampler is paired with the dummy sampler made just before, and is
    // reported below with sampler slot -1.
    compiler.build_combined_image_samplers();
    auto slotOf = [](const std::vector<SlotRequest>& list, spirv_cross::ID id) -> std::int32_t {
        for (const SlotRequest& r : list)
            if (r.id == id) return static_cast<std::int32_t>(r.slot);
        return -1;
    };
    // Units go out in the order SPIRV-Cross lists the pairs: with firstTextureUnit 16, the pairs
    // (t0, s0) and (t0, s1) take units 16 and 17. A pair beyond textureUnitCount fails.
    std::uint32_t pairIndex = 0;
    for (const spirv_cross::CombinedImageSampler& c : compiler.get_combined_image_samplers()) {
        if (pairIndex >= plan.textureUnitCount) {
            messages += "too many texture-sampler pairs for one stage\n";
            return false;
        }
        // A texture that reached the combined list without a slot request cannot be bound, so
        // translation fails.
        std::int32_t textureSlot = slotOf(textures, c.image_id);
        std::int32_t samplerSlot = c.sampler_id == dummy ? -1 : slotOf(samplers, c.sampler_id);
        if (textureSlot < 0) {
            messages += "sampled texture without a slot\n";
            return false;
        }
        std::uint32_t unit = plan.firstTextureUnit + pairIndex++;
        compiler.set_decoration(c.combined_id, spv::DecorationBinding, unit);
        out.pairs.push_back({static_cast<std::uint32_t>(textureSlot), samplerSlot, unit});
    }

    // Interfaces: vertex inputs keep their locations and report semantics;
    // everything between stages is placed by semantic.
    if (kind == ShaderKind::Vertex) {
        // Vertex inputs keep the locations glslang assigned and report their semantic split into
        // name and index, with TEXCOORD1 reported as TEXCOORD and 1.
        for (const spirv_cross::Resource& r : resources.stage_inputs) {
            const std::string& semantic =
                compiler.get_decoration_string(r.id, spv::DecorationHlslSemanticGOOGLE);
            VertexInput input;
            splitSemantic(semantic, input.semantic, input.semanticIndex);
            input.location = compiler.get_decoration(r.id, spv::DecorationLocation);
            out.vertexInputs.push_back(input);
        }
    }
    // Vertex and geometry outputs are placed first, then pixel and geometry inputs, all through
    // the shared table. A geometry input is matched per element, and the first failure ends
    // translation.
    bool placed = true;
    if (kind == ShaderKind::Vertex || kind == ShaderKind::Geometry)
        placed = placeVaryings(compiler, resources.stage_outputs, false, varyings, messages);
    if (placed && (kind == ShaderKind::Pixel || kind == ShaderKind::Geometry))
        placed = placeVaryings(compiler, resources.stage_inputs, kind == ShaderKind::Geometry,
                               varyings, messages);
    if (!placed) return false;

    // A compute stage's thread-group size is read from its local-size execution mode, one argument
    // per axis.
    if (kind == ShaderKind::Compute) {
        for (std::uint32_t axis = 0; axis < 3; ++axis)
            out.reflection.threadGroupSize[axis] =
                compiler.get_execution_mode_argument(spv::ExecutionModeLocalSize, axis);
    }
    // compile() emits GLSL with every decoration set above. translateHlsl catches the SPIRV-Cross
    // exceptions thrown here or earlier.
    out.glsl = compiler.compile();
    return true;
}

}  // namespace

// The key is the uppercased name plus its index, so "texcoord" and "TEXCOORD0" share an entry. A
// known key returns its location unless the new use needs more locations than were reserved. A new
// key takes the next count of the 32 locations, so with next_ at 30 a request for 4 fails.
bool VaryingLocations::locate(std::string_view semantic, std::uint32_t count,
                              std::uint32_t& location)
{
    std::string name;
    std::uint32_t index = 0;
    splitSemantic(semantic, name, index);
    name += std::to_string(index);
    for (const Entry& e : entries_) {
        if (e.semantic == name) {
            if (count > e.count) return false;
            location = e.location;
            return true;
        }
    }
    constexpr std::uint32_t kLocations = 32;
    if (next_ + count > kLocations) return false;
    entries_.push_back({name, next_, count});
    location = next_;
    next_ += count;
    return true;
}

void splitSemantic(std::string_view semantic, std::string& name, std::uint32_t& index)
{
    // Trailing digits form the index and the rest, uppercased, forms the name: "Color12" gives
    // COLOR and 12, a semantic with no digits gives index 0, and one of digits only gives an empty
    // name.
    std::size_t digits = semantic.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) --digits;
    name.clear();
    for (std::size_t i = 0; i < digits; ++i)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(semantic[i])));
    index = 0;
    for (std::size_t i = digits; i < semantic.size(); ++i)
        index = index * 10 + static_cast<std::uint32_t>(semantic[i] - '0');
}

// Rewrites OpFMod and OpSMod, whose result takes the divisor's sign, to OpFRem and OpSRem, whose
// result takes the dividend's sign, as HLSL's fmod and % do: -7 by 3 gives -1 instead of 2. The
// word count is kept, so no lengths change.
void useHlslRemainder(std::vector<std::uint32_t>& spirv)
{
    constexpr std::uint32_t kSRem = 138, kSMod = 139, kFRem = 140, kFMod = 141;
    std::size_t at = 5;  // after the header
    while (at < spirv.size()) {
        std::uint32_t words = spirv[at] >> 16;
        std::uint32_t opcode = spirv[at] & 0xffffu;
        if (opcode == kFMod) spirv[at] = (words << 16) | kFRem;
        if (opcode == kSMod) spirv[at] = (words << 16) | kSRem;
        // A zero word count ends the walk, so a malformed module cannot make it loop forever.
        if (words == 0) break;
        at += words;
    }
}

bool translateHlsl(const char* source, std::size_t length, const char* entryPoint, ShaderKind kind,
                   const BindingPlan& plan, VaryingLocations& varyings, TranslatedShader& out,
                   std::string& messages)
{
    // out is reset first, so a failure leaves it empty rather than holding results from an earlier
    // call.
    out = TranslatedShader{};
    if (!source) {
        messages += "no source text\n";
        return false;
    }
    // The sentinel length means the source is zero-terminated, so its length is taken with strlen.
    if (length == ShaderStage::kZeroTerminated) length = std::strlen(source);
    std::vector<std::uint32_t> spirv;
    if (!compileToSpirv(source, length, entryPoint, kind, spirv, messages)) return false;
    useHlslRemainder(spirv);
    // Only the SPIR-V-to-GLSL step is guarded; a SPIRV-Cross exception becomes a message and
    // false.
    try {
        return translateSpirv(std::move(spirv), kind, plan, varyings, out, messages);
    } catch (const std::exception& e) {
        messages += std::string("SPIRV-Cross: ") + e.what() + "\n";
        return false;
    }
}

}  // namespace korvo::gl
