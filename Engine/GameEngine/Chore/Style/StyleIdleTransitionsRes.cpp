/*
 * Implements a chore resource that steers an agent's idle slot while the chore plays. When a
 * playing chore gets the resource, an instance is made as object data of the resource's
 * controller; Attach finds the chore's curves, offers the agent property copies of its values and
 * hangs callbacks on the agent's keys. From then on a change of the Transition key arrives in
 * OnTransitionChanged, which asks the host to start or end a transition, and the two contribution
 * curves drive the incoming and outgoing idle controllers through syncs. Detach undoes this when
 * the controller is done or the instance is destroyed.
 */
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"

#include "Animation/KeyframedValue.h"
#include "Animation/KeyframedValueCore.h"
#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Vector.h"
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/MetaOperations.h"

#include <algorithm>
#include <memory>

namespace {

constexpr const char* kBaseTransitionTimePreference = "Style Idle Base Transition Time";
// The first Transition key's value: no from-idle, no to-idle, the end marker.
constexpr const char* kRewoundValue = "::End Transition";
// The tangent mode of an inserted first key when the old first key has none.
constexpr int32_t kInsertedKeyTangentMode = 2;

// Returned by reference so that SetFindHostHook can write through it. It stays null until then,
// and FindHost answers null for a null hook.
StyleIdleTransitionsRes::FindHostHook& HostHook() {
    static StyleIdleTransitionsRes::FindHostHook hook = nullptr;
    return hook;
}

bool Contains(const String& text, const char* piece) {
    return text.Find(piece) != String::npos;
}

// The search goes on after the inserted text, so a replacement that itself contains the searched
// text is not replaced again and the loop ends.
String ReplaceAll(String text, const char* from, const char* to) {
    const uint64_t fromLength = __builtin_strlen(from);
    const uint64_t toLength = __builtin_strlen(to);
    for (uint64_t at = text.Find(from); at != String::npos; at = text.Find(from, at + toLength)) {
        text.Replace(at, fromLength, to, toLength);
    }
    return text;
}

// Reads straight from the text's buffer without a range check: the caller must keep start + count
// within the text's size.
String Slice(const String& text, uint64_t start, uint64_t count) {
    return String(text.data() + start, count);
}

// The copy of a chore's control value that agentInst offers in its place, as a property value of
// the agent; the copy made before when there is one. Null when it cannot be copied.
AnimationValueInterfaceBase* BindAsProperty(ChoreAgentInst* agentInst, AnimationValueInterfaceBase* value) {
    // GetOfferedValue hands back the value itself when nothing is offered in its place, so a
    // different pointer means the copy already exists. This keeps repeated binding from stacking
    // up copies.
    AnimationValueInterfaceBase* offered = agentInst->GetOfferedValue(value);
    if (offered != value) {
        return offered;
    }
    std::unique_ptr<AnimationValueInterfaceBase> copy(value->Clone());
    if (copy == nullptr) {
        return nullptr;
    }
    // Kind and flags are set before the move, since the agent instance owns the copy afterwards
    // and the local pointer is empty.
    copy->SetValueKind(ChoreAgentInst::kKind_Property);
    copy->mFlags &= ~AnimationValueInterfaceBase::eValueFlag_Owned;
    return agentInst->AddValueCopy(value, std::move(copy));
}

// Lets callers ask for a piece a short or empty value does not have; they get an empty string.
// OnTransitionChanged relies on this for a previous value that may have no pieces at all.
String PieceOf(const DCArray<String>& pieces, int32_t index) {
    return index >= 0 && index < pieces.GetSize() ? pieces[index] : String();
}

} // namespace

// --- The resource ---

String StyleIdleTransitionsRes::QualifyName(const char* text) const {
    // With the guide "Style Guide" the text "X" becomes "Style Guide:X". The prefix keeps the keys
    // of the two slots apart in the one property set of the agent.
    String name = mGuideName;
    name += ":";
    name += text;
    return name;
}

