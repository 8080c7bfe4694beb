/*
 * Routes an agent's property changes, line starts and frame ticks to the phoneme records of the
 * lines it is speaking. SetAgent subscribes to the agent's properties and replays their current
 * values, so the setters have run before a line starts; StartLipSync then files a record under the
 * line's controller and gives it the current table. A later table change takes one of two paths:
 * outside a style transition the records fade by time in Update, inside one they are blended by
 * the two contributions the agent's keys deliver. A record leaves the map when its controller
 * reports done, or in Update once it has lost that controller.
 */
#include "GameEngine/Chore/LipSync/LipSync2.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/Handles/HandleDescriptions.h"

#include <utility>

namespace {

Symbol LipSync2StyleGuideKey(const char* name) {
    return Symbol(ActingNames::ConcatWithColon(String(ActingNames::kLipSyncStyleGuide), String(name)));
}

// An empty handle counts as not loading, so a caller that accepts "no table", as SetPhonemeTable
// does, has to test for it separately.
bool LipSync2TableLoads(const HandleBase& table) {
    return !table.IsEmpty() && table.EnsureLoaded();
}

} // namespace

LipSync2::LipSync2(const LipSync2& other)
    : Periodic(other), mpAgent(other.mpAgent), mhPhonemeTable(other.mhPhonemeTable),
      mhFadingPhonemeTable(other.mhFadingPhonemeTable), mhStyleIdleProps(other.mhStyleIdleProps),
      mIncomingContribution(other.mIncomingContribution), mOutgoingContribution(other.mOutgoingContribution),
      mStyleTransition(other.mStyleTransition), mbInStyleTransition(other.mbInStyleTransition),
      mbTableChangedInTransition(other.mbTableChangedInTransition), mbEnabled(other.mbEnabled) {}

LipSync2::~LipSync2() {
    // Detaching comes first, so that no property change reaches the driver while its records are
    // being taken down.
    ClearAgent();
    // Delegates are matched by object and method, so a freshly made one serves to remove the one
    // registered earlier.
    auto probe = MakeMethodDelegate(this, &LipSync2::OnLipSyncControllerDone);
    for (auto& [controller, record] : mRecords) {
        if (PlaybackController* line = record.GetLipSyncController()) {
            // Taken off before the reset, because the callback erases from mRecords, which this
            // loop is walking.
            line->mDoneCallbacks.RemoveCallback(*probe);
        }
        record.Reset();
    }
    mRecords.clear();
    mStyleTransition = String();
    mhStyleIdleProps.Clear();
    mhFadingPhonemeTable.Clear();
    mhPhonemeTable.Clear();
}

Symbol LipSync2::IncomingContributionKey() {
    return LipSync2StyleGuideKey(ActingNames::kIncomingContribution);
}

Symbol LipSync2::OutgoingContributionKey() {
    return LipSync2StyleGuideKey(ActingNames::kOutgoingContribution);
}

Symbol LipSync2::TransitionKey() {
    return LipSync2StyleGuideKey(ActingNames::kTransition);
}

void LipSync2::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<LipSync2>(agent, moduleFile);
}

LipSync2* LipSync2::Of(Agent* agent) {
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<LipSync2>(Symbol(), false) : nullptr;
}

void LipSync2::ClearAgent() {
    // The callbacks are found through the agent's properties, so mpAgent must still be set here
    // and is released afterwards.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent.Get(), this);
    mpAgent = nullptr;
}

