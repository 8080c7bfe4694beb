/*
 * Gives agents that inherit the post-effect module their post material object and writes the
 * module's default properties. Install hands SetupAgent to the module registry; the object
 * SetupAgent makes is kept in the agent's node, where FindPostMaterial looks it up again.
 */
#include "GameEngine/Render/PostEffects/PostEffectModule.h"

#include "GameEngine/Render/PostEffects/RenderObject_PostMaterial.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

void PostEffectModule::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleDefaults) {
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleDefaults) || !agent->mpNode || !agent->mpScene) {
        return;
    }
    // The constructor takes the scene by non-const reference and takes it over, so it gets a copy
    // and the agent keeps its own pointer.
    Ptr<Scene> scene = agent->mpScene;
    auto* post = new RenderObject_PostMaterial(scene);
    post->AttachToAgent(agent);
    // If the node refuses the object, nothing owns it; deleting it also takes back the key
    // callbacks that AttachToAgent has just registered.
    if (!agent->mpNode->AddObjData(GetMetaClassDescription<RenderObject_PostMaterial>(), Symbol(), post)) {
        delete post;
    }
}

RenderObject_PostMaterial* PostEffectModule::FindPostMaterial(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<RenderObject_PostMaterial>(Symbol(), false);
}

// AttachToAgent registers callbacks on these same three keys, so the spellings must stay equal in
// both places.
void PostEffectModule::FillDefaults(PropertySet& props) {
    props.SetKeyValue(Symbol("Post - Material"), Handle<PropertySet>());
    props.SetKeyValue(Symbol("Post - Render Layer"), int32_t{0});
    props.SetKeyValue(Symbol("Post - Material Time"), 0.0f);
}

bool PostEffectModule::WriteDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModulePostEffect), defaults);
}

void PostEffectModule::Install() {
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_PostEffect, &PostEffectModule::SetupAgent);
}
