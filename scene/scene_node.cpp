#include "scene/scene_node.h"

#include <cstdio>

#include "renderer/shader.h"
#include "runtime/runtime.h"
#include "scene/material.h"
#include "scene/scene_node_mesh.h"

namespace korvo {

namespace {
std::uint64_t meshDraws = 0;  // only the main thread renders
}  // namespace

std::uint64_t sceneMeshDrawCount()
{
    return meshDraws;
}

SceneNode::SceneNode() = default;

SceneNode::~SceneNode()
{
    release(vertices_);
    release(indices_);
}

void SceneNode::prepare(Renderer* renderer, VertexShader* vertexShader)
{
    if (material_) material_->prepare(renderer);
    if (triangleCount_ != 0) {
        gpuMesh_ = std::make_unique<SceneNodeMesh>(renderer, vertexShader, this);
        gpuMesh_->create();
    }
}

void SceneNode::render(float, const Matrix4x4* world, Renderer* renderer, ShaderProgram* shader)
{
    if (material_) material_->apply(renderer, shader);
    if (shader) {
        shader->setMatrix("matWorld", *world);
        shader->bind();
    }
    if (gpuMesh_ && triangleCount_ != 0) {
        gpuMesh_->bind();
        gpuMesh_->draw();
        ++meshDraws;
    }
}

bool GroupNode::addChild(SceneNode* node)
{
    if (childCount_ >= kMaxChildren) {
        std::fprintf(stderr, "korvo: a group holds at most %u children; child refused\n",
                     kMaxChildren);
        return false;
    }
    children_[childCount_++] = node;
    return true;
}

void GroupNode::updateTransform()
{
    // Prepended in this order, so a point is translated first, then rotated
    // about x, y and z, then scaled.
    Matrix4x4 factor;
    identity(&local_);
    multiply(&local_, *scaling(&factor, scale_.x, scale_.y, scale_.z), local_);
    multiply(&local_, *rotationZ(&factor, rotation_.z), local_);
    multiply(&local_, *rotationY(&factor, rotation_.y), local_);
    multiply(&local_, *rotationX(&factor, rotation_.x), local_);
    multiply(&local_, *translation(&factor, position_.x, position_.y, position_.z), local_);
}

void GroupNode::prepare(Renderer* renderer, VertexShader* vertexShader)
{
    SceneNode::prepare(renderer, vertexShader);
    for (std::uint32_t i = 0; i < childCount_; ++i)
        if (children_[i]) children_[i]->prepare(renderer, vertexShader);
}

void GroupNode::render(float progress, const Matrix4x4* world, Renderer* renderer,
                       ShaderProgram* shader)
{
    Matrix4x4 childWorld;
    multiply(&childWorld, local_, *world);
    for (std::uint32_t i = 0; i < childCount_; ++i)
        if (children_[i]) children_[i]->render(progress, &childWorld, renderer, shader);
}

void TransformNode::updateTransform()
{
    Matrix4x4 factor;
    identity(&local_);
    multiply(&local_, *scaling(&factor, scale_.x, scale_.y, scale_.z), local_);
    multiply(&local_, eulerYPR(rotation_), local_);
    multiply(&local_, *translation(&factor, position_.x, position_.y, position_.z), local_);
}

void TransformNode::prepare(Renderer* renderer, VertexShader* vertexShader)
{
    SceneNode::prepare(renderer, vertexShader);
    if (child_) child_->prepare(renderer, vertexShader);
}

void TransformNode::render(float progress, const Matrix4x4* world, Renderer* renderer,
                           ShaderProgram* shader)
{
    if (!child_) return;
    Matrix4x4 childWorld;
    multiply(&childWorld, local_, *world);
    child_->render(progress, &childWorld, renderer, shader);
}

}  // namespace korvo
