// The renderable agent module: which agents get a mesh object, the module's default file, the
// agent property keys a mesh object follows under both lighting versions, and the mesh
// object's description.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"

#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Render/Frame/RenderConfig.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace renderable_module_test {

using scene_test::SceneFixture;
namespace Keys = MeshRenderKeys;

// Starts the type registrations and the agent module registry that an agent's set-up needs. The
// usual path of a test is ModuleFile for the module's property set, MakeScene, AgentWith to add
// and set up an agent that inherits the set, then RenderableModule::FindMesh for the mesh object
// that the set-up made.
class RenderableModuleTest : public SceneFixture {
protected:
    // The base fixture comes first and the module registry last. TearDown goes the other way, so
    // keep the two in step when adding a registration.
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSceneTypes();
        RegisterRenderObjectTypes();
        AgentModuleRegistry::Initialize();
    }
    // The scenes close first, while the registry and the base fixture that their agents were set
    // up with still exist. Clearing the test answers keeps a configuration set by one test, such
    // as lighting version 0, from reaching the next.
    void TearDown() override {
        Scene::CloseAll();
        AgentModuleRegistry::Shutdown();
        SceneFixture::TearDown();
        RenderConfig::ClearTestAnswers();
    }
    // An empty folder of the temporary directory named by prefix and the process.
    static std::filesystem::path FreshFolder(const char* prefix) {
        // The process id keeps test runs going on at the same time out of each other's folder.
        // Removing the folder before creating it drops whatever an earlier run with the same id
        // left there.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return folder;
    }
    // Writes the module file of lightingVersion into folder (through a location named by the
    // folder: a location's name stays taken for the process) and reads it back into set.
    static void ReadWrittenDefaults(const std::filesystem::path& folder, int32_t lightingVersion,
                                    PropertySet& set) {
        {
            // The location lives only in this inner block, so this reference to it is gone before
            // the file is opened for reading. Its name is built from the folder, for example
            // "<engine_renderable_defaults_123>/" for process 123.
            Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
                Symbol(("<" + folder.filename().string() + ">/").c_str()), String(folder.string().c_str()),
                false);
            // The ASSERT macros return from the current function, so a failure here ends this
            // helper but not the test that called it. The caller then goes on with whatever the
            // set holds, and its own checks report the missing keys.
            ASSERT_TRUE(location);
            ASSERT_TRUE(RenderableModule::WriteDefaults(location, lightingVersion));
        }
        // The file is opened in binary mode so that no byte is translated, read whole into memory
        // and then wrapped in a buffer stream. The vector stays alive until the stream has been
        // read.
        std::ifstream file(folder / "module_renderable.prop", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        Ptr<DataStream> stream =
            CreateBufferStream(Symbol("module_renderable.prop"), bytes.data(), bytes.size());
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr));
        // Serializing with the stream in read mode fills the caller's set from the file, so the
        // tests check what was really written and not the set that FillDefaults made.
        EXPECT_EQ(PropertySet::MetaOp_Serialize(&set, GetMetaClassDescription<PropertySet>(), nullptr, &meta),
                  MetaOpResult_Succeed);
        meta.Close();
    }
    // The renderable module file, made in memory with the module's defaults for version.
    Handle<PropertySet> ModuleFile(int32_t lightingVersion) {
        // This is a reference to the registry's own slot, so agents get the same handle that the
        // registry uses for the module.
        const Handle<PropertySet>& handle =
            AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Renderable);
        // A handle that is already loaded is returned as it is, and lightingVersion is then
        // ignored. A test therefore has to keep to one version for all its agents.
        if (!handle.IsLoaded()) {
            auto* defaults = new PropertySet;
            RenderableModule::FillDefaults(*defaults, lightingVersion);
            // Putting the set into the object cache under the module file's name lets the slot's
            // handle resolve without a file on disk. The set is handed over here and this helper
            // does not delete it.
            HandleObjectCache::SetCachedObject(Symbol("module_renderable.prop"), defaults,
                                               GetMetaClassDescription<PropertySet>());
        }
        return handle;
    }
    // Adds an entry to the scene, creates its agent and then runs the pending agent work, so the
    // agent comes back set up and FindMesh can be called at once. An empty module handle gives an
    // agent that does not inherit the module.
    Agent* AgentWith(Scene* scene, const std::string& name, const Handle<PropertySet>& module) {
        Scene::AgentInfo* entry = scene->AddAgent(String(name.c_str()), module);
        Agent* agent = scene->CreateAgentForEntry(entry, false);
        Agent::UpdatePending();
        return agent;
    }
    static int32_t CountSceneMeshes(Scene* scene) {
        int32_t count = 0;
        for (RenderObjectInterface* object = scene->GetFirstRenderObject(); object != nullptr;
             object = object->GetNextInScene()) {
            // The comparison adds 0 or 1. Descriptions are compared by address, so render objects
            // of another type in the scene's list are not counted.
            count += object->GetObjectMetaClassDescription() == GetMetaClassDescription<RenderObject_Mesh>();
        }
        return count;
    }
};

// One agent without the module and two with it share a scene. The plain one must get nothing and
// the other two a separate object each, so the scene's list holds exactly 2 meshes.
TEST_F(RenderableModuleTest, OnlyAgentsInheritingTheModuleGetOneMeshObject) {
    Handle<PropertySet> module = ModuleFile(1);
    Scene* scene = MakeScene("meshes.scene");
    Agent* plain = AgentWith(scene, "plain", Handle<PropertySet>());
    Agent* first = AgentWith(scene, "first", module);
    Agent* second = AgentWith(scene, "second", module);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(RenderableModule::FindMesh(plain), nullptr);
    RenderObject_Mesh* mesh = RenderableModule::FindMesh(first);
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(RenderableModule::FindMesh(second), mesh);
    EXPECT_EQ(mesh->mpAgent.Get(), first);
    // The mesh object takes its name, node and scene from the agent it belongs to.
    EXPECT_EQ(mesh->mName, Symbol("first"));
    EXPECT_EQ(mesh->GetNode(), first->mpNode.Get());
    EXPECT_EQ(mesh->GetScene(), scene);
    EXPECT_EQ(CountSceneMeshes(scene), 2);
    // Setting the agent up again keeps its one object.
    AgentModuleRegistry::SetupAgent(first);
    EXPECT_EQ(RenderableModule::FindMesh(first), mesh);
    EXPECT_EQ(CountSceneMeshes(scene), 2);
    // The set-up's second step prepared the object (its instances are built); the release
    // step of an agent without mesh materials, or without a mesh object, is done at once.
    EXPECT_TRUE(mesh->mbPreparedToDraw);
    EXPECT_TRUE(RenderableModule::ReleaseMaterialInstanceStep(first, 0));
    EXPECT_TRUE(RenderableModule::ReleaseMaterialInstanceStep(plain, 0));
    // The largest 32-bit value as the second argument gives the same answer as 0 when there is
    // nothing to release.
    EXPECT_TRUE(RenderableModule::ReleaseMaterialInstanceStep(first, 0xFFFFFFFFu));
    PropertySet* props = first->GetAgentProps();
    ASSERT_NE(props, nullptr);
    // The callbacks sit on the agent's own property set and not only on the module's, which is how
    // a value set on one agent reaches just its mesh object.
    EXPECT_TRUE(props->HasKeyCallback(Keys::kMesh));
}

