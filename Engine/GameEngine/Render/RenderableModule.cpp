/*
 * Gives an agent its mesh object and routes set-up, staged preparation, release and texture
 * animation calls to it. No mesh pointer is kept here: each entry point finds the object again
 * through the agent's node, so a missing agent, node or mesh turns the call into a no-op or a
 * plain answer. Install hands these functions to the agent-module registry, the scene hooks and
 * the animation manager, which then drive them. A staged preparation spans calls: Preload fills
 * the record, then repeated IsPreloaded calls work through it. Separately, WriteDefaults builds
 * the module's property set through FillDefaults and saves it.
 */
#include "GameEngine/Render/RenderableModule.h"

#include "Core/Math/Color.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Render/Device/RenderThread.h"
#include "Render/Frame/RenderConfig.h"
#include "Resources/Locations/ResourceAddress.h"

#include <iterator>
#include <limits>

void RenderableModule::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleDefaults) {
    // The FindMesh test makes a repeated set-up harmless: an agent that already carries a mesh
    // object returns here, so a second one is never put under the same empty name.
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleDefaults) || !agent->mpNode || !agent->mpScene ||
        FindMesh(agent) != nullptr) {
        return;
    }
    Ptr<Scene> scene = agent->mpScene;
    auto* mesh = new RenderObject_Mesh(scene);
    mesh->AttachToAgent(agent);
    // The node owns the mesh only once AddObjData has accepted it. On refusal nobody else would
    // free it, so it is deleted here.
    if (!agent->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Mesh>(), Symbol(), mesh)) {
        delete mesh;
    }
}

// Runs in one of two ways. Undeferred, the instances are built and the callbacks run within this
// call, and the record is not touched. Deferred, the callback owners are collected into the
// record, and IsPreloaded has to be called until it answers true before the preparation is
// complete.
void RenderableModule::Preload(Agent* agent, const Handle<PropertySet>& moduleDefaults, bool deferCallbacks,
                               PreloadRecord* record) {
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleDefaults)) {
        if (record != nullptr) {
            record->mbInUse = false;
        }
        return;
    }
    // The instances are built ahead of the first frame, so that the meshes' materials and
    // textures are known while the scene is still loading.
    RenderObject_Mesh* mesh = FindMesh(agent);
    // Deferring needs a record to collect into, so a call with deferCallbacks set but a null
    // record takes the undeferred path below.
    if (deferCallbacks && record != nullptr) {
        record->mbInUse = true;
        record->mCallbackOwners.clear();
        // The mark counts positions in the owner list, so both are reset together; a mark left
        // from an earlier run would skip the first owners of the new list. Without a mesh the list
        // stays empty and the first IsPreloaded call answers true.
        record->mOwnersDone = 0;
        if (mesh != nullptr) {
            mesh->EnsureMeshInstances(RenderThread::GetCurrentFrameContext(), true, &record->mCallbackOwners);
        }
        return;
    }
    if (mesh != nullptr) {
        mesh->EnsureMeshInstances(RenderThread::GetCurrentFrameContext(), false);
    }
}

// Does at most one owner's callbacks per call, which spreads the cost over several calls. With
// three owners gathered, the first two calls return false, the third runs the last owner and then
// the material instances' callbacks and returns true, and later calls return true without running
// anything. A null record means nothing was deferred.
bool RenderableModule::IsPreloaded(Agent* agent, PreloadRecord* record) {
    if (record == nullptr) {
        return true;
    }
    const int32_t owners = static_cast<int32_t>(record->mCallbackOwners.size());
    if (record->mOwnersDone < owners) {
        auto owner = record->mCallbackOwners.begin();
        // The owner is found by counting from the start each time, so the list must keep its
        // content and order between calls, or an owner would be skipped or run twice.
        std::advance(owner, record->mOwnersDone);
        if (PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr) {
            props->CallAllCallbacks(*owner);
        }
        // The mark advances even when the agent or its properties are gone, so a caller waiting
        // for true is not held up forever.
        ++record->mOwnersDone;
        // With the agent's callbacks done, the material instances' keys on their materials' own
        // sets remain, as an undeferred preparation runs them.
        if (record->mOwnersDone == owners) {
            if (RenderObject_Mesh* mesh = FindMesh(agent)) {
                for (std::unique_ptr<RenderObject_Mesh::MaterialInstance>& material :
                     mesh->mMaterialInstances) {
                    material->mInstance.CallAllCallbacks(true);
                }
            }
        }
    }
    return record->mOwnersDone >= owners;
}

