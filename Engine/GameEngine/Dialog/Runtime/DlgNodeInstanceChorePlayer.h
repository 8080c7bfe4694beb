// The node instances that play a chore while their dialog waits: the Chore node (its chore at its
// priority, looping or not) and the Exchange node (one spoken exchange: its chore, or a chore of
// its own making when it has lines but no chore). Both share DlgNodeInstanceChorePlayer, which
// owns the chore's playback controller, pauses, resumes and stops it with the dialog, and makes
// the crossfade: a chore may mark with a keyed bool value "Chore Crossfade" on its scene agent
// the time at which the dialog moves on while the chore fades out over what is left of it.
//
// Invariants: mpController is set from the first step that started a chore until StopPlayback.
// mCrossfadeTime is -1 without a crossfade key, else the time of the chore's last crossfade key
// as the chore holds it (any value: a crossfade is due only while it is positive), and 0 once the
// crossfade was made. There is no Validate: every value the field can hold is one of these.
// Releasing the controller never stops it: a chore left fading out plays to its end alone.
//
// Threads: main thread only.
#pragma once

#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"

class Chore;

class DlgNodeInstanceChorePlayer : public DlgNodeInstance {
public:
    // Name under which an Exchange's own chore hangs on its controller.
    static constexpr const char kGeneratedChoreName[] = "Exchange-generated chore";
    static constexpr int32_t kGeneratedChorePriority = 9900;

    using DlgNodeInstance::DlgNodeInstance;

    void Pause() override;
    void Resume() override;
    // Stops and kills an unfinished chore, then releases the controller.
    void StopPlayback() override;
    // The chore the node names; the empty handle when the node is gone or of another kind.
    virtual void GetChore(Handle<Chore>& out) = 0;
    // The controller of the chore playing now; null before the chore starts and once it stopped.
    PlaybackController* GetPlaybackController() override { return mpController.Get(); }

    // The last key time of the "Chore Crossfade" value of the chore's scene agents.
    void FindCrossfadeTime();
    // Once the controller reaches a positive crossfade time: Done, the chore one priority up and
    // fading out over its remaining length.
    void CheckCrossfade();

    Ptr<PlaybackController> mpController;
    float mCrossfadeTime = -1.0f;

protected:
    // A new controller on the visible scene, with this dialog marked as the one playing lines
    // while chore is instanced on it. analyticsName, when given, becomes the chore name that
    // analytics events carry.
    void StartChore(Chore& chore, int32_t priority, const Map<String, String>* remap, bool generated,
                    const Symbol* analyticsName = nullptr);
    // The steps both kinds take before playing: the prologue, the preload record when executing,
    // and the evaluation modes, which finish at once (counting the visit in the counting mode).
    // True when the update ends there with mState.
    bool FinishesBeforePlaying();
};

class DlgNodeInstanceChore : public DlgNodeInstanceChorePlayer {
public:
    using DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer;

    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    void GetChore(Handle<Chore>& out) override;
};

class DlgNodeInstanceExchange : public DlgNodeInstanceChorePlayer {
public:
    using DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer;

    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    void GetChore(Handle<Chore>& out) override;
    // An empty zero-length chore standing for an exchange that has lines but no chore; null when
    // the exchange has no line (or the node is gone). The caller owns it.
    Chore* CreateGeneratedChore();
};
