// The scene graph without a GPU: group and transform orders, child limits,
// the repeater's copies and jitter, the camera's matrices and the material's
// colour rules. Nodes are rendered with no renderer and no program; a
// recording node stands in for the meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "runtime/runtime.h"
#include "scene/camera.h"
#include "scene/material.h"
#include "scene/repeater_node.h"
#include "tests/scene/math_expect.h"

namespace korvo {
namespace {

using testing::expectMatrixNear;
using testing::expectVectorNear;
using testing::product;

// The float pi, used for exact quarter turns.
constexpr float kPi = std::numbers::pi_v<float>;

// Wrap the out-parameter builders, which return their output pointer, so tests can use matrices as
// values.
Matrix4x4 translated(float x, float y, float z)
{
    Matrix4x4 m;
    return *translation(&m, x, y, z);
}

Matrix4x4 scaled(float x, float y, float z)
{
    Matrix4x4 m;
    return *scaling(&m, x, y, z);
}

Matrix4x4 identityMatrix()
{
    Matrix4x4 m;
    return *identity(&m);
}

// Records the world matrix of every render (and an id shared by a log).
class RecordingNode : public SceneNode {
public:
    // With no log, only the world matrices are recorded. With a log, every render also appends id,
    // so renders of several nodes can be ordered.
    explicit RecordingNode(int id = 0, std::vector<int>* log = nullptr) : id_(id), log_(log) {}
    void render(float, const Matrix4x4* world, Renderer*, ShaderProgram*) override
    {
        // Stores a copy of the matrix, so later changes to the caller's world do not alter what
        // was recorded.
        worlds.push_back(*world);
        if (log_) log_->push_back(id_);
    }
    // The origin transformed by the i-th world matrix, which is its translation row.
    Vector3 origin(std::size_t i) const { return transformCoord({0, 0, 0}, worlds[i]); }