bool RenderableModule::ReleaseMaterialInstanceStep(Agent* agent, uint32_t index) {
    RenderObject_Mesh* mesh = FindMesh(agent);
    // True ends the caller's stepping, so it is also the answer when there is no mesh. An index
    // above 2147483647 would turn negative in the cast below and is answered as done instead.
    if (mesh == nullptr || index > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        return true;
    }
    return mesh->ReleaseMaterialInstanceStep(static_cast<int32_t>(index));
}

bool RenderableModule::AddMeshAnimatedValue(Agent* agent, PlaybackController* controller,
                                            AnimationValueInterfaceBase* value, const HandleBase&) {
    RenderObject_Mesh* mesh = FindMesh(agent);
    if (mesh == nullptr) {
        return false;
    }
    // The Ptr holds a reference for the length of the call; whether the value stays in use is up
    // to the mesh, whose answer is returned. The transition map is left unnamed because nothing
    // here reads it.
    Ptr<AnimationValueInterfaceBase> offered(value);
    return mesh->AddLegacyTextureAnimation(controller, offered);
}

void RenderableModule::RemoveMeshController(Agent* agent, PlaybackController* controller) {
    if (RenderObject_Mesh* mesh = FindMesh(agent)) {
        mesh->RemoveLegacyTextureController(controller);
    }
}

void RenderableModule::UpdateMeshAnimation(Agent* agent) {
    if (RenderObject_Mesh* mesh = FindMesh(agent)) {
        mesh->ApplyLegacyTextureAnimation();
    }
}

void RenderableModule::RefreshMeshProperties(Agent* agent) {
    if (RenderObject_Mesh* mesh = FindMesh(agent)) {
        // The same undeferred build as in Preload, so callbacks that are due run inside this call.
        mesh->EnsureMeshInstances(RenderThread::GetCurrentFrameContext(), false);
    }
}

RenderObject_Mesh* RenderableModule::FindMesh(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    // The empty Symbol must match the name SetupAgent passes to AddObjData. If the two differed,
    // every lookup here would miss, and SetupAgent would no longer notice an existing mesh.
    return agent->mpNode->GetObjData<RenderObject_Mesh>(Symbol(), false);
}