// Looked up anew on each call, so a changed preference counts from the next call on. A missing
// preference set or key gives kDefaultLength.
float StyleIdleTransitionsRes::GetLength() {
    PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences());
    const float* length = preferences != nullptr
                              ? preferences->GetKeyValue<float>(Symbol(kBaseTransitionTimePreference), true)
                              : nullptr;
    return length != nullptr ? *length : kDefaultLength;
}

// The contributions start with the outgoing idle at full and the incoming one at nothing, the same
// resting state that Attach and Connect write into the agent's qualified keys.
void StyleIdleTransitionsRes::FillModuleProperties(PropertySet& out) {
    out.SetKeyValue<float>(Symbol(ActingNames::kIncomingContribution), 0.0f);
    out.SetKeyValue<float>(Symbol(ActingNames::kOutgoingContribution), 1.0f);
    out.SetKeyValue<Symbol>(Symbol(ActingNames::kStyleGuideType), Symbol());
    out.SetKeyValue<Symbol>(Symbol(ActingNames::kOwningAgent), Symbol());
    out.SetKeyValue<String>(Symbol(ActingNames::kTransition), String());
}

bool StyleIdleTransitionsRes::RegisterModuleProperties(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillModuleProperties(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(ActingNames::kStyleIdleTransitionsProps),
                                                    defaults);
}

void StyleIdleTransitionsRes::SetFindHostHook(FindHostHook hook) {
    HostHook() = hook;
}

StyleIdleTransitionsRes::FindHostHook StyleIdleTransitionsRes::GetFindHostHook() {
    return HostHook();
}

// Callers must expect null: the agent may be null, no hook may be set, or the hook may find no
// host.
StyleIdleTransitionHost* StyleIdleTransitionsRes::FindHost(Agent* agent) {
    return agent != nullptr && HostHook() != nullptr ? HostHook()(agent) : nullptr;
}

// userData points to the float that receives the length. The resource object is not looked at,
// because the length comes from the preferences and is the same for all resources of this type.
int32_t StyleIdleTransitionsRes::MetaGetLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    if (userData == nullptr) {
        return MetaOpResult_Error;
    }
    *static_cast<float*>(userData) = GetLength();
    return MetaOpResult_Succeed;
}

// Succeeds without work: the setup needs an agent and a controller, so it happens per playing
// instance in MetaAddToChoreInst.
int32_t StyleIdleTransitionsRes::OnAddToChore(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Succeed;
}

// Missing context is reported as an error, while a role without an agent is a plain failure. The
// instance is made only after both checks, so neither case leaves object data on the controller.
int32_t StyleIdleTransitionsRes::MetaAddToChoreInst(void* object, MetaClassDescription*,
                                                    MetaMemberDescription*, void* userData) {
    auto* resource = static_cast<StyleIdleTransitionsRes*>(object);
    auto* context = static_cast<ChoreResourceSetupContext*>(userData);
    if (resource == nullptr || context == nullptr || context->mpAgentInst == nullptr ||
        context->mpController == nullptr) {
        return MetaOpResult_Error;
    }
    if (context->mpAgentInst->GetAgent() == nullptr) {
        return MetaOpResult_Failed;
    }
    StyleIdleTransitionsResInst* inst = StyleIdleTransitionsResInst::Of(context->mpController, true);
    if (inst == nullptr) {
        return MetaOpResult_Failed;
    }
    return inst->Attach(resource, *context) ? MetaOpResult_Succeed : MetaOpResult_Failed;
}

void StyleIdleTransitionsRes::DescribeMeta(MetaClassBuilder<StyleIdleTransitionsRes>& meta) {
    meta.Extension("trans")
        .DefaultObjectFunctions()
        .template Operation<MetaOperation_GetLength, &StyleIdleTransitionsRes::MetaGetLength>()
        .template Operation<MetaOperation_SetupChoreResource, &StyleIdleTransitionsRes::OnAddToChore>()
        .template Operation<MetaOperation_AddToChoreInst, &StyleIdleTransitionsRes::MetaAddToChoreInst>()
        .template Member<&StyleIdleTransitionsRes::mOwningAgent>("mOwningAgent", MetaMemberFlag_NotSerialized)
        .template Member<&StyleIdleTransitionsRes::mGuideName>("mGuideName");
}

