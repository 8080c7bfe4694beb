// The texture animation of older resources on a stepped clock: an agent's animation addresses a
// material texture of its mesh by name; the animation manager offers the values to the mesh
// object, which blends them and writes the texture-transform, texture and visibility keys into
// the agent's runtime properties each frame.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Animation/KeyframedValue.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Render/RenderTypeRegistration.h"
#include "RenderObjectTestSupport.h"

#include <gtest/gtest.h>

namespace mesh_texture_animation_test {

constexpr float kTick = 1.0f / 32.0f; // exact in binary: controller times are exact sums

template <class T>
KeyframedValue<T>* TextureKeys(const char* name, uint32_t kind,
                               std::initializer_list<std::pair<float, T>> keys, int32_t mode = eTangentKnot) {
    auto* value = new KeyframedValue<T>();
    value->mName = Symbol(name);
    value->mFlags = (kind << 24) | AnimationValueInterfaceBase::eValueFlag_MixMode1;
    for (const auto& [time, key] : keys) {
        typename KeyframedValue<T>::Sample sample;
        sample.mTime = time;
        sample.mValue = key;
        sample.mTangentMode = mode;
        sample.mbInterpolateToNextKey = true;
        value->mSamples.Push(sample);
    }
    KeyframedValueCore::ComputeReciprocals(reinterpret_cast<uint8_t*>(value->mSamples.Data()),
                                           value->mSamples.GetSize(),
                                           sizeof(typename KeyframedValue<T>::Sample));
    return value;
}

class MeshTextureAnimationTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterRenderTypes();
        RegisterRenderObjectTypes();
        MaterialDescriptionTablesInitialize();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    }
    void TearDown() override {
        PlaybackController::KillAll();
        RenderConfig::ClearTestAnswers();
        SceneFixture::TearDown();
    }

    // A material at quality level 1 with one texture, "wood.d3dtx", whose keys start "Wood".
    Handle<PropertySet> MakeWoodMaterial() {
        K4MaterialData data;
        K4MaterialCompiledData* compiled = render_object_test::AppendBindableVariant(data);
        K4MaterialTexture* texture = compiled->mTextures.AppendDefault();
        texture->mName = Symbol("Wood");
        texture->mTextureName = Symbol("wood.d3dtx");
        Handle<PropertySet> handle(CacheLoaded("wood.prop", new PropertySet));
        render_object_test::SetMaterialData(handle.GetObject(), data);
        return handle;
    }

    // An active scene with one agent whose node shows "crate.d3dmesh" (made of the wood
    // material); the agent.
    Agent* MakeCrate() {
        const Handle<PropertySet> wood = MakeWoodMaterial();
        auto* mesh = new D3DMesh;
        K4MeshMaterial* material = mesh->mMeshData.mMaterials.AppendDefault();
        material->mhMaterial = wood;
        material->mBaseMaterialName = Symbol("Crate");
        mesh->mMeshData.mLODs.AppendDefault()->mBatches[0].AppendDefault()->mMaterialIndex = 0;
        const Handle<D3DMesh> crateMesh(CacheLoaded("crate.d3dmesh", mesh));

        Scene* scene = MakeScene("shed.scene");
        scene->AddAgent(String("shed.scene"), Handle<PropertySet>());
        AddEntry(scene, "crate");
        Scene::RequestAdd(AddressOf("shed.scene"), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        Agent::UpdatePending();
        EXPECT_TRUE(scene->IsActive());
        Agent* crate = scene->FindAgentInfo(Symbol("crate"))->mpAgent;
        Ptr<Scene> owner(scene);
        mpMesh = new RenderObject_Mesh(owner);
        mpMesh->AttachToAgent(crate);
        EXPECT_TRUE(
            crate->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Mesh>(), Symbol(), mpMesh));
        mpMesh->mhMesh = crateMesh;
        return crate;
    }

    static void Step() {
        PlaybackController::UpdateAll(kTick, kTick);
        AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
    }
    static const float* Float(PropertySet* set, const char* key) {
        return set->GetKeyValue<float>(Symbol(key));
    }

    RenderObject_Mesh* mpMesh = nullptr;
};