// The staged preparation of an asynchronous add: the mesh object is prepared at once but its key
// callbacks wait, and each later step runs those of one gathered object; an agent without the
// module is done at once.
TEST_F(RenderableModuleTest, AStagedPreparationRunsTheDeferredKeyCallbacksAnObjectPerStep) {
    Handle<PropertySet> module = ModuleFile(1);
    Scene* scene = MakeScene("staged.scene");
    Agent* agent = AgentWith(scene, "staged", module);
    Agent* plain = AgentWith(scene, "plain", Handle<PropertySet>());
    RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
    ASSERT_NE(mesh, nullptr);

    RenderableModule::PreloadRecord record;
    // The flag starts as true so that the false found after the call shows that Preload wrote it
    // for an agent without the module.
    record.mbInUse = true;
    RenderableModule::Preload(plain, module, true, &record);
    EXPECT_FALSE(record.mbInUse);
    AgentModuleRegistry::StagedSetupState plainState;
    EXPECT_TRUE(AgentModuleRegistry::StepRenderablePreparation(plain, plainState));

    // A new quality level makes the object rebuild; a value it missed comes back only with
    // its deferred callbacks.
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    // 99 is a marker that the agent's properties do not hold; their value is the module's default
    // of 1. The field can go back to 1 only when the key's callback runs, so it tells whether the
    // callbacks have run yet.
    mesh->mFogNear = 99.0f;
    AgentModuleRegistry::StagedSetupState state;
    // The first step prepares the mesh and gathers the owners of the waiting callbacks, but runs
    // none of them, so it reports not done and the marker is still there.
    EXPECT_FALSE(AgentModuleRegistry::StepRenderablePreparation(agent, state));
    EXPECT_TRUE(state.mbStarted);
    EXPECT_TRUE(state.mbInUse);
    EXPECT_TRUE(mesh->mbPreparedToDraw);
    EXPECT_TRUE(state.mCallbackOwners.contains(mesh));
    EXPECT_EQ(mesh->mFogNear, 99.0f);
    // The count is taken before the loop, because the steps get the state by reference and may
    // change it.
    const int32_t owners = static_cast<int32_t>(state.mCallbackOwners.size());
    int32_t steps = 1;
    // Each step that is not the last adds one. With 3 owners the calls return false, false, true
    // and steps ends at 3; with 1 owner the first call returns true and steps stays 1. The limit
    // of 100 ends the loop if a step never reports done.
    while (!AgentModuleRegistry::StepRenderablePreparation(agent, state) && steps < 100) {
        ++steps;
    }
    EXPECT_EQ(steps, owners); // one object per step, the last step reporting done
    EXPECT_EQ(state.mOwnersDone, owners);
    EXPECT_EQ(mesh->mFogNear, 1.0f);
    EXPECT_TRUE(RenderableModule::IsPreloaded(agent, &state));

    // Undeferred, the callbacks run within the preparation.
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    mesh->mFogNear = 99.0f;
    // Without the deferring argument and the record nothing is left for later steps. The quality
    // level has gone from 1 to 0 just before, so there is again something to rebuild, and the
    // marker is gone as soon as the call returns.
    RenderableModule::Preload(agent, module);
    EXPECT_EQ(mesh->mFogNear, 1.0f);
}

// The agent without a skeleton is added first, so plain order of creation would put its mesh
// first. The test expects the skinned mesh ahead of it all the same.
TEST_F(RenderableModuleTest, ASkinnedAgentsMeshObjectComesBeforeTheMeshesAddedAtTheBack) {
    Handle<PropertySet> module = ModuleFile(1);
    Scene* scene = MakeScene("skinned.scene");
    Agent* still = AgentWith(scene, "still", module);
    Agent* skinned = AgentWith(scene, "skinned", Handle<PropertySet>());
    ASSERT_NE(still, nullptr);
    ASSERT_NE(skinned, nullptr);
    // The order of the next steps matters. The agent was created without the module, so the
    // skeleton can be on its node before the module becomes a parent and SetupAgent makes the mesh
    // object, which then finds the skeleton as it attaches.
    ASSERT_TRUE(skinned->mpNode->AddObjData(GetMetaClassDescription<SkeletonInstance>(), Symbol(),
                                            new SkeletonInstance));
    // Set-up gives a mesh object only to agents that inherit the module, so the parent has to be
    // added before SetupAgent is called.
    ASSERT_TRUE(skinned->GetAgentProps()->AddParent(module, false, true, false, false));
    RenderableModule::SetupAgent(skinned, module);
    RenderObject_Mesh* skinnedMesh = RenderableModule::FindMesh(skinned);
    ASSERT_NE(skinnedMesh, nullptr);
    EXPECT_EQ(skinnedMesh->GetSkeletonInstance(),
              skinned->mpNode->GetObjData<SkeletonInstance>(Symbol(), false));
    std::vector<RenderObjectInterface*> order;
    for (RenderObjectInterface* object = scene->GetFirstRenderObject(); object != nullptr;
         object = object->GetNextInScene()) {
        order.push_back(object);
    }
    // Gives the position of an object in the collected list, or the size of the list when the
    // object is not in it.
    const auto at = [&](RenderObjectInterface* object) {
        return std::find(order.begin(), order.end(), object) - order.begin();
    };
    EXPECT_LT(at(skinnedMesh), at(RenderableModule::FindMesh(still)));
    // This check gives the one above its meaning. A missing mesh would get the list's size as its
    // position, for example 2 in a list of two, and the skinned mesh would still compare as
    // earlier.
    EXPECT_LT(at(RenderableModule::FindMesh(still)), static_cast<std::ptrdiff_t>(order.size()));
}

TEST_F(RenderableModuleTest, TheMeshFindsTheMeshObjectOfItsAgentOrOfAnAgentAbove) {
    Handle<PropertySet> module = ModuleFile(1);
    Scene* scene = MakeScene("find.scene");
    Agent* holder = AgentWith(scene, "holder", module);
    Agent* plain = AgentWith(scene, "plain", Handle<PropertySet>());
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(plain, nullptr);
    // The search starts at the node itself, so an agent with its own mesh object finds that one.
    EXPECT_EQ(RenderObject_Mesh::FindForNode(holder->mpNode.Get()), RenderableModule::FindMesh(holder));
    EXPECT_EQ(RenderObject_Mesh::FindForNode(plain->mpNode.Get()), nullptr);
    // Attaching the node gives the plain agent no mesh object of its own. The lookup now climbs to
    // the parent node and finds the holder's.
    plain->mpNode->AttachTo(holder->mpNode.Get(), false);
    EXPECT_EQ(RenderObject_Mesh::FindForNode(plain->mpNode.Get()), RenderableModule::FindMesh(holder));
    EXPECT_EQ(RenderObject_Mesh::FindForNode(nullptr), nullptr);
}