// --- Transition values ---

void SplitTransitionValue(const String& value, DCArray<String>& pieces) {
    // The last piece keeps its leading colon: "A:B:End Transition" gives "A", "B" and ":End
    // Transition". The marker names are appended to "from:to" without a separator elsewhere, so
    // the piece has to carry the colon to compare equal to them. A value without a colon gives one
    // piece, the whole text, and "a:b:c:d" gives four, so a count of exactly three marks a
    // complete value.
    pieces.ClearElements();
    int64_t bounds[5];
    int32_t count = 0;
    bounds[count++] = -1;
    uint64_t from = 0;
    for (int32_t i = 0; i < 3; ++i) {
        const uint64_t colon = value.Find(":", from);
        if (colon == String::npos) {
            break;
        }
        bounds[count++] = static_cast<int64_t>(colon);
        from = colon + 1;
    }
    // One past the end, so that a value ending in a colon still yields ":" as its last piece. For
    // "::End Transition" (16 characters) the bounds are -1, 0, 1 and 17: two empty pieces, then
    // the 15 characters from index 1.
    bounds[count++] = static_cast<int64_t>(value.size()) + 1;
    for (int32_t i = 0; i + 1 < count; ++i) {
        const int64_t u = bounds[i];
        const int64_t v = bounds[i + 1];
        String piece;
        if (v > u + 1) {
            if (i + 2 < count) {
                piece = Slice(value, static_cast<uint64_t>(u + 1), static_cast<uint64_t>(v - u - 1));
            } else if (count == 2) {
                piece = value; // no colon: the whole text
            } else {
                piece = Slice(value, static_cast<uint64_t>(u), value.size() - static_cast<uint64_t>(u));
            }
        }
        pieces.Push(piece);
    }
}

// Rewrites the transition track in place, so it must be given the agent instance's copy and not
// the chore's shared value. With either track empty nothing changes. Afterwards the first key
// holds the rewound value, and short start and end keys name the idles they go between, read from
// the Style Idle track.
void NormalizeTransitionTrack(const KeyframedValue<String>& styleIdle, KeyframedValue<String>& transition) {
    auto& keys = transition.mSamples;
    const auto& idles = styleIdle.mSamples;
    if (keys.IsEmpty() || idles.IsEmpty()) {
        return;
    }
    // 1. The first key: the rewound state.
    if (keys[0].mTime > 0.0f) {
        KeyframedValue<String>::Sample first;
        first.mTime = 0.0f;
        first.mRecipTimeToNextSample = 1.0f;
        first.mbInterpolateToNextKey = true;
        first.mTangentMode = keys[0].mTangentMode != 0 ? keys[0].mTangentMode : kInsertedKeyTangentMode;
        first.mValue = String(kRewoundValue);
        if (keys.Push(first) == nullptr) {
            return;
        }
        // The new key was pushed at the end although its time is 0, so the keys must be sorted
        // again. Their neighbours change with that, which is why the reciprocal times are
        // recomputed and the 1.0 set above is just a placeholder.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& left, const auto& right) { return left.mTime < right.mTime; });
        KeyframedValueCore::ComputeReciprocals(reinterpret_cast<uint8_t*>(keys.Data()), keys.GetSize(),
                                               sizeof(KeyframedValue<String>::Sample));
    } else {
        if (keys[0].mValue != String(ActingNames::kEndTransition)) {
            keys[0].mTime = 0.0f;
        }
        keys[0].mValue = String(kRewoundValue);
    }
    // 2. The later keys.
    DCArray<String> pieces;
    // Taken after the insertion above, so it includes a newly added first key.
    const int32_t count = keys.GetSize();
    const int32_t idleCount = idles.GetSize();
    for (int32_t i = 1; i < count; ++i) {
        const String& value = keys[i].mValue;
        SplitTransitionValue(value, pieces);
        // Already complete as "from:to" plus marker: kept as authored.
        if (pieces.GetSize() == 3) {
            continue;
        }
        String rewritten;
        if (Contains(value, ActingNames::kStartTransition)) {
            // A start key is matched to an idle change by the time of the key after it; the last
            // key has none and stays as it is.
            if (i + 1 >= count) {
                continue;
            }
            // Finds the first idle key strictly later than the start key, beginning at 1 because a
            // change needs a key before it.
            int32_t k = 1;
            while (k < idleCount && !(idles[k].mTime > keys[i].mTime)) {
                ++k;
            }
            // An idle change between this key and the next is the one meant. With idles A at 0 and
            // B at 2, a start at 1.5 and the next key at 2.5, k is 1 and the result names "A:B".
            if (k < idleCount && keys[i + 1].mTime > idles[k].mTime) {
                rewritten = idles[k - 1].mValue;
                rewritten += ":";
                rewritten += idles[k].mValue;
            } else {
                // No change falls inside the span, so the latest one at or before the start is
                // taken. With idles A at 0 and B at 2, a start at 2 gives k = 2 and again "A:B". A
                // span from 0.5 to 1 gives k = 1: the from-idle is empty and the to-idle is A.
                rewritten = k >= 2 ? idles[k - 2].mValue : String();
                rewritten += ":";
                rewritten += idles[k - 1].mValue;
            }
            rewritten += ActingNames::kStartTransition;
        } else if (Contains(value, ActingNames::kEndTransition)) {
            // The end key repeats the idles of the key before it with the marker swapped. This
            // works because the keys are walked in ascending order, so the preceding start key has
            // been completed by now.
            rewritten =
                ReplaceAll(keys[i - 1].mValue, ActingNames::kStartTransition, ActingNames::kEndTransition);
        }
        if (!rewritten.empty() && rewritten != value) {
            keys[i].mValue = rewritten;
        }
    }
}

