// A language line played by a chore: the set-up operation (3) of "lang" records and "langres"
// lines. A "lang" line may play its voice on a controller of its own (while voice sync is on)
// under the chore line's controller; a "langres" line plays everything on that controller.
// A child controller is held by its parent's child links and let go when the parent finishes it.
// Either way the line's Subtitle is owned by the voice controller as object data "anon%p", so
// the subtitle goes when the controller goes, and its End runs when the controller finishes.
//
// The mouth of a "lang" line: the record's own lip-sync animation, or else an idle fallback the
// speaking role names (its "Mumble Mouth Animation" track, or the mouth of the style idle its
// "Style Idle" track is on at the line's start). A fallback chore plays at once and leaves no
// mouth animation. The animation then drives the second lip-sync driver, or plays as a plain
// animation (with the agent's second mumble animation) when lip sync 2 is off or the agent's
// walk animator keeps a mouth idle of its own.
//
// Threads: main thread only (chore set-up).
#include "GameEngine/Localization/LanguageRes.h"
#include "GameEngine/Localization/LanguageResource.h"

#include "Animation/KeyframedValue.h"
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/Acting/ActingPaletteClass.h"
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Chore/LipSync/LipSync.h"
#include "GameEngine/Chore/LipSync/LipSync2.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Walk/WalkAnimatorLink.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"

#include <cstdio>