// Each block sets a key on the agent and checks the field it drives. The blocks build on one
// another, since a field keeps its value until its key is set again, so moving a block can change
// what a later one expects.
TEST_F(RenderableModuleTest, TheMeshObjectTakesTheAgentsValuesAndFollowsTheirChanges) {
    Handle<PropertySet> module = ModuleFile(1);
    Scene* scene = MakeScene("keys.scene");
    Agent* agent = AgentWith(scene, "keys", module);
    ASSERT_NE(agent, nullptr);
    RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
    ASSERT_NE(mesh, nullptr);
    PropertySet* props = agent->GetAgentProps();
    // SetKeyValue only queues the callbacks of this set, so they are run here before the mesh is
    // checked. The type of the stored value is deduced from the argument, which is why the callers
    // write int32_t{3} or 0.25f and not a literal of another type.
    auto set = [&](const Symbol& key, const auto& value) {
        props->SetKeyValue(key, value);
        PropertySet::ProcessPendingCallbacks();
    };
    // The module's defaults arrived at attachment.
    EXPECT_EQ(mesh->mFogNear, 1.0f);
    EXPECT_EQ(mesh->mFogFar, 20.0f);
    EXPECT_EQ(mesh->mLightProbeNodeName, Symbol("Head"));
    EXPECT_EQ(mesh->mObjectColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_TRUE(mesh->mbMotionBlur);
    EXPECT_TRUE(mesh->mSSLineEnable);
    EXPECT_TRUE(mesh->mbShadowUsesLowestLOD);
    EXPECT_EQ(mesh->mSceneLightScale, 1.0f);
    EXPECT_EQ(mesh->mEnvironmentReflectionScale, 1.0f);
    EXPECT_EQ(mesh->mShaderParam0, 1.0f);
    EXPECT_EQ(mesh->mLightEnvGroup, 0);

    // Constant alpha: just below zero is zero and on; further below is off.
    struct AlphaCase {
        float mValue;
        float mStored;
        bool mbOn;
    };
    // Off is stored as -1 whatever the negative value was, so -0.5 and -1 leave the same state.
    // The tiny negative value is taken as a rounding error of zero and gives a fully transparent
    // mesh with constant alpha on.
    for (const AlphaCase& c : {AlphaCase{-0.0000005f, 0.0f, true}, AlphaCase{-0.5f, -1.0f, false},
                               AlphaCase{0.5f, 0.5f, true}, AlphaCase{-1.0f, -1.0f, false}}) {
        set(Keys::kConstantAlpha, c.mValue);
        EXPECT_EQ(mesh->mAlphaStreamValue, c.mStored) << c.mValue;
        EXPECT_EQ(mesh->mbConstantAlpha, c.mbOn) << c.mValue;
    }

    // The axis scale ignores a change whose squared length is below 1e-8.
    set(Keys::kAxisScale, Vector3(1.00005f, 1.0f, 1.0f));
    // The change is 0.00005 on one axis, which squares to 2.5e-9 and is below the limit, so the
    // old scale stays. The next change, (1, 0, 2), has a squared length of 5 and is taken.
    EXPECT_EQ(mesh->mAxisScale, Vector3(1.0f, 1.0f, 1.0f));
    set(Keys::kAxisScale, Vector3(2.0f, 1.0f, 3.0f));
    EXPECT_EQ(mesh->mAxisScale, Vector3(2.0f, 1.0f, 3.0f));
    set(Keys::kGlobalScale, 0.5f);
    // The effective scale is the global scale times the axis scale: 0.5 x (2, 1, 3) = (1, 0.5,
    // 1.5). Its largest part is 1.5, and with that above 1 the scaled-up flag is on.
    EXPECT_EQ(mesh->mEffectiveScale, Vector3(1.0f, 0.5f, 1.5f));
    EXPECT_EQ(mesh->mEffectiveScaleMax, 1.5f);
    EXPECT_TRUE(mesh->mbScaledUp);

    // The emission colour sets r, g, b; its alpha stays the emission intensity.
    set(Keys::kEmissionIntensity, 0.25f);
    set(Keys::kEmissionColor, Color(1.0f, 0.0f, 0.0f, 0.5f));
    // The colour was set with alpha 0.5, yet the field keeps 0.25 from the intensity key set just
    // before. Both keys write into one field, and neither may overwrite the other's part.
    EXPECT_EQ(mesh->mConstantEmission, Color(1.0f, 0.0f, 0.0f, 0.25f));

    // One line key drives both the width and the alpha field.
    set(Keys::kLineFalloff, 7.0f);
    EXPECT_EQ(mesh->mNPRLineFalloff, 7.0f);
    EXPECT_EQ(mesh->mNPRLineAlphaFalloff, 7.0f);

    // Render flags: bound to the render-object part.
    set(Keys::kVisible, false);
    // The flags share one field with other bits, so single bits are masked out and the whole field
    // is not compared.
    EXPECT_EQ(mesh->mRenderCategory & RenderObjectInterface::eRenderFlag_Visible, 0u);
    set(Keys::kVisible, true);
    EXPECT_NE(mesh->mRenderCategory & RenderObjectInterface::eRenderFlag_Visible, 0u);
    set(Keys::kRenderLayer, int32_t{3});
    EXPECT_EQ(mesh->mRenderLayer, 3);
    set(Keys::kShadowForceVisible, true);
    EXPECT_NE(mesh->mRenderCategory & RenderObjectInterface::eRenderFlag_ShadowForceVisible, 0u);
    set(Keys::kStaticMesh, true);
    EXPECT_NE(mesh->mRenderCategory & RenderObjectInterface::eRenderFlag_Static, 0u);
    set(Keys::kStaticMesh, false);

    // The occlusion weight is never negative.
    set(Keys::kOcclusion, -2.0f);
    EXPECT_EQ(mesh->mOcclusionWeight, 0.0f);

    // The material value keeps the value before it and refreshes the motion for two frames.
    mesh->mMotionUpdateFrames = 0;
    set(Keys::kMaterialValue, 0.75f);
    EXPECT_EQ(mesh->mShaderValue, 0.75f);
    // The previous value is the one the field held before this change, here the 0 it had since
    // attachment.
    EXPECT_EQ(mesh->mShaderValuePrevious, 0.0f);
    // The counter was set to 0 above, so the 2 comes from this change. UpdateTransform counts it
    // down by one a call.
    EXPECT_EQ(mesh->mMotionUpdateFrames, 2);

    // A new mesh handle rebuilds the instances at once (which stores the configuration read);
    // the same one does not.
    mesh->mbPreparedToDraw = true;
    // -7 marks the stored quality level. A rebuild overwrites it with the configured level, so the
    // marker shows whether one took place.
    mesh->mQualityLevel = -7;
    set(Keys::kMesh, Handle<D3DMesh>());
    // The mesh already has an empty handle, so setting another empty one is no change and the
    // marker stays.
    EXPECT_EQ(mesh->mQualityLevel, -7);
    Handle<D3DMesh> named;
    // The handle names a file that does not exist. It still differs from the empty handle, which
    // is enough to start a rebuild.
    named.SetObjectFromAddress(AddressOf("box.d3dmesh"), GetMetaClassDescription<D3DMesh>());
    set(Keys::kMesh, named);
    // A mesh file that cannot be found does not stop the preparation: the object counts as
    // prepared and simply has no instances to draw.
    EXPECT_TRUE(mesh->mbPreparedToDraw);
    EXPECT_EQ(mesh->mQualityLevel, RenderConfig::GetQualityLevel());
    EXPECT_TRUE(mesh->mMeshInstanceList.empty()) << "no such mesh file";
    EXPECT_TRUE(mesh->mhMesh.Equals(named));

    // Texture overrides: an empty value clears; an entry that leaves the map changes nothing.
    Map<String, String> overrides;
    // One entry has a texture and the other an empty value, so a single map shows both results:
    // "diffuse" goes to the overrides and "detail" to the cleared ones.
    overrides[String("diffuse")] = String("wood.d3dtx");
    overrides[String("detail")] = String("");
    set(Keys::kTextureOverrides, overrides);
    EXPECT_EQ(mesh->mTextureOverrides.count(Symbol("diffuse")), 1u);
    EXPECT_EQ(mesh->mClearedTextureOverrides.count(Symbol("detail")), 1u);
    set(Keys::kTextureOverrides, Map<String, String>());
    // The map is now empty, but "diffuse" keeps its texture. Taking an entry out of the map does
    // not undo an override; only an entry with an empty value does, as the next step shows.
    EXPECT_EQ(mesh->mTextureOverrides.count(Symbol("diffuse")), 1u);
    overrides.clear();
    overrides[String("diffuse")] = String("");
    set(Keys::kTextureOverrides, overrides);
    // The name moves from one container to the other, so a texture is never both overridden and
    // cleared at the end of a change.
    EXPECT_EQ(mesh->mTextureOverrides.count(Symbol("diffuse")), 0u);
    EXPECT_EQ(mesh->mClearedTextureOverrides.count(Symbol("diffuse")), 1u);

    // Under lighting version 1 the legacy keys have no callbacks.
    EXPECT_FALSE(props->HasKeyCallback(Keys::kCastShadow));
    set(Keys::kCastShadow, true);
    // The property itself is stored, but no callback passes it on, so the mesh keeps its earlier
    // value. The same holds for the receive key below, whose flag stays on and whose scene is not
    // marked.
    EXPECT_FALSE(mesh->mbCastShadows);
    set(Keys::kReceiveShadows, false);
    EXPECT_TRUE(mesh->mbReceiveShadowsNew);
    EXPECT_FALSE(scene->HaveShadowReceiversChanged());
    EXPECT_TRUE(props->HasKeyCallback(Keys::kLightEnvGroup));
}

TEST_F(RenderableModuleTest, LightingVersionZeroFollowsTheLegacyKeysOnly) {
    RenderConfig::TestAnswers answers;
    // The version is set before the module file, the scene and the agent are made, because the
    // mesh object takes it over when it is created, as the check of mLightingVersion shows.
    answers.mLightingVersion = 0;
    RenderConfig::SetTestAnswers(answers);
    Handle<PropertySet> module = ModuleFile(0);
    Scene* scene = MakeScene("legacy.scene");
    Agent* agent = AgentWith(scene, "legacy", module);
    ASSERT_NE(agent, nullptr);
    RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->mLightingVersion, 0);
    PropertySet* props = agent->GetAgentProps();
    // The light environment keys get no callbacks here and the legacy keys do, which is the
    // reverse of the checks made under version 1.
    EXPECT_FALSE(props->HasKeyCallback(Keys::kLightEnvGroup));
    EXPECT_FALSE(props->HasKeyCallback(Keys::kShadowForceVisible));
    EXPECT_TRUE(props->HasKeyCallback(Keys::kCastShadow));
    props->SetKeyValue(Keys::kCastShadow, true);
    Map<Symbol, Symbol> groups;
    groups[Symbol("skin")] = Symbol("Key");
    // The flag is set by hand so that its return to false shows that the new light groups call for
    // another preparation.
    mesh->mbPreparedToDraw = true;
    props->SetKeyValue(Keys::kLightGroups, groups);
    // One call runs the callbacks of both keys set above, so the shadow flag and the light groups
    // are checked together.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(mesh->mbCastShadows);
    EXPECT_FALSE(mesh->mbPreparedToDraw);
    EXPECT_EQ(mesh->mLightGroups.size(), 1u);
    // The same map again is no change.
    mesh->mbPreparedToDraw = true;
    // A map with equal content counts as the same value even though it is stored again, so the
    // mesh keeps its preparation.
    props->SetKeyValue(Keys::kLightGroups, groups);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(mesh->mbPreparedToDraw);
}

