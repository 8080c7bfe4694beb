// SoundMusicSystem ("Music System"): one music per open scene, like the ambience system, with
// three additions: every music channel runs under its own PlaybackController (fades in and
// out), the music agent's float properties become event parameters of the music, and music
// can outlive its scene: detached (stale) it plays on until the next scene that asks for the
// same music takes it over without a restart (music drift), or another music replaces it.
//
// Invariants: a scene has at most one attached entry and at most one waiting request; a
// detached entry has an empty scene name and priority -1; attached entries are ordered by
// scene priority, ascending; an entry's channel id is -1 or names the channel it started.
//
// A frame detaches the music its scene lets go (the scene closed, or drift while it turned
// inaudible) before it applies the requests, so that another scene's request of the same frame
// finds it; the other per-entry work follows the requests, so new music is paused at once when
// its scene is inaudible.
//
// Drift and the scene it left: a scene without an entry or a waiting request asks for its
// interface's music every frame; a scene that is still open, and inaudible, after its music
// drifted away does not, so that the music waits detached for the next scene however many
// frames that scene takes to ask (otherwise the old scene would take it back the next frame
// and pause it). Once the old scene is audible again it asks, and takes its music back without
// a restart when it still plays detached. Requests its interface sends on a key change are
// always applied.
//
// Music whose channel failed to start: its entry lets go of it (no scene any more), and the
// scene remembers the failure, so that it does not ask for the same music again every frame
// (each ask would open a channel, make a controller and ask the audio thread for the event's
// length, all to fail again). The scene asks again once the event banks have changed (a bank
// the music needs may have arrived), when it asks for other music, or when its interface sends
// a request; the memory goes with the scene.
//
// Music whose length is not known (an event or file that reports none) runs its controller for
// the placeholder length play requests use, rather than ending at the first frame.
//
// Lifetime: owned by the main thread's half of the sound system; entries hold their
// controllers. Threads: main thread only.
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Sound/SoundSource.h"

#include <cstdint>
#include <vector>

class ChannelRecord;
class PlaybackController;
class Scene;

namespace SoundSystemInternal {
class MainThread;
} // namespace SoundSystemInternal

class SoundMusicSystem {
public:
    static constexpr const char* kDebugName = "Music System";
    static constexpr const char* kBusPath = "/Music";
    // Appended to the scene's name to name the music controller.
    static constexpr const char* kControllerSuffix = " - Music";

    struct Entry {
        Symbol mScene;
        int32_t mPriority = -1;
        int32_t mChannel = -1;
        SoundSource mSource;
        Ptr<PlaybackController> mpController;
        // When the scene stops being audible, detach the music instead of pausing it.
        bool mbDrift = false;
        // Detached, waiting to be taken over or stopped.
        bool mbStale = false;
        // Detached by drift: the scene it left (empty otherwise). That scene, while it stays open
        // and inaudible, does not ask for its music again on its own (see Update).
        Symbol mDriftedFrom;
        // Taken over after a detach: the controller keeps the real delta as a stale entry's
        // does, since its time stayed at 0 while the channel played on.
        bool mbKeepsRealDelta = false;
        float mFadeTime = 0.0f;
        // When the scene closes, fade the music out instead of detaching it.
        bool mbStopWithScene = false;
    };
    struct Request {
        Symbol mScene;
        SoundSource mSource;
    };

    // Records (or replaces) the scene's waiting request; applied by the next Update.
    void SetMusicForScene(const Symbol& scene, const SoundSource& source);
    // Sets the drift flag of the scene's entry (nothing without one).
    void StartMusicDriftForSceneChange(const Symbol& scene);
    // The frame's step. current is the bottom visible scene (may be null).
    void Update(SoundSystemInternal::MainThread& main, Scene* current);
    // The audio thread's start report of a music channel: one that failed to start lets go of
    // its music (faded out, controller released, no scene any more); its scene remembers the
    // failure (see above).
    void OnChannelStarted(SoundSystemInternal::MainThread& main, int32_t channel, bool started);

    const std::vector<Entry>& GetEntries() const { return mEntries; }
    // The attached entry of scene, or null.
    const Entry* FindEntry(const Symbol& scene) const;
    const std::vector<Request>& GetRequests() const { return mRequests; }

private:
    void Apply(SoundSystemInternal::MainThread& main, const Request& request);
    // Bus, event parameters, volume and looping into the record (when given); fade time and
    // stop-with-scene into the entry; looping onto the controller.
    static void ApplyChannelSettings(Entry& entry, Scene* scene, ChannelRecord* record);
    // Fades the controller out over the fade time, or stops the channel at once (also when the
    // controller is paused: its fade would never run).
    static void StopWithFade(SoundSystemInternal::MainThread& main, Entry& entry);
    static void Detach(Entry& entry);
    // Makes, names, measures and starts the controller of a new music channel.
    static Ptr<PlaybackController> CreateController(const Entry& entry, const SoundSource& source);
    int32_t FindEntryIndex(const Symbol& scene) const;
    // A detached entry left scene by drift and still has its controller.
    bool HasDriftedMusic(const Symbol& scene) const;

    // A scene whose music failed to start, with the source and the bank-settle count of then.
    struct Failure {
        Symbol mScene;
        SoundSource mSource;
        uint32_t mBankLoads = 0;
    };
    // Whether scene's failed music is source and nothing has changed since.
    bool IsKnownFailure(const SoundSystemInternal::MainThread& main, const Symbol& scene,
                        const SoundSource& source) const;
    void ForgetFailure(const Symbol& scene);

    std::vector<Entry> mEntries;
    std::vector<Request> mRequests;
    std::vector<Failure> mFailures;
};
