// EnvironmentTile: the agent module that makes its agent's node the root of an environment tile,
// a region of the scene with its own light-probe data, reflection texture and rigid world frame.
// Lights, probes and render objects whose nodes hang below it find it by walking up their parents
// (FindEnvironmentTile); the scene's light manager lists every tile.
//
// Invariants: while attached to an agent, the agent's node carries the tile mark (node flag 0x2)
// and the tile listens to the node, so mWorldTransform and its two matrices follow the node;
// registered in the light manager exactly while mpLightManager is set.
// Lifetime: object data of the agent's root node. Render objects that found the tile do not keep
// it alive: when it detaches it unparents its node's children and takes itself off every render
// object of its scene that points at it.
// Threads: main thread only.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Core/Ptr.h"
#include "GameEngine/Lighting/LightList.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Render/Device/K4Texture.h"
#include "Render/Lighting/LightProbeData.h"

class Agent;
class LightManager;
class ResourceConcreteLocation;
class Scene;

class EnvironmentTile : public NodeListener, public LightListLink<EnvironmentTile> {
public:
    // The node flag that marks a tile's root.
    static constexpr uint16_t kTileMark = Node::eFlag_SourceToChildren;

    EnvironmentTile() = default;
    // A detached copy: the same pointers, handles, transform and flag, on no node and in no list.
    EnvironmentTile(const EnvironmentTile& other);
    EnvironmentTile& operator=(const EnvironmentTile&) = delete;
    ~EnvironmentTile() override;

    // Writes "module_env_tile.prop" with the module's key defaults.
    static bool BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location);
    // The module set-up: an agent whose property set inherits moduleFile gets a tile.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // Binds to the agent: takes its world frame, marks and listens to its node, joins the light
    // manager and follows the three keys.
    void SetAgent(Agent* agent);
    // Frees the node's children at their world transforms, clears the mark, leaves the node, the
    // keys and the light manager; render objects of the scene on the tile leave it.
    void Detach();

    // The rigid frame: the matrix of the transform and its inverse from the conjugate rotation.
    void UpdateTransform(const Transform& world);
    void NodeInvalidate(Node* source) override;

    Agent* GetAgent() const { return mpAgent; }
    Symbol GetAgentNameSymbol() const;
    // The agent's property set, loaded when needed; null without agent or set.
    PropertySet* GetAgentProperties() const;

    static void DescribeMeta(MetaClassBuilder<EnvironmentTile>& meta);

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
    Handle<LightProbeData> mhLightProbeData;
    Handle<K4Texture> mhReflectionTexture;
    Transform mWorldTransform;
    Matrix4 mWorldMatrix;
    Matrix4 mInverseWorldMatrix;
    bool mbReflectionLocalEnable = false;

private:
    void OnLightProbeData(const Handle<LightProbeData>& value) { mhLightProbeData = value; }
    void OnReflectionTexture(const Handle<K4Texture>& value);
    void OnReflectionLocalEnable(const bool& value);
    void MarkRenderObjectsDirty();
};

// The tile of the nearest node from node up through its parents that carries the tile mark and a
// tile object; null when none does. Callers pass their own node's parent, so a tile never counts
// for its own agent.
EnvironmentTile* FindEnvironmentTile(Node* node);

ENGINE_TYPE_NAME(EnvironmentTile);