// Under lighting version 0 a change of "Receive Shadows" (default on) sets the mesh's flag, marks
// its lighting dirty and marks the scene's shadow receivers changed; the value it already has
// does neither, and the other scene's mark is left alone.
TEST_F(RenderableModuleTest, AChangedReceiveShadowsKeyMarksTheScenesShadowReceivers) {
    RenderConfig::TestAnswers answers;
    answers.mLightingVersion = 0;
    RenderConfig::SetTestAnswers(answers);
    Handle<PropertySet> module = ModuleFile(0);
    Scene* scene = MakeScene("receivers.scene");
    Scene* other = MakeScene("others.scene");
    Agent* agent = AgentWith(scene, "floor", module);
    ASSERT_NE(agent, nullptr);
    // The second scene has a mesh of its own that inherits the same module, so its unmarked state
    // below is not just that of an empty scene.
    ASSERT_NE(AgentWith(other, "wall", module), nullptr);
    RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->mbReceiveShadowsNew);
    struct Case {
        bool mbValue;
        bool mbMarked;
    };
    // The cases depend on their order, since each starts from the value the one before left and
    // the first from the default true. That gives true to true, true to false, false to false and
    // false to true, and only the second and the fourth are changes.
    const Case cases[] = {{true, false}, {false, true}, {false, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "receive " << c.mbValue << " from " << mesh->mbReceiveShadowsNew);
        // The marks and the dirty bits stay set until they are cleared, so each case starts by
        // clearing them. Otherwise the unchanged third case would still see the mark of the
        // second.
        scene->ClearShadowReceiversChanged();
        other->ClearShadowReceiversChanged();
        mesh->mRenderDirty = 0;
        agent->GetAgentProps()->SetKeyValue(Keys::kReceiveShadows, c.mbValue);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(mesh->mbReceiveShadowsNew, c.mbValue);
        EXPECT_EQ(scene->HaveShadowReceiversChanged(), c.mbMarked);
        // The whole field is compared, so a change must set the lighting bit 0x8 and no other bit.
        EXPECT_EQ(mesh->mRenderDirty, c.mbMarked ? 0x8u : 0u);
        EXPECT_FALSE(other->HaveShadowReceiversChanged());
    }
}

TEST_F(RenderableModuleTest, TheViewCameraAgentKeyPicksTheNamedAgentsCameraOrClearsIt) {
    Handle<PropertySet> module = ModuleFile(1);
    Scene* scene = MakeScene("view.scene");
    Agent* viewer = AgentWith(scene, "viewer", module);
    Agent* eye = AgentWith(scene, "eye", Handle<PropertySet>());
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(eye, nullptr);
    // The camera is created here and handed to the node of the eye agent. That agent does not need
    // the renderable module, since only its camera is looked up.
    auto* camera = new Camera;
    ASSERT_TRUE(eye->mpNode->AddObjData(GetMetaClassDescription<Camera>(), Symbol(), camera));
    PropertySet* props = viewer->GetAgentProps();
    // Each call changes the key and runs its callback, so the view camera can be read straight
    // afterwards.
    auto name = [&](const char* text) {
        props->SetKeyValue(Keys::kViewCameraAgent, String(text));
        PropertySet::ProcessPendingCallbacks();
    };
    name("eye");
    EXPECT_EQ(viewer->GetViewCamera(), camera);
    // No agent of that name: the own view camera goes (the scene has no active camera).
    name("nobody");
    // An unknown name does not keep the camera found earlier. The key names one agent, and when it
    // is not there the agent falls back to having no view camera.
    EXPECT_EQ(viewer->GetViewCamera(), nullptr);
    // The camera is found again first, so that the empty name has something to clear. Without this
    // step the null below would be left over from the unknown name.
    name("eye");
    EXPECT_EQ(viewer->GetViewCamera(), camera);
    name("");
    EXPECT_EQ(viewer->GetViewCamera(), nullptr);
}