namespace {

// The chore line's control curves that drive a voice controller's time and contribution.
constexpr uint64_t kVoiceTimeValueName = 0xEE35ABE9F75875D2ull;
constexpr uint64_t kVoiceContributionValueName = 0x1209BE46C8FC01E0ull;
// Chore line flags read here.
constexpr uint32_t kLineFlag_FirstInSequence = 0x100;
constexpr uint32_t kLineFlag_LastInSequence = 0x200;
// Any of these: no mouth animation.
constexpr uint32_t kLineFlag_NoMouth = 0x402;
constexpr int32_t kLinePriority = 10000;

// A child controller of chore that follows it: flag 2, length, its priority and bit 0, the
// line's name, and the two follow hooks (finished with the chore controller, in the mix with
// it).
Ptr<PlaybackController> MakeFollowerController(PlaybackController* chore, ChoreResource* line, float length) {
    Ptr<PlaybackController> child(new PlaybackController());
    child->mFlags |= PlaybackController::eFlag_ExternallyDriven;
    child->SetParent(Ptr<PlaybackController>(chore));
    child->SetLength(length);
    child->SetPriority(chore->mPriority);
    child->mFlags = (child->mFlags & ~PlaybackController::eFlag_ChangingValuesOnly) |
                    (chore->mFlags & PlaybackController::eFlag_ChangingValuesOnly);
    child->mName = line->mResName;
    chore->mDoneCallbacks.AddCallback(MakeMethodDelegate(child.Get(), &PlaybackController::OnMasterDone));
    chore->mActiveChangedCallbacks.AddCallback(
        MakeMethodDelegate(child.Get(), &PlaybackController::OnMasterActiveChanged));
    return child;
}

// Hands subtitle to controller as its object data "anon<address>"; deleted when that fails.
void GiveSubtitle(PlaybackController* controller, Subtitle* subtitle) {
    char name[40];
    std::snprintf(name, sizeof(name), "anon%p", static_cast<void*>(subtitle));
    MetaClassDescription* type = GetMetaClassDescription<Subtitle>();
    if (!controller->AddObjData(type, Symbol(name), subtitle)) {
        MetaClassDescription::Delete(type, subtitle);
    }
}

// A new subtitle with the chore line's sequence flags and the owning chore's name.
Subtitle* NewLineSubtitle(const ChoreResourceSetupContext& context) {
    auto* subtitle = static_cast<Subtitle*>(MetaClassDescription::New(GetMetaClassDescription<Subtitle>()));
    if (subtitle == nullptr) {
        return nullptr;
    }
    const uint32_t flags = context.mpResource->mFlags.mFlags;
    if ((flags & kLineFlag_FirstInSequence) != 0) {
        subtitle->mFlags |= Subtitle::eFlag_FirstInSequence;
    }
    if ((flags & kLineFlag_LastInSequence) != 0) {
        subtitle->mFlags |= Subtitle::eFlag_LastInSequence;
    }
    ChoreAgent* role = context.mpAgentInst->GetChoreAgent();
    if (role != nullptr && role->GetChore() != nullptr) {
        subtitle->mSequenceName = role->GetChore()->mName;
    }
    return subtitle;
}

// Plays a loaded object through its class's operation 3 with context.
template <typename T>
void PlayThrough(T* object, ChoreResourceSetupContext& context) {
    if (object != nullptr) {
        Meta::PerformOperation(object, GetMetaClassDescription<T>(), nullptr, MetaOperation_AddToChoreInst,
                               &context);
    }
}

// The keyed value named name of type T in a chore line's control curves, or null.
template <typename T>
KeyframedValue<T>* FindLineTrack(ChoreResource& resource, const Symbol& name) {
    return dynamic_cast<KeyframedValue<T>*>(resource.GetControlAnimation().FindValue(name, nullptr, 0, 0));
}

// The value of the key in effect at time: the last key at or before it, the first key when all
// are later; null without keys.
template <typename T>
const T* LineKeyInEffect(const KeyframedValue<T>& track, float time) {
    const int32_t count = track.mSamples.GetSize();
    if (count == 0) {
        return nullptr;
    }
    int32_t chosen = 0;
    for (int32_t index = 0; index < count; ++index) {
        if (track.mSamples[index].mTime <= time) {
            chosen = index;
        }
    }
    return &track.mSamples[chosen].mValue;
}

// The mouth animation a line plays, and whether it is an idle's rather than the line's own.
struct LineMouth {
    Handle<Animation> mAnimation;
    bool mbFallback = false;
};

// Takes idle as the mouth: its animation when that loads; else its chore, played at once under
// the voice controller (and no mouth animation).
void UseMouthIdle(const AnimOrChore& idle, LineMouth& mouth, ChoreResourceSetupContext& voiceContext) {
    if (idle.mhAnim.EnsureLoaded()) {
        mouth.mAnimation = idle.mhAnim;
        mouth.mbFallback = true;
    } else if (idle.mhChore.EnsureLoaded()) {
        PlayThrough(idle.mhChore.GetObject(), voiceContext);
    }
}

// The mouth of a line whose record has no animation that loads: the speaking role's own chore
// line ("Mumble Mouth Animation" track, or the style idle of its "Style Idle" track) at the start
// of the line's one block. A line with several blocks takes no idle: no one start time exists.
LineMouth ChooseIdleMouth(Agent* agent, const ChoreResourceSetupContext& context,
                          ChoreResourceSetupContext& voiceContext) {
    LineMouth mouth;
    ChoreAgent* role = context.mpAgentInst->GetChoreAgent();
    ChoreResource* own = role != nullptr ? role->GetAgentResource() : nullptr;
    const ChoreResource& line = *context.mpResource;
    const bool oneBlock = line.mBlocks.GetSize() == 1;
    const float start = oneBlock ? line.mBlocks[0].mStartTime : 0.0f;
    const Symbol mumbleKey(ActingNames::kMumbleMouthAnimation);

    if (own != nullptr) {
        if (KeyframedValue<AnimOrChore>* mumble = FindLineTrack<AnimOrChore>(*own, mumbleKey)) {
            const AnimOrChore* idle = oneBlock ? LineKeyInEffect(*mumble, start) : nullptr;
            if (idle != nullptr) {
                UseMouthIdle(*idle, mouth, voiceContext);
            }
            return mouth;
        }
    }

    AnimOrChore idle;
    PropertySet* props = agent->GetAgentProps();
    if (const AnimOrChore* agentMumble =
            props != nullptr ? props->GetKeyValue<AnimOrChore>(mumbleKey) : nullptr) {
        idle = *agentMumble;
    }
    KeyframedValue<String>* styleTrack =
        own != nullptr ? FindLineTrack<String>(*own, Symbol(ActingNames::kStyleIdle)) : nullptr;
    if (styleTrack == nullptr || !oneBlock) {
        return mouth;
    }
    const String* styleIdle = LineKeyInEffect(*styleTrack, start);

    if (Style::UseNewStyleIdles()) {
        Handle<AgentMap> map = AgentMap::GetProjectAgentMap();
        Handle<PropertySet> set =
            map.EnsureLoaded() ? map.GetObject()->GetStyleIdles(role->GetAgentName()) : Handle<PropertySet>();
        PropertySet* idles = styleIdle != nullptr ? PropertySet::LoadSet(set) : nullptr;
        if (idles == nullptr) {
            return mouth;
        }
        if (PropertySet* settings = idles->GetKeyValue<PropertySet>(Symbol(*styleIdle))) {
            if (const AnimOrChore* styleMouth =
                    settings->GetKeyValue<AnimOrChore>(Symbol(ActingNames::kStyleIdleMumbleMouthKey))) {
                idle = *styleMouth;
            }
        }
        UseMouthIdle(idle, mouth, voiceContext);
        return mouth;
    }

    // The palette class of the style idle in the actor's style guide: its active group's idle,
    // else the agent's own mumble animation.
    Handle<StyleGuide> guide = AgentMap::GetActorStyleGuide(role->mAABinding.mActorName);
    if (styleIdle != nullptr && guide.EnsureLoaded()) {
        ActingPaletteClass* paletteClass = guide.GetObject()->FindPaletteClassByName(*styleIdle);
        // A class's active group is the group of the one group id it keeps, its default one.
        ActingPaletteGroup* group =
            paletteClass != nullptr ? paletteClass->GetDefaultPaletteGroup() : nullptr;
        if (group != nullptr && group->mIdle.EnsureLoaded()) {
            idle = group->mIdle;
        }
    }
    UseMouthIdle(idle, mouth, voiceContext);
    return mouth;
}

// Whether the agent's walk animator keeps a mouth idle of its own (the agent's `Talking Idle`
// loads): it then moves the mouth and the lip-sync driver is left out. No walk animator: no.
bool WalkAnimatorKeepsMouthIdle(Agent* agent) {
    WalkAnimatorLink* walk = WalkAnimatorLink::Find(*agent);
    return walk != nullptr && walk->HasAnimOrChoreProperty(Symbol(ActingNames::kTalkingIdleKey));
}

} // namespace