// --- The instance ---

StyleIdleTransitionsResInst::~StyleIdleTransitionsResInst() {
    // Detach may have run before through the done callback; it then finds its pointers cleared and
    // has nothing left to undo.
    Detach();
}

// A controller carries at most one instance, stored under the empty name, so asking again with
// create returns the one already there.
StyleIdleTransitionsResInst* StyleIdleTransitionsResInst::Of(PlaybackController* controller, bool create) {
    return controller != nullptr ? controller->GetObjData<StyleIdleTransitionsResInst>(Symbol(), create)
                                 : nullptr;
}

String StyleIdleTransitionsResInst::QualifyName(const char* text) const {
    return mpIdleTransRes != nullptr ? mpIdleTransRes->QualifyName(text) : String();
}

Symbol StyleIdleTransitionsResInst::GetGuideKey() const {
    return mpIdleTransRes != nullptr ? Symbol(mpIdleTransRes->mGuideName) : Symbol(String());
}

void StyleIdleTransitionsResInst::RemoveCallbacks(PropertySet* set) {
    if (set != nullptr) {
        set->RemoveAllCallbacks(this);
    }
}

void StyleIdleTransitionsResInst::AddCallbacks(PropertySet* set, bool transition) {
    if (set == nullptr) {
        return;
    }
    const Symbol incoming(QualifyName(ActingNames::kIncomingContribution));
    const Symbol outgoing(QualifyName(ActingNames::kOutgoingContribution));
    // Removing before adding leaves one registration per key however often Attach and Connect run;
    // a doubled one would handle each change twice.
    set->RemoveAllCallbacks(this, incoming);
    set->AddKeyCallback(incoming,
                        MakeMethodDelegate(this, &StyleIdleTransitionsResInst::SetIncomingContribution));
    set->RemoveAllCallbacks(this, outgoing);
    set->AddKeyCallback(outgoing,
                        MakeMethodDelegate(this, &StyleIdleTransitionsResInst::SetOutgoingContribution));
    if (transition) {
        const Symbol key(QualifyName(ActingNames::kTransition));
        set->RemoveAllCallbacks(this, key);
        set->AddKeyCallback(key, MakeMethodDelegate(this, &StyleIdleTransitionsResInst::OnTransitionChanged));
    }
}