// Only meshes whose depth-range key is on set the camera's depth range: off by default, on and
// off again as the key changes, and taken at attachment from the value the agent inherits.
TEST_F(RenderableModuleTest, TheDepthRangeKeyDecidesWhichMeshesSetTheCameraDepthRange) {
    Handle<PropertySet> module = ModuleFile(1);
    Scene* scene = MakeScene("depth.scene");
    Agent* nearAgent = AgentWith(scene, "near", module);
    Agent* farAgent = AgentWith(scene, "far", module);
    ASSERT_NE(nearAgent, nullptr);
    ASSERT_NE(farAgent, nullptr);
    RenderObject_Mesh* nearMesh = RenderableModule::FindMesh(nearAgent);
    RenderObject_Mesh* farMesh = RenderableModule::FindMesh(farAgent);
    ASSERT_NE(nearMesh, nullptr);
    ASSERT_NE(farMesh, nullptr);
    // The spheres are set directly because these agents have no mesh file to take bounds from. The
    // camera looks along +z from the origin, so the depth range of a sphere is its z less and plus
    // its radius.
    nearMesh->mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 10.0f), 2.0f); // 8 .. 12
    farMesh->mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 30.0f), 5.0f);  // 25 .. 35
    // 90 degrees, square, 1 to 100, at the origin looking along +z.
    Camera camera;
    camera.SetFieldOfView(90.0f);
    camera.SetNearClip(1.0f);
    camera.SetFarClip(100.0f);
    camera.SetAspectRatio(1.0f);

    struct Case {
        bool mbNearOn;
        bool mbFarOn;
        float mNear;
        float mFar;
    };
    // The near result starts at the far clip and takes the smallest front, and the far result
    // starts at -1 and takes the largest back. With both meshes on, that is the smaller of 8 and
    // 25 and the larger of 12 and 35, which gives 8 and 35.
    const Case cases[] = {
        {false, false, 100.0f, -1.0f}, // the default: no mesh, the far clip and -1
        {true, false, 8.0f, 12.0f},    {false, true, 25.0f, 35.0f},
        {true, true, 8.0f, 35.0f},     {true, true, 8.0f, 35.0f}, // on twice: still one entry
        {false, false, 100.0f, -1.0f},                            // both off again
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The first case sets no key at all, so it checks the module's default and not a value
        // written by the test.
        if (i > 0) {
            nearAgent->GetAgentProps()->SetKeyValue(Keys::kDepthRange, c.mbNearOn);
            farAgent->GetAgentProps()->SetKeyValue(Keys::kDepthRange, c.mbFarOn);
            PropertySet::ProcessPendingCallbacks();
        }
        float nearDepth = 0.0f;
        float farDepth = 0.0f;
        scene->ComputeVisibleDepthRange(&camera, &nearDepth, &farDepth);
        EXPECT_NEAR(nearDepth, c.mNear, 1e-4f) << "case " << i;
        EXPECT_NEAR(farDepth, c.mFar, 1e-4f) << "case " << i;
        // Only meshes with the key on are in this container, so its size is the sum of the two
        // flags, from 0 to 2. Setting the key on twice must not add a second entry.
        EXPECT_EQ(scene->GetMeshes().size(), static_cast<size_t>(c.mbNearOn) + c.mbFarOn) << "case " << i;
    }

    // An agent inheriting the key on joins when its mesh object attaches.
    module.GetObject()->SetKeyValue(Keys::kDepthRange, true);
    PropertySet::ProcessPendingCallbacks();
    // This agent is created after the module's value has changed and never sets the key itself, so
    // the on state can only come from the inherited value read when its mesh attaches.
    Agent* inheriting = AgentWith(scene, "inheriting", module);
    ASSERT_NE(inheriting, nullptr);
    RenderObject_Mesh* inheritingMesh = RenderableModule::FindMesh(inheriting);
    ASSERT_NE(inheritingMesh, nullptr);
    EXPECT_EQ(scene->GetMeshes().count(inheritingMesh), 1u);
    // The last case wrote false on this agent itself, and its own value wins over the one
    // inherited from the module.
    EXPECT_EQ(scene->GetMeshes().count(nearMesh), 0u) << "its own value stays off";
    // Puts the shared module set back to its default, so the value changed here does not stay in
    // the object the slot's handle refers to.
    module.GetObject()->SetKeyValue(Keys::kDepthRange, false);
    PropertySet::ProcessPendingCallbacks();
}

TEST_F(RenderableModuleTest, TheMeshObjectIsDescribedThroughItsRenderObjectPart) {
    Handle<PropertySet> module = ModuleFile(1);
    Scene* scene = MakeScene("described.scene");
    Agent* agent = AgentWith(scene, "described", module);
    RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
    ASSERT_NE(mesh, nullptr);
    MetaClassDescription* description = GetMetaClassDescription<RenderObject_Mesh>();
    RenderObjectInterface* part = mesh;
    // The calls go through the base pointer, yet they answer with the description and the address
    // of the whole mesh object. Code that holds only a RenderObjectInterface can thus reach the
    // complete object.
    EXPECT_EQ(part->GetObjectMetaClassDescription(), description);
    EXPECT_EQ(part->GetMetaObjectPointer(), static_cast<void*>(mesh));
    // Members in the description's order, starting with the render-object part.
    std::vector<std::string> names;
    for (MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        names.emplace_back(member->mpName);
    }
    // This is an ASSERT because the fixed indexes below would read past the end of a shorter list.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "Baseclass_RenderObjectInterface");
    EXPECT_EQ(names[1], "mbDraw");
    EXPECT_EQ(names[2], "mLODScale");
    EXPECT_EQ(names.back(), "mOffsetScale");
    // The expected offset is measured on a live object. The render-object part need not lie at the
    // start of the mesh object, so a fixed 0 would be a wrong assumption here.
    EXPECT_EQ(description->mpFirstMember->mOffset,
              reinterpret_cast<char*>(part) - reinterpret_cast<char*>(mesh));
    // The object cannot be made without a scene.
    EXPECT_EQ(MetaClassDescription::New(description), nullptr);
    // The base slots a mesh without instances answers.
    EXPECT_FALSE(part->HasMaterialOverride(nullptr, Handle<PropertySet>()));
    // The flag is raised by hand so that InvalidateLighting has something to take away. The mesh
    // then has to be prepared again before it is drawn.
    mesh->mbPreparedToDraw = true;
    part->InvalidateLighting();
    EXPECT_FALSE(mesh->mbPreparedToDraw);
}

