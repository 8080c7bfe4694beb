// RenderObject_PostMaterial: a scene's material for its final colour pass. An agent inheriting
// "module_post_effect.prop" carries one; its "Post - Material" key names the material property
// set and "Post - Render Layer" ranks it among the scene's post materials. The object draws
// nothing by itself: the final colour stage takes the scene's visible post material with the
// highest render layer (FindForScene) and adds its parameters and variant key to the request of
// the final colour effect (AddToPostRequest).
//
// Invariant: once attached it holds one key callback per post key on its agent's property set;
// the destructor removes them before the base leaves the scene. A material change sets dirty
// bit 0x100 (the material must be built again, lazily, by the next AddToPostRequest) and
// releases the old instance and the parents it added at once; the same handle changes nothing.
// While an instance exists its parameter group lies in mParameterStorage and its constant
// sections in mpParameterBuffer, each section on a 64-word boundary.
//
// Lifetime: made by the post-effect module and owned by its agent node's object data.
// Threads: main thread only.
#pragma once

#include "Containers/Templates/Set.h"
#include "Core/Memory/BinaryBuffer.h"
#include "Core/Ptr.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cstdint>
#include <memory>

class Agent;
class CVAllocator;
class GFXFrameContext;
class K4EffectParameterBuffer;
class K4MaterialInstance;
struct EffectParameterSet;

class RenderObject_PostMaterial final : public RenderObjectInterface {
public:
    static constexpr uint32_t kDirtyMaterial = 0x100;

    // Takes the scene over and joins its list at the back as a post material.
    explicit RenderObject_PostMaterial(Ptr<Scene>& scene);
    // Removes the key callbacks from the agent's set, then the base leaves the scene.
    ~RenderObject_PostMaterial() override;

    // Holds agent (dropping any earlier one), takes its name, registers the key callbacks and
    // applies the current values.
    void AttachToAgent(Agent* agent);

    // Key callbacks of the agent's property set.
    void SetMaterial(const Handle<PropertySet>& material);
    // A NaN on either side counts as no change; a change marks the instance's time stale.
    void SetMaterialTime(float time);

    // Drops the material instance and removes the parents it added from agentProperties (may be
    // null); the material key becomes 0.
    void ReleaseMaterial(PropertySet* agentProperties);
    // Binds the instance to the material's variant for the current quality level and lays out
    // its parameters; false, leaving dirty bit 0x100 set, when the material cannot be bound.
    bool BuildMaterialInstance();
    // Builds the instance when dirty, updates it for frame and adds its parameter group to
    // parameters (on heap) and its variant key to materialKey; false, changing neither, while
    // the material is not loaded, not built or not ready.
    bool AddToPostRequest(GFXFrameContext& frame, uint32_t frameNumber, CVAllocator& heap,
                          EffectParameterSet& parameters, uint64_t& materialKey);
    // The scene's visible post material with the highest render layer (the first of equals in the
    // scene's list), or null.
    static RenderObject_PostMaterial* FindForScene(Scene* scene);

    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override;

    static void DescribeMeta(MetaClassBuilder<RenderObject_PostMaterial>& meta);

    Ptr<Agent> mpAgent;
    Handle<PropertySet> mhMaterial;
    float mMaterialTime = 0.0f;
    // The variant key of the material (its post pass's key), for the final colour request.
    uint64_t mMaterialKey = 0;
    std::unique_ptr<K4MaterialInstance> mpMaterialInstance;
    BinaryBuffer mParameterStorage;
    Ptr<K4EffectParameterBuffer> mpParameterBuffer;
    // Parents this object added to its agent's property set.
    Set<Handle<PropertySet>> mMaterialParents;
    // The newest frame whose draws link the group or the buffer.
    uint32_t mLastDrawnFrame = 0;
};

ENGINE_TYPE_NAME(RenderObject_PostMaterial);
