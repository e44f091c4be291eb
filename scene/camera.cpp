#include "scene/camera.h"

#include <cstdio>

#include "renderer/renderer.h"
#include "renderer/shader.h"

namespace korvo {

CameraState& cameraState()
{
    static CameraState state;
    return state;
}

namespace {

bool addKey(Vector3* keys, std::uint32_t* count, float x, float y, float z, const char* what)
{
    if (*count >= 2) {
        std::fprintf(stderr, "korvo: a camera has two %s keys; a third is refused\n", what);
        return false;
    }
    keys[(*count)++].set(x, y, z);
    return true;
}

}  // namespace

bool Camera::addPositionKey(float x, float y, float z)
{
    return addKey(positionKeys_, &positionKeyCount_, x, y, z, "position");
}

bool Camera::addRotationKey(float x, float y, float z)
{
    return addKey(rotationKeys_, &rotationKeyCount_, x, y, z, "rotation");
}

CameraState Camera::evaluate(float progress, float aspect) const
{
    CameraState state;
    state.position = lerp(positionKeys_[0], positionKeys_[1], progress);
    Vector3 angles = lerp(rotationKeys_[0], rotationKeys_[1], progress);

    // Prepended in this order: the camera frame is rotated about x, then y,
    // then z, then moved to its position.
    Matrix4x4 cameraToWorld, factor;
    identity(&cameraToWorld);
    multiply(&cameraToWorld,
             *translation(&factor, state.position.x, state.position.y, state.position.z),
             cameraToWorld);
    multiply(&cameraToWorld, *rotationZ(&factor, angles.z), cameraToWorld);
    multiply(&cameraToWorld, *rotationY(&factor, angles.y), cameraToWorld);
    multiply(&cameraToWorld, *rotationX(&factor, angles.x), cameraToWorld);
    inverse(&state.view, cameraToWorld);

    const float fovY = float(double(fieldOfView_) * double(0.017453292f));
    perspectiveFovRH(&state.projection, fovY, aspect, kNearPlane, kFarPlane);
    return state;
}

void Camera::render(float progress, const Matrix4x4*, Renderer* renderer, ShaderProgram* shader)
{
    if (!shader || !renderer || renderer->height() == 0) return;
    const float aspect = float(renderer->width()) / float(renderer->height());
    CameraState state = evaluate(progress, aspect);
    shader->setMatrix("matView", state.view);
    shader->setMatrix("matProjection", state.projection);
    shader->setFloat3("v3CameraPosition", state.position.x, state.position.y, state.position.z);
    cameraState() = state;
}

void Light::render(float, const Matrix4x4*, Renderer*, ShaderProgram* shader)
{
    if (!shader) return;
    shader->setFloat3("v3LightPosition", position_.x, position_.y, position_.z);
    shader->setFloat3("v3LightAttenuation", attenuation_.x, attenuation_.y, attenuation_.z);
    shader->setFloat3("v3LightColor", color_.x, color_.y, color_.z);
}

}  // namespace korvo