TEST_F(RenderableModuleTest, TheModuleFileCarriesTheKeysOfItsLightingVersion) {
    const std::filesystem::path folder = FreshFolder("engine_renderable_defaults_");
    // 67 common keys, then 8 light-environment keys or 10 legacy keys.
    PropertySet current;
    // Both versions write a file of the same name into this folder, so each one has to be read
    // back before the other is written. Each is read into its own empty set, so that no key
    // carries over.
    ReadWrittenDefaults(folder, 1, current);
    // Version 1 gives 67 + 8 = 75 keys, and version 0 further down 67 + 10 = 77.
    EXPECT_EQ(current.GetNumKeys(false), 67 + 8);
    ASSERT_EQ(current.GetParentList().GetSize(), 1u);
    EXPECT_EQ(*current.GetParentList().begin()->mhParent.GetObjectName(), Symbol("module_chorecorder.prop"));
    EXPECT_NE(current.GetKeyValue<EnumK4LightEnvGroup>(Keys::kLightEnvGroup, false), nullptr);
    // The cast shadow key belongs to the legacy group, so it must be missing here. The visibility
    // key on the next line is not written for this version either.
    EXPECT_EQ(current.GetKeyValue<bool>(Keys::kCastShadow, false), nullptr);
    EXPECT_EQ(current.GetKeyValue<bool>(Keys::kVisible, false), nullptr);
    ASSERT_NE(current.GetKeyValue<float>(Keys::kConstantAlpha, false), nullptr);
    // -1 is the value that leaves constant alpha off, so a mesh using the defaults is not faded.
    EXPECT_EQ(*current.GetKeyValue<float>(Keys::kConstantAlpha, false), -1.0f);
    ASSERT_NE(current.GetKeyValue<Symbol>(Keys::kLightProbeNode, false), nullptr);
    EXPECT_EQ(*current.GetKeyValue<Symbol>(Keys::kLightProbeNode, false), Symbol("Head"));
    ASSERT_NE(current.GetKeyValue<ZTestFunction>(Keys::kDepthTestFunction, false), nullptr);
    EXPECT_EQ(current.GetKeyValue<ZTestFunction>(Keys::kDepthTestFunction, false)->mZTestType, 4);
    ASSERT_NE(current.GetKeyValue<EnumRenderMaskWrite>(Keys::kStencilWrite, false), nullptr);
    EXPECT_EQ(current.GetKeyValue<EnumRenderMaskWrite>(Keys::kStencilWrite, false)->mVal, 1);
    ASSERT_NE(current.GetKeyValue<Color>(Keys::kEmissionColor, false), nullptr);
    EXPECT_EQ(*current.GetKeyValue<Color>(Keys::kEmissionColor, false), Color(0.0f, 0.0f, 0.0f, 0.0f));

    PropertySet legacy;
    ReadWrittenDefaults(folder, 0, legacy);
    EXPECT_EQ(legacy.GetNumKeys(false), 67 + 10);
    EXPECT_EQ(legacy.GetKeyValue<EnumK4LightEnvGroup>(Keys::kLightEnvGroup, false), nullptr);
    ASSERT_NE(legacy.GetKeyValue<float>(Keys::kLegacyUnused, false), nullptr);
    EXPECT_EQ(*legacy.GetKeyValue<float>(Keys::kLegacyUnused, false), 0.5f);
    ASSERT_NE(legacy.GetKeyValue<bool>(Keys::kReceiveShadows, false), nullptr);
    EXPECT_TRUE(*legacy.GetKeyValue<bool>(Keys::kReceiveShadows, false));
    std::filesystem::remove_all(folder);
}

// A key callback that notes the key it was registered for.
class KeyOrderRecorder final : public FunctionBase {
public:
    // The recorder keeps a plain pointer to the caller's vector and does not own it, so the vector
    // has to outlive the property set that holds the recorder.
    KeyOrderRecorder(std::vector<Symbol>* order, const Symbol& key) : mpOrder(order), mKey(key) {}
    // Two recorders are equal only if they are the same object, so one registered for a key is
    // never taken for the one of another key.
    bool Equals(const FunctionBase* other) const override { return other == this; }
    // The value passed in is ignored; only the fact that this key was set, and when, is of
    // interest.
    void CallTyped(void*, const MetaClassDescription*) override { mpOrder->push_back(mKey); }

private:
    std::vector<Symbol>* mpOrder;
    Symbol mKey;
};

