// RenderObject_PostMaterial: a scene's material for its final colour pass. An agent inheriting
// "module_post_effect.prop" carries one; its "Post - Material" key names the material property
// set and "Post - Render Layer" ranks it among the scene's post materials. The object draws
// nothing by itself.
//
// Invariant: once attached it holds one key callback per post key on its agent's property set;
// the destructor removes them before the base leaves the scene. A material change sets dirty
// bit 0x100 (the material must be built again); the same handle changes nothing.
//
// Lifetime: made by the post-effect module and owned by its agent node's object data.
// Threads: main thread only.
#pragma once

#include "Core/Ptr.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cstdint>

class Agent;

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
    // A NaN on either side counts as no change.
    void SetMaterialTime(float time);

    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override;

    static void DescribeMeta(MetaClassBuilder<RenderObject_PostMaterial>& meta);

    Ptr<Agent> mpAgent;
    Handle<PropertySet> mhMaterial;
    float mMaterialTime = 0.0f;
};

ENGINE_TYPE_NAME(RenderObject_PostMaterial);
