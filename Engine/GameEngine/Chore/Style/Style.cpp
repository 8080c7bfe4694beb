#include "GameEngine/Chore/Style/Style.h"

#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/PropertySets/PropertySet.h"

bool Style::sManualControl = false;

Style::Style() : mStyleIdleManager(this) {}

Style::~Style() = default;

Style::Style(const Style& other) : mpAgent(other.mpAgent), mStyleIdleManager(other.mStyleIdleManager) {}

void Style::DescribeMeta(MetaClassBuilder<Style>& meta) {
    meta.DefaultObjectFunctions();
}

Style* Style::Of(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<Style>(Symbol(), false);
}

Style* Style::Attach(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    Style* style = agent->mpNode->GetObjData<Style>(Symbol(), true);
    if (style != nullptr) {
        style->SetAgent(agent);
    }
    return style;
}

const std::array<Symbol, 10>& Style::GetStyleSlotKeys() {
    static const std::array<Symbol, 10> sKeys = {
        Symbol(ActingNames::kStyleIdle),  Symbol(ActingNames::kStyleGuide),
        Symbol(ActingNames::kStyleIdle2), Symbol(ActingNames::kStyleGuide2),
        Symbol(0xA4C000EF6F5AEC92ull),    Symbol(0xC954E1E553CE8C2Dull), // slot 3
        Symbol(0x2AE244969B265BF8ull),    Symbol(0x4776A59CA7B23B47ull), // slot 4
        Symbol(0x6812A57D32CC6D6Bull),    Symbol(0x058644770E580DD4ull), // slot 5
    };
    return sKeys;
}

Symbol Style::GetStyleIdlesOnKey() {
    return Symbol(0x225F4A10E80B37ADull);
}

void Style::SetStyleIdlesOn(PropertySet* set, bool on) {
    if (set == nullptr || sManualControl) {
        return;
    }
    set->SetKeyValue<bool>(GetStyleIdlesOnKey(), on);
}

bool Style::AddKeyCallback(PropertySet* set, const Symbol& key, Style* style,
                           void (Style::*member)(const String&), bool checkKey) {
    return set != nullptr && set->AddKeyCallback(key, MakeStringCallback(style, member), checkKey);
}

bool Style::RemoveKeyCallback(PropertySet* set, const Symbol& key, Style* style,
                              void (Style::*member)(const String&)) {
    if (set == nullptr) {
        return false;
    }
    std::unique_ptr<FunctionBase> probe = MakeStringCallback(style, member);
    return set->RemoveKeyCallback(key, *probe);
}

Map<String, String> Style::MakeDefaultRoleRemap(const Agent* agent) {
    Map<String, String> remap;
    if (agent != nullptr) {
        for (const char* role : {"default", "Default", "DEFAULT"}) {
            remap[String(role)] = agent->mName;
        }
    }
    return remap;
}

void Style::OnChoreControllerDone(Agent* agent, PlaybackController* controller) {
    Style* style = Of(agent);
    ChoreInst* inst = controller != nullptr ? controller->GetObjData<ChoreInst>(Symbol(), false) : nullptr;
    if (style == nullptr || inst == nullptr) {
        return;
    }
    // An agent instance lets go of its agent when the chore's controller finishes (before this
    // notice comes), so the role is matched by the name it was bound by as well.
    for (const ChoreAgentInst* agentInst : inst->GetAgentInsts()) {
        const ChoreAgent* role = agentInst->GetChoreAgent();
        const bool forAgent = agentInst->GetAgent() == agent ||
                              (agentInst->GetAgent() == nullptr && role != nullptr &&
                               Symbol(inst->RemapName(role->mAgentName, true)) == agent->mNameSymbol);
        if (forAgent && agentInst->IsChoreAgentFlag8Set()) {
            style->GetStyleIdleManager().FadeOutAll();
            return;
        }
    }
}
