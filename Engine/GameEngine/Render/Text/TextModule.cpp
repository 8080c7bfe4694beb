/*
 * Builds the text module's default property set and gives an agent of the module its text object.
 * Install puts AttachToAgent into the registry's text slot; CreateDefaults saves what FillDefaults
 * wrote into a fresh set.
 */
#include "GameEngine/Render/Text/TextModule.h"

#include "Core/Math/Color.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/Render/Text/RenderObject_Text.h"
#include "GameEngine/Render/Text/TextKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/TextAlignmentDescriptions.h"
#include "Render/Text/Font.h"

void TextModule::FillDefaults(PropertySet& set) {
    using namespace TextKeys;
    TEXT_KEYS(PROPERTY_KEY_DEFAULT)
}

bool TextModule::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(kFileName), defaults);
}

void TextModule::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    // The object is built for the scene and held by the node, so an agent lacking either is passed
    // over. The Find test keeps a repeated call from adding a second object.
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleFile) || !agent->mpNode || !agent->mpScene ||
        RenderObject_Text::Find(agent) != nullptr) {
        return;
    }
    Ptr<Scene> scene = agent->mpScene;
    auto* text = new RenderObject_Text(scene);
    text->SetAgent(Ptr<Agent>(agent));
    if (!agent->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Text>(), Symbol(), text)) {
        // Only a successful AddObjData hands the object to the node; after a refusal it is still
        // owned here.
        delete text;
    }
}

void TextModule::Install() {
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Text, &TextModule::AttachToAgent);
}
