#include "scene/repeater_node.h"

#include "runtime/runtime.h"

namespace korvo {

void RepeaterNode::prepare(Renderer* renderer, VertexShader* vertexShader)
{
    if (child_) child_->prepare(renderer, vertexShader);
}

void RepeaterNode::render(float progress, const Matrix4x4* world, Renderer* renderer,
                          ShaderProgram* shader)
{
    Matrix4x4 acc, factor;
    identity(&acc);
    Vector3 positionSum(0, 0, 0), rotationSum(0, 0, 0), scaleProduct(1, 1, 1);
    Random& random = sceneRandom();
    random.seed(0);
    // Mode 0 steps every copy by the same three factors.
    Matrix4x4 stepScaling{}, stepRotation{}, stepTranslation{};
    if (mode_ == 0) {
        scaling(&stepScaling, stepScale_.x, stepScale_.y, stepScale_.z);
        stepRotation = eulerYPR(stepRotation_);
        translation(&stepTranslation, stepPosition_.x, stepPosition_.y, stepPosition_.z);
    }

    for (std::uint32_t i = 0; i < count_; ++i) {
        if (i >= first_) {
            // Six draws per drawn copy, z first: translation, then scale.
            float r1 = random.nextInRange(-1.0f, 1.0f);
            float r2 = random.nextInRange(-1.0f, 1.0f);
            float r3 = random.nextInRange(-1.0f, 1.0f);
            Vector3 t(r3 * jitterPosition_.x, r2 * jitterPosition_.y, r1 * jitterPosition_.z);
            float r4 = random.nextInRange(-1.0f, 1.0f);
            float r5 = random.nextInRange(-1.0f, 1.0f);
            float r6 = random.nextInRange(-1.0f, 1.0f);
            Vector3 s(1 + r6 * jitterScale_.x, 1 + r5 * jitterScale_.y, 1 + r4 * jitterScale_.z);

            Matrix4x4 copyWorld;
            translation(&copyWorld, t.x, t.y, t.z);
            multiply(&copyWorld, *scaling(&factor, s.x, s.y, s.z), copyWorld);
            multiply(&copyWorld, copyWorld, acc);
            multiply(&copyWorld, copyWorld, *world);
            if (child_) child_->render(progress, &copyWorld, renderer, shader);
        }

        if (mode_ == 0) {
            multiply(&acc, stepScaling, acc);
            multiply(&acc, stepRotation, acc);
            multiply(&acc, stepTranslation, acc);
        } else {
            positionSum.add(stepPosition_);
            rotationSum.add(stepRotation_);
            scaleProduct.set(scaleProduct.x * stepScale_.x, scaleProduct.y * stepScale_.y,
                             scaleProduct.z * stepScale_.z);
            translation(&acc, positionSum.x, positionSum.y, positionSum.z);
            multiply(&acc, eulerYPR(rotationSum), acc);
            multiply(&acc, *scaling(&factor, scaleProduct.x, scaleProduct.y, scaleProduct.z), acc);
        }
    }
}

}  // namespace korvo