int32_t LanguageRes::MetaAddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*,
                                        void* userData) {
    auto* line = static_cast<LanguageRes*>(object);
    auto* context = static_cast<ChoreResourceSetupContext*>(userData);
    if (line == nullptr || context == nullptr || context->mpAgentInst == nullptr ||
        context->mpController == nullptr || context->mpResource == nullptr ||
        context->mpResource->mBlocks.IsEmpty()) {
        return MetaOpResult_Skipped;
    }
    LanguageDB* database = nullptr;
    LanguageRes* record = LanguageDB::FindLanguageRes(line->mID, &database, line->mIDAlias != 0);
    if (record == nullptr) {
        return MetaOpResult_Skipped;
    }
    ChoreAgentInst* inst = context->mpAgentInst;
    ChoreResource* resource = context->mpResource;
    PlaybackController* chore = context->mpController;
    const bool voiceSync = LocalizationHooks::LipSyncVoiceSyncEnabled();

    chore->SetPriority(kLinePriority);
    float voiceLength = chore->mLength;
    if (voiceSync) {
        voiceLength -= LocalizationHooks::LipSyncVoiceTail();
    }

    Ptr<PlaybackController> voice(chore);
    if (voiceSync) {
        Animation& control = resource->mControlAnimation;
        AnimationValueInterfaceBase* time = control.FindValue(Symbol(kVoiceTimeValueName), nullptr, 0, 0);
        if (time != nullptr && !time->HasNoKeys()) {
            voiceLength = time->GetMaxTime() - time->GetMinTime();
        } else if (time == nullptr) {
            chore->SyncTimeToParent();
        }
        voice = MakeFollowerController(chore, resource, voiceLength);
        if (time != nullptr) {
            inst->AddSyncValue(ChoreAgentInst::eSync_Time, voice.Get(), time);
        }
        if (AnimationValueInterfaceBase* contribution =
                control.FindValue(Symbol(kVoiceContributionValueName), nullptr, 0, 0)) {
            inst->AddSyncValue(ChoreAgentInst::eSync_Contribution, voice.Get(), contribution);
        }
    }

    chore->mFlags |= PlaybackController::eFlag_Voice;
    ChoreResourceSetupContext voiceContext = *context;
    voiceContext.mpController = voice.Get();

    LocalizationHooks::TagDialogInstance(voice.Get(), false);

    if (Subtitle* subtitle = NewLineSubtitle(*context)) {
        subtitle->ShowLanguageRes(voice, Handle<LanguageRes>(record->mResName), database);
        GiveSubtitle(voice.Get(), subtitle);
    }

    Agent* agent = inst->GetAgent();
    if (agent == nullptr) {
        return MetaOpResult_Succeed;
    }

    if ((resource->mFlags.mFlags & kLineFlag_NoMouth) == 0) {
        LineMouth mouth;
        mouth.mAnimation = record->GetAnimation();
        if (!mouth.mAnimation.EnsureLoaded()) {
            mouth = ChooseIdleMouth(agent, *context, voiceContext);
        }
        const bool loads = mouth.mAnimation.EnsureLoaded();
        const bool walkKeepsMouth = WalkAnimatorKeepsMouthIdle(agent);
        if (LocalizationHooks::LipSyncEnabled() && !walkKeepsMouth) {
            LipSync2* driver = LipSync2::Of(agent);
            if (loads && driver != nullptr) {
                // The driver gets the record as received; an idle's mouth follows the voice
                // controller, the line's own a lip-sync controller of its own.
                ChoreResourceSetupContext lipSyncContext = *context;
                Ptr<PlaybackController> lipSync;
                if (voiceSync && !mouth.mbFallback) {
                    lipSync = MakeFollowerController(chore, resource, voiceLength);
                    lipSyncContext.mpController = lipSync.Get();
                }
                driver->StartLipSync(mouth.mAnimation, Ptr<PlaybackController>(chore),
                                     lipSync ? lipSync : voice, &lipSyncContext);
            }
        } else {
            if (loads) {
                PlayThrough(mouth.mAnimation.GetObject(), voiceContext);
            }
            PropertySet* props = agent->GetAgentProps();
            const AnimOrChore* second =
                props != nullptr ? props->GetKeyValue<AnimOrChore>(Symbol(LipSync::kSecondMumbleAnimationKey))
                                 : nullptr;
            if (second != nullptr && second->mhAnim.EnsureLoaded()) {
                PlayThrough(second->mhAnim.GetObject(), voiceContext);
            } else if (second != nullptr && second->mhChore.EnsureLoaded()) {
                PlayThrough(second->mhChore.GetObject(), voiceContext);
            }
        }
    }

    if ((record->mFlags.mFlags & eIsSilent) == 0) {
        // A voice speaker speaks through its dialog event; anyone else plays the record's voice.
        const Symbol event = SoundEventData::GetVoiceLineDialogEvent(&resource->mResourceProperties, agent);
        if (!event.IsEmpty()) {
            Handle<SoundEventData> sound = SoundEventData::GetHandle(event);
            PlayThrough(sound.IsEmpty() ? nullptr : sound.GetObject(), voiceContext);
        } else {
            Handle<SoundData> sound = record->GetVoiceData(true);
            PlayThrough(sound.IsEmpty() ? nullptr : sound.GetObject(), voiceContext);
        }
    }
    return MetaOpResult_Succeed;
}