void StyleIdleTransitionsResInst::SetProperties(PropertySet* properties) {
    if (properties == mpIdleTransProperties) {
        return;
    }
    // The old set must lose the callbacks while its pointer is still known, or it would go on
    // calling this instance. New callbacks are not added here; Attach does that next.
    RemoveCallbacks(mpIdleTransProperties);
    mpIdleTransProperties = properties;
}

// Leaves the track null when the guide is neither of the two known names, the role has no resource
// of its own, or the value found is not a string track. Attach then skips normalising.
void StyleIdleTransitionsResInst::FindStyleIdleTrack() {
    mpStyleIdleTrack = nullptr;
    if (mpIdleTransRes == nullptr || mpAgentInst == nullptr || mpAgentInst->GetChoreAgent() == nullptr) {
        return;
    }
    const String& guide = mpIdleTransRes->mGuideName;
    const char* idleName = guide == String(ActingNames::kStyleGuide)    ? ActingNames::kStyleIdle
                           : guide == String(ActingNames::kStyleGuide2) ? ActingNames::kStyleIdle2
                                                                        : nullptr;
    if (idleName == nullptr) {
        return;
    }
    if (ChoreResource* own = mpAgentInst->GetChoreAgent()->GetAgentResource()) {
        mpStyleIdleTrack = dynamic_cast<KeyframedValue<String>*>(
            own->GetControlAnimation().FindValue(Symbol(idleName), nullptr, 0, 0));
    }
}

bool StyleIdleTransitionsResInst::Attach(StyleIdleTransitionsRes* resource,
                                         const ChoreResourceSetupContext& context) {
    ChoreAgentInst* agentInst = context.mpAgentInst;
    ChoreResource* choreResource = context.mpResource;
    PlaybackController* controller = context.mpController;
    Agent* agent = agentInst != nullptr ? agentInst->GetAgent() : nullptr;
    if (resource == nullptr || agent == nullptr || controller == nullptr) {
        return false;
    }
    mpIdleTransRes = resource;
    mpAgentInst = agentInst;
    FindStyleIdleTrack();
    mpResourceController = controller;
    // The delegate is removed by equality with a freshly made one, so attaching again to the same
    // controller does not register it twice.
    controller->mDoneCallbacks.RemoveCallback(
        *MakeMethodDelegate(this, &StyleIdleTransitionsResInst::OnResourceControllerDone));
    controller->mDoneCallbacks.AddCallback(
        MakeMethodDelegate(this, &StyleIdleTransitionsResInst::OnResourceControllerDone));

    // Having no host is no failure: the values are still bound and Attach succeeds. While
    // mpManager is null, OnTransitionChanged merely records the values it accepts.
    if (StyleIdleTransitionHost* host = StyleIdleTransitionsRes::FindHost(agent)) {
        host->ActivateTransition(GetGuideKey(), this);
    }
    PropertySet* props = agent->GetAgentProps();
    Animation* control = choreResource != nullptr ? &choreResource->GetControlAnimation() : nullptr;
    auto findControl = [control, this](const char* text) -> AnimationValueInterfaceBase* {
        return control != nullptr ? control->FindValue(Symbol(QualifyName(text)), nullptr, 0, 0) : nullptr;
    };

    // The two contribution curves.
    if (AnimationValueInterfaceBase* value = findControl(ActingNames::kIncomingContribution)) {
        // Lets go of a controller still synced to an earlier curve before the new curve takes its
        // place. Without a curve in the chore the value stays as it was, and a null one makes the
        // setter ignore controllers.
        SetIncomingController(nullptr, 0.0f);
        mpIncomingValue = value;
    }
    if (AnimationValueInterfaceBase* value = findControl(ActingNames::kOutgoingContribution)) {
        SetOutgoingController(nullptr);
        mpOutgoingValue = value;
    }
    if (props != nullptr) {
        props->SetKeyValue<float>(Symbol(QualifyName(ActingNames::kIncomingContribution)), 0.0f);
        props->SetKeyValue<float>(Symbol(QualifyName(ActingNames::kOutgoingContribution)), 1.0f);
    }
    // Set by hand, because the key callbacks are hung on further down and props may be null.
    mfIncomingContribution = 0.0f;
    mfOutgoingContribution = 1.0f;

    // The Transition, Owning Agent and Style Guide Type values reach the agent's keys as
    // property values: copies the agent instance offers in place of the chore's own (which
    // every playing instance shares and which is never edited). The Transition copy is
    // normalised against the role's Style Idle track.
    mpTransitionTrack = nullptr;
    if (AnimationValueInterfaceBase* value = findControl(ActingNames::kTransition)) {
        AnimationValueInterfaceBase* bound = BindAsProperty(agentInst, value);
        mpTransitionTrack = dynamic_cast<KeyframedValue<String>*>(bound);
        // Without a Style Idle track there are no idle names to fill in, so the transition keys
        // are used as they are.
        if (mpTransitionTrack != nullptr && mpStyleIdleTrack != nullptr) {
            NormalizeTransitionTrack(*mpStyleIdleTrack, *mpTransitionTrack);
        }
    }
    for (const char* text : {ActingNames::kOwningAgent, ActingNames::kStyleGuideType}) {
        if (AnimationValueInterfaceBase* value = findControl(text)) {
            BindAsProperty(agentInst, value);
        }
    }
    if (props != nullptr) {
        props->SetKeyValue<String>(Symbol(QualifyName(ActingNames::kTransition)), String());
        const Symbol owning(QualifyName(ActingNames::kOwningAgent));
        props->SetKeyValue<String>(owning, agent->mName);
        props->SetKeyValue<String>(Symbol(QualifyName(ActingNames::kStyleGuideType)), resource->mGuideName);
    }
    SetProperties(props);
    // Comes after the starting values are written, so that on a first attach these writes do not
    // call back into the instance.
    AddCallbacks(props, true);
    OnTransitionChanged(String());
    return true;
}

