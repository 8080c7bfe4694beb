/*
 * Plays a chore through a playback controller while the dialog waits, for two node kinds that
 * differ in where the chore comes from. The first update past the shared checks counts the visit,
 * finds or makes the chore, starts it through StartChore and takes the node from Pending to
 * Running. Later updates poll the controller: reaching the crossfade time ends the node early, a
 * finished controller ends it normally. Both kinds set Done before they try to start anything, so
 * a chore that is missing or cannot start lets the dialog move on.
 */
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceChorePlayer.h"

#include "Animation/KeyframedValue.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Runtime/DlgContextVisitor.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/EventLog/PerformanceMonitorAnalytics.h"
#include "GameEngine/Scene/Scene.h"

namespace dlg_chore_player_detail {

const Symbol& CrossfadeValueName() {
    static const Symbol sName("Chore Crossfade");
    return sName;
}

bool EndsWithScene(const String& name) {
    static const String sSuffix(".scene");
    return name.EndsWith(sSuffix);
}

// An empty handle and a failed load both give null, so callers handle the two cases alike.
Chore* LoadedChore(const Handle<Chore>& handle) {
    return !handle.IsEmpty() && handle.EnsureLoaded() ? handle.GetObject() : nullptr;
}

} // namespace dlg_chore_player_detail

// --- Chore player ---

bool DlgNodeInstanceChorePlayer::FinishesBeforePlaying() {
    // The order matters: FinishEvaluation is asked only when the prologue did not already end the
    // update.
    if (UpdatePrologue() || FinishEvaluation()) {
        return true;
    }
    // Reached on Running updates as well as on the Pending one, because Update calls this method
    // first each time.
    if (GetMode() == eMode_Execute) {
        RecordPreloadUse();
    }
    return false;
}

void DlgNodeInstanceChorePlayer::Pause() {
    if (mpController) {
        mpController->Pause();
    }
}

void DlgNodeInstanceChorePlayer::Resume() {
    // Only a paused controller is played, so a resume without a pause before it changes nothing.
    if (mpController && (mpController->mFlags & PlaybackController::eFlag_Paused) != 0) {
        mpController->Play();
    }
}

void DlgNodeInstanceChorePlayer::StopPlayback() {
    if (!mpController) {
        return;
    }
    // A controller that is already done is only released. Clearing the pointer afterwards makes a
    // second call a no-op.
    if ((mpController->mFlags & PlaybackController::eFlag_Done) == 0) {
        mpController->Stop();
        mpController->Kill();
    }
    mpController = nullptr;
}

// Leaves mpController set but not yet playing: the caller sets the looping flag and then calls
// Play or FadeIn. If a generated chore cannot be attached, mpController is null on return, so
// callers passing generated must test it.
void DlgNodeInstanceChorePlayer::StartChore(Chore& chore, int32_t priority, const Map<String, String>* remap,
                                            bool generated, const Symbol* analyticsName) {
    DlgManager* manager = DlgManager::GetGlobal();
    if (manager != nullptr) {
        // The mark has to cover ChoreInst::Create below and is reset to -1 on both ways out. A new
        // early return must reset it too.
        manager->miLinePlayingInstanceID = miUniqueID;
    }
    mpController = Ptr<PlaybackController>(new PlaybackController());
    if (Scene* scene = Scene::GetBottomVisibleScene()) {
        mpController->SetScene(scene);
    }
    if (generated) {
        mpController->mFlags |= PlaybackController::eFlag_Reserved400000;
        // On failure nothing has taken over the chore, so it is deleted here. The caller gave up
        // ownership with the call and must not touch the chore afterwards.
        if (!mpController->AddObjData(GetMetaClassDescription<Chore>(), Symbol(kGeneratedChoreName),
                                      &chore)) {
            delete &chore;
            mpController = nullptr;
            if (manager != nullptr) {
                manager->miLinePlayingInstanceID = -1;
            }
            return;
        }
    }
    if (analyticsName != nullptr) {
        AnalyticsEventValue::SetDialogContextB(*analyticsName);
    }
    ChoreInst::Create(&chore, nullptr, priority, remap, mpController, false, false, HandleBase(), -1);
    if (manager != nullptr) {
        manager->miLinePlayingInstanceID = -1;
    }
}

