// Draws one child subtree many times in a frame, each copy under a different
// transform: a step transform accumulated from copy to copy, and a small
// random translation and scale per drawn copy. The jitter is the same every
// frame because render() reseeds the scene's shared random generator with 0
// first (which also means every later draw from it sees that reseed).
#pragma once

#include "scene/scene_node.h"

namespace korvo {

class RepeaterNode : public SceneNode {
public:
    // 0: chained steps (each copy is the previous one moved by the step in
    // its own frame); otherwise accumulated steps (each copy scaled and
    // turned in place by the summed steps, then moved by the summed
    // translation).
    void setMode(std::int32_t mode) { mode_ = mode; }
    // Copies with an index below `first` are not drawn; their steps count.
    void setRange(std::uint32_t first, std::uint32_t count)
    {
        first_ = first;
        count_ = count;
    }
    void setChild(SceneNode* child) { child_ = child; }
    SceneNode* child() const { return child_; }
    void setStepPosition(const Vector3& v) { stepPosition_ = v; }
    void setStepRotation(const Vector3& v) { stepRotation_ = v; }  // eulerYPR order
    void setStepScale(const Vector3& v) { stepScale_ = v; }
    void setJitterPosition(const Vector3& v) { jitterPosition_ = v; }
    void setJitterScale(const Vector3& v) { jitterScale_ = v; }

    void prepare(Renderer* renderer, VertexShader* vertexShader) override;
    void render(float progress, const Matrix4x4* world, Renderer* renderer,
                ShaderProgram* shader) override;

private:
    std::int32_t mode_ = 0;
    std::uint32_t first_ = 0;
    std::uint32_t count_ = 2;
    SceneNode* child_ = nullptr;  // not owned
    Vector3 stepPosition_{0, 0, 0};
    Vector3 stepRotation_{0, 0, 0};
    Vector3 stepScale_{1, 1, 1};
    Vector3 jitterPosition_{0, 0, 0};
    Vector3 jitterScale_{0, 0, 0};
};

}  // namespace korvo
