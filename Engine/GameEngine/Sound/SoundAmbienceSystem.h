// SoundAmbienceSystem ("Ambience System"): one looping background sound per open scene. A scene
// asks through its ambience interface (SetAmbienceForScene, or the interface's request when the
// scene has neither an entry nor a waiting request); each frame the system applies the waiting
// requests, starts one system-driven channel per scene on the "/Ambience" bus, pauses it while
// its scene is inactive or inaudible and stops it when the scene closes or asks for another
// ambience.
//
// Invariants: mEntries is ordered by scene priority, ascending; a scene has at most one entry and
// at most one waiting request; an entry's channel id is -1 or names the channel it started.
//
// Lifetime: owned by the main thread's half of the sound system. Threads: main thread only.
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

class SoundAmbienceSystem {
public:
    static constexpr const char* kDebugName = "Ambience System";
    static constexpr const char* kBusPath = "/Ambience";

    struct Entry {
        Symbol mScene;
        int32_t mPriority = 0;
        int32_t mChannel = -1;
        SoundSource mSource;
        // Ambience channels run without a controller; the layout is the music entry's.
        Ptr<PlaybackController> mpController;
        bool mbReleaseWhenHidden = false;
        bool mbStale = false;
    };
    struct Request {
        Symbol mScene;
        SoundSource mSource;
    };

    // Records (or replaces) the scene's waiting request; applied by the next Update.
    void SetAmbienceForScene(const Symbol& scene, const SoundSource& source);
    // The frame's step: requests, then each entry's pause, volume and bus, then the entries
    // whose scene and channel are gone. current is the bottom visible scene (may be null).
    void Update(SoundSystemInternal::MainThread& main, Scene* current);

    const std::vector<Entry>& GetEntries() const { return mEntries; }
    const Entry* FindEntry(const Symbol& scene) const;
    const std::vector<Request>& GetRequests() const { return mRequests; }

    // A source plays nothing: kind 0, or neither a loaded resource nor an event GUID.
    static bool IsEmptySource(const SoundSource& source) { return !source.IsPlayable(); }

private:
    void Apply(SoundSystemInternal::MainThread& main, const Request& request);
    // The bus into the playback; the interface's volume into the record and the playback.
    static void ApplyChannelSettings(Scene* scene, ChannelRecord& record);
    int32_t FindEntryIndex(const Symbol& scene) const;

    std::vector<Entry> mEntries;
    std::vector<Request> mRequests;
};