void DlgNodeInstanceChorePlayer::FindCrossfadeTime() {
    Handle<Chore> handle;
    GetChore(handle);
    Chore* chore = dlg_chore_player_detail::LoadedChore(handle);
    if (chore == nullptr) {
        return;
    }
    for (int32_t index = 0; index < chore->GetNumAgents(); ++index) {
        ChoreAgent* agent = chore->GetAgent(index);
        if (agent == nullptr || !dlg_chore_player_detail::EndsWithScene(agent->GetAgentName())) {
            continue;
        }
        ChoreResource* resource = chore->FindResource(Symbol(agent->GetAgentName()));
        if (resource == nullptr) {
            continue;
        }
        AnimationValueInterfaceBase* value = resource->GetControlAnimation().FindValue(
            dlg_chore_player_detail::CrossfadeValueName(), nullptr, 0, 0);
        // The cast also covers a null value and a value of another type; both skip the agent.
        auto* keys = dynamic_cast<KeyframedValue<bool>*>(value);
        if (keys == nullptr) {
            continue;
        }
        for (int32_t key = 0; key < keys->mSamples.GetSize(); ++key) {
            mCrossfadeTime = keys->mSamples[key].mTime;
        }
    }
}

void DlgNodeInstanceChorePlayer::CheckCrossfade() {
    // Written as a negated comparison so that -1 (no key), 0 (already made) and NaN all leave
    // here.
    if (!mpController || !(mCrossfadeTime > 0.0f) || mCrossfadeTime > mpController->mTime) {
        return;
    }
    // Zeroing the time makes the crossfade happen once. With length 10, crossfade time 8 and the
    // controller at 8.1, the fade takes the remaining 1.9. The controller is kept, so StopPlayback
    // can still end the fading chore.
    mCrossfadeTime = 0.0f;
    mState = eNodeInstanceState_Done;
    mpController->SetPriority(mpController->mPriority + 1);
    mpController->FadeOut(mpController->mLength - mpController->mTime, 0);
}

// --- Chore node ---

void DlgNodeInstanceChore::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) {
        visitor->VisitNodeInstance(Ptr<DlgNodeInstance>(this));
    }
}

void DlgNodeInstanceChore::GetChore(Handle<Chore>& out) {
    auto* node = dynamic_cast<DlgNodeChore*>(GetNode());
    out = node != nullptr ? node->mChore : Handle<Chore>();
}

int32_t DlgNodeInstanceChore::Update() {
    DlgNode* node = GetNode();
    if (FinishesBeforePlaying()) {
        return mState;
    }
    if (mState == eNodeInstanceState_Pending) {
        if (node != nullptr) {
            // The visit counts even when the chore turns out to be missing.
            IncrementVisitCount(node->mDlgObjID);
        }
        mState = eNodeInstanceState_Done;
        Handle<Chore> handle;
        GetChore(handle);
        Chore* chore = dlg_chore_player_detail::LoadedChore(handle);
        auto* choreNode = dynamic_cast<DlgNodeChore*>(node);
        if (chore == nullptr || choreNode == nullptr) {
            return mState;
        }
        const float fadeIn =
            (chore->mFlags.mFlags & Chore::kFlag_BackgroundFade) != 0 ? chore->GetBackgroundFadeTime() : 0.0f;
        // A chore that is not generated takes no failure path in StartChore, so mpController is
        // used below without a test.
        StartChore(*chore, choreNode->mPriority, nullptr, false);
        if (choreNode->mLooping) {
            mpController->mFlags |= PlaybackController::eFlag_Looping;
        } else {
            mpController->mFlags &= ~PlaybackController::eFlag_Looping;
        }
        // FadeIn stands in for Play here; a background fade time of zero starts the chore
        // directly.
        if (fadeIn > 0.0f) {
            mpController->FadeIn(fadeIn, 0);
        } else {
            mpController->Play();
        }
        FindCrossfadeTime();
        mState = eNodeInstanceState_Running;
        return mState;
    }
    if (mState == eNodeInstanceState_Running) {
        CheckCrossfade();
        if (mpController && (mpController->mFlags & PlaybackController::eFlag_Done) != 0) {
            StopPlayback();
            mState = eNodeInstanceState_Done;
        }
    }
    return mState;
}