    std::vector<Matrix4x4> worlds;

private:
    int id_;
    std::vector<int>* log_;
};

// The parent world passed to root nodes.
const Matrix4x4 kIdentity = identityMatrix();

TEST(GroupNode, TranslatesBeforeRotating)
{
    RecordingNode child;
    GroupNode group;
    group.addChild(&child);
    group.setPosition({0, 0, -3});
    group.setRotation({0, kPi / 2, 0});
    group.updateTransform();
    group.render(0, &kIdentity, nullptr, nullptr);
    ASSERT_EQ(child.worlds.size(), 1u);
    // The translation comes first and the yaw second: the quarter turn about y moves (0,0,-3) to
    // (-3,0,0), as z turns to x.
    expectVectorNear(child.origin(0), {-3, 0, 0});

    // The full order: translation, rotation x, y, z, then scale (always 1).
    group.setRotation({0.3f, 0.5f, 0.7f});
    group.updateTransform();
    Matrix4x4 rx, ry, rz;
    // Local = T * Rx * Ry * Rz, which matches eulerXYZ order after the translation.
    Matrix4x4 expected = product(
        product(product(translated(0, 0, -3), *rotationX(&rx, 0.3f)), *rotationY(&ry, 0.5f)),
        *rotationZ(&rz, 0.7f));
    expectMatrixNear(group.local(), expected);
}

TEST(GroupNode, ChildrenInOrderUnderParentWorldAndAtMostSixtyFour)
{
    std::vector<int> log;
    std::vector<std::unique_ptr<RecordingNode>> children;
    GroupNode group;
    for (int i = 0; i < 64; ++i) {
        children.push_back(std::make_unique<RecordingNode>(i, &log));
        ASSERT_TRUE(group.addChild(children.back().get()));
    }
    RecordingNode extra(64, &log);
    // The 65th child is refused with false and the count stays 64.
    EXPECT_FALSE(group.addChild(&extra));  // refused, not written past the array
    EXPECT_EQ(group.childCount(), 64u);

    group.setPosition({1, 0, 0});
    group.updateTransform();
    // The child's world is local * parent world, so (1,0,0) shifted by (0,5,0) lands at (1,5,0).
    Matrix4x4 world = translated(0, 5, 0);
    group.render(0, &world, nullptr, nullptr);
    ASSERT_EQ(log.size(), 64u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(log[i], i);
    expectVectorNear(children[10]->origin(0), {1, 5, 0});  // local x parent world
}

TEST(GroupNode, WithoutUpdateTransformTheMatrixIsZero)
{
    RecordingNode child;
    GroupNode group;
    group.addChild(&child);
    // Without updateTransform the local matrix is all zeros, and so is every child's world.
    group.render(0, &kIdentity, nullptr, nullptr);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(child.worlds[0].m[r][c], 0.0f);
}

TEST(TransformNode, TranslationThenYawPitchRollThenScale)
{
    RecordingNode child;
    TransformNode transform;
    // This render has no child, so nothing is recorded. It only has to return.
    transform.render(0, &kIdentity, nullptr, nullptr);  // no child: nothing
    transform.setChild(&child);
    transform.setPosition({1, 2, 3});
    transform.setRotation({0.3f, 0.5f, 0.7f});
    transform.setScale({2, 3, 4});
    transform.updateTransform();
    // TransformNode uses T * eulerYPR * S, where GroupNode uses the XYZ order.
    Matrix4x4 expected =
        product(product(translated(1, 2, 3), eulerYPR({0.3f, 0.5f, 0.7f})), scaled(2, 3, 4));
    expectMatrixNear(transform.local(), expected);
    Matrix4x4 world = translated(0, 0, 10);
    transform.render(0, &world, nullptr, nullptr);
    expectMatrixNear(child.worlds[0], product(expected, world));
}

TEST(SceneNode, RenderWithoutProgramOrMeshDrawsNothing)
{
    SceneNode empty;
    // The draw counter is shared across tests, so the test compares before and after rather than
    // an absolute value.
    const std::uint64_t before = sceneMeshDrawCount();
    empty.render(0.5f, &kIdentity, nullptr, nullptr);
    EXPECT_EQ(sceneMeshDrawCount(), before);
    EXPECT_EQ(empty.gpuMesh(), nullptr);
}

// The repeater's copies: origin of each recorded world matrix.
std::vector<Vector3> copyOrigins(const RecordingNode& child)
{
    std::vector<Vector3> origins;
    for (std::size_t i = 0; i < child.worlds.size(); ++i) origins.push_back(child.origin(i));
    return origins;
}

TEST(RepeaterNode, ChainedStepsCompound)
{
    RecordingNode child;
    RepeaterNode repeater;
    repeater.setChild(&child);
    repeater.setRange(0, 20);
    repeater.setStepPosition({0, 0, -3});
    repeater.render(0, &kIdentity, nullptr, nullptr);
    ASSERT_EQ(child.worlds.size(), 20u);
    // Chained mode: copy i is i steps along, here at z = -3i.
    for (int i = 0; i < 20; ++i) expectMatrixNear(child.worlds[i], translated(0, 0, -3.0f * i));

    // A rotation step turns every following translation step: an arc.
    child.worlds.clear();
    repeater.setRange(0, 4);
    repeater.setStepPosition({1, 0, 0});
    repeater.setStepRotation({0, 0.3f, 0});
    repeater.render(0, &kIdentity, nullptr, nullptr);
    // Copy i+1's world is step * copy i's world, so each step is taken in the previous copy's
    // frame.
    Matrix4x4 step = product(translated(1, 0, 0), eulerYPR({0, 0.3f, 0}));
    Matrix4x4 expected = kIdentity;
    for (int i = 0; i < 4; ++i) {
        expectMatrixNear(child.worlds[i], expected);
        expected = product(step, expected);  // one more step, in the copy's own frame
    }
    // Consecutive copies lie one unit apart, each turned 0.3 rad further.
    std::vector<Vector3> o = copyOrigins(child);
    for (int i = 0; i + 1 < 4; ++i) {
        Vector3 d = o[i + 1].subtract(o[i]);
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f, 1e-5f);
        // In T*R the translation row is (1,0,0) turned by R. The first step therefore already
        // points 0.3 rad from x, and step k points 0.3k rad from x: copy 2's offset is (1,0,0)R².
        EXPECT_NEAR(std::atan2(-d.z, d.x), 0.3f * (i + 1), 1e-5f);
    }
}

TEST(RepeaterNode, AccumulatedStepsTurnInPlace)
{
    RecordingNode child;
    RepeaterNode repeater;
    // Mode 1 scales each step by the copy index instead of chaining: copy i gets S^i * YPR(0.3i) *
    // T(i). The translation is last, so copy 2 sits at (2,0,0) with y scale 4 and yaw 0.6. The
    // 1e-4 tolerance absorbs pow and trig.
    repeater.setMode(1);
    repeater.setChild(&child);
    repeater.setRange(0, 5);
    repeater.setStepPosition({1, 0, 0});
    repeater.setStepRotation({0, 0.3f, 0});
    repeater.setStepScale({1, 2, 1});
    repeater.render(0, &kIdentity, nullptr, nullptr);
    for (int i = 0; i < 5; ++i) {
        Matrix4x4 expected =
            product(product(scaled(1, std::pow(2.0f, float(i)), 1), eulerYPR({0, 0.3f * i, 0})),
                    translated(float(i), 0, 0));
        expectMatrixNear(child.worlds[i], expected, 1e-4f);
    }
}

TEST(RepeaterNode, RangeAndDrawCounts)
{
    struct Case {
        std::uint32_t first, count, drawn;
    } cases[] = {{0, 0, 0}, {3, 3, 0}, {5, 2, 0}, {1, 3, 2}, {0, 2, 2}};
    for (const Case& c : cases) {
        RecordingNode child;
        RepeaterNode repeater;
        repeater.setChild(&child);
        repeater.setRange(c.first, c.count);
        repeater.setStepPosition({0, 1, 0});
        repeater.render(0, &kIdentity, nullptr, nullptr);
        ASSERT_EQ(child.worlds.size(), c.drawn);
        // Skipped copies still count their steps.
        if (c.drawn) expectVectorNear(child.origin(0), {0, float(c.first), 0});
        // Six draws per drawn copy from seed 0, with or without a child.
        Random expected(0);
        for (std::uint32_t i = 0; i < 6 * c.drawn; ++i) expected.next();
        // The state matches seed 0 advanced by six per drawn copy, whatever earlier cases did, so
        // each render restarts the scene generator from seed 0. {1,3,2} makes 12 draws.
        EXPECT_EQ(sceneRandom().state(), expected.state());
    }
    RepeaterNode childless;
    childless.setRange(0, 3);
    childless.render(0, &kIdentity, nullptr, nullptr);
    Random expected(0);
    // Three copies with no child still make 3 * 6 = 18 draws.
    for (int i = 0; i < 18; ++i) expected.next();
    EXPECT_EQ(sceneRandom().state(), expected.state());
}

TEST(RepeaterNode, JitterIsTheSameEveryFrameInZFirstOrder)
{
    RecordingNode child;
    RepeaterNode repeater;
    repeater.setChild(&child);
    repeater.setRange(0, 3);
    repeater.setJitterPosition({1, 2, 3});
    repeater.setJitterScale({0.1f, 0.2f, 0.3f});
    sceneRandom().seed(1234);
    repeater.render(0, &kIdentity, nullptr, nullptr);
    sceneRandom().seed(99);  // whatever happened in between
    // A different seed and a different time before the second render still give identical
    // matrices, so the jitter depends on neither.
    repeater.render(0.7f, &kIdentity, nullptr, nullptr);
    ASSERT_EQ(child.worlds.size(), 6u);
    for (int i = 0; i < 3; ++i) expectMatrixNear(child.worlds[i], child.worlds[i + 3], 0);

    // Copy 0: translation drawn z, y, x, then scale z, y, x; J = S * T.
    Random r(0);
    // Six numbers in [-1,1], in draw order. r1..r3 are translation z, y, x and r4..r6 are scale z,
    // y, x, so translation = (r3*1, r2*2, r1*3) and x scale = 1 + r6*0.1.
    float r1 = r.nextInRange(-1, 1), r2 = r.nextInRange(-1, 1), r3 = r.nextInRange(-1, 1);
    float r4 = r.nextInRange(-1, 1), r5 = r.nextInRange(-1, 1), r6 = r.nextInRange(-1, 1);
    Matrix4x4 expected = product(scaled(1 + r6 * 0.1f, 1 + r5 * 0.2f, 1 + r4 * 0.3f),
                                 translated(r3 * 1, r2 * 2, r1 * 3));
    expectMatrixNear(child.worlds[0], expected, 0);

    // Zero jitter: J is the identity.
    RecordingNode plain;
    RepeaterNode still;
    still.setChild(&plain);
    still.render(0, &kIdentity, nullptr, nullptr);
    // With zero jitter the translation is 0 and the scale is 1, giving exactly the identity.
    expectMatrixNear(plain.worlds[0], kIdentity, 0);
}

TEST(RepeaterNode, NestedRepeaterReseedsSoLaterOuterCopiesShareJitter)
{
    RecordingNode leaf;
    RepeaterNode inner;
    inner.setChild(&leaf);
    inner.setRange(0, 2);
    RepeaterNode outer;
    outer.setChild(&inner);
    outer.setRange(0, 4);
    outer.setJitterPosition({1, 1, 1});
    outer.render(0, &kIdentity, nullptr, nullptr);
    // 4 outer copies times 2 inner copies give 8 leaf renders. Leaf index copy*2 is the inner's
    // first copy under outer copy `copy`.
    ASSERT_EQ(leaf.worlds.size(), 8u);
    // Outer copy 0 uses the first six numbers after seed 0; every later copy
    // uses the six that follow the inner repeater's twelve.
    Vector3 first = leaf.origin(0), second = leaf.origin(2);
    // Outer copies 0 and 1 must differ in x or y, so their jitter is not shared.
    EXPECT_GT(std::fabs(first.x - second.x) + std::fabs(first.y - second.y), 1e-4f);
    for (int copy = 2; copy < 4; ++copy) expectVectorNear(leaf.origin(copy * 2), second, 0);

    Random r(0);
    for (int i = 0; i < 12; ++i) r.next();
    float r1 = r.nextInRange(-1, 1), r2 = r.nextInRange(-1, 1), r3 = r.nextInRange(-1, 1);
    // After the inner repeater's 2*6 draws, the next three give translation z, y, x. With jitter 1
    // the origin is (r3, r2, r1).
    expectVectorNear(second, {r3, r2, r1}, 1e-6f);
}

TEST(Camera, KeysAtBothEndsAndUnclampedProgress)
{
    Camera camera;
    camera.addPositionKey(1, 2, 3);
    camera.addPositionKey(5, 2, -1);
    camera.addRotationKey(0.1f, 0.2f, 0.3f);
    camera.addRotationKey(0.5f, -0.2f, 0.3f);
    // Only two keys of each kind are kept; a third returns false.
    EXPECT_FALSE(camera.addPositionKey(9, 9, 9));  // a third is refused
    EXPECT_FALSE(camera.addRotationKey(9, 9, 9));
    camera.setFieldOfView(60);

    struct Case {
        float progress;
        Vector3 position, angles;
    } cases[] = {
        {0, {1, 2, 3}, {0.1f, 0.2f, 0.3f}},
        {1, {5, 2, -1}, {0.5f, -0.2f, 0.3f}},
        {0.5f, {3, 2, 1}, {0.3f, 0, 0.3f}},
        {1.5f, {7, 2, -3}, {0.7f, -0.4f, 0.3f}},
    };
    for (const Case& c : cases) {
        CameraState s = camera.evaluate(c.progress, 16.0f / 9.0f);
        // The keys are interpolated linearly and progress is not clamped: at 1.5, x = 1 +
        // 1.5*(5-1) = 7 and z = 3 + 1.5*(-4) = -3. The ends must match exactly.
        expectVectorNear(s.position, c.position, c.progress == 0 || c.progress == 1 ? 0 : 1e-5f);
        Matrix4x4 cameraToWorld =
            product(eulerXYZ(c.angles), translated(c.position.x, c.position.y, c.position.z));
        // The view must undo camera-to-world = eulerXYZ(angles) * T(position), so their product is
        // the identity.
        expectMatrixNear(product(s.view, cameraToWorld), kIdentity, 1e-5f);
    }
}

TEST(Camera, ViewFromFiveUnitsBackAndProjection)
{
    Camera camera;
    camera.addPositionKey(0, 0, 5);
    // Two equal keys keep the camera at (0,0,5) at any progress, so the view is exactly T(0,0,-5).
    camera.addPositionKey(0, 0, 5);
    camera.setFieldOfView(71.15f);
    CameraState s = camera.evaluate(0.25f, 1920.0f / 1080.0f);
    expectMatrixNear(s.view, translated(0, 0, -5), 0);
    // A point ahead of the camera (down -z) lands at depth between 0 and 1.
    Vector3 ahead = transformCoord(transformCoord({0, 0, -10}, s.view), s.projection);
    EXPECT_GT(ahead.z, 0);
    EXPECT_LT(ahead.z, 1);

    // m[1][1] = cot(fov/2) with the field of view in degrees, m[0][0] divides that by the aspect,
    // and m[2][2] = far/(near - far) for near 0.01 and far 3000.
    double m22 = 1.0 / std::tan(71.15 / 2 * std::numbers::pi / 180);
    EXPECT_NEAR(s.projection.m[1][1], m22, 1e-5);
    EXPECT_NEAR(s.projection.m[0][0], m22 / 1.7777778, 1e-5);
    EXPECT_EQ(s.projection.m[2][3], -1.0f);
    EXPECT_NEAR(s.projection.m[2][2], 3000.0 / (0.01 - 3000.0), 1e-6);
}

TEST(Camera, OneKeyMovesTowardsTheOriginAndNoProgramChangesNothing)
{
    Camera camera;
    camera.addPositionKey(4, 0, 0);
    camera.setFieldOfView(45);
    // A single key at (4,0,0) moves toward the origin: at progress 0.75 the position is 4*(1 -
    // 0.75) = 1.
    expectVectorNear(camera.evaluate(0.75f, 1).position, {1, 0, 0});

    // A sentinel in the shared camera state: rendering without a program must leave it at (7,7,7).
    cameraState().position.set(7, 7, 7);
    camera.render(0.5f, &kIdentity, nullptr, nullptr);
    expectVectorNear(cameraState().position, {7, 7, 7}, 0);
}

TEST(PhongMaterial, EmissiveTurnsDiffuseBlackUntilSetAgain)
{
    PhongMaterial m;
    // The diffuse colour starts at 1.
    EXPECT_EQ(m.diffuseColor().x, 1.0f);
    m.setDiffuseColor({0.2f, 0.3f, 0.4f, 1});
    m.setEmissiveColor({1, 0.5f, 0, 1});
    // Setting an emissive colour zeroes all four diffuse components. A later setDiffuseColor
    // restores them.
    EXPECT_EQ(m.diffuseColor().x, 0.0f);
    EXPECT_EQ(m.diffuseColor().w, 0.0f);
    EXPECT_EQ(m.emissiveColor().y, 0.5f);
    m.setDiffuseColor({0.2f, 0.3f, 0.4f, 1});
    EXPECT_EQ(m.diffuseColor().y, 0.3f);
    // With no program apply does nothing; the test only needs it to return.
    m.apply(nullptr, nullptr);  // no program: nothing
}

}  // namespace
}  // namespace korvo
