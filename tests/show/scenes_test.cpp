// The show's content without a GPU: every scene built in the show's order from
// the start-up state of the shared random generator, then checked for its
// camera keys, for the random numbers each builder consumes (which fixes its
// plasma and scatter textures), for identical texture bytes on a second build,
// for the title card's layout, and for the honeycomb of scene 3's columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/platform_text.h"
#include "runtime/runtime.h"
#include "scene/camera.h"
#include "scene/mesh_nodes.h"
#include "scene/procedural_textures.h"
#include "scene/repeater_node.h"
#include "show/scenes/scenes.h"

namespace korvo {
namespace {

std::uint64_t hashPixels(const TextureGenerator& texture)
{
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(texture.pixels());
    for (std::size_t i = 0; i < texture.pixelCount() * 4; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// How many numbers the generator drew to get from `before` to `after`.
std::uint64_t drawsBetween(std::uint32_t before, std::uint32_t after)
{
    Random random(before);
    std::uint64_t draws = 0;
    while (random.state() != after && draws < (1u << 24)) {
        random.next();
        ++draws;
    }
    return draws;
}

// Everything the show builds at start-up, in its order: the title card, then
// the scenes 2, 1, 7, 6, 5, 4, 3. Records the generator's state after each.
struct ShowContent {
    std::unique_ptr<BlendTexture> titleCard;
    std::unique_ptr<Scene> scenes[8];  // by play-order number; [0] unused
    std::uint32_t stateBefore[8] = {};
    std::uint32_t stateAfter[8] = {};

    void build(const std::array<int, 7>& order)
    {
        sceneRandom().seed(1);
        titleCard = buildTitleCard();
        for (int n : order) {
            stateBefore[n] = sceneRandom().state();
            scenes[n] = kSceneBuilders[n - 1]();
            stateAfter[n] = sceneRandom().state();
        }
    }

    std::vector<std::uint64_t> textureHashes() const
    {
        std::vector<std::uint64_t> hashes{hashPixels(*titleCard)};
        for (int n = 1; n <= 7; ++n)
            for (const auto& texture : scenes[n]->textures())
                hashes.push_back(hashPixels(*texture));
        return hashes;
    }
};

class ShowScenes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setTextBackend(platformTextBackend());
        content_ = new ShowContent;
        content_->build(kBuildOrder);
    }
    static void TearDownTestSuite()
    {
        delete content_;
        content_ = nullptr;
        setTextBackend(nullptr);
    }

    static Camera* cameraOf(const Scene& scene)
    {
        Camera* found = nullptr;
        GroupNode* root = scene.root();
        for (std::uint32_t i = 0; i < root->childCount(); ++i)
            if (auto* camera = dynamic_cast<Camera*>(root->child(i))) {
                EXPECT_EQ(found, nullptr) << "a second camera";
                found = camera;
            }
        return found;
    }

    static inline ShowContent* content_ = nullptr;
};

TEST_F(ShowScenes, CamerasStartAndEndAtTheirKeys)
{
    struct Case {
        int scene;
        Vector3 position0, rotation0, position1, rotation1;
        float fieldOfView;
    } const cases[] = {
        {1, {0, 0, 0.37f}, {0.34907f, 0, 0}, {0, 1.673f, 0.28f}, {0.7854f, 0, 0}, 45},
        {2, {1.75f, 0, 1.75f}, {0, 0, -0.06981f}, {1.75f, 0, 0}, {0, 0, -0.21118f}, 71.15f},
        {3,
         {22.59698f, 6.712f, 16.31f},
         {-0.21118f, 0.18151f, 0},
         {19.693f, 4.097f, 18.03872f},
         {0.09076f, -0.24086f, 0},
         45},
        {4,
         {-3.802f, -12.762f, 7.6f},
         {0.84648f, -0.09076f, -0.12043f},
         {-4.071f, -5.974f, 5.2f},
         {0.84648f, -0.09076f, -0.12043f},
         39.74f},
        {5, {5, 0, 1.83f}, {-0.51313f, 0, 0}, {11.827f, 0, 0}, {0, 0, 0}, 45},
        {6, {0, 0, 2}, {0, 0, 0}, {0, 0, 0.58f}, {0, 0, -0.4468f}, 45},
        {7, {0, -0.56145f, 11.6045f}, {0.10012f, 0, 0}, {0, -0.56145f, 6.22f}, {0.281f, 0, 0}, 45},
    };
    const float aspect = 16.0f / 9.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        Camera* camera = cameraOf(*content_->scenes[c.scene]);
        ASSERT_NE(camera, nullptr);
        for (int end = 0; end < 2; ++end) {
            const Vector3& position = end ? c.position1 : c.position0;
            const Vector3& rotation = end ? c.rotation1 : c.rotation0;
            CameraState state = camera->evaluate(float(end), aspect);
            EXPECT_EQ(state.position.x, position.x);
            EXPECT_EQ(state.position.y, position.y);
            EXPECT_EQ(state.position.z, position.z);
            // The view of a camera turned by the key's angles at the key's position.
            Matrix4x4 cameraToWorld, moved, view;
            multiply(&cameraToWorld, eulerXYZ(rotation),
                     *translation(&moved, position.x, position.y, position.z));
            inverse(&view, cameraToWorld);
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k) EXPECT_NEAR(state.view.m[r][k], view.m[r][k], 1e-4f);
            double fovY = double(c.fieldOfView) * 3.14159265358979 / 180;
            EXPECT_NEAR(state.projection.m[1][1], 1 / std::tan(fovY / 2), 1e-4);
        }
    }
}

