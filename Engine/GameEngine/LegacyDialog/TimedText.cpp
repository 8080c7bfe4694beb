#include "GameEngine/LegacyDialog/TimedText.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Dialog/DialogInstanceID.h"
#include "GameEngine/LegacyDialog/DialogExchange.h"
#include "GameEngine/LegacyDialog/DialogLine.h"
#include "GameEngine/Localization/ActorAgentMapping.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundSource.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"

#include <algorithm>

namespace {

TimedText::FinishExchangeFn gFinishExchange = nullptr;
int32_t gSettings = 0;

// A float preference read each time a line starts; the default unless the set (or a parent)
// holds the key with a float value.
float FloatPreference(uint64_t keyHash, float fallback) {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject();
    const float* value = set != nullptr ? set->GetKeyValue<float>(Symbol(keyHash)) : nullptr;
    return value != nullptr ? *value : fallback;
}

} // namespace

int32_t TimedText::GetSettings() {
    return gSettings;
}

void TimedText::SetSettings(int32_t settings) {
    gSettings = settings;
}

void TimedText::SetFinishExchange(FinishExchangeFn finish) {
    gFinishExchange = finish;
}

bool TimedText::HasVisibleText(const String& text) {
    String stripped = text;
    return !stripped.StripBracketedText().empty();
}

float TimedText::EstimateLineTime(const String& text) {
    String stripped = text;
    const float length = static_cast<float>(stripped.StripBracketedText().size());
    const float perCharacter = FloatPreference(kTimePerCharacterKey, kDefaultTimePerCharacter);
    return std::max(FloatPreference(kMinLineTimeKey, kDefaultMinLineTime), length * perCharacter);
}

TimedText::TimedText(int32_t dialogInstanceID, DialogExchange* exchange)
    : mDialogInstanceID(dialogInstanceID) {
    mpController = Ptr<PlaybackController>(new PlaybackController());
    mpController->SetTime(0.0f);
    mpController->SetContribution(1.0f);
    mpController->mDoneCallbacks.AddCallback(MakeMethodDelegate(this, &TimedText::OnControllerDone));
    mpSubtitle = std::make_unique<Subtitle>();
    // The subtitles and the voice shown under the timing controller read the dialog's id from it.
    DialogInstanceData::Tag(*mpController, mDialogInstanceID);
    if ((gSettings & kSetting_CreateChores) != 0) {
        mbChoreMode = true;
        SetUpChoreMode(exchange);
        return;
    }

    const int32_t numLines = exchange != nullptr ? exchange->GetNumLines() : 0;
    int32_t skipped = 0;
    for (int32_t i = 0; i < numLines; ++i) {
        DialogLine* line = exchange->GetLine(i);
        if (line == nullptr) {
            // A listed id that names no line contributes nothing (the walk skips it).
            ++skipped;
            continue;
        }
        LanguageResourceProxy& proxy = line->mLangResProxy;
        if (ActorAgentMapping::IsActionActor(proxy.GetPrefix(false))) {
            ++skipped;
            continue;
        }
        LanguageResource* resource = proxy.GetResource();
        mLangResources.emplace_back(resource);
        if (resource != nullptr && HasVisibleText(resource->GetText())) {
            mLastTextIndex = i - skipped;
            if (mFirstTextIndex == -1) {
                mFirstTextIndex = i - skipped;
            }
        }
    }
    mNumLangRes = static_cast<int32_t>(mLangResources.size());
    mbAdvance = true;
}

TimedText::~TimedText() {
    if (mpChoreController) {
        if (std::unique_ptr<FunctionBase> probe = MakeMethodDelegate(this, &TimedText::OnControllerDone)) {
            mpChoreController->mDoneCallbacks.RemoveCallback(*probe);
        }
        // The chore stays with its controller (object data) as long as that lives; it no longer
        // names the record this timed text made for it.
        if (auto* chore = static_cast<Chore*>(mpChoreController->FindObjData(GetMetaClassDescription<Chore>(),
                                                                             Symbol(kGeneratedChoreName)))) {
            chore->SetOwnCacheRecord(nullptr);
        }
        mpChoreController = nullptr;
    }
    if (mpController) {
        if (std::unique_ptr<FunctionBase> probe = MakeMethodDelegate(this, &TimedText::OnControllerDone)) {
            mpController->mDoneCallbacks.RemoveCallback(*probe);
        }
        mpController = nullptr;
    }
    mpSubtitle.reset();
    mLangResources.clear();
}

void TimedText::OnControllerDone(PlaybackController*) {
    mbAdvance = true;
}

void TimedText::Update() {
    if (!mbAdvance || mbFinished) {
        return;
    }
    if ((gSettings & kSetting_CreateChores) != 0) {
        // Chore mode (also for a line-mode text once the switch is on): the dialog goes on.
        Finish();
        return;
    }
    AdvanceLine();
    mbAdvance = false;
}

void TimedText::Finish() {
    if (gFinishExchange != nullptr) {
        gFinishExchange(mDialogInstanceID);
    }
    mbFinished = true;
}

