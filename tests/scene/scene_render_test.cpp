// A tiny lit scene drawn headless on llvmpipe with the scene programs: a
// camera, a light, a box with a textured, normal-mapped material, a shape
// without a material after it and a sphere with a plain material. Every
// pixel checked is compared against a CPU evaluation of the shading formula
// at the world position the GPU wrote, so colour, position with camera
// distance and normal targets are all verified.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "scene/camera.h"
#include "scene/material.h"
#include "scene/mesh_nodes.h"
#include "scene/procedural_textures.h"
#include "scene/scene_node_mesh.h"
#include "scene/shaders/scene_shaders.h"
#include "tests/scene/headless_scene_test.h"

namespace korvo {
namespace {

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 normalized(const Vector3& v)
{
    Vector3 n;
    return *normalize(&n, v);
}

Vector3 crossed(const Vector3& a, const Vector3& b)
{
    Vector3 c;
    return *cross(&c, a, b);
}

Vector3 mulv(const Vector3& a, const Vector3& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

float saturate(float x)
{
    return x < 0 ? 0 : x > 1 ? 1 : x;
}

// What the scene program computes for one pixel.
struct Shading {
    Vector3 cameraPosition{0, 0, 5};
    Vector3 lightPosition{1, 2, 4};
    Vector3 attenuation{1, 0, 0.05f};
    Vector3 lightColor{1, 0.9f, 0.8f};
    Vector3 tex{1, 1, 1};
    Vector3 diffuse{1, 1, 1};
    Vector3 emissive{0, 0, 0};
    Vector4 specular{1, 1, 1, 1};
    float shininess = 0;

    Vector3 colour(const Vector3& p, const Vector3& n) const
    {
        Vector3 toPixel = p.subtract(lightPosition);
        float d = std::sqrt(dot(toPixel, toPixel));
        float a = 1.0f / (attenuation.x + attenuation.y * d + attenuation.z * d * d);
        float nDotL = saturate(dot(n, normalized(toPixel).scaled(-1)));
        Vector3 v = normalized(cameraPosition.subtract(p));
        Vector3 l = normalized(lightPosition.subtract(p));
        Vector3 h = normalized(Vector3(v.x + l.x, v.y + l.y, v.z + l.z));
        float s = std::pow(saturate(dot(n, h)), shininess);
        Vector3 lit = mulv(mulv(tex, diffuse), lightColor.scaled(a * nDotL));
        Vector3 spec = mulv(lightColor, Vector3(specular.x, specular.y, specular.z))
                           .scaled(a * s * specular.w);
        return {emissive.x + lit.x + spec.x, emissive.y + lit.y + spec.y,
                emissive.z + lit.z + spec.z};
    }
};

// The shading normal for a face normal N and a normal-map sample m (rgb in
// 0..1), with the vertex stage's tangent frame.
Vector3 mappedNormal(const Vector3& n, const Vector3& sample)
{
    Vector3 t = std::fabs(n.y) > 0.99f ? crossed(n, {1, 0, 0}) : crossed(n, {0, 1, 0});
    Vector3 b = crossed(n, t);
    Vector3 m(sample.x * 2 - 1, sample.y * 2 - 1, sample.z * 2 - 1);
    return normalized(Vector3(n.x - m.x * t.x + m.y * b.x, n.y - m.x * t.y + m.y * b.y,
                              n.z - m.x * t.z + m.y * b.z));
}

class SceneRenderTest : public HeadlessSceneTest {
protected:
    void SetUp() override
    {
        HeadlessSceneTest::SetUp();
        if (HasFatalFailure()) return;
        buildScene();
    }

    void buildScene()
    {
        camera.addPositionKey(0, 0, 5);
        camera.addPositionKey(0, 0, 5);
        camera.addRotationKey(0, 0, 0);
        camera.addRotationKey(0, 0, 0);
        camera.setFieldOfView(60);
        light.setPosition(lighting.lightPosition);
        light.setAttenuation(lighting.attenuation);
        light.setColor(lighting.lightColor);

        diffuseImage.setColor({1, 0.35f, 0, 1});
        diffuseImage.generate();
        flatImage.setColor({0.5f, 0.5f, 0.5f, 1});
        flatImage.generate();
        normalImage.setSource(&flatImage);
        normalImage.generate();
        boxMaterial.setDiffuseTexture(&diffuseImage);
        boxMaterial.setNormalMap(&normalImage);
        boxMaterial.setEmissiveColor({0.1f, 0.2f, 0.3f, 1});
        boxMaterial.setDiffuseColor({1, 1, 1, 1});
        boxMaterial.setSpecularColor({1, 1, 1, 0.5f});
        boxMaterial.setSpecularShininess(16);

        box.setKind(ShapeKind::Box);
        box.setSize({2, 2, 2});
        box.setSegments(2, 2, 2);
        box.setMaterial(&boxMaterial);
        box.build();

        plane.setKind(ShapeKind::Plane);
        plane.setSize({1, 1, 0});
        plane.setSegments(1, 1, 0);
        plane.setColor({0, 0, 1, 1});
        plane.setOffset({2.2f, 0, 0.5f});
        plane.build();

        sphereMaterial.setDiffuseColor({0.2f, 0.8f, 0.4f, 1});
        sphereMaterial.setSpecularColor({0.5f, 0.5f, 1, 1});
        sphereMaterial.setSpecularShininess(8);
        sphere.setKind(ShapeKind::Sphere);
        sphere.setRadius(0.6f);
        sphere.setOffset({-2.2f, 0, 0.5f});
        sphere.setMaterial(&sphereMaterial);
        sphere.build();

        for (SceneNode* n :
             std::initializer_list<SceneNode*>{&camera, &light, &box, &plane, &sphere})
            root.addChild(n);
        root.updateTransform();
    }

    void draw(ShaderProgram& program)
    {
        bindTargets(program);
        for (auto& t : targets) t.clear(0, 0, 0, 0);
        root.prepare(renderer_, program.vertexStage());
        Matrix4x4 world;
        identity(&world);
        root.render(0, &world, renderer_, &program);
        for (int i = 0; i < 3; ++i) {
            pixels[i].resize(std::size_t(kWidth) * kHeight * 4);
            ASSERT_TRUE(targets[i].readBack(pixels[i].data(), pixels[i].size() * sizeof(float)));
        }
    }

    // The pixel a world point projects to.
    void project(const Vector3& p, std::uint32_t* x, std::uint32_t* y)
    {
        const CameraState& s = cameraState();
        Vector3 ndc = transformCoord(transformCoord(p, s.view), s.projection);
        *x = std::uint32_t((ndc.x + 1) / 2 * kWidth);
        *y = std::uint32_t((1 - ndc.y) / 2 * kHeight);
    }

    Vector4 texel(int target, std::uint32_t x, std::uint32_t y) const
    {
        const float* t = &pixels[target][(std::size_t(y) * kWidth + x) * 4];
        return {t[0], t[1], t[2], t[3]};
    }

    void expectShaded(std::uint32_t x, std::uint32_t y, const Shading& shading,
                      const Vector3& expectedNormal, float tolerance = 2e-3f)
    {
        Vector4 position = texel(1, x, y), normal = texel(2, x, y), colour = texel(0, x, y);
        Vector3 p(position.x, position.y, position.z);
        Vector3 n(normal.x, normal.y, normal.z);
        Vector3 toCamera = lighting.cameraPosition.subtract(p);
        EXPECT_NEAR(position.w, std::sqrt(dot(toCamera, toCamera)), 1e-4f);
        EXPECT_NEAR(n.x, expectedNormal.x, 1e-3f);
        EXPECT_NEAR(n.y, expectedNormal.y, 1e-3f);
        EXPECT_NEAR(n.z, expectedNormal.z, 1e-3f);
        EXPECT_EQ(normal.w, 1.0f);
        Vector3 expected = shading.colour(p, n);
        EXPECT_NEAR(colour.x, expected.x, tolerance);
        EXPECT_NEAR(colour.y, expected.y, tolerance);
        EXPECT_NEAR(colour.z, expected.z, tolerance);
        EXPECT_EQ(colour.w, 1.0f);
    }

    std::vector<float> pixels[3];

    Shading lighting;  // the camera and light of the scene
    GroupNode root;
    Camera camera;
    Light light;
    SolidColorTexture diffuseImage{64, 64}, flatImage{64, 64};
    NormalMapTexture normalImage{64, 64};
    PhongMaterial boxMaterial, sphereMaterial;
    ShapeNode box, plane, sphere;
};

TEST_F(SceneRenderTest, StandardProgramWritesColourPositionAndNormal)
{
    ShaderProgram program(renderer_);
    ASSERT_TRUE(program.compile(shaders::sceneProgram.text, shaders::sceneProgram.length,
                                StagePixel | StageVertex, shaders::sceneProgram.fileName));
    draw(program);

    // The flat normal map stores 127/255: the normal leans very slightly.
    const Vector3 flatSample(127 / 255.0f, 127 / 255.0f, 1);
    const Vector3 faceNormal = mappedNormal({0, 0, 1}, flatSample);

    // The box's front face at z = 1, textured and normal-mapped.
    std::uint32_t x, y;
    project({0.3f, 0.2f, 1}, &x, &y);
    Shading boxShading = lighting;
    boxShading.tex.set(1, 89 / 255.0f, 0);
    boxShading.diffuse.set(1, 1, 1);
    boxShading.emissive.set(0.1f, 0.2f, 0.3f);
    boxShading.specular = {1, 1, 1, 0.5f};
    boxShading.shininess = 16;
    EXPECT_NEAR(texel(1, x, y).z, 1.0f, 1e-4f);
    expectShaded(x, y, boxShading, faceNormal);

    // The plane without a material: its own colour, no diffuse texture, and
    // the box material's emissive, specular and normal map left in place.
    project({2.2f, 0.1f, 0.5f}, &x, &y);
    Shading planeShading = boxShading;
    planeShading.tex.set(1, 1, 1);
    planeShading.diffuse.set(0, 0, 1);
    EXPECT_NEAR(texel(1, x, y).x, 2.2f, 0.1f);
    EXPECT_NEAR(texel(1, x, y).z, 0.5f, 1e-4f);
    expectShaded(x, y, planeShading, faceNormal);
    EXPECT_GT(texel(0, x, y).x, 0.1f - 1e-4f);  // the kept emissive red

    // The sphere's material has no textures: both flags off, so the
    // interpolated normal is used as it is.
    project({-2.2f, 0.1f, 1.1f}, &x, &y);
    Vector4 n = texel(2, x, y);
    Shading sphereShading = lighting;
    sphereShading.diffuse.set(0.2f, 0.8f, 0.4f);
    sphereShading.emissive.set(0, 0, 0);
    sphereShading.specular = {0.5f, 0.5f, 1, 1};
    sphereShading.shininess = 8;
    expectShaded(x, y, sphereShading, {n.x, n.y, n.z});
    EXPECT_GT(n.z, 0.5f);  // facing the camera

    // Nothing was drawn in the corners.
    EXPECT_EQ(texel(0, 0, 0).w, 0.0f);
    EXPECT_EQ(texel(1, kWidth - 1, kHeight - 1).w, 0.0f);
    // The camera published its matrices.
    EXPECT_EQ(cameraState().position.z, 5.0f);
}

TEST_F(SceneRenderTest, CorruptionProgramInsideAndOutsideTheSphere)
{
    ShaderProgram program(renderer_);
    ASSERT_TRUE(program.compile(shaders::corruptionProgram.text, shaders::corruptionProgram.length,
                                StagePixel | StageVertex, shaders::corruptionProgram.fileName));
    const Vector3 faceNormal = mappedNormal({0, 0, 1}, {127 / 255.0f, 127 / 255.0f, 1});
    Shading boxShading = lighting;
    boxShading.tex.set(1, 89 / 255.0f, 0);
    boxShading.diffuse.set(1, 1, 1);
    boxShading.emissive.set(0.1f, 0.2f, 0.3f);
    boxShading.specular = {1, 1, 1, 0.5f};
    boxShading.shininess = 16;

    // Distance 0: nothing is corrupted, the output is the standard one.
    program.setFloat3("v3CorruptionCenter", 0, 0, 0);
    program.setFloat("fCorruptionDistance", 0);
    program.setFloat("fCorruptionDistortion", 0.1f);
    program.setFloat("fCorruptionDistortionScale", 3);
    program.setFloat("fCorruptionVertexDisplacement", 0.5f);
    program.setFloat("fCorruptionNormalMap", 1);
    draw(program);
    std::uint32_t x, y;
    project({0.3f, 0.2f, 1}, &x, &y);
    expectShaded(x, y, boxShading, faceNormal);

    // Everything inside: red albedo and, as its emissive is strong enough,
    // red emissive. No displacement and no normal scrambling here, so the
    // geometry and normals stay put.
    program.setFloat("fCorruptionDistance", 1e6f);
    program.setFloat("fCorruptionVertexDisplacement", 0);
    program.setFloat("fCorruptionNormalMap", 0);
    draw(program);
    Shading red = boxShading;
    red.tex.set(1, 1, 1);
    red.diffuse.set(1, 0, 0);
    red.emissive.set(1, 0, 0);
    EXPECT_NEAR(texel(1, x, y).z, 1.0f, 1e-4f);
    expectShaded(x, y, red, faceNormal);
}

TEST_F(SceneRenderTest, NodeWithoutTrianglesSetsTheWorldMatrixAndBinds)
{
    ShaderProgram program(renderer_);
    ASSERT_TRUE(program.compile(shaders::sceneProgram.text, shaders::sceneProgram.length,
                                StagePixel | StageVertex, shaders::sceneProgram.fileName));
    SceneNode empty;
    empty.prepare(renderer_, program.vertexStage());
    EXPECT_EQ(empty.gpuMesh(), nullptr);
    box.prepare(renderer_, program.vertexStage());
    ASSERT_NE(box.gpuMesh(), nullptr);
    EXPECT_TRUE(box.gpuMesh()->hasIndexBuffer());

    Matrix4x4 world;
    translation(&world, 1, 2, 3);
    empty.render(0, &world, renderer_, &program);
    const VertexShader* stage = program.vertexStage();
    const ShaderReflection::Variable* matWorld = stage->reflection()->findVariable("matWorld");
    ASSERT_NE(matWorld, nullptr);
    EXPECT_EQ(std::memcmp(stage->shadowConstants() + matWorld->offset, world.data(), 64), 0);
    EXPECT_FALSE(stage->constantsDirty());  // bound, so uploaded
}

}  // namespace
}  // namespace korvo