// The plasma and scatter textures are the only users of the shared generator
// while scenes are built: each plasma draws a fixed amount for its size, each
// scatter three numbers per stamp after the first. A wrong size, count or a
// missing or extra random texture changes what every later scene draws.
TEST_F(ShowScenes, EachBuilderDrawsWhatItsRandomTexturesNeed)
{
    auto plasmaDraws = [](std::uint32_t width, std::uint32_t height) {
        Random saved = sceneRandom();
        sceneRandom().seed(7);
        PlasmaTexture plasma(width, height);
        plasma.generate();
        std::uint64_t draws = drawsBetween(7, sceneRandom().state());
        sceneRandom() = saved;
        return draws;
    };
    auto scatterDraws = [](std::uint64_t count) { return 3 * (count - 1); };
    const std::uint64_t big = plasmaDraws(1024, 1024);
    const std::uint64_t expected[8] = {
        0,
        big,                                        // scene 1
        big + scatterDraws(45),                     // scene 2
        big,                                        // scene 3
        plasmaDraws(512, 512),                      // scene 4
        plasmaDraws(512, 512),                      // scene 5
        scatterDraws(100) + plasmaDraws(512, 256),  // scene 6
        scatterDraws(100) + big,                    // scene 7
    };
    EXPECT_EQ(content_->stateBefore[2], 1u) << "the title card draws nothing";
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(drawsBetween(content_->stateBefore[n], content_->stateAfter[n]), expected[n])
            << "scene " << n;
}

TEST_F(ShowScenes, BuildingAgainInTheSameOrderGivesTheSameTextures)
{
    ShowContent again;
    again.build(kBuildOrder);
    EXPECT_EQ(again.textureHashes(), content_->textureHashes());

    // The order matters: scene 1 built first gets another plasma.
    ShowContent reordered;
    reordered.build({1, 2, 7, 6, 5, 4, 3});
    const Scene& first = *reordered.scenes[1];
    const Scene& inShowOrder = *content_->scenes[1];
    ASSERT_EQ(first.textures().size(), inShowOrder.textures().size());
    EXPECT_NE(hashPixels(*first.textures()[1]), hashPixels(*inShowOrder.textures()[1]));
}