// Writes the keys common to all lighting versions, then exactly one of two version-dependent
// groups. Version 1 and above get the light environment, lightmap and Enlighten keys; 0 or a
// negative version gets the older light group and shadow keys.
void RenderableModule::FillDefaults(PropertySet& props, int32_t lightingVersion) {
    using namespace MeshRenderKeys;
    const Color black(0.0f, 0.0f, 0.0f, 1.0f);
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    props.SetKeyValue(kMesh, Handle<D3DMesh>());
    props.SetKeyValue(kMeshList, DCArray<Handle<D3DMesh>>());
    props.SetKeyValue(kCameraFacing, false);
    props.SetKeyValue(kCameraFacingType, CameraFacingTypes());
    props.SetKeyValue(kGlobalScale, 1.0f);
    props.SetKeyValue(kAxisScale, Vector3(1.0f, 1.0f, 1.0f));
    // The argument's C++ type decides the type the key is stored with, so int32_t{0} and 1.0f are
    // not interchangeable with other spellings of the same number.
    props.SetKeyValue(kRenderLayer, int32_t{0});
    props.SetKeyValue(kDepthTest, true);
    props.SetKeyValue(kDepthWrite, true);
    props.SetKeyValue(kDepthWriteAlpha, false);
    props.SetKeyValue(k3DAlpha, false);
    props.SetKeyValue(kTextureOverrides, Map<String, String>());
    props.SetKeyValue(kConstantAlpha, -1.0f);
    props.SetKeyValue(kColorWrite, true);
    props.SetKeyValue(kForceAsAlpha, false);
    props.SetKeyValue(kDepthTestFunction, ZTestFunction());
    props.SetKeyValue(kCull, true);
    props.SetKeyValue(kToonOutline, true);
    props.SetKeyValue(kToonOutlineColor, black);
    props.SetKeyValue(kToonOutlineColorOn, false);
    props.SetKeyValue(kLineFalloff, 25.0f);
    props.SetKeyValue(kLineBias, 0.0f);
    props.SetKeyValue(kLineFalloffOverride, 0.0f);
    props.SetKeyValue(kScreenSpaceLines, true);
    props.SetKeyValue(kMotionBlur, true);
    props.SetKeyValue(kFXColor, true);
    // Alpha is 0 here, so the opaque black constant above cannot stand in for it.
    props.SetKeyValue(kEmissionColor, Color(0.0f, 0.0f, 0.0f, 0.0f));
    props.SetKeyValue(kEmissionIntensity, 0.0f);
    props.SetKeyValue(kAlphaFactor, 1.0f);
    props.SetKeyValue(kStaticMesh, false);
    props.SetKeyValue(kCategoryFlag400000, false);
    props.SetKeyValue(kCategoryFlag800000, false);
    props.SetKeyValue(kStencilWrite, EnumRenderMaskWrite());
    props.SetKeyValue(kStencilTest, EnumRenderMaskTest());
    props.SetKeyValue(kLightGroupReset, false);
    props.SetKeyValue(kShaderParam0, 1.0f);
    props.SetKeyValue(kShaderParam1, 0.0f);
    props.SetKeyValue(kShaderParam2, 0.0f);
    props.SetKeyValue(kShaderSwitch1, false);
    props.SetKeyValue(kShaderSwitch0, false);
    props.SetKeyValue(kEnvironmentReflections, false);
    props.SetKeyValue(kLightProbes, false);
    props.SetKeyValue(kSceneLightScale, 1.0f);
    props.SetKeyValue(kReflectionScale, 1.0f);
    props.SetKeyValue(kLightProbeNode, Symbol("Head"));
    props.SetKeyValue(kLineOptionC, false);
    props.SetKeyValue(kLineOptionA, false);
    props.SetKeyValue(kLineOptionB, false);
    props.SetKeyValue(kDepthRange, false);
    props.SetKeyValue(kMaterialValue, 0.0f);
    props.SetKeyValue(kLODScale, 1.0f);
    props.SetKeyValue(kLODBias, int32_t{0});
    props.SetKeyValue(kObjectColor, white);
    props.SetKeyValue(kDrawLines, true);
    props.SetKeyValue(kOcclusion, 1.0f);
    props.SetKeyValue(kUnusedScale, 1.0f);
    props.SetKeyValue(kShadowLowestLOD, true);
    props.SetKeyValue(kAlphaList, false);
    props.SetKeyValue(kViewCameraAgent, String());
    props.SetKeyValue(kFileOnlyFlag, true);
    props.SetKeyValue(kFileOnlyScale, 1.0f);
    props.SetKeyValue(kLightmapUVGeneration, EnumRenderLightmapUVGenerationType());
    props.SetKeyValue(kFogOverride, false);
    props.SetKeyValue(kFogEnabled, false);
    props.SetKeyValue(kFogColor, white);
    props.SetKeyValue(kFogNear, 1.0f);
    props.SetKeyValue(kFogFar, 20.0f);
    if (lightingVersion >= 1) {
        EnumK4LightEnvGroup group;
        // Set explicitly, so the stored default does not depend on what the type's constructor
        // chooses.
        group.mVal = 0;
        props.SetKeyValue(kLightEnvGroup, group);
        props.SetKeyValue(kLightEnvGroupSet, FlagsK4LightEnvGroupSet());
        props.SetKeyValue(kEnvLightShadows, true);
        props.SetKeyValue(kLightmapData, MeshSceneLightmapData());
        props.SetKeyValue(kEnlightenData, MeshSceneEnlightenData());
        props.SetKeyValue(kEnlightenSystem, Symbol());
        props.SetKeyValue(kShadowForceVisible, false);
        props.SetKeyValue(kEnlightenForceVisible, false);
    } else {
        props.SetKeyValue(kLegacyUnused, 0.5f);
        props.SetKeyValue(kLegacyShading, 1.0f);
        props.SetKeyValue(kLightGroups, Map<Symbol, Symbol>());
        props.SetKeyValue(kShadowCastGroup, Symbol());
        props.SetKeyValue(kShadowReceiveGroup, Symbol());
        props.SetKeyValue(kCastShadow, false);
        props.SetKeyValue(kReceiveShadows, true);
        props.SetKeyValue(kReceiveShadowIntensity, 1.0f);
        props.SetKeyValue(kDecalShadows, false);
        props.SetKeyValue(kDoubleSidedShadows, false);
    }
}