// The module's defaults are added in the module file's documented order: the common keys, then
// the keys of the lighting version. The stream form writes keys by hash, so the order shows in
// the additions themselves: an immediate set runs a key's callback as the key is set. The file
// written holds exactly these keys.
TEST_F(RenderableModuleTest, TheModuleDefaultsAreAddedInTheModuleFilesKeyOrder) {
    // The order of this list is itself the expectation. Entries given as a number name their key
    // directly by its hash, the others by a constant or a text.
    const std::vector<Symbol> common = {
        Keys::kMesh,
        Keys::kMeshList,
        Keys::kCameraFacing,
        Keys::kCameraFacingType,
        Keys::kGlobalScale,
        Keys::kAxisScale,
        Keys::kRenderLayer,
        Keys::kDepthTest,
        Keys::kDepthWrite,
        Keys::kDepthWriteAlpha,
        Keys::k3DAlpha,
        Keys::kTextureOverrides,
        Keys::kConstantAlpha,
        Keys::kColorWrite,
        Keys::kForceAsAlpha,
        Keys::kDepthTestFunction,
        Keys::kCull,
        Keys::kToonOutline,
        Keys::kToonOutlineColor,
        Keys::kToonOutlineColorOn,
        Keys::kLineFalloff,
        Keys::kLineBias,
        Keys::kLineFalloffOverride,
        Keys::kScreenSpaceLines,
        Keys::kMotionBlur,
        Keys::kFXColor,
        Keys::kEmissionColor,
        Keys::kEmissionIntensity,
        Keys::kAlphaFactor,
        Keys::kStaticMesh,
        Symbol(0x569FCDF2A0C1909Cull),
        Symbol(0x17D5FAC2ECB0C177ull),
        Keys::kStencilWrite,
        Keys::kStencilTest,
        Keys::kLightGroupReset,
        Symbol(0xD8781A89EC61A52Bull),
        Symbol(0x6E7DF02AC553D593ull),
        Symbol(0xD3435E6AE44DAA32ull),
        Symbol(0xA8161638015F1287ull),
        Symbol(0xD7959CABAE0CE1AAull),
        Keys::kEnvironmentReflections,
        Keys::kLightProbes,
        Keys::kSceneLightScale,
        Keys::kReflectionScale,
        Keys::kLightProbeNode,
        Symbol(0x9A5E5392E33618B0ull),
        Symbol(0xA8917024B578A407ull),
        Symbol(0x8938AC8EF4CE0384ull),
        Keys::kDepthRange,
        Keys::kMaterialValue,
        Keys::kLODScale,
        Keys::kLODBias,
        Keys::kObjectColor,
        Keys::kDrawLines,
        Keys::kOcclusion,
        Symbol(0xE4DB9FFA7620210Bull),
        Keys::kShadowLowestLOD,
        Keys::kAlphaList,
        Keys::kViewCameraAgent,
        Symbol(0x37124E09BF119821ull),
        Symbol(0x96FAC740F229C787ull),
        Symbol(0x488DBC06EB264EDEull),
        Symbol("Fog Override settings"),
        Symbol("Fog Mesh Enabled"),
        Symbol("Fog Mesh Color"),
        Symbol("Fog Mesh Near Plane"),
        Symbol("Fog Mesh Far Plane"),
    };
    // Ties the list to the 67 common keys counted in the test above, so a key dropped from the
    // list is reported here and not as a shift of all keys after it.
    ASSERT_EQ(common.size(), 67u);
    // Exactly one of this list and the legacy one follows the common keys, depending on the
    // lighting version.
    const std::vector<Symbol> environment = {
        Keys::kLightEnvGroup,
        Keys::kLightEnvGroupSet,
        Keys::kEnvLightShadows,
        Keys::kLightmapData,
        Keys::kEnlightenData,
        Keys::kEnlightenSystem,
        Symbol("Render Shadow Force Visible"),
        Symbol("Render Enlighten Force Visible"),
    };
    const std::vector<Symbol> legacy = {
        Symbol(0xB270BC24937EE95Full),
        Keys::kLegacyShading,
        Keys::kLightGroups,
        Keys::kShadowCastGroup,
        Keys::kShadowReceiveGroup,
        Symbol("Cast Shadow"),
        Symbol("Receive Shadows"),
        Symbol("Receive Shadow Intensity"),
        Keys::kDecalShadows,
        Keys::kDoubleSidedShadows,
    };
    const std::filesystem::path folder = FreshFolder("engine_renderable_order_");
    for (int32_t version : {1, 0}) {
        SCOPED_TRACE(version);
        std::vector<Symbol> expected = common;
        // Version 1 and above take the light environment keys, and version 0 takes the legacy
        // ones.
        const std::vector<Symbol>& own = version >= 1 ? environment : legacy;
        expected.insert(expected.end(), own.begin(), own.end());

        // Declared outside the inner block because the recorders in the set point to it. The set
        // and its recorders are gone at the end of the block, and the order can still be read.
        std::vector<Symbol> order;
        {
            PropertySet defaults;
            // Without this flag the callbacks would wait for ProcessPendingCallbacks, and the
            // recorded order would not have to be the order of the additions.
            defaults.SetPropertyFlags(PropertySet::ePropFlag_Immediate);
            for (const Symbol& key : expected) {
                // The recorders go in before the keys exist, so the first time FillDefaults sets a
                // key is already noted.
                ASSERT_TRUE(defaults.AddKeyCallback(key, std::make_unique<KeyOrderRecorder>(&order, key)));
            }
            RenderableModule::FillDefaults(defaults, version);
            // A key that is not in the expected list has no recorder and would not show in the
            // order. Only this count reveals it.
            EXPECT_EQ(defaults.GetNumKeys(false), static_cast<int32_t>(expected.size()));
        }
        // Equal sizes mean that each expected key was set once in all, and they make the indexing
        // in the loop below valid.
        ASSERT_EQ(order.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(order[i], expected[i]) << "key " << i;
        }

        // The file written carries the same keys, none more.
        PropertySet read;
        ReadWrittenDefaults(folder, version, read);
        // The count and the loop work together: as many keys as expected, with each expected one
        // present, leaves no room for an extra key.
        EXPECT_EQ(read.GetNumKeys(false), static_cast<int32_t>(expected.size()));
        for (const Symbol& key : expected) {
            EXPECT_TRUE(read.ExistKey(key, false)) << key.GetCRC();
        }
    }
    std::filesystem::remove_all(folder);
}

TEST_F(RenderableModuleTest, TheTransformFollowsTheNodeWhileMotionFramesRemain) {
    Handle<PropertySet> module = ModuleFile(1);
    Scene* scene = MakeScene("moving.scene");
    Agent* agent = AgentWith(scene, "moving", module);
    RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
    ASSERT_NE(mesh, nullptr);
    // The first transform has both a rotation and a translation, so the check of the inverse below
    // covers the two together. An inverse that only negated the translation would fail.
    const Transform first(Quaternion::FromRotationVector(Vector3(0.0f, 0.5f, 0.0f)),
                          Vector3(1.0f, 2.0f, 3.0f));
    const Transform second(Quaternion::Identity, Vector3(-4.0f, 0.0f, 0.0f));
    // Two frames are left, so the first two of the three updates below take effect and the third
    // does not.
    mesh->mMotionUpdateFrames = 2;
    mesh->mRenderDirty = 0;
    // The counter and the matrix are saved before the update, because the update overwrites the
    // matrix and the checks need the state before it.
    const uint32_t changes = mesh->mChangeCount;
    const Matrix4 before = mesh->mWorldMatrix;
    mesh->UpdateTransform(first);
    EXPECT_EQ(mesh->mWorldTransform, first);
    // The old world matrix moves to the previous one before the new one is stored. If it were
    // copied afterwards, both would be equal and the motion between frames would be lost.
    EXPECT_EQ(mesh->mPreviousWorldMatrix, before);
    EXPECT_EQ(mesh->mRenderDirty, 0x1u);
    EXPECT_EQ(mesh->mChangeCount, changes) << "kind 0 counts nothing";
    EXPECT_EQ(mesh->mMotionUpdateFrames, 1);
    // The inverse matrix undoes the world matrix.
    const Matrix4 product = mesh->mWorldMatrix * mesh->mInverseWorldMatrix;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_NEAR(product(row, column), row == column ? 1.0f : 0.0f, 1e-5f) << row << column;
        }
    }
    const Matrix4 afterFirst = mesh->mWorldMatrix;
    mesh->UpdateTransform(second);
    EXPECT_EQ(mesh->mPreviousWorldMatrix, afterFirst);
    EXPECT_EQ(mesh->mMotionUpdateFrames, 0);
    // No motion frames left: nothing changes.
    mesh->UpdateTransform(first);
    // The third call asks for the first transform again, but the counter is at 0, so the second
    // one stays and the counter does not go below 0.
    EXPECT_EQ(mesh->mWorldTransform, second);
    EXPECT_EQ(mesh->mMotionUpdateFrames, 0);
}

TEST_F(RenderableModuleTest, WithoutASkeletonProbesAreSampledAtTheUpperMiddleOfTheBox) {
    Handle<PropertySet> module = ModuleFile(1);
    Scene* scene = MakeScene("probes.scene");
    Agent* agent = AgentWith(scene, "lit", module);
    RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
    ASSERT_NE(mesh, nullptr);
    // The middle of this box is (1, 5, 3). The expected point keeps x and z but lies at y = 8,
    // which is 0.8 of the height from 0 to 10.
    mesh->mBoundingBox = BoundingBox(Vector3(-1.0f, 0.0f, 2.0f), Vector3(3.0f, 10.0f, 4.0f));
    // The call returns false because there is nothing to sample, yet it has already found the node
    // and worked out the offset, which the next two checks rely on.
    EXPECT_FALSE(mesh->SampleProbeLighting()) << "no probe data to sample";
    EXPECT_EQ(mesh->mpLightProbeNode.Get(), agent->mpNode.Get());
    EXPECT_EQ(mesh->mLightProbeOffset, Vector3(1.0f, 8.0f, 3.0f));
    // A new probe node name drops the node found.
    PropertySet* props = agent->GetAgentProps();
    props->SetKeyValue(Keys::kLightProbeNode, Symbol("Neck"));
    PropertySet::ProcessPendingCallbacks();
    // Only the cached node is dropped at the change; it is null until a later sampling looks for
    // it again.
    EXPECT_EQ(mesh->mpLightProbeNode.Get(), nullptr);
}

