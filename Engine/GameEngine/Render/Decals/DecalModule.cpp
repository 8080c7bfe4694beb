/*
 * Gives agents that use the decal module a decal object and supplies the module's default
 * properties. Install registers SetupAgent, which the registry then calls for agents; the decal it
 * makes is stored on the agent's node, where FindDecal looks it up under the same Symbol() name.
 */
#include "GameEngine/Render/Decals/DecalModule.h"

#include "Core/Math/Vector3.h"
#include "GameEngine/Render/Decals/RenderObject_Decal.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

void DecalModule::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleDefaults) {
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleDefaults) || !agent->mpNode || !agent->mpScene) {
        return;
    }
    Ptr<Scene> scene = agent->mpScene;
    auto* decal = new RenderObject_Decal(scene);
    decal->AttachToAgent(agent);
    // The node owns the decal once it accepts it, so the delete belongs to the refused case only;
    // deleting after success would leave the node with a dangling pointer.
    if (!agent->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Decal>(), Symbol(), decal)) {
        delete decal;
    }
}

RenderObject_Decal* DecalModule::FindDecal(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<RenderObject_Decal>(Symbol(), false);
}

// The C++ type of each value matters: writing 1 for 1.0f would hand SetKeyValue an integer for a
// float key.
void DecalModule::FillDefaults(PropertySet& props) {
    props.SetKeyValue(Symbol("Decal - Material"), Handle<PropertySet>());
    props.SetKeyValue(Symbol("Decal - Render Layer"), int32_t{0});
    props.SetKeyValue(Symbol("Decal - Material Time"), 0.0f);
    props.SetKeyValue(Symbol("Decal - Size"), Vector3(1.0f, 1.0f, 0.5f));
    props.SetKeyValue(Symbol("Decal - Scale"), 1.0f);
    props.SetKeyValue(Symbol("Decal - Normal Threshold"), 60.0f);
    props.SetKeyValue(Symbol("Decal - Visible Threshold Scale"), 1.0f);
    props.SetKeyValue(Symbol("Decal - Double Sided"), false);
    props.SetKeyValue(Symbol("Decal - Static"), true);
}

bool DecalModule::WriteDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleDecal), defaults);
}

void DecalModule::Install() {
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Decal, &DecalModule::SetupAgent);
}