void LipSync2::SetAgent(Agent* agent) {
    ClearAgent();
    mpAgent = agent;
    // Cleared before the early returns, so that a null agent or a missing agent map does not leave
    // the previous agent's style idles behind.
    mhStyleIdleProps.Clear();
    if (agent == nullptr) {
        return;
    }
    Handle<AgentMap> agentMap = AgentMap::GetProjectAgentMap();
    if (const AgentMap* map = agentMap.IsEmpty() ? nullptr : agentMap.GetObject()) {
        mhStyleIdleProps = map->GetStyleIdles(agent->mName);
    }
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    props->AddKeyCallback(Symbol(kPhonemeTableKey), MakeMethodDelegate(this, &LipSync2::SetPhonemeTable));
    props->AddKeyCallback(Symbol(kPhonemeEnableKey), MakeMethodDelegate(this, &LipSync2::SetEnabled));
    // Removing an equal delegate before adding keeps one registration per key, so a change is
    // delivered once even if the driver was already listening.
    auto listen = [props](const Symbol& key, auto delegate) {
        props->RemoveKeyCallback(key, *delegate);
        props->AddKeyCallback(key, std::move(delegate));
    };
    for (const auto& [key, method] :
         {std::pair{IncomingContributionKey(), &LipSync2::SetIncomingContribution},
          std::pair{OutgoingContributionKey(), &LipSync2::SetOutgoingContribution}}) {
        props->CreateKey(key, GetMetaClassDescription<float>());
        // Written before the callback is attached, so the value reaches the driver through the
        // replay at the end. Both contributions are then 0, including the outgoing one, whose
        // member starts at 1.
        props->SetKeyValue(key, 0.0f);
        listen(key, MakeMethodDelegate(this, method));
    }
    props->CreateKey(TransitionKey(), GetMetaClassDescription<String>());
    props->SetKeyValue(TransitionKey(), String());
    listen(TransitionKey(), MakeMethodDelegate(this, &LipSync2::SetStyleTransition));
    props->CallAllCallbacks(this);
}

const PhonemeAnimationData* LipSync2::FindRecord(PlaybackController* lipSyncController) const {
    auto found = mRecords.find(lipSyncController);
    return found != mRecords.end() ? &found->second : nullptr;
}

void LipSync2::Update() {
    // Nothing spoken: nothing to fade (the frame of every agent that is not talking).
    if (mRecords.empty() || (mbInStyleTransition && !mbTableChangedInTransition)) {
        // In a style transition with an unchanged table there is no second table to blend with, so
        // the records are left as they are. Timed fades already under way also wait until the
        // transition ends.
        return;
    }
    const float delta = GameEngine::GetFrameDelta();
    for (auto it = mRecords.begin(); it != mRecords.end();) {
        PhonemeAnimationData& record = it->second;
        if (record.GetLipSyncController() == nullptr) {
            // The erase hands back the next element, which is why the loop header does not advance
            // the iterator itself.
            it = mRecords.erase(it);
            continue;
        }
        if (mbInStyleTransition) {
            // Each table is paired with its own weight: the outgoing contribution goes with the
            // table being left, the incoming one with the current table.
            record.UpdateStyleTransition(mhFadingPhonemeTable, mOutgoingContribution, mhPhonemeTable,
                                         mIncomingContribution);
        } else {
            record.UpdateTableFades(delta);
        }
        ++it;
    }
}

void LipSync2::StartLipSync(const Handle<Animation>& lipSyncAnimation,
                            const Ptr<PlaybackController>& resourceController,
                            const Ptr<PlaybackController>& lipSyncController,
                            const ChoreResourceSetupContext* context) {
    if (lipSyncAnimation.IsEmpty() || !lipSyncAnimation.EnsureLoaded() || !lipSyncController) {
        return;
    }
    PhonemeAnimationData& record = mRecords[lipSyncController.Get()];
    // The switch acts only on the controller's contribution. A disabled driver still starts and
    // updates the record, so enabling it in mid-line shows the mouth at the right place in the
    // line.
    lipSyncController->SetContribution(mbEnabled ? 1.0f : 0.0f);
    record.Start(mpAgent.Get(), resourceController, lipSyncController, lipSyncAnimation, context);
    // The empty handle stands for the table being left, since a starting line has none to leave.
    record.SwitchPhonemeTable(Handle<PhonemeTable>(), mhPhonemeTable, false);
    auto probe = MakeMethodDelegate(this, &LipSync2::OnLipSyncControllerDone);
    // A controller started a second time already carries the delegate; removing it first keeps the
    // done callback single.
    lipSyncController->mDoneCallbacks.RemoveCallback(*probe);
    lipSyncController->mDoneCallbacks.AddCallback(std::move(probe));
}