// Move U follows its keys frame by frame (2t); Scale U, never animated, is not written; values
// of kind 16 or naming no texture are declined. When the controller's weight drops to 0 the key
// keeps its last value, and when the controller ends the mixers let go of it.
TEST_F(MeshTextureAnimationTest, MoveUFollowsTheClockAndKeepsItsLastValue) {
    Agent* crate = MakeCrate();
    PropertySet* runtime = crate->GetRuntimeProps();
    Animation slide;
    slide.mLength = 1.0f;
    slide.AddValue(TextureKeys<float>("wood.d3dtx", 17, {{0.0f, 0.0f}, {1.0f, 2.0f}}));
    slide.AddValue(TextureKeys<float>("wood.d3dtx", 16, {{0.0f, 5.0f}}));         // no slot
    slide.AddValue(TextureKeys<float>("stone.d3dtx", 18, {{0.0f, 5.0f}}));        // no such texture
    slide.AddValue(TextureKeys<String>("wood.d3dtx", 19, {{0.0f, String("x")}})); // a text cannot scale
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mLength = slide.mLength;
    AnimationManager* manager = AnimationManager::Get(crate, true);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->AddAnimation(controller, &slide, 0xF, HandleBase()), 1) << "the mesh took a value";
    ASSERT_EQ(mpMesh->mLegacyTextureAnimatedValues.size(), 1u);
    const RenderObject_Mesh::LegacyTextureAnimatedValues& record = mpMesh->mLegacyTextureAnimatedValues[0];
    EXPECT_EQ(record.mName, Symbol("wood.d3dtx"));
    EXPECT_EQ(record.mKeyBase, Symbol("Wood"));
    EXPECT_NE(record.mpParameterMixers[0], nullptr);
    for (int32_t i = 1; i < RenderObject_Mesh::LegacyTextureAnimatedValues::kParameterCount; ++i) {
        EXPECT_EQ(record.mpParameterMixers[i], nullptr) << i;
    }
    controller->Play();

    std::vector<float> moves;
    for (int32_t frame = 0; frame < 24; ++frame) {
        Step();
        if (frame % 8 == 0) {
            const float* move = Float(runtime, "Wood - Move U");
            ASSERT_NE(move, nullptr) << frame;
            moves.push_back(*move);
        }
    }
    // Frame 0 is the start frame (no advance); then 8/32 s and 16/32 s.
    EXPECT_EQ(moves, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(Float(runtime, "Wood - Scale U"), nullptr);
    EXPECT_EQ(Float(runtime, "Wood - Move V"), nullptr);

    const float last = *Float(runtime, "Wood - Move U");
    controller->SetContribution(0.0f);
    Step();
    Step();
    EXPECT_EQ(*Float(runtime, "Wood - Move U"), last) << "p + (v - p) x 0 + 0 = p";
    controller->Kill();
    Step();
    EXPECT_EQ(manager->GetControllerCount(), 0);
    EXPECT_EQ(record.mpParameterMixers[0]->GetActiveCount() + record.mpParameterMixers[0]->GetPendingCount(),
              0);
    EXPECT_EQ(*Float(runtime, "Wood - Move U"), last);
}

// Each value kind drives its own parameter key: a value of kind k holds k, and the key it lands
// in must hold it.
TEST_F(MeshTextureAnimationTest, EachKindDrivesItsParameter) {
    Agent* crate = MakeCrate();
    const struct {
        uint32_t mKind;
        const char* mKey;
    } cases[] = {
        {17, "Wood - Move U"},         {18, "Wood - Move V"},          {19, "Wood - Scale U"},
        {20, "Wood - Scale V"},        {30, "Wood - Scale Origin U"},  {31, "Wood - Scale Origin V"},
        {24, "Wood - Shear U"},        {25, "Wood - Shear V"},         {26, "Wood - Shear Origin U"},
        {27, "Wood - Shear Origin V"}, {28, "Wood - Rotate Origin U"}, {29, "Wood - Rotate Origin V"},
        {21, "Wood - Rotate"}};
    Animation all;
    all.mLength = 1.0f;
    for (const auto& c : cases) {
        all.AddValue(TextureKeys<float>("wood.d3dtx", c.mKind, {{0.0f, static_cast<float>(c.mKind)}}));
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mLength = all.mLength;
    AnimationManager::Get(crate, true)->AddAnimation(controller, &all, 0xF, HandleBase());
    controller->Play();
    Step();
    PropertySet* runtime = crate->GetRuntimeProps();
    for (const auto& c : cases) {
        const float* value = Float(runtime, c.mKey);
        ASSERT_NE(value, nullptr) << c.mKey;
        EXPECT_EQ(*value, static_cast<float>(c.mKind)) << c.mKey;
    }
    EXPECT_EQ(runtime->GetKeyValue<bool>(Symbol("Wood - Visible")), nullptr) << "no visibility value, no key";
    // The animation's values go with it: its controller ends first.
    controller->Kill();
    Step();
}

// The texture key is set only from a blended weight of at least 0.5 and a non-empty text; the
// visibility key is written every frame, taking the animated flag from a weight of 0.5 on.
TEST_F(MeshTextureAnimationTest, TextureAndVisibilityNeedHalfTheWeight) {
    Agent* crate = MakeCrate();
    PropertySet* runtime = crate->GetRuntimeProps();
    const Symbol textureKey("Wood - Texture");
    const Symbol visibleKey("Wood - Visible");
    struct Case {
        float mWeight;
        const char* mText;
        bool mbTextureSet;
        bool mbVisible;
    };
    const Case cases[] = {
        {0.4f, "planks.d3dtx", false, true}, {0.5f, "planks.d3dtx", true, false}, {1.0f, "", false, false}};
    int32_t index = 0;
    for (const Case& c : cases) {
        runtime->RemoveKey(textureKey);
        Animation swap;
        swap.mLength = 1.0f;
        swap.AddValue(TextureKeys<String>("wood.d3dtx", 22, {{0.0f, String(c.mText)}}, eTangentStepped));
        swap.AddValue(TextureKeys<bool>("wood.d3dtx", 23, {{0.0f, false}}, eTangentStepped));
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mLength = swap.mLength;
        AnimationManager::Get(crate, true)->AddAnimation(controller, &swap, 0xF, HandleBase());
        controller->SetContribution(c.mWeight);
        controller->Play();
        Step();
        Step();
        const auto* texture = runtime->GetKeyValue<Handle<K4Texture>>(textureKey);
        EXPECT_EQ(texture != nullptr, c.mbTextureSet) << c.mWeight << " '" << c.mText << "'";
        if (texture != nullptr) {
            ASSERT_NE(texture->GetObjectName(), nullptr);
            EXPECT_EQ(*texture->GetObjectName(), Symbol(c.mText));
        }
        const bool* visible = runtime->GetKeyValue<bool>(visibleKey);
        ASSERT_NE(visible, nullptr) << index;
        EXPECT_EQ(*visible, c.mbVisible) << c.mWeight;
        controller->Kill();
        Step();
        ++index;
    }
    EXPECT_EQ(mpMesh->mLegacyTextureAnimatedValues.size(), 1u) << "one record per texture, kept";
}

} // namespace mesh_texture_animation_test
