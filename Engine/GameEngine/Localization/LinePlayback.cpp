// A language line played by a chore: the set-up operation (3) of "lang" records and "langres"
// lines. A "lang" line may play its voice on a controller of its own (while voice sync is on)
// under the chore line's controller; a "langres" line plays everything on that controller.
// A child controller is held by its parent's child links and let go when the parent finishes it.
// Either way the line's Subtitle is owned by the voice controller as object data "anon%p", so
// the subtitle goes when the controller goes, and its End runs when the controller finishes.
//
// Threads: main thread only (chore set-up).
#include "GameEngine/Localization/LanguageRes.h"
#include "GameEngine/Localization/LanguageResource.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Chore/LipSync/LipSync2.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/Subtitle.h"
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
    if (!child) {
        return child;
    }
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
        if (!voice) {
            return MetaOpResult_Failed;
        }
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
        // The line's own animation; the idle fallbacks are not played here.
        Handle<Animation> mouth = record->GetAnimation();
        Animation* animation = mouth.IsEmpty() ? nullptr : mouth.GetObject();
        LipSync2* driver = LipSync2::Of(agent);
        if (LocalizationHooks::LipSyncEnabled()) {
            if (animation != nullptr && driver != nullptr) {
                ChoreResourceSetupContext lipSyncContext = *context;
                Ptr<PlaybackController> lipSync;
                if (voiceSync) {
                    lipSync = MakeFollowerController(chore, resource, voiceLength);
                    if (lipSync) {
                        lipSyncContext.mpController = lipSync.Get();
                    }
                }
                driver->StartLipSync(mouth, Ptr<PlaybackController>(chore), lipSync ? lipSync : voice,
                                     &lipSyncContext);
            }
        } else {
            PlayThrough(animation, voiceContext);
        }
    }

    if ((record->mFlags.mFlags & eIsSilent) == 0) {
        Handle<SoundData> sound = record->GetVoiceData(true);
        PlayThrough(sound.IsEmpty() ? nullptr : sound.GetObject(), voiceContext);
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