void LipSync2::OnLipSyncControllerDone(PlaybackController* controller) {
    if (controller == nullptr) {
        return;
    }
    controller->mDoneCallbacks.RemoveCallback(*MakeMethodDelegate(this, &LipSync2::OnLipSyncControllerDone));
    // Erasing by key does nothing when Update has already dropped the record.
    mRecords.erase(controller);
}

void LipSync2::SetEnabled(bool enabled) {
    if (enabled == mbEnabled) {
        return;
    }
    mbEnabled = enabled;
    for (auto& [controller, record] : mRecords) {
        if (PlaybackController* line = record.GetLipSyncController()) {
            line->SetContribution(enabled ? 1.0f : 0.0f);
        }
    }
}

// An empty table is accepted and means that no table is current. A table that is named but does
// not load is ignored and the current one stays, as it does when the same table is set again.
void LipSync2::SetPhonemeTable(const Handle<PhonemeTable>& table) {
    if ((!table.IsEmpty() && !LipSync2TableLoads(table)) || table.Equals(mhPhonemeTable)) {
        return;
    }
    if (!mbInStyleTransition) {
        for (auto& [controller, record] : mRecords) {
            record.SwitchPhonemeTable(mhPhonemeTable, table, true);
        }
    } else {
        mbTableChangedInTransition = true;
        // Only two tables take part in a blend. If A is fading out while B is current and C
        // arrives, A is dropped here, B becomes the fading table and C comes in against it.
        if (LipSync2TableLoads(mhFadingPhonemeTable)) {
            for (auto& [controller, record] : mRecords) {
                record.SwitchPhonemeTable(mhFadingPhonemeTable, Handle<PhonemeTable>(), false);
            }
        }
        mhFadingPhonemeTable = mhPhonemeTable;
        for (auto& [controller, record] : mRecords) {
            record.BeginStyleTransition(mhFadingPhonemeTable, mOutgoingContribution, table,
                                        mIncomingContribution);
        }
    }
    // Stored last, because both branches above still need the table being replaced.
    mhPhonemeTable = table;
}

void LipSync2::SetStyleTransition(const String& value) {
    if (value == mStyleTransition) {
        return;
    }
    const String start(ActingNames::kStartTransition);
    const String end(ActingNames::kEndTransition);
    // The start text is tested first, so a value holding both texts counts as a start.
    if (value.Contains(start)) {
        MarkStyleTransitionStarted();
    } else if (value.Contains(end)) {
        const uint64_t colon = value.Find(":");
        String prefix = value;
        if (colon != String::npos) {
            prefix.Erase(colon);
        }
        // An end counts only for the transition that was started. With S and E as the start and
        // end texts, a stored "sad:S" is ended by "sad:E", whose prefix "sad" it contains, but not
        // by "glad:E". Without a colon the whole value is the prefix.
        if (mStyleTransition.Contains(prefix)) {
            EndStyleTransition();
        }
    } else if (value.empty() && mStyleTransition.Contains(start)) {
        // Emptying the key ends a transition too, provided the last value was a start.
        EndStyleTransition();
    }
    // Replaced only after the tests above, which compare the new value with the previous one.
    mStyleTransition = value;
}

void LipSync2::MarkStyleTransitionStarted() {
    mbInStyleTransition = true;
    // Reset for each start, so Update leaves the records alone until the table changes within this
    // transition.
    mbTableChangedInTransition = false;
}

void LipSync2::EndStyleTransition() {
    mbInStyleTransition = false;
    for (auto& [controller, record] : mRecords) {
        // The records need both tables to settle on the current one, so the fading handle is
        // cleared only after the loop.
        record.EndStyleTransition(mhFadingPhonemeTable, mhPhonemeTable);
        record.ResetTablePriority(mhPhonemeTable);
    }
    mhFadingPhonemeTable.Clear();
}

void LipSync2::DescribeMeta(MetaClassBuilder<LipSync2>& meta) {
    meta.DefaultObjectFunctions()
        .MemberAs<Ptr<PtrBase>, &LipSync2::mpAgent>("mpAgent")
        .Member<&LipSync2::mhPhonemeTable>("mhPhonemeTable");
}
