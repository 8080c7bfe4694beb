/*
 * Gives an agent the markup text object and supplies the default properties that go with it.
 * Install puts AttachToAgent into the registry's slot for this module, and AttachToAgent creates
 * the RenderObject_Text2 and stores it on the agent's node. CreateDefaults saves the set that
 * FillDefaults writes.
 */
#include "GameEngine/Render/Text/Text2Module.h"

#include "Core/Math/Color.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/Render/Text/RenderObject_Text2.h"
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

void Text2Module::FillDefaults(PropertySet& set) {
    using namespace TextKeys;
    // The markup module's pair of columns, in the places of the one a row begins with.
#define TEXT2_KEY_DEFAULT(Name, Key, Type, PagedDefault, PagedCallback, MarkupDefault, MarkupCallback)       \
    PROPERTY_KEY_DEFAULT(Name, Key, Type, MarkupDefault, MarkupCallback)
    TEXT_KEYS(TEXT2_KEY_DEFAULT)
#undef TEXT2_KEY_DEFAULT
}

bool Text2Module::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(kFileName), defaults);
}

void Text2Module::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    // An agent that already has a text object is left alone, so a repeated call adds no second
    // one. The node and scene tests guard the uses further down.
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleFile) || !agent->mpNode || !agent->mpScene ||
        RenderObject_Text2::Find(agent) != nullptr) {
        return;
    }
    Ptr<Scene> scene = agent->mpScene;
    auto* text = new RenderObject_Text2(scene);
    text->AttachToAgent(Ptr<Agent>(agent));
    // The node keeps the object once this succeeds. On false it is still owned here and has to be
    // deleted.
    if (!agent->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Text2>(), Symbol(), text)) {
        delete text;
    }
}

void Text2Module::Install() {
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Text2, &Text2Module::AttachToAgent);
}