bool RenderableModule::WriteDefaults(const Ptr<ResourceConcreteLocation>& location, int32_t lightingVersion) {
    PropertySet defaults;
    ResourceAddress parentAddress;
    parentAddress.InitFromText(ModulePropertyNames::GetText(ModulePropertyName::ModuleChoreCorder));
    Handle<PropertySet> parent;
    parent.SetObjectFromAddress(parentAddress, GetMetaClassDescription<PropertySet>());
    // The parent is named only: when it is not loadable here, it is recorded without linking.
    defaults.AddParent(parent, false, true, false, false);
    // Covers the case where AddParent left no link: the parent is then entered by its handle
    // alone. The IsMyParent test prevents a second entry when the link was made, and an empty
    // handle has nothing to record.
    if (!parent.IsEmpty() && !defaults.IsMyParent(parent, false)) {
        defaults.InsertParentInfo(parent, false, nullptr, false);
    }
    FillDefaults(defaults, lightingVersion);
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleRenderable), defaults);
}

bool RenderableModule::WriteDefaults(const Ptr<ResourceConcreteLocation>& location) {
    // The lighting version is read at the time of the call, so the configuration must be settled
    // before this is used.
    return WriteDefaults(location, RenderConfig::GetLightingVersion());
}

void RenderableModule::Install() {
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Renderable, &RenderableModule::SetupAgent);
    // Preload is overloaded, so each setter's parameter type picks the overload whose address is
    // taken; changing a signature in the registry can change which one is installed.
    AgentModuleRegistry::SetRenderableSecondStep(&RenderableModule::Preload);
    // These two belong together: IsPreloaded reads the owner list and mark that a deferred Preload
    // writes.
    AgentModuleRegistry::SetRenderablePreparation(&RenderableModule::Preload, &RenderableModule::IsPreloaded);
    SceneHooks::Get().mpPrepareMeshStep = &RenderableModule::ReleaseMaterialInstanceStep;
    // Texture animation of older resources: the animation manager offers the mesh values of
    // kinds 16 to 31, tells it of ended controllers and lets it write its results each frame.
    AnimationManager::Hooks hooks = AnimationManager::GetHooks();
    // Only a copy of the hooks is changed here, and it takes effect with SetHooks below. Starting
    // from the current set keeps hooks installed by others, which a freshly made one would wipe
    // out.
    hooks.mpMeshAddValue = &RenderableModule::AddMeshAnimatedValue;
    hooks.mpMeshRemoveController = &RenderableModule::RemoveMeshController;
    hooks.mpUpdateMesh = &RenderableModule::UpdateMeshAnimation;
    hooks.mpRefreshMeshProperties = &RenderableModule::RefreshMeshProperties;
    AnimationManager::SetHooks(hooks);
}