TEST_F(ShowScenes, TitleCardHoldsTheLetterAndTheWord)
{
    const BlendTexture& card = *content_->titleCard;
    ASSERT_EQ(card.width(), 1920u);
    ASSERT_EQ(card.height(), 1080u);
    // Opaque white where the text is, transparent black elsewhere; the large
    // letter is centred near (0.41, 0.48) and the word near (0.62, 0.46).
    std::uint32_t left = 1920, right = 0, top = 1080, bottom = 0, covered = 0;
    for (std::uint32_t y = 0; y < 1080; ++y)
        for (std::uint32_t x = 0; x < 1920; ++x) {
            std::uint32_t p = card.pixel(x, y);
            if (pixelAlpha(p) == 0) {
                ASSERT_EQ(p, 0u);
                continue;
            }
            ++covered;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GT(covered, 0u);
    const std::uint32_t letterX = 790, letterY = 565;  // (0.41163, 1 - 0.47644) x size
    const std::uint32_t wordX = 1183;                  // 0.61627 x 1920
    EXPECT_LT(left, letterX);
    EXPECT_GT(right, wordX);
    EXPECT_LT(top, letterY);
    EXPECT_GT(bottom, letterY);
    // The letter is 324 pixels tall (0.3 x 1920 cell), the word 96.
    EXPECT_GT(bottom - top, 150u);
    EXPECT_LT(bottom - top, 330u);
}

// Records the world matrix of every render.
class WorldRecorder : public SceneNode {
public:
    void render(float, const Matrix4x4* world, Renderer*, ShaderProgram*) override
    {
        worlds.push_back(*world);
    }
    std::vector<Matrix4x4> worlds;
};

struct PointXZ {
    double x, z;
};

// The projections of a polygon onto the unit axis `axis`.
void project(const std::vector<PointXZ>& polygon, PointXZ axis, double* lo, double* hi)
{
    *lo = 1e30, *hi = -1e30;
    for (const PointXZ& p : polygon) {
        double d = p.x * axis.x + p.z * axis.z;
        *lo = std::min(*lo, d), *hi = std::max(*hi, d);
    }
}

// Outward unit normals of a convex polygon's edges (either winding).
std::vector<PointXZ> edgeNormals(const std::vector<PointXZ>& polygon, PointXZ centre)
{
    std::vector<PointXZ> normals;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const PointXZ &a = polygon[i], &b = polygon[(i + 1) % polygon.size()];
        PointXZ n{b.z - a.z, a.x - b.x};
        double length = std::hypot(n.x, n.z);
        n.x /= length, n.z /= length;
        if ((a.x - centre.x) * n.x + (a.z - centre.z) * n.z < 0) n.x = -n.x, n.z = -n.z;
        normals.push_back(n);
    }
    return normals;
}

