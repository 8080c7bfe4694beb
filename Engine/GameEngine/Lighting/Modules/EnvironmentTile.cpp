/*
 * Turns an agent's node into the root of a lighting region and lets anything hanging below that
 * node look the region up. Binding runs in a fixed order: drop the old binding, take the world
 * frame, mark and listen to the node, join the light manager, then follow the agent's keys. After
 * that, node moves refresh the frame, and a changed reflection key asks the scene to redo its
 * object constants. Detaching undoes the binding while the agent and node are still reachable, and
 * the lookup relies on the node mark that binding sets and detaching clears.
 */
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySetCache.h"

EnvironmentTile::EnvironmentTile(const EnvironmentTile& other)
    : NodeListener(), LightListLink<EnvironmentTile>(), mpScene(other.mpScene), mpAgent(other.mpAgent),
      mpLightManager(other.mpLightManager), mhLightProbeData(other.mhLightProbeData),
      mhReflectionTexture(other.mhReflectionTexture), mWorldTransform(other.mWorldTransform),
      mWorldMatrix(other.mWorldMatrix), mInverseWorldMatrix(other.mInverseWorldMatrix),
      mbReflectionLocalEnable(other.mbReflectionLocalEnable) {}

EnvironmentTile::~EnvironmentTile() {
    Detach();
}

bool EnvironmentTile::BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    using namespace LightingKeys::EnvTileKeys;
    PropertySet set;
    LIGHTING_ENV_TILE_KEYS(PROPERTY_KEY_DEFAULT)
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleEnvTile), set);
}

void EnvironmentTile::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<EnvironmentTile>(agent, moduleFile);
}

void EnvironmentTile::SetAgent(Agent* agent) {
    // Rebinding starts from a clean state, so a null agent or one without a node leaves the tile
    // unbound.
    Detach();
    if (agent == nullptr || !agent->mpNode) {
        return;
    }
    mpScene = agent->mpScene.Get();
    mpAgent = agent;
    // The listener only reports later moves, so the starting frame is taken here, before the light
    // manager can list the tile.
    UpdateTransform(agent->GetWorldTransform());
    agent->mpNode->SetFlags(kTileMark);
    agent->mpNode->AddListener(this);
    if (mpScene != nullptr) {
        mpLightManager = mpScene->GetLightManager();
        mpLightManager->AddEnvironmentTile(this);
    }
    if (PropertySet* agentProps = AgentModuleRegistry::AgentPropsOf(agent)) {
        PropertySet& props = *agentProps;
        using namespace LightingKeys::EnvTileKeys;
        using T = EnvironmentTile;
        // The scene pointer is already set, so a reflection value delivered by these callbacks can
        // mark the scene's constants dirty.
        LIGHTING_ENV_TILE_KEYS(PROPERTY_KEY_BIND)
        props.CallAllCallbacks(this);
    }
}

void EnvironmentTile::Detach() {
    // Render objects hold the tile without keeping it alive: none may point at it once it goes.
    // They leave first, while the agent is known, so that their visibility callbacks leave its
    // set with them.
    if (mpScene != nullptr) {
        // The next object is read after the tile pointer is cleared, so clearing it must not take
        // the object out of the scene's list.
        for (RenderObjectInterface* object = mpScene->GetFirstRenderObject(); object != nullptr;
             object = object->GetNextInScene()) {
            if (object->GetEnvironmentTile() == this) {
                object->SetEnvironmentTile(nullptr);
            }
        }
    }
    if (mpAgent != nullptr) {
        if (Node* node = mpAgent->mpNode.Get()) {
            node->ReleaseChildren(false);
            node->ClearFlags(kTileMark);
        }
        // The qualifier matters: an unqualified call would pick this class's own method and
        // recurse.
        NodeListener::Detach();
        AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
        mpAgent = nullptr;
    }
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveEnvironmentTile(this);
        // Clearing the pointer keeps a second call, such as the destructor's after an explicit
        // detach, from removing the tile twice.
        mpLightManager = nullptr;
    }
}

void EnvironmentTile::UpdateTransform(const Transform& world) {
    mWorldTransform = world;
    mWorldMatrix.SetRotationTranslation(world.mRot, world.mTrans);
    // The conjugate inverts the rotation only for a unit quaternion. The inverse translation is
    // the negated position turned by it: at (1,0,0) with a half turn about Z it is (1,0,0), which
    // maps the tile's own world position back to the origin.
    const Quaternion conjugate(-world.mRot.x, -world.mRot.y, -world.mRot.z, world.mRot.w);
    mInverseWorldMatrix.SetRotationTranslation(conjugate,
                                               Vector3::RotateByQuaternion(-world.mTrans, conjugate));
}

void EnvironmentTile::NodeInvalidate(Node*) {
    if (mpAgent != nullptr && mpAgent->mpNode) {
        UpdateTransform(mpAgent->GetWorldTransform());
    }
}

Symbol EnvironmentTile::GetAgentNameSymbol() const {
    return mpAgent != nullptr ? mpAgent->mNameSymbol : Symbol();
}

PropertySet* EnvironmentTile::GetAgentProperties() const {
    return AgentModuleRegistry::AgentPropsOf(mpAgent);
}

// An equal handle returns early, so repeating a value does not cause a constants update.
void EnvironmentTile::OnReflectionTexture(const Handle<K4Texture>& value) {
    if (value == mhReflectionTexture) {
        return;
    }
    mhReflectionTexture = value;
    MarkRenderObjectsDirty();
}

void EnvironmentTile::OnReflectionLocalEnable(const bool& value) {
    if (value == mbReflectionLocalEnable) {
        return;
    }
    mbReflectionLocalEnable = value;
    MarkRenderObjectsDirty();
}

void EnvironmentTile::MarkRenderObjectsDirty() {
    if (mpScene != nullptr) {
        mpScene->SetRenderDirty(Scene::eRenderDirty_ObjectConstants, 2);
    }
}

void EnvironmentTile::DescribeMeta(MetaClassBuilder<EnvironmentTile>& meta) {
    meta.DefaultObjectFunctions();
}

EnvironmentTile* FindEnvironmentTile(Node* node) {
    MetaClassDescription* tileType = GetMetaClassDescription<EnvironmentTile>();
    for (; node != nullptr; node = node->GetParent()) {
        // The flag is a cheap filter that spares unmarked nodes the walk through their object
        // data.
        if ((node->GetFlags() & EnvironmentTile::kTileMark) == 0) {
            continue;
        }
        for (const ObjOwner::ObjData* entry = node->GetFirstObjData(); entry != nullptr;
             entry = entry->mpNext) {
            if (entry->mpType == tileType) {
                if (entry->mpObject != nullptr) {
                    return static_cast<EnvironmentTile*>(entry->mpObject);
                }
                // Only the first entry of the tile type counts; if it holds no object, the search
                // goes on at the parent.
                break;
            }
        }
    }
    return nullptr;
}
