// How a mesh is shaded. A mesh node calls its material's apply() just before
// drawing, which sets the material variables of the scene program and binds
// it; prepare() turns the material's texture generators into GPU textures.
// PhongMaterial feeds the scene programs: optional diffuse and normal-map
// textures, diffuse, emissive and specular colours and a Blinn-Phong exponent.
#pragma once

#include "scene/math/vector.h"

namespace korvo {

class GpuTexture;
class Renderer;
class ShaderProgram;
class TextureGenerator;

class Material {
public:
    virtual ~Material() = default;
    virtual void prepare(Renderer*) {}
    virtual void apply(Renderer*, ShaderProgram*) {}
};

class PhongMaterial : public Material {
public:
    void setDiffuseTexture(TextureGenerator* generator) { diffuseTexture_ = generator; }
    void setNormalMap(TextureGenerator* generator) { normalMap_ = generator; }
    void setDiffuseColor(const Vector4& color) { diffuseColor_ = color; }
    // Also turns the diffuse colour black, so the material glows unlit; a
    // later setDiffuseColor restores lighting.
    void setEmissiveColor(const Vector4& color)
    {
        emissiveColor_ = color;
        diffuseColor_.set(0, 0, 0, 0);
    }
    void setSpecularColor(const Vector4& color) { specularColor_ = color; }  // a = strength
    void setSpecularShininess(float shininess) { specularShininess_ = shininess; }

    const Vector4& diffuseColor() const { return diffuseColor_; }
    const Vector4& emissiveColor() const { return emissiveColor_; }
    GpuTexture* diffuseGpuTexture() const { return diffuseGpuTexture_; }
    GpuTexture* normalGpuTexture() const { return normalGpuTexture_; }

    // Creates a GPU texture from each generator set (one per call; a material
    // prepared through several nodes keeps the last). A failed creation
    // leaves the material without that texture.
    void prepare(Renderer* renderer) override;
    // Without a program nothing happens. Otherwise, in this order:
    // "texDiffuse", "bUseDiffuseTexture", "texNormalMap", "bUseNormalMap",
    // "v4DiffuseColor", "v4EmissiveColor", "v4SpecularColor",
    // "fSpecularShininess", then the program's bind.
    void apply(Renderer* renderer, ShaderProgram* shader) override;

private:
    TextureGenerator* diffuseTexture_ = nullptr;  // not owned
    TextureGenerator* normalMap_ = nullptr;       // not owned
    Vector4 diffuseColor_{1, 1, 1, 1};
    Vector4 emissiveColor_{0, 0, 0, 0};
    Vector4 specularColor_{1, 1, 1, 1};
    float specularShininess_ = 0;
    GpuTexture* diffuseGpuTexture_ = nullptr;  // owned by its generator
    GpuTexture* normalGpuTexture_ = nullptr;
};

}  // namespace korvo
