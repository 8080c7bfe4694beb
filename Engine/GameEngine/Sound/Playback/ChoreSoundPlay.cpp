/*
 * Turns chore lines into play requests for the sound system, and plays single voices outside any
 * chore. The three line operations share one path: ReadContext unpacks the set-up record,
 * BuildLineRequest fills the common part, the operation adds what is special to its class, and
 * Submit schedules the result. PlayVoice skips that path and starts its sound directly. Install
 * must run before SoundData lines and the language code's voice hook can reach this code.
 */
#include "GameEngine/Sound/Playback/ChoreSoundPlay.h"

#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Localization/LanguageRes.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Sound/ChannelPlayback.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/Reflection/MetaOperations.h"

namespace ChoreSoundPlay {

namespace {

// The line's object is a language record (its voice plays through this sound).
LanguageRes* LineLanguageRecord(ChoreResource* line) {
    // The type is compared before the cast, since a line's object may be of any class. A matching
    // type can still yield null when the handle has no object, so callers test the result.
    if (line == nullptr || line->mhObject.GetTypeDescription() != GetMetaClassDescription<LanguageRes>()) {
        return nullptr;
    }
    return static_cast<LanguageRes*>(line->mhObject.GetObject());
}

// Looks at the type alone and never asks for the object, so it can be true where
// LineLanguageRecord returns null.
bool LineIsLanguageRecord(ChoreResource* line) {
    return line != nullptr && line->mhObject.GetTypeDescription() == GetMetaClassDescription<LanguageRes>();
}

// What every line's operation 3 reads from the set-up record; false when a part is missing.
bool ReadContext(void* userData, ChoreResource*& line, PlaybackController*& controller, Agent*& agent) {
    auto* context = static_cast<ChoreResourceSetupContext*>(userData);
    // The agent itself is not part of this test: an instance that returns a null agent still
    // passes, and callers have to allow for it. On failure the outputs are left untouched.
    if (context == nullptr || context->mpAgentInst == nullptr || context->mpResource == nullptr ||
        context->mpController == nullptr) {
        return false;
    }
    line = context->mpResource;
    controller = context->mpController;
    agent = context->mpAgentInst->GetAgent();
    return true;
}

// The handle of the object the operation runs on: its own cache record.
HandleBase OwnHandle(HandleObjectInfo* record) {
    // A null record gives an empty handle.
    HandleBase handle;
    if (record != nullptr) {
        handle.SetObjectInfo(record);
    }
    return handle;
}

// Schedules the request keeping its ranges; nothing while no sound system exists.
void Submit(const SoundPlayRequest& request) {
    if (SoundSystem* system = SoundSystem::Get()) {
        system->SchedulePlayRequest(request);
    }
}

// SoundData's operation 3, installed at start-up.
MetaOperationDescription gSoundDataLineOperation;

} // namespace

void BuildLineRequest(SoundPlayRequest& request, const HandleBase& source, Agent* agent, ChoreResource* line,
                      PlaybackController* controller) {
    request.mVolume = 1.0f;
    request.mSource.SetHandle(source);
    request.mpAgent = agent;
    request.mpController = Ptr<PlaybackController>(controller);
    PlaybackController* second = controller != nullptr ? controller->mpParent.Get() : nullptr;
    const bool languageRecord = LineIsLanguageRecord(line);
    const bool voiceSync = languageRecord && LocalizationHooks::LipSyncVoiceSyncEnabled();
    // With voice sync the chain is line, voice controller, chore, so one parent step reaches only
    // the voice controller and a second is needed. Without it the first parent is already the
    // chore's controller.
    if (voiceSync && second != nullptr) {
        // Voice sync puts a voice controller between the chore's controller and the line's.
        second = second->mpParent.Get();
    }
    request.mpSecondController = Ptr<PlaybackController>(second);
    request.mpChoreResource = line;
    // Without a line the request keeps its source, agent and controllers, but gets no chore lock
    // and no ranges.
    if (line == nullptr) {
        return;
    }
    if (Chore* chore = line->GetChore()) {
        // The lock is taken through the chore's own cache record; a chore without one leaves
        // mhChoreLock as it was.
        if (HandleObjectInfo* record = chore->GetOwnCacheRecord()) {
            HandleBase handle;
            handle.SetObjectInfo(record);
            request.mhChoreLock = handle;
        }
    }
    const float leadIn = voiceSync ? SoundSystem::GetVoiceLeadIn(line) : 0.0f;
    const float leadOut = voiceSync ? SoundSystem::GetVoiceLeadOut(line) : 0.0f;
    request.mTimeRanges.reserve(static_cast<size_t>(line->mBlocks.GetSize()));
    for (const ChoreResource::Block& block : line->mBlocks) {
        SoundPlayRequest::TimeRange range;
        // Both leads are 0 unless voice sync applies. A block from 2.0 to 5.0 with a lead-in of
        // 0.25 and a lead-out of 0.5 becomes 2.25 to 4.5.
        range.mStart = block.mStartTime + leadIn;
        range.mEnd = block.mEndTime - leadOut;
        request.mTimeRanges.push_back(range);
    }
}

int32_t MetaPlayEventLine(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    ChoreResource* line = nullptr;
    PlaybackController* controller = nullptr;
    Agent* agent = nullptr;
    auto* event = static_cast<SoundEventData*>(object);
    if (event == nullptr || !ReadContext(userData, line, controller, agent)) {
        return MetaOpResult_Error;
    }
    SoundPlayRequest request;
    BuildLineRequest(request, OwnHandle(event->GetCacheInfo()), agent, line, controller);
    if (const LanguageRes* record = LineLanguageRecord(line)) {
        const Handle<SoundData> voice = record->GetVoiceData(false);
        // A voice handle without a name leaves mVoiceResource at its default, while the line id
        // and language flag are still set.
        if (const Symbol* name = voice.GetObjectName()) {
            request.mVoiceResource = *name;
        }
        // A non-zero alias replaces the record's own id: mID 120 with mIDAlias 45 gives 45, and
        // with mIDAlias 0 it gives 120.
        request.mVoiceLineId = static_cast<int32_t>(record->mIDAlias != 0 ? record->mIDAlias : record->mID);
        request.mbLanguage = true;
    }
    Submit(request);
    return MetaOpResult_Succeed;
}

int32_t MetaPlaySnapshotLine(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    ChoreResource* line = nullptr;
    PlaybackController* controller = nullptr;
    Agent* agent = nullptr;
    auto* snapshot = static_cast<SoundEventSnapshotData*>(object);
    if (snapshot == nullptr || !ReadContext(userData, line, controller, agent)) {
        return MetaOpResult_Error;
    }
    SoundPlayRequest request;
    BuildLineRequest(request, OwnHandle(snapshot->GetCacheInfo()), agent, line, controller);
    // Set by this operation alone; event and sound-data requests keep the default.
    request.mbCutAtRangeEnd = true;
    Submit(request);
    return MetaOpResult_Succeed;
}

int32_t MetaPlaySoundDataLine(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    ChoreResource* line = nullptr;
    PlaybackController* controller = nullptr;
    Agent* agent = nullptr;
    auto* sound = static_cast<SoundData*>(object);
    if (sound == nullptr || !ReadContext(userData, line, controller, agent)) {
        return MetaOpResult_Error;
    }
    // A long line streams its sound.
    if (controller->mLength > SoundData::kLongSoundSeconds) {
        // The mark goes on the sound object itself, ahead of scheduling. A length equal to the
        // limit does not count as long, and a shorter line never takes an existing mark away.
        sound->SetLong(true);
    }
    SoundPlayRequest request;
    BuildLineRequest(request, OwnHandle(sound->GetCacheInfo()), agent, line, controller);
    // The type test is enough here because, unlike in the event operation, nothing is read from
    // the record.
    if (LineIsLanguageRecord(line)) {
        // A voice: the chore's language volume scales it, and its speaker keys it.
        request.mbLanguage = true;
        if (agent != nullptr) {
            request.mDialogKey = agent->mNameSymbol;
        }
    }
    Submit(request);
    return MetaOpResult_Succeed;
}

void Install() {
    // The description is filled before it is installed. It has static storage because the class
    // description is handed its address, not a temporary.
    gSoundDataLineOperation.mId = MetaOperation_AddToChoreInst;
    gSoundDataLineOperation.mpFunction = &MetaPlaySoundDataLine;
    MetaClassDescription* type = GetMetaClassDescription<SoundData>();
    // A second call finds the operation present and does not install the same description twice;
    // the hook below is just assigned the same function again.
    if (MetaClassDescription::GetOperationSpecialization(type, MetaOperation_AddToChoreInst) == nullptr) {
        MetaClassDescription::InstallOperation(type, &gSoundDataLineOperation);
    }
    LocalizationHooks::Get().mpPlayVoice = &PlayVoice;
}

Ptr<PlaybackController> PlayVoice(const HandleBase& voice, float contribution) {
    SoundSystem* system = SoundSystem::Get();
    // The voice is resolved here, so an empty handle or one without an object returns before a
    // source is built.
    if (system == nullptr || voice.IsEmpty() || voice.GetObject() == nullptr) {
        return Ptr<PlaybackController>();
    }
    SoundSource source;
    source.SetHandle(voice);
    PlaybackControllerPlayTarget target;
    target.mContribution = contribution;
    // No chore line is involved, so the target carries no time ranges to wait for and asks for an
    // immediate start.
    target.mbStartNow = true;
    target.mControllerFlags = PlaybackController::eFlag_Voice;
    return system->Play(source, target).mpController;
}

} // namespace ChoreSoundPlay