// The counterpart of Disconnect: puts the keys and the cached contributions back to the resting
// state, then hangs the callbacks on again. The keys are written first so that a disconnected
// instance is not called for its own reset.
void StyleIdleTransitionsResInst::Connect() {
    if (mpIdleTransProperties == nullptr) {
        return;
    }
    mpIdleTransProperties->SetKeyValue<float>(Symbol(QualifyName(ActingNames::kIncomingContribution)), 0.0f);
    mpIdleTransProperties->SetKeyValue<float>(Symbol(QualifyName(ActingNames::kOutgoingContribution)), 1.0f);
    mfIncomingContribution = 0.0f;
    mfOutgoingContribution = 1.0f;
    mpIdleTransProperties->SetKeyValue<String>(Symbol(QualifyName(ActingNames::kTransition)), String());
    AddCallbacks(mpIdleTransProperties, true);
    OnTransitionChanged(String());
}

void StyleIdleTransitionsResInst::Disconnect() {
    // mpIdleTransProperties is kept, since Connect needs it to register again.
    RemoveCallbacks(mpIdleTransProperties);
}

void StyleIdleTransitionsResInst::SetIncomingController(PlaybackController* controller, float contribution) {
    if (mpIncomingValue == nullptr) {
        return;
    }
    if (controller != nullptr) {
        // Applied before the test for the same controller, so a repeated call still updates the
        // contribution of the controller already held.
        controller->SetContribution(contribution);
    }
    if (controller == mpIncomingController.Get()) {
        return;
    }
    // The old controller's sync goes before the pointer is replaced; otherwise the incoming curve
    // would keep driving an idle this instance no longer knows.
    if (mpIncomingController && mpAgentInst != nullptr) {
        mpAgentInst->RemoveSyncValues(ChoreAgentInst::eSync_Contribution, mpIncomingController.Get());
    }
    mpIncomingController = controller;
    if (controller != nullptr && mpAgentInst != nullptr) {
        mpAgentInst->AddSyncValue(ChoreAgentInst::eSync_Contribution, controller, mpIncomingValue);
    }
}

