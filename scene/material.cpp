/*
 * Turns a Phong material's texture generators into GPU textures and pushes its textures, use
 * flags, colours and shininess into a program before binding it. Each use flag follows the GPU
 * texture rather than the generator, so a material not yet prepared, or whose texture creation
 * failed, passes a null texture with its flag false and shades from its colours alone.
 */
#include "scene/material.h"

#include "renderer/resources.h"
#include "renderer/shader.h"
#include "scene/texture_generator.h"

namespace korvo {

void PhongMaterial::prepare(Renderer* renderer)
{
    if (diffuseTexture_) diffuseGpuTexture_ = diffuseTexture_->createTexture(renderer);
    if (normalMap_) normalGpuTexture_ = normalMap_->createTexture(renderer);
}

void PhongMaterial::apply(Renderer*, ShaderProgram* shader)
{
    if (!shader) return;
    shader->setTexture("texDiffuse", diffuseGpuTexture_);
    shader->setBool("bUseDiffuseTexture", diffuseGpuTexture_ != nullptr);
    shader->setTexture("texNormalMap", normalGpuTexture_);
    shader->setBool("bUseNormalMap", normalGpuTexture_ != nullptr);
    shader->setFloat4("v4DiffuseColor", diffuseColor_.x, diffuseColor_.y, diffuseColor_.z,
                      diffuseColor_.w);
    shader->setFloat4("v4EmissiveColor", emissiveColor_.x, emissiveColor_.y, emissiveColor_.z,
                      emissiveColor_.w);
    shader->setFloat4("v4SpecularColor", specularColor_.x, specularColor_.y, specularColor_.z,
                      specularColor_.w);
    shader->setFloat("fSpecularShininess", specularShininess_);
    shader->bind();
}

}  // namespace korvo
