#include "GameEngine/Render/Text/TextModule.h"

#include "Core/Math/Color.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/Render/Text/RenderObject_Text.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/TextAlignmentDescriptions.h"
#include "Render/Text/Font.h"

void TextModule::FillDefaults(PropertySet& set) {
    const auto key = [&](const char* name, const auto& value) { set.SetKeyValue(Symbol(name), value); };
    EnumHTextAlignmentType horizontal;
    horizontal.mVal = 2;
    EnumVTextAlignmentType vertical;
    vertical.mVal = 0;
    key("Text Color", Color(1.0f, 1.0f, 1.0f, 1.0f));
    key("Text Font", Handle<Font>());
    key("Text Scale", 1.0f);
    key("Non-Proportional Text Scale", Vector3(1.0f, 1.0f, 1.0f));
    key("Text Kerning", 1.0f);
    key("Text Leading", 1.0f);
    key("Text Skew", 0.0f);
    key("Text String", String());
    key("Text Background", false);
    key("Text Confine", false);
    key("Text Alignment Horizontal", horizontal);
    key("Text Alignment Vertical", vertical);
    key("Text Shadow Color", Color(0.0f, 0.0f, 0.0f, 1.0f));
    key("Text Shadow Height", 1.0f);
    key("Text Background Color", Color(0.27451f, 0.447059f, 0.843137f, 1.0f));
    key("Text Width", 0.0f);
    key("Text Min Width", 0.0f);
    key("Text Min Height", 0.0f);
    key("Text Extrude X", 2.0f);
    key("Text Extrude Y", 2.0f);
    key("Text Offset", Vector3(0.0f, 0.0f, 0.0f));
    key("Text Playback Speed", 5.0f);
    key("Text Percent To Display", 1.0f);
    key("Text Max Lines To Display", int32_t{0});
    key("Text Render Layer", int32_t{0});
    key("Text Dialog File", Handle<DialogResource>());
    key("Text Dialog Text Resource", String());
    key("Text Dialog 2.0 File", Handle<Dlg>());
    key("Text Dialog 2.0 Node Name", String());
    key("Text Key Agent Name", String());
    key("Text Key Name", String());
    key("Text Key Format String", String());
    key("Text Reference Screen Size", Vector2(800.0f, 600.0f));
    key("Text World Space Z", false);
    key("Text Alpha Multiply", 1.0f);
    key("Text Background Alpha Multiply", 1.0f);
}

bool TextModule::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(kFileName), defaults);
}

void TextModule::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleFile) || !agent->mpNode || !agent->mpScene ||
        RenderObject_Text::Find(agent) != nullptr) {
        return;
    }
    Ptr<Scene> scene = agent->mpScene;
    auto* text = new RenderObject_Text(scene);
    text->SetAgent(Ptr<Agent>(agent));
    if (!agent->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Text>(), Symbol(), text)) {
        delete text;
    }
}

void TextModule::Install() {
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Text, &TextModule::AttachToAgent);
}