// --- Exchange node ---

void DlgNodeInstanceExchange::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) {
        visitor->VisitNodeInstance(Ptr<DlgNodeInstance>(this));
    }
}

void DlgNodeInstanceExchange::GetChore(Handle<Chore>& out) {
    auto* node = dynamic_cast<DlgNodeExchange*>(GetNode());
    out = node != nullptr ? node->mhChore : Handle<Chore>();
}

Chore* DlgNodeInstanceExchange::CreateGeneratedChore() {
    auto* node = dynamic_cast<DlgNodeExchange*>(GetNode());
    if (node == nullptr) {
        return nullptr;
    }
    DCArray<int32_t> lines;
    // The line ids serve only as a test that there is a line; none of them reaches the chore.
    node->GetEntryIDsOfType(DlgNodeExchange::Entry::eLine, lines);
    if (lines.GetSize() == 0) {
        return nullptr;
    }
    auto* chore = new Chore();
    chore->SetLength(-1.0f);
    return chore;
}

int32_t DlgNodeInstanceExchange::Update() {
    DlgNode* node = GetNode();
    if (FinishesBeforePlaying()) {
        return mState;
    }
    if (mState == eNodeInstanceState_Pending) {
        if (node != nullptr) {
            IncrementVisitCount(node->mDlgObjID);
        }
        mState = eNodeInstanceState_Done;
        auto* exchange = dynamic_cast<DlgNodeExchange*>(node);
        if (exchange == nullptr) {
            return mState;
        }
        // The exchange's own chore wins. A generated one is tried only when the handle is empty or
        // does not load, and without any line the node stays Done.
        if (Chore* chore = dlg_chore_player_detail::LoadedChore(exchange->mhChore)) {
            // Analytics events name the exchange's chore by its resource name. The priority is
            // truncated, as it has always been read.
            const Symbol* resourceName = exchange->mhChore.GetObjectName();
            const Symbol name = resourceName != nullptr ? *resourceName : Symbol();
            StartChore(*chore, static_cast<int32_t>(exchange->mPriority), &DlgExchangeChoreAgentRemap::Get(),
                       false, &name);
        } else if (Chore* generated = CreateGeneratedChore()) {
            // The controller owns the chore from here on, as its object data, and knows it by
            // that name only: analytics events use the same name.
            const Symbol name(kGeneratedChoreName);
            StartChore(*generated, kGeneratedChorePriority, nullptr, true, &name);
        }
        // Null when there was nothing to play or the generated chore could not be attached; the
        // node then keeps the Done set above.
        if (mpController) {
            mpController->mFlags &= ~PlaybackController::eFlag_Looping;
            mpController->Play();
            // For a generated chore this finds no crossfade, since GetChore returns the node's own
            // handle, which is empty or did not load.
            FindCrossfadeTime();
            mState = eNodeInstanceState_Running;
        }
        return mState;
    }
    if (mState == eNodeInstanceState_Running) {
        CheckCrossfade();
        // After a crossfade the state is already Done; this test then matters only if the
        // controller has finished as well.
        if (mpController && (mpController->mFlags & PlaybackController::eFlag_Done) != 0) {
            StopPlayback();
            mState = eNodeInstanceState_Done;
        }
    }
    return mState;
}
