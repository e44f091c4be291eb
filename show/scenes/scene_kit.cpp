// The row calls of the scene builders: create, configure, then generate,
// build or update at once, and keep the object in the scene being built.
#include "show/scenes/scene_kit.h"

#include <utility>

namespace korvo {

// Scene's constructor and destructor are defaulted here, where the included engine headers
// complete SceneNode, Material and TextureGenerator. The unique_ptr members need those complete
// types to be destroyed, and scenes.h only forward-declares them.
Scene::Scene() = default;
Scene::~Scene() = default;

// Indexed by play-order number minus one, so entry n - 1 must be buildScene n. The show runs them
// in kBuildOrder, not in this array order.
const std::array<SceneBuilderFunction, 7> kSceneBuilders = {
    buildScene1, buildScene2, buildScene3, buildScene4, buildScene5, buildScene6, buildScene7,
};

// The builder starts with an empty Scene to collect into. finish swaps in a fresh one, so one
// builder can make several scenes one after another.
SceneBuilder::SceneBuilder() : scene_(std::make_unique<Scene>()) {}
SceneBuilder::~SceneBuilder() = default;

// Moves ownership into the scene's texture list and returns the raw pointer so later rows can
// refer to it. Only the unique_ptr moves, so the pointer stays valid while the Scene lives.
// Textures are appended in call order, which is the order Scene::textures reports.
template <class T>
T* SceneBuilder::keepTexture(std::unique_ptr<T> texture)
{
    T* raw = texture.get();
    scene_->textures_.push_back(std::move(texture));
    return raw;
}

// Same as keepTexture, but for nodes. Materials have their own list and are kept directly in
// phong.
template <class T>
T* SceneBuilder::keepNode(std::unique_ptr<T> node)
{
    T* raw = node.get();
    scene_->nodes_.push_back(std::move(node));
    return raw;
}

// Every texture call sets its parameters and generates before returning. So generation happens row
// by row in call order, and the shared random generator is drawn in that order.
SolidColorTexture* SceneBuilder::solidColor(TextureSize size, const Vector4& color)
{
    auto texture = std::make_unique<SolidColorTexture>(size.width, size.height);
    texture->setColor(color);
    texture->generate();
    return keepTexture(std::move(texture));
}

// Plasma draws from the shared random generator, so moving this call before or after other
// random-drawing rows changes its pixels.
PlasmaTexture* SceneBuilder::plasma(TextureSize size)
{
    auto texture = std::make_unique<PlasmaTexture>(size.width, size.height);
    texture->generate();
    return keepTexture(std::move(texture));
}

RectangleTexture* SceneBuilder::rectangle(TextureSize size, const RectangleRow& row)
{
    auto texture = std::make_unique<RectangleTexture>(size.width, size.height);
    texture->setCenter(row.center);
    texture->setSize(row.size);
    texture->generate();
    return keepTexture(std::move(texture));
}

// Only the source pointer is stored. The source stays owned by whichever list it was kept in.
ScatterTexture* SceneBuilder::scatter(TextureSize size, std::uint32_t count,
                                      const TextureGenerator* source, const Vector2& spread)
{
    auto texture = std::make_unique<ScatterTexture>(size.width, size.height);
    texture->setCount(count);
    texture->setSource(source);
    texture->setSpread(spread);
    texture->generate();
    return keepTexture(std::move(texture));
}

BlendTexture* SceneBuilder::blend(TextureSize size, const TextureGenerator* bottom,
                                  const TextureGenerator* top, float amount)
{
    auto texture = std::make_unique<BlendTexture>(size.width, size.height);
    texture->setBottom(bottom);
    texture->setTop(top);
    texture->setAmount(amount);
    texture->generate();
    return keepTexture(std::move(texture));
}

NormalMapTexture* SceneBuilder::normalMap(TextureSize size, const TextureGenerator* source)
{
    auto texture = std::make_unique<NormalMapTexture>(size.width, size.height);
    texture->setSource(source);
    texture->generate();
    return keepTexture(std::move(texture));
}

TextTexture* SceneBuilder::text(TextureSize size, const TextTextureRow& row)
{
    auto texture = std::make_unique<TextTexture>(size.width, size.height);
    // setItalic takes an integer flag, so the bool becomes 1 or 0.
    texture->setItalic(row.italic ? 1 : 0);
    texture->setFontName(row.font);
    texture->setText(row.text);
    texture->setHeight(row.heightFraction);
    texture->setPosition(row.position);
    texture->generate();
    return keepTexture(std::move(texture));
}

// A material is neither generated nor built; its settings are only stored.
PhongMaterial* SceneBuilder::phong(const MaterialRow& row)
{
    auto material = std::make_unique<PhongMaterial>();
    material->setDiffuseColor(row.diffuseColor);
    // When the row leaves the emissive colour out, the material keeps its own default instead of
    // receiving zeros.
    if (row.emissiveColor.given) material->setEmissiveColor(row.emissiveColor.value);
    material->setSpecularColor(row.specularColor);
    material->setSpecularShininess(row.specularShininess);
    material->setDiffuseTexture(row.diffuseTexture);
    material->setNormalMap(row.normalMap);
    PhongMaterial* raw = material.get();
    scene_->materials_.push_back(std::move(material));
    return raw;
}

ShapeNode* SceneBuilder::shape(const ShapeRow& row)
{
    auto node = std::make_unique<ShapeNode>();
    node->setKind(row.kind);
    node->setSize(row.size);
    // setSize runs first, so given radii overwrite size x and y while z keeps the row's size.
    // Without radii, the whole size vector stands.
    if (row.radii.given) node->setRadii(row.radii.first, row.radii.second);
    node->setSegments(row.segments.x, row.segments.y, row.segments.z);
    node->setRings(row.rings.first, row.rings.second);
    node->setColor(row.color);
    node->setOffset(row.offset);
    node->setRotation(row.rotation);
    node->setMaterial(row.material);
    // build runs only after every setter, so the geometry reflects all the row's settings.
    node->build();
    return keepNode(std::move(node));
}

TextMeshNode* SceneBuilder::textMesh(const TextMeshRow& row)
{
    auto node = std::make_unique<TextMeshNode>();
    node->setFontName(row.font);
    node->setWeight(row.weight);
    node->setText(row.text);
    node->setAlignment(row.alignment);
    node->setSize(row.size);
    node->setExtrusion(row.extrusion);
    node->setOffset(row.offset);
    node->setRotation(row.rotation);
    node->setColor(row.color);
    node->build();
    return keepNode(std::move(node));
}

DisplacedMeshNode* SceneBuilder::displaced(const SceneNode* source,
                                           const TextureGenerator* heightTexture, float strength)
{
    auto node = std::make_unique<DisplacedMeshNode>();
    node->setSource(source);
    node->setHeightTexture(heightTexture);
    node->setStrength(strength);
    node->build();
    return keepNode(std::move(node));
}

// Unlike shapes and groups, nothing is built or updated here; the settings are only stored.
RepeaterNode* SceneBuilder::repeater(const RepeaterRow& row)
{
    auto node = std::make_unique<RepeaterNode>();
    node->setRange(row.first, row.count);
    node->setChild(row.child);
    node->setStepPosition(row.stepPosition);
    node->setStepRotation(row.stepRotation);
    node->setStepScale(row.stepScale);
    node->setJitterPosition(row.jitterPosition);
    node->setJitterScale(row.jitterScale);
    return keepNode(std::move(node));
}

GroupNode* SceneBuilder::group(std::initializer_list<SceneNode*> children,
                               const Placement& placement)
{
    auto node = std::make_unique<GroupNode>();
    // Children are added in list order as plain pointers. The scene, not the group, owns them.
    for (SceneNode* child : children) node->addChild(child);
    node->setPosition(placement.position);
    node->setRotation(placement.rotation);
    node->updateTransform();
    return keepNode(std::move(node));
}

TransformNode* SceneBuilder::transform(SceneNode* child, const Placement& placement)
{
    auto node = std::make_unique<TransformNode>();
    node->setChild(child);
    node->setPosition(placement.position);
    node->setRotation(placement.rotation);
    node->updateTransform();
    return keepNode(std::move(node));
}

Camera* SceneBuilder::camera(const CameraRow& row)
{
    auto node = std::make_unique<Camera>();
    // All position keys are added before any rotation key, each key passed as three floats.
    for (const Vector3& key : row.positionKeys) node->addPositionKey(key.x, key.y, key.z);
    for (const Vector3& key : row.rotationKeys) node->addRotationKey(key.x, key.y, key.z);
    node->setFieldOfView(row.fieldOfView);
    return keepNode(std::move(node));
}

Light* SceneBuilder::light(const LightRow& row)
{
    auto node = std::make_unique<Light>();
    node->setColor(row.color);
    node->setPosition(row.position);
    node->setAttenuation(row.attenuation);
    return keepNode(std::move(node));
}

// The root is stored as given, not checked against the nodes made. std::exchange returns the
// filled scene and leaves the builder holding an empty one.
std::unique_ptr<Scene> SceneBuilder::finish(GroupNode* root)
{
    scene_->root_ = root;
    return std::exchange(scene_, std::make_unique<Scene>());
}

}  // namespace korvo
