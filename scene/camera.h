// The scene's camera and light. When rendered, a Camera moves in a straight
// line between two positions and turns between two sets of Euler angles over
// the scene's time slot, sets the program's view, projection and camera
// position, and publishes them in the process-wide CameraState that the
// reflection pass reads after the scene is drawn. A Light sets the single
// point light of the scene programs. Neither draws nor binds the program:
// their values reach the GPU with the next mesh's bind, and neither follows
// the transforms of the nodes above it.
#pragma once

#include "scene/scene_node.h"

namespace korvo {

// View, projection and position of the camera rendered last.
struct CameraState {
    Matrix4x4 view{};
    Matrix4x4 projection{};
    Vector3 position{0, 0, 0};
};

CameraState& cameraState();

class Camera : public SceneNode {
public:
    static constexpr float kNearPlane = 0.01f;
    static constexpr float kFarPlane = 3000.0f;

    // Start key first, then end key; a third key is refused (false, with a
    // message). An unset key stays (0, 0, 0).
    bool addPositionKey(float x, float y, float z);
    bool addRotationKey(float x, float y, float z);  // radians: x pitch, y yaw, z roll
    void setFieldOfView(float degrees) { fieldOfView_ = degrees; }

    // The camera at `progress` (not clamped) for an output of `aspect`
    // (width / height): position and angles interpolated between the keys,
    // view = inverse(eulerXYZ(angles) * translation(position)), and a
    // right-handed perspective from 0.01 to 3000.
    CameraState evaluate(float progress, float aspect) const;

    // Without a program nothing happens. Otherwise sets "matView",
    // "matProjection" and "v3CameraPosition" for the renderer's aspect and
    // stores them in cameraState().
    void render(float progress, const Matrix4x4* world, Renderer* renderer,
                ShaderProgram* shader) override;

private:
    Vector3 positionKeys_[2] = {{0, 0, 0}, {0, 0, 0}};
    Vector3 rotationKeys_[2] = {{0, 0, 0}, {0, 0, 0}};
    std::uint32_t positionKeyCount_ = 0;
    std::uint32_t rotationKeyCount_ = 0;
    float fieldOfView_ = 0;  // vertical, degrees
};

// The scene programs' point light: the one rendered last before a mesh
// lights it. Intensity falls off as 1 / (x + y d + z d^2) with the
// attenuation coefficients (x, y, z) at distance d.
class Light : public SceneNode {
public:
    void setPosition(const Vector3& position) { position_ = position; }
    void setAttenuation(const Vector3& attenuation) { attenuation_ = attenuation; }
    void setColor(const Vector3& color) { color_ = color; }

    // Sets "v3LightPosition", "v3LightAttenuation" and "v3LightColor" when
    // there is a program.
    void render(float progress, const Matrix4x4* world, Renderer* renderer,
                ShaderProgram* shader) override;

private:
    Vector3 position_{0, 0, 0};
    Vector3 attenuation_{1, 0, 0};
    Vector3 color_{1, 1, 1};
};

}  // namespace korvo
