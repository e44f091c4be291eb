// The show's content: the seven scene graphs, numbered in play order, and the
// title card. Each builder takes nothing, constructs scene-engine objects, sets
// their parameters, generates every texture and builds every mesh, and returns
// the finished scene; the show prepares its root for the GPU and renders it
// while its timeline entry is active.
//
// The plasma and scatter textures draw from the scene engine's shared random
// generator, which is not reseeded while scenes are built, so their pixels
// depend on the order in which the builders run. The show builds the title
// card first and then the scenes in kBuildOrder; the builders themselves
// generate in a fixed order. Text textures and text meshes need a text
// backend installed (setTextBackend) before building.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace korvo {

class BlendTexture;
class GroupNode;
class Material;
class SceneNode;
class TextureGenerator;

// A built scene: its root and every node, material and texture generator the
// builder made. They are shared freely inside the graph and live as long as
// the Scene.
class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    GroupNode* root() const { return root_; }
    // The texture generators in the order they generated.
    const std::vector<std::unique_ptr<TextureGenerator>>& textures() const { return textures_; }

private:
    friend class SceneBuilder;

    GroupNode* root_ = nullptr;
    std::vector<std::unique_ptr<SceneNode>> nodes_;
    std::vector<std::unique_ptr<Material>> materials_;
    std::vector<std::unique_ptr<TextureGenerator>> textures_;
};

std::unique_ptr<Scene> buildScene1();  // a shaft of hexagonal levels, 0 to 22588 ms
std::unique_ptr<Scene> buildScene2();  // a corridor of light columns, 22588 to 45176 ms
std::unique_ptr<Scene> buildScene3();  // a honeycomb landscape, 45176 to 67764 ms
std::unique_ptr<Scene> buildScene4();  // a ring of structures and spiral towers, 67764 to 90352 ms
std::unique_ptr<Scene> buildScene5();  // a grid of pillars, 90352 to 112941 ms
std::unique_ptr<Scene> buildScene6();  // a rotating tunnel, 112941 to 135529 ms
std::unique_ptr<Scene> buildScene7();  // the core, drawn with the corruption program

// The 1920 x 1080 title card: a large italic letter and a small letter-spaced
// word, white on transparent black.
std::unique_ptr<BlendTexture> buildTitleCard();

using SceneBuilderFunction = std::unique_ptr<Scene> (*)();

// The builders by play-order number: kSceneBuilders[n - 1] builds scene n.
extern const std::array<SceneBuilderFunction, 7> kSceneBuilders;
// Play-order numbers of the scenes in the order the show builds them (after
// the title card).
inline constexpr std::array<int, 7> kBuildOrder = {2, 1, 7, 6, 5, 4, 3};

}  // namespace korvo