// Unlike the incoming setter this one sets no contribution: the controller keeps the one it has
// until the outgoing curve drives it.
void StyleIdleTransitionsResInst::SetOutgoingController(PlaybackController* controller) {
    if (mpOutgoingValue == nullptr || controller == mpOutgoingController.Get()) {
        return;
    }
    if (mpOutgoingController && mpAgentInst != nullptr) {
        mpAgentInst->RemoveSyncValues(ChoreAgentInst::eSync_Contribution, mpOutgoingController.Get());
    }
    mpOutgoingController = controller;
    if (controller != nullptr && mpAgentInst != nullptr) {
        mpAgentInst->AddSyncValue(ChoreAgentInst::eSync_Contribution, controller, mpOutgoingValue);
    }
}

void StyleIdleTransitionsResInst::OnControllerRemoved(PlaybackController* controller) {
    if (controller == nullptr) {
        return;
    }
    // Both slots are checked, as one controller may sit in either or both. The sync is removed
    // while the slot's reference still holds the controller; clearing the slot first could release
    // it.
    for (Ptr<PlaybackController>* slot : {&mpIncomingController, &mpOutgoingController}) {
        if (slot->Get() == controller) {
            if (mpAgentInst != nullptr) {
                mpAgentInst->RemoveSyncValues(ChoreAgentInst::eSync_Contribution, controller);
            }
            *slot = nullptr;
        }
    }
}

void StyleIdleTransitionsResInst::OnTransitionChanged(const String& value) {
    // A value that arrives while the chore contributes nothing is not recorded either, so the same
    // value is still acted on if it comes again once the contribution is above zero.
    if (value.empty() || value == mTransitionValue || !mpResourceController ||
        mpResourceController->mEffectiveContribution <= 0.0f) {
        return;
    }
    DCArray<String> pieces;
    SplitTransitionValue(value, pieces);
    if (pieces.GetSize() == 3 && mpManager != nullptr) {
        const Symbol key = GetGuideKey();
        if (pieces[2] == String(ActingNames::kStartTransition) && !pieces[1].empty()) {
            // A start that follows another start, with no end between, first closes the running
            // transition so that its outgoing idles do not linger under the new one.
            if (!Contains(mTransitionValue, ActingNames::kEndTransition)) {
                mpManager->EndTransition(key);
            }
            String agentName;
            if (mpAgentInst != nullptr && mpAgentInst->GetChoreAgent() != nullptr) {
                agentName = mpAgentInst->GetChoreAgent()->mAABinding.mActorName;
            }
            // The actor name bound to the chore's role has precedence; the agent's own name is the
            // fallback.
            if (agentName.empty() && mpAgentInst != nullptr && mpAgentInst->GetAgent() != nullptr) {
                agentName = mpAgentInst->GetAgent()->mName;
            }
            // The manager may end this transition while it starts the next: keep the value first.
            mTransitionValue = value;
            // Tested again because EndTransition above can run callbacks that detach this instance
            // and clear mpManager.
            if (mpManager != nullptr) {
                mpManager->StartFromTransition(key, agentName, pieces[0], pieces[1]);
            }
        } else if (pieces[2] == String(ActingNames::kEndTransition)) {
            DCArray<String> previous;
            if (!mTransitionValue.empty()) {
                SplitTransitionValue(mTransitionValue, previous);
            }
            // Wound back past the start: the incoming idle goes and the outgoing one is the
            // slot's idle again. Only once a value was acted on: the first key a starting
            // chore plays is the rewound one, and the slot's idle is not to be killed for it.
            if (!mTransitionValue.empty() && (PieceOf(previous, 0) == pieces[1] || pieces[0].empty())) {
                if (PlaybackController* current = mpManager->GetCurrentController(key)) {
                    current->Kill();
                }
                if (mpManager != nullptr) {
                    // The manager takes the controller while mpOutgoingController still holds it;
                    // the next step drops that reference and the sync, so the outgoing curve no
                    // longer drives the restored idle.
                    mpManager->SetCurrentController(key, mpOutgoingController.Get());
                }
                SetOutgoingController(nullptr);
            }
            if (mpManager != nullptr) {
                mpManager->EndTransition(key);
            }
        }
    }
    // Written last because the end branch compares against the previous value. Values that are not
    // in three pieces are recorded as well, without any action.
    mTransitionValue = value;
}

