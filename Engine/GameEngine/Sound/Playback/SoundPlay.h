// Play requests: what starts a sound under a playback controller, so that the rest of the engine
// pauses, stops, fades, times and waits for a sound as it does for an animation or a chore.
// SoundSystem::Play takes what to play (a SoundSource of kind 1, 2 or 3) and where and how to
// play it (PlaybackControllerPlayTarget), schedules a SoundPlayRequest and links the controller
// to the playback id through a ChannelHolder in the controller's object data.
//
// Invariant: a controller's holders name ids the main thread handed out; the latest attached
// holder is the controller's channel. Destroying a holder (with its controller's object data)
// stops the sound its id names, when the sound system exists.
//
// Threads: main thread only.
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class Agent;
class PlaybackController;
class Scene;

// Where and how to play. Its destructor releases the controller, the scene and the agent, in that
// order.
struct PlaybackControllerPlayTarget {
    PlaybackControllerPlayTarget() = default;
    ~PlaybackControllerPlayTarget();
    PlaybackControllerPlayTarget(const PlaybackControllerPlayTarget&) = default;
    PlaybackControllerPlayTarget& operator=(const PlaybackControllerPlayTarget&) = default;

    // The agent the sound belongs to (places 3D sounds); may be null.
    Ptr<Agent> mpAgent;
    Ptr<Scene> mpScene;
    // A controller to play under instead of a new one; may be null.
    Ptr<PlaybackController> mpController;
    // The request's bus; empty for the default bus.
    Symbol mBus;
    // A world position, used only when mbPositionGiven is set.
    float mPosition[3] = {0.0f, 0.0f, 0.0f};
    // Below 1 (or not a number) it becomes the new controller's contribution.
    float mContribution = 1.0f;
    float mFadeInSeconds = 0.0f;
    // OR'ed into the controller's flags.
    uint32_t mControllerFlags = 0;
    bool mbLooping = false;
    // Passed on as the request's positional flag (the 3D sound modules set it).
    bool mbPositional = false;
    // The controller plays (or fades in) at once.
    bool mbStartNow = false;
    bool mbPositionGiven = false;
};

// What Play started: {null, -1} when nothing.
struct SoundPlayResult {
    Ptr<PlaybackController> mpController;
    int32_t mChannelId = -1;
};

// The link from a controller to its playback id, kept as the controller's object data under the
// name "anon" followed by the holder's address. Deleting it stops the sound (see the header).
class SoundSystem::Implementation::ChannelHolder {
public:
    ChannelHolder() = default;
    explicit ChannelHolder(int32_t id) : mChannelId(id) {}
    ~ChannelHolder();
    // A copy (a script's or the description's value copy) links nothing: its destruction must
    // not stop the sound that the controller's own holder keeps.
    ChannelHolder(const ChannelHolder&) {}
    ChannelHolder& operator=(const ChannelHolder&) = delete;

    static void DescribeMeta(MetaClassBuilder<ChannelHolder>& meta);

    int32_t mChannelId = -1;
};
static_assert(sizeof(SoundSystem::Implementation::ChannelHolder) == 4, "a channel holder is its id");

ENGINE_TYPE_NAME_AS(SoundSystem::Implementation::ChannelHolder, "SoundSystem::Implementation::ChannelHolder");

// The lengths a new controller takes: a snapshot's, and a sound file's until its real length is
// known.
constexpr float kSnapshotPlayLength = 0.5f;
constexpr float kUnknownSoundPlayLength = 1000.0f;

// Builds the holder's description (start-up registration).
void RegisterSoundPlayTypes();
