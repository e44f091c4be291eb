// Generated geometry: grids, boxes and the primitive generators (counts,
// placement, outward-facing triangles), the vertex operations, displaced
// meshes, extruded text, and the 16-bit limits of a node.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/linux/text_backend.h"
#include "scene/generated_mesh.h"
#include "scene/material.h"
#include "scene/mesh_nodes.h"
#include "scene/procedural_textures.h"
#include "tests/scene/math_expect.h"

namespace korvo {
namespace {

using testing::expectVectorNear;

constexpr float kPi = std::numbers::pi_v<float>;

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float length(const Vector3& v)
{
    return std::sqrt(dot(v, v));
}

Vector3 triangleCentroid(const SceneNode& node, std::uint32_t t)
{
    const std::uint16_t* idx = node.indexData() + t * 3;
    Vector3 c(0, 0, 0);
    for (int k = 0; k < 3; ++k) c.add(node.vertexData()[idx[k]].position);
    return c.scaled(1.0f / 3.0f);
}

// A node whose geometry a test writes directly.
class TestNode : public SceneNode {
public:
    using SceneNode::indices_;
    using SceneNode::triangleCount_;
    using SceneNode::vertexCount_;
};

TEST(Grid, PlaneOfOneSegment)
{
    ShapeNode plane;
    plane.setKind(ShapeKind::Plane);
    plane.setSegments(1, 1, 0);
    plane.setSize({2, 2, 0});
    plane.build();
    ASSERT_EQ(plane.vertexCount(), 4);
    ASSERT_EQ(plane.triangleCount(), 2);
    const Vector3 positions[] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
    const Vector2 texCoords[] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        const MeshVertex& v = plane.vertexData()[i];
        expectVectorNear(v.position, positions[i], 0);
        expectVectorNear(v.normal, {0, 0, 1}, 0);
        EXPECT_EQ(v.texCoord.x, texCoords[i].x);
        EXPECT_EQ(v.texCoord.y, texCoords[i].y);
    }
    const std::uint16_t expected[] = {0, 2, 1, 1, 2, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(plane.indexData()[i], expected[i]);
    // Clockwise seen from +z is the front: the face normal points to +z.
    expectVectorNear(plane.faceNormal(0), {0, 0, 1});
    expectVectorNear(plane.faceNormal(1), {0, 0, 1});
}

TEST(Grid, AppendsAfterExistingGeometryAndRefusesZeroSegments)
{
    TestNode node;
    ASSERT_TRUE(node.addGrid(2, 1, 4, 2, 0));
    ASSERT_TRUE(node.addGrid(1, 1, 1, 1, 5));
    EXPECT_EQ(node.vertexCount(), 6 + 4);
    EXPECT_EQ(node.triangleCount(), 4 + 2);
    EXPECT_EQ(node.vertexCapacity(), 10u);  // capacities grow to exactly the counts
    EXPECT_EQ(node.triangleCapacity(), 6u);
    EXPECT_EQ(node.indexData()[4 * 3], 6);  // the second grid's indices start after the first
    EXPECT_EQ(node.vertexData()[6].position.z, 5.0f);
    // Steps are added one by one: x runs -2, 0, 2.
    EXPECT_EQ(node.vertexData()[1].position.x, 0.0f);
    EXPECT_EQ(node.vertexData()[2].position.x, 2.0f);

    EXPECT_FALSE(node.addGrid(0, 4, 1, 1, 0));
    EXPECT_EQ(node.vertexCount(), 10);
}

TEST(Box, SixHardFacesOfFourVertices)
{
    ShapeNode box;
    box.setKind(ShapeKind::Box);
    box.setSegments(1, 1, 1);
    box.setSize({2, 4, 6});
    box.build();
    ASSERT_EQ(box.vertexCount(), 24);
    ASSERT_EQ(box.triangleCount(), 12);
    // Faces in build order: +z, -x, -z, +x, -y, +y, each at half the size.
    const Vector3 normals[] = {{0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    const Vector3 half(1, 2, 3);
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k) {
            const MeshVertex& v = box.vertexData()[f * 4 + k];
            expectVectorNear(v.normal, normals[f]);
            // The vertex lies on its face's plane.
            float along = dot(v.position, normals[f]);
            EXPECT_NEAR(along,
                        dot(half, {std::fabs(normals[f].x), std::fabs(normals[f].y),
                                   std::fabs(normals[f].z)}),
                        1e-5f);
        }
        expectVectorNear(box.faceNormal(f * 2), normals[f]);
        expectVectorNear(box.faceNormal(f * 2 + 1), normals[f]);
    }
}

struct ShapeCase {
    const char* name;
    ShapeKind kind;
    Vector3 size;
    std::uint32_t rings[2];
    Vector3 rotation;
    Vector3 offset;
};

std::unique_ptr<ShapeNode> buildShape(const ShapeCase& c)
{
    auto node = std::make_unique<ShapeNode>();
    node->setKind(c.kind);
    node->setSize(c.size);
    node->setRings(c.rings[0], c.rings[1]);
    node->setRotation(c.rotation);
    node->setOffset(c.offset);
    node->build();
    return node;
}

// The point inside the solid that a surface point at `p` faces away from:
// the centre for convex shapes, the nearest point of the centre circle for a
// torus (before rotation and offset, which the test undoes).
TEST(Shapes, EveryTriangleFacesOutward)
{
    const ShapeCase cases[] = {
        {"box", ShapeKind::Box, {1, 2, 3}, {20, 20}, {0.3f, -0.4f, 0.5f}, {1, 2, 3}},
        {"sphere", ShapeKind::Sphere, {1.5f, 0, 0}, {20, 20}, {0, 0, 0}, {0, 0, 0}},
        {"torus", ShapeKind::Torus, {0.25f, 1, 0}, {4, 6}, {0, 0, 0}, {0, 0, 0}},
        {"torus fine", ShapeKind::Torus, {0.1f, 2, 0}, {20, 20}, {0, 0, 0}, {0, 0, 0}},
        {"cylinder", ShapeKind::Cylinder, {0.5f, 2, 0}, {20, 20}, {0, 0, 0}, {0, 0, 0}},
        {"hexagonal column", ShapeKind::Cylinder, {1, 2, 0}, {20, 6}, {0, 0.5236f, 0}, {0, 0, 0}},
        {"disc", ShapeKind::Cylinder, {0.6f, 0.05f, 0}, {3, 20}, {0, 0, 0}, {5, 0, 0}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto shape = buildShape(c);
        const ShapeNode& node = *shape;
        ASSERT_GT(node.triangleCount(), 0);
        Matrix4x4 undo;
        inverse(&undo, eulerXYZ(c.rotation));
        for (std::uint32_t t = 0; t < node.triangleCount(); ++t) {
            // Back in the shape's own frame.
            Vector3 p = transformCoord(triangleCentroid(node, t).subtract(c.offset), undo);
            Vector3 n = transformNormal(node.faceNormal(t), undo);
            Vector3 inside(0, 0, 0);
            if (c.kind == ShapeKind::Torus) {
                // Laid flat around the y axis: the tube's centre line is the
                // circle of the ring radius in the xz plane.
                float r = std::sqrt(p.x * p.x + p.z * p.z);
                inside.set(p.x / r * c.size.y, 0, p.z / r * c.size.y);
            }
            EXPECT_GT(dot(n, p.subtract(inside)), 0.0f) << "triangle " << t;
        }
        // Vertex normals are unit length and agree with the faces they belong to.
        for (std::uint32_t t = 0; t < node.triangleCount(); ++t) {
            Vector3 n = node.faceNormal(t);
            for (int k = 0; k < 3; ++k) {
                const MeshVertex& v = node.vertexData()[node.indexData()[t * 3 + k]];
                EXPECT_NEAR(length(v.normal), 1.0f, 1e-4f);
                EXPECT_GT(dot(v.normal, n), 0.0f);
            }
        }
    }
}

TEST(Shapes, PlacementAndTessellation)
{
    // The sphere always uses its own 20 slices and stacks.
    ShapeNode sphere;
    sphere.setKind(ShapeKind::Sphere);
    sphere.setRadius(2);
    sphere.setSegments(3, 3, 3);
    sphere.setRings(5, 5);
    sphere.build();
    EXPECT_EQ(sphere.vertexCount(), 2 + 20 * 19);
    EXPECT_EQ(sphere.triangleCount(), 2 * 20 * 19);
    for (std::uint32_t i = 0; i < sphere.vertexCount(); ++i)
        EXPECT_NEAR(length(sphere.vertexData()[i].position), 2.0f, 1e-5f);

    // Torus: flat around the y axis, tube radius size x, ring radius size y.
    auto torus = buildShape({"", ShapeKind::Torus, {0.25f, 1, 0}, {4, 6}, {}, {}});
    EXPECT_EQ(torus->vertexCount(), 4 * 6);
    for (std::uint32_t i = 0; i < torus->vertexCount(); ++i) {
        const Vector3& p = torus->vertexData()[i].position;
        float r = std::sqrt(p.x * p.x + p.z * p.z);
        EXPECT_NEAR(std::hypot(r - 1.0f, p.y), 0.25f, 1e-5f);
    }

    // Cylinder: along the y axis, radius size x, length size y, rings[1] slices.
    auto column = buildShape({"", ShapeKind::Cylinder, {1, 2, 0}, {3, 6}, {}, {}});
    float minY = 1e9f, maxY = -1e9f;
    for (std::uint32_t i = 0; i < column->vertexCount(); ++i) {
        const Vector3& p = column->vertexData()[i].position;
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
        float r = std::hypot(p.x, p.z);
        EXPECT_TRUE(std::fabs(r - 1.0f) < 1e-5f || r < 1e-6f);  // rim or cap centre
    }
    EXPECT_FLOAT_EQ(minY, -1.0f);
    EXPECT_FLOAT_EQ(maxY, 1.0f);
    // Sides: 6 slices x 4 rings; caps: two of a centre and 6 rim vertices.
    EXPECT_EQ(column->vertexCount(), 6 * 4 + 2 * 7);
    EXPECT_EQ(column->triangleCount(), 2 * 6 * 3 + 2 * 6);
}

TEST(Shapes, CylinderSlicesStartOnTheYAxis)
{
    // The generator: slice j of every ring at 2 pi j / slices from +y
    // towards -x, counter-clockwise seen from +z.
    for (std::uint32_t slices : {3u, 4u, 6u, 20u}) {
        SCOPED_TRACE(slices);
        GeneratedMesh mesh;
        ASSERT_TRUE(generateCylinder(1, 1, 2, slices, 1, &mesh));
        for (std::uint32_t j = 0; j < slices; ++j) {
            float phi = 2 * kPi * float(j) / float(slices);
            const float x = -std::sin(phi), y = std::cos(phi);
            expectVectorNear(mesh.vertices[j].position, {x, y, 1});
            expectVectorNear(mesh.vertices[slices + j].position, {x, y, -1});
            expectVectorNear(mesh.vertices[j].normal, {x, y, 0});
        }
    }

    // Stood along y, a hexagonal column has corners on the z axis and flat
    // sides facing +x and -x; turned by 30 degrees about y, its corners lie on
    // the x axis and its flat sides face +z and -z.
    struct Case {
        const char* name;
        float turn;
        Vector3 corner;      // a rim corner it must have
        float flatX, flatZ;  // its extent in x and z
    } const cases[] = {
        {"upright", 0, {0, 1, 1}, std::sqrt(3.0f) / 2, 1},
        {"turned", 0.5236f, {1, 1, 0}, 1, std::sqrt(3.0f) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto column = buildShape({"", ShapeKind::Cylinder, {1, 2, 0}, {20, 6}, {0, c.turn, 0}, {}});
        float maxX = 0, maxZ = 0;
        bool hasCorner = false;
        for (std::uint32_t i = 0; i < column->vertexCount(); ++i) {
            const Vector3& p = column->vertexData()[i].position;
            maxX = std::max(maxX, std::fabs(p.x));
            maxZ = std::max(maxZ, std::fabs(p.z));
            hasCorner = hasCorner || length(p.subtract(c.corner)) < 1e-4f;
        }
        EXPECT_TRUE(hasCorner);
        EXPECT_NEAR(maxX, c.flatX, 1e-4f);
        EXPECT_NEAR(maxZ, c.flatZ, 1e-4f);
    }
}

TEST(Shapes, RotationAndOffsetAreBakedAndUnknownKindsBuildNothing)
{
    auto floor =
        buildShape({"", ShapeKind::Plane, {2, 2, 0}, {20, 20}, {-kPi / 2, 0, 0}, {0, -1, 0}});
    for (std::uint32_t i = 0; i < floor->vertexCount(); ++i) {
        expectVectorNear(floor->vertexData()[i].normal, {0, 1, 0});
        EXPECT_NEAR(floor->vertexData()[i].position.y, -1.0f, 1e-6f);
    }

    ShapeNode unknown;
    unknown.setKind(static_cast<ShapeKind>(5));
    unknown.setSize({1, 1, 1});
    unknown.build();
    EXPECT_EQ(unknown.vertexCount(), 0);
    EXPECT_EQ(unknown.triangleCount(), 0);

    // Too few slices: nothing is built, and nothing breaks.
    auto flat = buildShape({"", ShapeKind::Cylinder, {1, 1, 0}, {1, 2}, {}, {}});
    EXPECT_EQ(flat->triangleCount(), 0);
}

TEST(VertexOperations, QuarterTurnsRotateAndNormals)
{
    TestNode node;
    node.addGrid(1, 1, 2, 2, 1);  // at z = 1, normal +z
    node.quarterTurnX(0, 2);      // (y, z) -> (-z, y)
    expectVectorNear(node.vertexData()[0].position, {-1, -1, -1});
    expectVectorNear(node.vertexData()[0].normal, {0, -1, 0});
    node.quarterTurnY(1, 2);  // (x, z) -> (-z, x)
    expectVectorNear(node.vertexData()[1].position, {1, -1, 1});
    expectVectorNear(node.vertexData()[1].normal, {0, -1, 0});
    node.quarterTurnX(3, 3);  // empty range
    node.quarterTurnY(3, 1);
    expectVectorNear(node.vertexData()[3].position, {1, 1, 1});

    node.translateVertices({1, 2, 3});
    expectVectorNear(node.vertexData()[3].position, {2, 3, 4});
    node.rotateVertices({0, kPi / 2, 0});  // rotationY: (x, y, z) -> (z, y, -x)
    expectVectorNear(node.vertexData()[3].position, {4, 3, -2});
    expectVectorNear(node.vertexData()[3].normal, {1, 0, 0});
}

TEST(VertexOperations, RecomputeNormalsSumsFaceNormals)
{
    // Two triangles folded along the x axis, and a vertex nothing uses.
    TestNode node;
    ASSERT_TRUE(node.reserve(5, 2));
    MeshVertex* v = node.vertices();
    v[0].position.set(0, 0, 0);
    v[1].position.set(1, 0, 0);
    v[2].position.set(0, 1, 0);  // in the xy plane
    v[3].position.set(0, 0, 1);  // in the xz plane
    v[4].normal.set(1, 2, 3);
    node.vertexCount_ = 5;
    const std::uint16_t tris[] = {0, 2, 1, 0, 1, 3};
    for (int i = 0; i < 6; ++i) node.indices_[i] = tris[i];
    node.triangleCount_ = 2;
    expectVectorNear(node.faceNormal(0), {0, 0, 1});
    expectVectorNear(node.faceNormal(1), {0, 1, 0});
    node.recomputeNormals();
    const float h = std::sqrt(0.5f);
    expectVectorNear(node.vertexData()[0].normal, {0, h, h});
    expectVectorNear(node.vertexData()[1].normal, {0, h, h});
    expectVectorNear(node.vertexData()[2].normal, {0, 0, 1});
    expectVectorNear(node.vertexData()[3].normal, {0, 1, 0});
    expectVectorNear(node.vertexData()[4].normal, {0, 0, 0});
}

TEST(VertexOperations, CopyGeometryReplacesAndTakesTheMaterial)
{
    PhongMaterial material;
    auto source = buildShape({"", ShapeKind::Box, {1, 1, 1}, {20, 20}, {}, {}});
    source->setMaterial(&material);
    TestNode copy;
    copy.addGrid(30, 30, 1, 1, 0);  // replaced, not appended to
    ASSERT_TRUE(copy.copyGeometryFrom(*source));
    EXPECT_EQ(copy.vertexCount(), source->vertexCount());
    EXPECT_EQ(copy.triangleCount(), source->triangleCount());
    EXPECT_EQ(copy.vertexCapacity(), source->vertexCount());
    EXPECT_EQ(copy.material(), &material);
    for (std::uint32_t i = 0; i < copy.vertexCount(); ++i)
        expectVectorNear(copy.vertexData()[i].position, source->vertexData()[i].position, 0);
    for (std::uint32_t i = 0; i < copy.triangleCount() * 3u; ++i)
        EXPECT_EQ(copy.indexData()[i], source->indexData()[i]);
}

TEST(Limits, SixteenBitCountsAreNeverExceeded)
{
    TestNode node;
    ASSERT_TRUE(node.addGrid(150, 150, 1, 1, 0));  // 22,801 vertices, 45,000 triangles
    // A second one would pass 65,535 triangles: refused whole, so the 16-bit
    // counts stay exact.
    EXPECT_FALSE(node.addGrid(150, 150, 1, 1, 0));
    EXPECT_EQ(node.vertexCount(), 151 * 151);
    EXPECT_EQ(node.triangleCount(), 45000);
    EXPECT_TRUE(node.addGrid(10, 10, 1, 1, 0));
    EXPECT_EQ(node.triangleCount(), 45200);
}

TEST(Limits, GridsAboveTheLimitAreRefused)
{
    TestNode node;
    EXPECT_FALSE(node.addGrid(300, 300, 1, 1, 0));  // 90,601 vertices
    EXPECT_EQ(node.vertexCount(), 0);
    EXPECT_EQ(node.triangleCount(), 0);
    EXPECT_FALSE(node.reserve(70000, 10));
    EXPECT_TRUE(node.reserve(10, 10));
    GeneratedMesh big;
    EXPECT_FALSE(generateSphere(1, 400, 400, &big));  // 159,602 vertices
    EXPECT_EQ(big.vertexCount(), 0u);
}

TEST(DisplacedMesh, BlackTextureKeepsPositionsButRecomputesNormals)
{
    PhongMaterial material;
    ShapeNode sphere;
    sphere.setKind(ShapeKind::Sphere);
    sphere.setRadius(1);
    sphere.build();
    sphere.setMaterial(&material);
    SolidColorTexture black(8, 8);
    black.setColor({0, 0, 0, 1});
    black.generate();

    DisplacedMeshNode displaced;
    displaced.setSource(&sphere);
    displaced.setHeightTexture(&black);
    displaced.setStrength(3);
    displaced.build();
    ASSERT_EQ(displaced.vertexCount(), sphere.vertexCount());
    EXPECT_EQ(displaced.material(), &material);

    TestNode expected;
    expected.copyGeometryFrom(sphere);
    expected.recomputeNormals();
    bool normalsChanged = false;
    for (std::uint32_t i = 0; i < displaced.vertexCount(); ++i) {
        const MeshVertex& v = displaced.vertexData()[i];
        expectVectorNear(v.position, sphere.vertexData()[i].position, 0);
        expectVectorNear(v.normal, expected.vertexData()[i].normal, 0);
        normalsChanged |= std::fabs(dot(v.normal, sphere.vertexData()[i].normal) - 1) > 1e-6f;
    }
    EXPECT_TRUE(normalsChanged);
}

TEST(DisplacedMesh, RedChannelPushesAlongTheNormal)
{
    ShapeNode plane;
    plane.setKind(ShapeKind::Plane);
    plane.setSegments(2, 2, 0);
    plane.setSize({2, 2, 0});
    plane.build();
    // Texture coordinates 0, 0.5, 1 on a 5 x 5 texture read columns and rows
    // trunc(t * 4): 0, 2, 4. Make the centre (2, 2) half bright.
    RectangleTexture height(5, 5);
    height.generate();  // empty
    height.pixels()[2 * 5 + 2] = packPixel(51, 0, 0, 255);

    DisplacedMeshNode displaced;
    displaced.setSource(&plane);
    displaced.setHeightTexture(&height);
    displaced.setStrength(-2);
    displaced.build();
    for (std::uint32_t i = 0; i < 9; ++i) {
        float z = displaced.vertexData()[i].position.z;
        EXPECT_FLOAT_EQ(z, i == 4 ? -2.0f * (51.0f / 255.0f) : 0.0f) << i;
    }

    // Texture coordinates outside 0..1 read the edge instead of past it.
    TestNode odd;
    odd.addGrid(1, 1, 1, 1, 0);
    odd.vertices()[0].texCoord.set(-3, 7);
    odd.vertices()[3].texCoord.set(1e9f, -1e9f);
    displaced.setSource(&odd);
    displaced.build();
    EXPECT_EQ(displaced.vertexCount(), 4);

    // Without a source or a texture nothing happens.
    DisplacedMeshNode none;
    none.setSource(&plane);
    none.build();
    EXPECT_EQ(none.vertexCount(), 0);
}

class TextMeshTest : public ::testing::Test {
protected:
    void SetUp() override { setTextBackend(linuxTextBackend()); }
    void TearDown() override { setTextBackend(nullptr); }

    static void bounds(const SceneNode& node, Vector3* min, Vector3* max)
    {
        *min = *max = node.vertexData()[0].position;
        for (std::uint32_t i = 0; i < node.vertexCount(); ++i) {
            const Vector3& p = node.vertexData()[i].position;
            min->set(std::min(min->x, p.x), std::min(min->y, p.y), std::min(min->z, p.z));
            max->set(std::max(max->x, p.x), std::max(max->y, p.y), std::max(max->z, p.z));
        }
    }
};

TEST_F(TextMeshTest, AlignmentsKeepTheOutlinesOwnX)
{
    // "<" starts right of the pen's origin: its side bearing stays in the
    // mesh, and centring and right alignment move the text left by half or
    // all of its measured width from there.
    struct Case {
        std::int32_t alignment;
        float widthsLeft;  // how far the text moves left, in widths
    } const cases[] = {{0, 0}, {1, 0.5f}, {2, 1}, {7, 0}};
    const float s = 6 * 0.78f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        TextMeshNode text;
        text.setFontName("Arial");
        text.setText(u"<   >");
        text.setSize(6);
        text.setExtrusion(0.1f);
        text.setColor({1, 0.5f, 0, 1});
        text.setAlignment(c.alignment);
        text.build();
        ASSERT_GT(text.triangleCount(), 0);

        TextOutline outline;
        ASSERT_TRUE(linuxTextBackend()->outlineText(text.font(), u"<   >", &outline));
        float ownMin = outline.points[0].x, ownMax = ownMin;
        for (const Vector2& p : outline.points) {
            ownMin = std::min(ownMin, p.x);
            ownMax = std::max(ownMax, p.x);
        }
        ASSERT_GT(ownMin, 0.02f) << "the outline starts at its side bearing";

        Vector3 min, max;
        bounds(text, &min, &max);
        float width = (ownMax - ownMin) * s;
        EXPECT_NEAR(max.x - min.x, width, 1e-4f);
        EXPECT_NEAR(min.x, ownMin * s - c.widthsLeft * width, 1e-4f);
        EXPECT_NEAR(max.x, ownMax * s - c.widthsLeft * width, 1e-4f);
        EXPECT_NEAR(min.y, 0.0f, 1e-5f);
        EXPECT_NEAR(min.z, 0.0f, 1e-6f);
        EXPECT_NEAR(max.z, 0.1f * s, 1e-5f);  // extrusion scaled like the outline
        // One unit per em before scaling: "<" is about half an em tall.
        EXPECT_GT(max.y, 0.3f * s);
        EXPECT_LT(max.y, 0.8f * s);
        EXPECT_EQ(text.vertexData()[0].color.y, 0.5f);
    }
}

TEST_F(TextMeshTest, RotationAndOffsetAreAppliedLast)
{
    TextMeshNode text;
    text.setFontName("Segoe UI");
    EXPECT_TRUE(text.setWeight(1));
    EXPECT_FALSE(text.setWeight(3));
    EXPECT_EQ(text.font().weight, 700);
    text.setText(u")");
    text.setSize(1);
    text.setExtrusion(0.0654f);
    text.setAlignment(1);
    text.setRotation({0, 0, -kPi / 2});
    text.setOffset({-0.16461f, 0.53107f, -0.02925f});
    text.build();
    TextOutline outline;
    ASSERT_TRUE(linuxTextBackend()->outlineText(text.font(), u")", &outline));
    float ownMin = outline.points[0].x;
    for (const Vector2& p : outline.points) ownMin = std::min(ownMin, p.x);
    Vector3 min, max;
    bounds(text, &min, &max);
    // Turned a quarter clockwise about z, the glyph's height runs along +x
    // from the offset and its width along -y. Centring moved it by half its
    // width, so its middle lies its side bearing (turned to -y) from the
    // offset.
    EXPECT_NEAR(min.x, -0.16461f, 1e-5f);
    EXPECT_NEAR((min.y + max.y) / 2, 0.53107f - ownMin * 0.78f, 1e-5f);
    EXPECT_GT(max.x - min.x, 0.5f);  // ")" is taller than half an em
    EXPECT_NEAR(min.z, -0.02925f, 1e-6f);
}

TEST_F(TextMeshTest, SolidWithOutwardFacesAndHolesKept)
{
    // The signed volume, summed with the engine's face normals, is positive
    // only if every face points outward, and equals cap area x depth only if
    // the holes of "o", "8" and "B" stay open.
    TextMeshNode text;
    text.setFontName("Arial");
    text.setText(u"o8B");
    text.setSize(1 / 0.78f);
    text.setExtrusion(0.2f);
    text.build();
    ASSERT_GT(text.triangleCount(), 0);
    double volume = 0, frontArea = 0;
    for (std::uint32_t t = 0; t < text.triangleCount(); ++t) {
        const std::uint16_t* idx = text.indexData() + t * 3;
        const Vector3 &p0 = text.vertexData()[idx[0]].position,
                      &p1 = text.vertexData()[idx[1]].position,
                      &p2 = text.vertexData()[idx[2]].position;
        Vector3 c;
        cross(&c, p0.subtract(p2), p0.subtract(p1));  // outward, twice the area
        double area = length(c) / 2;
        Vector3 n = text.faceNormal(t);
        volume += area * dot(n, triangleCentroid(text, t)) / 3;
        if (n.z > 0.99f) frontArea += area;
    }
    EXPECT_GT(frontArea, 0.1);
    EXPECT_NEAR(volume, frontArea * 0.2, frontArea * 0.2 * 1e-3);
}

TEST_F(TextMeshTest, EmptyAndBlankTextsBuildNothing)
{
    for (const char16_t* s : {u"", u"   "}) {
        TextMeshNode text;
        text.setText(s);
        text.setSize(1);
        text.setExtrusion(0.1f);
        text.build();
        EXPECT_EQ(text.triangleCount(), 0);
    }
}

}  // namespace
}  // namespace korvo