int32_t LanguageResource::MetaAddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*,
                                             void* userData) {
    auto* line = static_cast<LanguageResource*>(object);
    auto* context = static_cast<ChoreResourceSetupContext*>(userData);
    if (line == nullptr || context == nullptr || context->mpAgentInst == nullptr ||
        context->mpController == nullptr || context->mpResource == nullptr) {
        return MetaOpResult_Skipped;
    }
    PlaybackController* chore = context->mpController;
    chore->SetPriority(kLinePriority);
    chore->mFlags |= PlaybackController::eFlag_Voice;
    LocalizationHooks::TagDialogInstance(chore, true);

    if (Subtitle* subtitle = NewLineSubtitle(*context)) {
        subtitle->ShowLanguageResource(Ptr<PlaybackController>(chore),
                                       Handle<LanguageResource>(line->GetName()));
        GiveSubtitle(chore, subtitle);
    }

    const bool silent = (line->mFlags.mFlags & eIsSilent) != 0;
    if ((context->mpResource->mFlags.mFlags & kLineFlag_NoMouth) == 0 && !silent) {
        Handle<Animation> mouth = line->GetAnimation();
        PlayThrough(mouth.IsEmpty() ? nullptr : mouth.GetObject(), *context);
    }
    if (!silent) {
        Handle<SoundData> sound = line->GetVoiceData();
        PlayThrough(sound.IsEmpty() ? nullptr : sound.GetObject(), *context);
    }
    return MetaOpResult_Succeed;
}