// The scene's own probe data (placed at the identity) lights a mesh at its probe point: one
// tetrahedron, corner 3 at the origin and corner k one unit along axis k, whose probe k has red
// coefficient 0 stored as 8191 x (k + 1) / 4 rounded (k = 0 to 3). The blend joins each ambient
// block given and marks the lighting dirty; a move of 0.02 units does not locate the sample again
// unless dirty bit 0x80 is set, a move of 0.04 units does.
TEST_F(RenderableModuleTest, AMeshSamplesTheScenesProbesAtItsProbePointAndMovesPastTheThreshold) {
    Handle<PropertySet> module = ModuleFile(1);
    Scene* scene = MakeScene("probe_lit.scene");
    Agent* agent = AgentWith(scene, "lit", module);
    RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
    ASSERT_NE(mesh, nullptr);
    mesh->mBoundingBox = BoundingBox(Vector3(-1.0f, 0.0f, 2.0f), Vector3(3.0f, 10.0f, 4.0f));

    auto* data = new LightProbeData;
    TetrahedralMeshData& tetrahedra = data->mTetrahedralMeshData;
    tetrahedra.mTetrahedraCount = 1;
    tetrahedra.mVertexCount = 4;
    // The counts are set first because Allocate sizes the arrays by them.
    ASSERT_TRUE(tetrahedra.Allocate());
    LightProbeData::SHRecord* records = data->EnsureSHSet(0);
    ASSERT_NE(records, nullptr);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // With corner 3 at the origin and this identity matrix, the weights of corners 0 to 2 are
    // simply the x, y and z of the point. Corner 3 gets what is left up to 1.
    std::copy(std::begin(identity), std::end(identity), tetrahedra.mpTetrahedra[0].mMatrix);
    // 8191 / 4 = 2047.75 becomes 2048, 4095.5 becomes 4096, 6143.25 becomes 6143, and the last is
    // 8191 itself.
    const int16_t red[4] = {2048, 4096, 6143, 8191};
    for (int k = 0; k < 4; ++k) {
        tetrahedra.mpTetrahedra[0].mNeighbours[k] = -1;
        tetrahedra.mpTetrahedra[0].mCorners[k] = static_cast<uint16_t>(k);
        // All other coefficients are zero, so only red can receive light. The green value checked
        // below must therefore stay 0.
        std::fill(std::begin(records[k].mValues), std::end(records[k].mValues), int16_t{0});
        records[k].mValues[0] = red[k];
    }
    tetrahedra.mpVertices[0] = Vector3(1.0f, 0.0f, 0.0f);
    tetrahedra.mpVertices[1] = Vector3(0.0f, 1.0f, 0.0f);
    tetrahedra.mpVertices[2] = Vector3(0.0f, 0.0f, 1.0f);
    tetrahedra.mpVertices[3] = Vector3(0.0f, 0.0f, 0.0f);
    const Handle<LightProbeData> probes(HandleObjectCache::SetCachedObject(
        Symbol("probe_lit.probe"), data, GetMetaClassDescription<LightProbeData>()));
    ASSERT_TRUE(probes.IsLoaded());
    // The scene's setting is what leads the mesh to the probes; the mesh itself is never given the
    // data.
    scene->SetRenderSetting<&SceneRenderSettings::mhLightEnvProbeData>(probes);

    // The probe point is the node plus (1, 8, 3), the box's upper middle.
    auto placeProbePoint = [&](const Vector3& point) {
        // Takes the offset off the wanted point to get the node's position. For the point (0.25,
        // 0.25, 0.25) the node goes to (-0.75, -7.75, -2.75).
        agent->mpNode->SetWorldPosition(point - Vector3(1.0f, 8.0f, 3.0f), true);
    };
    auto redAt = [&](const float weights[4]) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) {
            const float r = red[k] / 32767.0f;
            // Each probe adds its weight times 16 r squared, with r the stored value over 32767.
            // The four probes come to about 0.0625, 0.25, 0.5625 and 1, so equal weights of 0.25
            // give about 0.469.
            sum += weights[k] * 16.0f * r * r;
        }
        return sum;
    };
    ProbeAmbientBlock ambient;
    // The diffuse value starts at 0.5 to show that the blend is added to what the block holds. The
    // result is about 0.969; an overwrite would give 0.469.
    ambient.mDiffuse[0][0] = 0.5f;
    // The first entry is null on purpose: it is skipped, and the block after it is still filled.
    ProbeAmbientBlock* blocks[2] = {nullptr, &ambient};

    placeProbePoint(Vector3(0.25f, 0.25f, 0.25f));
    // Moving the node may set dirty bits, so they are cleared after the move. The lighting bit
    // found later then comes from the sampling.
    mesh->ClearAllDirtyFlags();
    ASSERT_TRUE(mesh->SampleProbeLighting(blocks, 2));
    const float centroid[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    EXPECT_NEAR(ambient.mDiffuse[0][0], 0.5f + redAt(centroid), 1e-5f);
    EXPECT_NEAR(ambient.mSpecular[0][0], redAt(centroid), 1e-5f);
    EXPECT_EQ(ambient.mDiffuse[0][1], 0.0f);
    EXPECT_NE(mesh->mRenderDirty & 0x8u, 0u) << "a changed blend marks the lighting";
    ASSERT_NE(mesh->mpLightProbeSample, nullptr);
    EXPECT_EQ(mesh->mpLightProbeSample->mRows[0][3], 1.0f);

    struct Step {
        const char* mpWhat;
        Vector3 mPoint;
        bool mbForce;
        float mWeight0;
    };
    // The distance is measured from the point last located and not from the last position. The
    // first step stays at 0.25, the second locates 0.27 because of the bit, and the third is 0.04
    // away from that, so it moves without help.
    const Step steps[] = {
        {"0.02 units: stays", {0.27f, 0.25f, 0.25f}, false, 0.25f},
        {"0.02 units with bit 0x80: moves", {0.27f, 0.25f, 0.25f}, true, 0.27f},
        {"0.04 units: moves", {0.31f, 0.25f, 0.25f}, false, 0.31f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mpWhat);
        // Clears what the step before left, above all bit 0x80, which would otherwise force the
        // third step as well.
        mesh->ClearAllDirtyFlags();
        if (step.mbForce) {
            mesh->SetDirtyFlags(0x80, 2);
        }
        placeProbePoint(step.mPoint);
        mesh->SampleProbeLighting();
        // Weight 0 equals the x of the located point, so it shows directly whether the sample
        // moved.
        EXPECT_NEAR(mesh->mpLightProbeSample->mWeights[0], step.mWeight0, 1e-5f);
    }
    // The empty handle takes the probe data out of the scene's settings before the fixture closes
    // the scene.
    scene->SetRenderSetting<&SceneRenderSettings::mhLightEnvProbeData>(Handle<LightProbeData>());
}

} // namespace renderable_module_test