void TimedText::SetUpChoreMode(DialogExchange* exchange) {
    // Without an exchange there is nothing to play: the next update lets the dialog go on
    // (waiting for a controller that is never made would hold the dialog for good).
    if (exchange == nullptr) {
        mbAdvance = true;
        return;
    }
    auto* chore = new Chore();
    chore->SetLength(100.0f);
    // The lines give the generated chore no resources: its length is the empty chore's.
    chore->SetLength(-1.0f);
    mhGeneratedChore = Handle<Chore>(
        HandleObjectCache::CreateUncachedInfo(Symbol(), chore, GetMetaClassDescription<Chore>(), false));
    if (mhGeneratedChore.IsEmpty() || mhGeneratedChore.GetHandleObjectInfo() == nullptr) {
        delete chore;
        mbAdvance = true;
        return;
    }
    chore->SetOwnCacheRecord(mhGeneratedChore.GetHandleObjectInfo());
    mpChoreController = Ptr<PlaybackController>(new PlaybackController());
    mpChoreController->mFlags |= PlaybackController::eFlag_Reserved400000;
    mpChoreController->SetTime(0.0f);
    mpChoreController->SetContribution(1.0f);
    mpChoreController->mDoneCallbacks.AddCallback(MakeMethodDelegate(this, &TimedText::OnControllerDone));
    if (!mpChoreController->AddObjData(GetMetaClassDescription<Chore>(), Symbol(kGeneratedChoreName),
                                       chore)) {
        chore->SetOwnCacheRecord(nullptr);
        delete chore;
        mbAdvance = true;
        return;
    }
    ChoreInst::Create(chore, nullptr, kChorePriority, nullptr, mpChoreController, false, false, HandleBase(),
                      0);
    mpChoreController->Play();
}

void TimedText::AdvanceLine() {
    mpSubtitle.reset();
    mpSubtitle = std::make_unique<Subtitle>();
    mpController->Stop();
    mpController->SetTime(0.0f);

    // Entries without a resource are passed over first, so that the sequence flags go to the
    // line actually shown: judged before the skip, a missing line in front of the first or last
    // line with text would take its flag with it and leave the sequence never opened or never
    // closed.
    LanguageResource* line = nullptr;
    int32_t position = -1;
    while (mNextEntry < mLangResources.size() && line == nullptr) {
        position = mNumLangRes - static_cast<int32_t>(mLangResources.size() - mNextEntry);
        line = mLangResources[mNextEntry++].Get();
    }
    if (line != nullptr && mFirstTextIndex != -1 && mFirstTextIndex == position) {
        mpSubtitle->mFlags |= Subtitle::eFlag_FirstInSequence;
    }
    if (line != nullptr && mLastTextIndex != -1 && mLastTextIndex == position) {
        mpSubtitle->mFlags |= Subtitle::eFlag_LastInSequence;
    }
    if (line == nullptr) {
        if (gFinishExchange != nullptr) {
            gFinishExchange(mDialogInstanceID);
        }
        mbFinished = true;
        return;
    }

    float lineTime = EstimateLineTime(line->GetText());
    const Handle<SoundData> voice = line->GetVoiceData();
    SoundData* sound = voice.IsEmpty() ? nullptr : voice.GetObject();
    if (sound != nullptr) {
        lineTime = sound->GetLength(false);
        if (SoundSystem* system = SoundSystem::Get()) {
            SoundSource source;
            source.SetHandle(voice);
            PlaybackControllerPlayTarget target;
            target.mpController = mpController;
            system->Play(source, target);
        }
    }
    mpController->SetLength(lineTime);
    mpSubtitle->ShowLanguageResource(mpController, Handle<LanguageResource>(line->GetName()));
    mpController->Play();
    PlayLipSync(line, mpController);
}

bool TimedText::PlayLipSync(LanguageResource* line, const Ptr<PlaybackController>& controller) {
    if (line == nullptr) {
        return false;
    }
    const String agentName = ActorAgentMapping::ActorToAgent(line->GetPrefix());
    Agent* agent = agentName.empty() ? nullptr : Agent::FindGlobal(Symbol(agentName));
    if (agent == nullptr) {
        return false;
    }
    AnimationManager* manager = AnimationManager::Get(agent, false);
    const Handle<Animation> lipSync = line->GetAnimation();
    Animation* animation = lipSync.IsEmpty() ? nullptr : lipSync.GetObject();
    if (manager == nullptr || animation == nullptr) {
        return false;
    }
    manager->AddAnimation(controller, animation, 0xFFFFFFFFu, HandleBase());
    return true;
}

void TimedText::FinishFromOutside() {
    if (mpSubtitle != nullptr) {
        mpSubtitle->RequestEnd();
    }
    if (mpChoreController) {
        Ptr<PlaybackController> controller = mpChoreController;
        controller->Kill();
    }
    mLangResources.clear();
    mNextEntry = 0;
}