TEST(Scene3, ColumnsTileLikeAHoneycomb)
{
    // The copies' world matrices, recorded beside the column in its group.
    WorldRecorder recorder;
    sceneRandom().seed(1);
    std::unique_ptr<Scene> scene = buildScene3();
    auto* outer = dynamic_cast<RepeaterNode*>(scene->root()->child(1));
    ASSERT_NE(outer, nullptr);
    auto* inner = dynamic_cast<RepeaterNode*>(outer->child());
    ASSERT_NE(inner, nullptr);
    auto* group = dynamic_cast<GroupNode*>(inner->child());
    ASSERT_NE(group, nullptr);
    auto* column = dynamic_cast<ShapeNode*>(group->child(0));
    ASSERT_NE(column, nullptr);
    ASSERT_TRUE(group->addChild(&recorder));
    Matrix4x4 world;
    identity(&world);
    outer->render(0.5f, &world, nullptr, nullptr);
    ASSERT_EQ(recorder.worlds.size(), 225u);

    // The column's hexagon in the xz plane: the corners of its top (the rim
    // of the cap and the top ring of the sides share them).
    float top = -1e9f;
    for (std::uint32_t i = 0; i < column->vertexCount(); ++i)
        top = std::max(top, column->vertexData()[i].position.y);
    std::vector<Vector3> corners;
    for (std::uint32_t i = 0; i < column->vertexCount(); ++i) {
        const Vector3& p = column->vertexData()[i].position;
        bool known = std::any_of(corners.begin(), corners.end(), [&](const Vector3& c) {
            return std::hypot(c.x - p.x, c.z - p.z) < 1e-5f;
        });
        if (p.y == top && std::hypot(p.x, p.z) > 0.5f && !known) corners.push_back(p);
    }
    ASSERT_EQ(corners.size(), 6u);
    std::sort(corners.begin(), corners.end(), [](const Vector3& a, const Vector3& b) {
        return std::atan2(a.z, a.x) < std::atan2(b.z, b.x);
    });
    const double apothem = std::cos(std::numbers::pi / 6);  // radius 1

    struct Column {
        PointXZ centre;
        std::vector<PointXZ> hexagon;
    };
    std::vector<Column> columns;
    for (const Matrix4x4& m : recorder.worlds) {
        Column c;
        Vector3 centre = transformCoord({0, 0, 0}, m);
        c.centre = {centre.x, centre.z};
        for (const Vector3& p : corners) {
            Vector3 q = transformCoord(p, m);
            c.hexagon.push_back({q.x, q.z});
        }
        columns.push_back(c);
    }

    // Neighbours (about 1.83 apart; the next ring is 3.19 away) face each
    // other with parallel flat sides a small gap apart, and no two overlap.
    std::uint32_t neighbours = 0;
    for (std::size_t i = 0; i < columns.size(); ++i)
        for (std::size_t j = i + 1; j < columns.size(); ++j) {
            const Column &a = columns[i], &b = columns[j];
            PointXZ d{b.centre.x - a.centre.x, b.centre.z - a.centre.z};
            double distance = std::hypot(d.x, d.z);
            if (distance > 2.5) continue;
            SCOPED_TRACE(::testing::Message() << "columns " << i << " and " << j);
            ++neighbours;
            // The widest gap over the edge normals of both (separating axes).
            double widest = -1e30;
            PointXZ widestAxis{0, 0};
            for (const Column* c : {&a, &b})
                for (PointXZ n : edgeNormals(c->hexagon, c->centre)) {
                    double aLo, aHi, bLo, bHi;
                    project(a.hexagon, n, &aLo, &aHi);
                    project(b.hexagon, n, &bLo, &bHi);
                    double gap = std::max(bLo - aHi, aLo - bHi);
                    if (gap > widest) widest = gap, widestAxis = n;
                }
            EXPECT_GT(widest, 0.05) << "the hexagons overlap or touch";
            EXPECT_LT(widest, 0.15) << "the hexagons are not neighbours";
            // The separating axis is a side of each facing the other: a
            // normal of each hexagon is (anti)parallel to it, within 2
            // degrees of the line between the centres.
            double alongCentres = std::fabs(widestAxis.x * d.x + widestAxis.z * d.z) / distance;
            EXPECT_GT(alongCentres, std::cos(2 * std::numbers::pi / 180));
            for (const Column* c : {&a, &b}) {
                double best = 0;
                for (PointXZ n : edgeNormals(c->hexagon, c->centre))
                    best = std::max(best, std::fabs(n.x * widestAxis.x + n.z * widestAxis.z));
                EXPECT_GT(best, 1 - 1e-5) << "no side parallel to the facing side";
            }
            // The gap is the distance between the centres less two apothems.
            EXPECT_NEAR(widest, distance * alongCentres - 2 * apothem, 1e-3);
        }
    // 15 x 15 columns with three neighbour directions: 14 x 15 + 15 x 14 + 14 x 14.
    EXPECT_EQ(neighbours, 14u * 15 + 15 * 14 + 14 * 14);
}

}  // namespace
}  // namespace korvo
