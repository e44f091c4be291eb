// The show's scenes drawn headless on llvmpipe, as the show draws them: each
// prepared with its program's vertex stage and rendered into the three scene
// targets. One frame must draw exactly the meshes its tables imply, and every
// scene must put something in front of its camera.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/linux/text_backend.h"
#include "runtime/runtime.h"
#include "scene/scene_node.h"
#include "scene/shaders/scene_shaders.h"
#include "show/scenes/scenes.h"
#include "tests/scene/headless_scene_test.h"

namespace korvo {
namespace {

class SceneFrames : public HeadlessSceneTest {
protected:
    void SetUp() override
    {
        HeadlessSceneTest::SetUp();
        if (HasFatalFailure()) return;
        setTextBackend(linuxTextBackend());
        ASSERT_TRUE(material.compile(shaders::sceneProgram.text, shaders::sceneProgram.length,
                                     StagePixel | StageVertex, shaders::sceneProgram.fileName));
        ASSERT_TRUE(corruption.compile(shaders::corruptionProgram.text,
                                       shaders::corruptionProgram.length, StagePixel | StageVertex,
                                       shaders::corruptionProgram.fileName));
    }
    void TearDown() override { setTextBackend(nullptr); }

    // Renders one frame of `scene` at `progress`; returns the meshes drawn.
    std::uint64_t drawFrame(const Scene& scene, ShaderProgram& program, float progress)
    {
        bindTargets(program);
        targets[0].clear(0, 0, 0, 1);
        Matrix4x4 world;
        identity(&world);
        std::uint64_t before = sceneMeshDrawCount();
        scene.root()->render(progress, &world, renderer_, &program);
        return sceneMeshDrawCount() - before;
    }

    // Pixels of the colour target that are not black.
    std::uint32_t litPixels()
    {
        std::vector<float> texels(std::size_t(kWidth) * kHeight * 4);
        EXPECT_TRUE(targets[0].readBack(texels.data(), texels.size() * sizeof(float)));
        std::uint32_t lit = 0;
        for (std::size_t i = 0; i < texels.size(); i += 4)
            if (texels[i] > 0.01f || texels[i + 1] > 0.01f || texels[i + 2] > 0.01f) ++lit;
        return lit;
    }

    ShaderProgram material{renderer_};
    ShaderProgram corruption{renderer_};
};

TEST_F(SceneFrames, OneFrameDrawsTheMeshesTheTablesImply)
{
    struct Case {
        int scene;
        std::uint64_t draws;
    } const cases[] = {
        // 10 levels x (6 panels + 3 rings).
        {1, 10 * (6 + 3)},
        // 2 x 20 columns of 3 parts, 50 x (beam + text), 10 x (floor + bar), the wall.
        {2, 2 * 20 * 3 + 50 * 2 + 10 * 2 + 1},
        // 15 x 15 columns, the ceiling panel, 2 x 15 rods and 2 walls, the ceiling.
        {3, 225 + 1 + 30 + 2 + 1},
        // 25 ring copies of 7 boxes, 6 towers of 15 plates.
        {4, 25 * 7 + 6 * 15},
        // 200 pillars, each with its end group of 3 drawn twice; the wall.
        {5, 200 * (1 + 3 + 3) + 1},
        // 30 bars with their glyph, the wall, 10 rings of 7 boxes.
        {6, 30 * 2 + 1 + 10 * 7},
        // The core: 6 armatures of 4 parts and 8 filaments, 3 drums, 3 rings,
        // 2 discs; 20 panels of 2, the floor, 36 posts of 2, 40 pillars, the
        // wall, the sphere, the disc, 10 large rings.
        {7, 6 * (4 + 8) + 3 + 3 + 2 + 20 * 2 + 1 + 36 * 2 + 40 + 1 + 1 + 1 + 10},
    };
    sceneRandom().seed(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        std::unique_ptr<Scene> scene = kSceneBuilders[c.scene - 1]();
        ShaderProgram& program = c.scene == 7 ? corruption : material;
        scene->root()->prepare(renderer_, program.vertexStage());
        EXPECT_EQ(drawFrame(*scene, program, 0.5f), c.draws);
        // Scenes whose camera comes after their meshes show them from the
        // second frame on.
        EXPECT_EQ(drawFrame(*scene, program, 0.5f), c.draws);
        EXPECT_GT(litPixels(), kWidth * kHeight / 20) << "the camera sees the scene";
    }
}

}  // namespace
}  // namespace korvo