void StyleIdleTransitionsResInst::OnResourceControllerDone(PlaybackController*) {
    // Also lets go of the reference to the controller, which the instance holds although it is
    // that controller's own object data.
    Detach();
}

// For "A:B" plus a marker this is "A", the idle the transition comes from. The manager builds its
// end marker from it, so it has to be read while mTransitioning is still set.
String StyleIdleTransitionsResInst::GetTransitionHead() const {
    if (!mTransitioning) {
        return String();
    }
    const uint64_t colon = mTransitionValue.Find(":");
    return colon == String::npos ? mTransitionValue : Slice(mTransitionValue, 0, colon);
}

void StyleIdleTransitionsResInst::Detach() {
    // This instance is object data of its resource controller. The manager's removal runs
    // callbacks (the ended idles', the end marker's) that may kill the controller and have
    // unreferenced controllers deleted: held here, the controller (and so this instance) lasts
    // until this call is done with it. Declared first, released last.
    const Ptr<PlaybackController> keepOwner = mpResourceController;
    // Removed first, so that the end marker the manager may write into the Transition key during
    // the removal does not call back into this instance.
    RemoveCallbacks(mpIdleTransProperties);
    mpIdleTransProperties = nullptr;
    if (mpManager != nullptr) {
        StyleIdleTransitionHost* manager = mpManager;
        // Done before the fields below are cleared, as ending a running transition still needs the
        // guide name, the controllers and the agent instance.
        manager->RemoveTransition(GetGuideKey(), this);
        mpManager = nullptr;
    }
    // Syncs still driving an idle stay with the agent instance (they follow the chore's curves
    // to its end); the instance only forgets them.
    mpIncomingValue = nullptr;
    mpOutgoingValue = nullptr;
    mpIncomingController = nullptr;
    mpOutgoingController = nullptr;
    mpAgentInst = nullptr;
    mpStyleIdleTrack = nullptr;
    mpTransitionTrack = nullptr;
    if (mpResourceController) {
        // Moved out first, so a nested Detach finds the member empty and does not remove the
        // callback a second time.
        Ptr<PlaybackController> controller = std::move(mpResourceController);
        controller->mDoneCallbacks.RemoveCallback(
            *MakeMethodDelegate(this, &StyleIdleTransitionsResInst::OnResourceControllerDone));
    }
}

// Describes the plain state only; the pointers to controllers, curves and the manager are left
// out, being valid just for the current attachment.
void StyleIdleTransitionsResInst::DescribeMeta(MetaClassBuilder<StyleIdleTransitionsResInst>& meta) {
    meta.DefaultObjectFunctions()
        .template Member<&StyleIdleTransitionsResInst::mfIncomingContribution>("mfIncomingContribution")
        .template Member<&StyleIdleTransitionsResInst::mfOutgoingContribution>("mfOutgoingContribution")
        .template Member<&StyleIdleTransitionsResInst::mTransitioning>("mTransitioning")
        .template Member<&StyleIdleTransitionsResInst::mTransitionValue>("mTransitionValue");
}

// --- Registration ---

void RegisterStyleIdleTransitionTypes() {
    GetMetaClassDescription<StyleIdleTransitionsRes>();
    GetMetaClassDescription<Handle<StyleIdleTransitionsRes>>();
    GetMetaClassDescription<StyleIdleTransitionsResInst>();
    // The style idle manager's tables and the two value containers only they use.
    GetMetaClassDescription<Map<Symbol, Ptr<PlaybackController>>>();
    GetMetaClassDescription<Vector<Ptr<PlaybackController>>>();
    GetMetaClassDescription<Map<Symbol, Vector<Ptr<PlaybackController>>>>();
    GetMetaClassDescription<Map<Symbol, Ptr<StyleIdleTransitionsResInst>>>();
    GetMetaClassDescription<DCArray<Ptr<StyleIdleTransitionsResInst>>>();
    GetMetaClassDescription<Map<Symbol, DCArray<Ptr<StyleIdleTransitionsResInst>>>>();
}
