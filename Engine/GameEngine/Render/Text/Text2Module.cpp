#include "GameEngine/Render/Text/Text2Module.h"

#include "Core/Math/Color.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Render/Text/RenderObject_Text2.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/TextAlignmentDescriptions.h"
#include "Render/Text/Font.h"

void Text2Module::FillDefaults(PropertySet& set) {
    const auto key = [&](Symbol name, const auto& value) { set.SetKeyValue(name, value); };
    EnumHTextAlignmentType horizontal;
    horizontal.mVal = 1;
    EnumVTextAlignmentType vertical;
    vertical.mVal = 2;
    EnumTextOrientationType orientation;
    orientation.mVal = 0;
    EnumRenderMaskTest maskTest;
    maskTest.mVal = 1;
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    key("Text Color", white);
    key("Text Image Color", white);
    key("Text Font", Handle<Font>());
    key("Text Glyph Scale", 1.0f);
    key("Text Image Scale", 1.0f);
    key("Text Scale", 1.0f);
    key("Text Scale Non-Proportional", Vector3(1.0f, 1.0f, 1.0f));
    key("Text Kerning", 1.0f);
    key("Text Leading", 1.0f);
    key("Text Skew", 0.0f);
    key("Text String", String());
    key("Text Background", false);
    key("Text Confine", false);
    key("Text Align to Selectable", true);
    key("Text Alignment Horizontal", horizontal);
    key("Text Alignment Vertical", vertical);
    key("Text Orientation", orientation);
    key("Text Shadow Color", Color(0.0f, 0.0f, 0.0f, 1.0f));
    key("Text Shadow Height", 0.0f);
    key("Text Background Color", Color(0.27451f, 0.447059f, 0.843137f, 1.0f));
    key("Text Width", 0.0f);
    key("Text Min Width", 0.0f);
    key("Text Min Height", 0.0f);
    key("Text Extrude X", 2.0f);
    key("Text Extrude Y", 2.0f);
    key("Text Offset", Vector3(0.0f, 0.0f, 0.0f));
    key("Text Playback Speed", 1.0f);
    key("Text Percent To Display", 1.0f);
    key("Text Max Lines To Display", int32_t{0});
    key("Text Render Layer", int32_t{0});
    key("Text Dialog 2.0 File", Handle<Dlg>());
    key("Text Dialog 2.0 Node Name", String());
    key("Text Key Agent Name", String());
    key("Text Key Name", String());
    key("Text Key Format String", String());
    key("Text Reference Screen Size", Vector2(800.0f, 600.0f));
    key("Text Alpha Multiply", 1.0f);
    key("Text Background Alpha Multiply", 1.0f);
    key("Text Distance Field Smoothness", 0.0f);
    key("Text Pixels Per World Unit", 100.0f);
    key("Text Depth Test", false);
    key("Text Double Sided", true);
    key("Text Inherit Mesh Scales", false);
    key("Text Render After Post-Effects", false);
    key("Text Right To Left", false);
    key("Text Render Mask Test", maskTest);
    key("Text Shrink To Fit", false);
    key("Text Shrink To Fit Minimum Scale", 0.1f);
    key("Text Camera Facing", false);
    key("Text Screen Space Offset", Vector2(0.0f, 0.0f));
    using T = RenderObject_Text2;
    key(Symbol(T::kKeyMeshFitWidthFromWrapWidth), false);
    key(Symbol(T::kKeyMeshFitWidthFromText), false);
    key(Symbol(T::kKeyMeshFitHeightFromLine), false);
    key(Symbol(T::kKeyMeshFitHeightFromText), false);
    key(Symbol(T::kKeyPaddingLeftBottom), Vector2(0.0f, 0.0f));
    key(Symbol(T::kKeyPaddingRightTop), Vector2(0.0f, 0.0f));
    key(Symbol(T::kKeyUniformLineHeight), false);
    key(Symbol(T::kKeyConfineMargin), 0.025f);
    key(Symbol(T::kKeyImageBaselineOffset), 0.0f);
    key(Symbol(T::kKeyKeepWordsWhole), false);
}

bool Text2Module::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(kFileName), defaults);
}

void Text2Module::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleFile) || !agent->mpNode || !agent->mpScene ||
        RenderObject_Text2::Find(agent) != nullptr) {
        return;
    }
    Ptr<Scene> scene = agent->mpScene;
    auto* text = new RenderObject_Text2(scene);
    text->AttachToAgent(Ptr<Agent>(agent));
    if (!agent->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Text2>(), Symbol(), text)) {
        delete text;
    }
}

void Text2Module::Install() {
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Text2, &Text2Module::AttachToAgent);
}
