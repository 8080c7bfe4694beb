// BlendGraphManager ("bgm"): one way of walking as a resource. It names the blend graphs of the
// four phases of a walk (turning to face, starting, looping, stopping) and the tuning values the
// walk animator's instance of it reads: the cross-fade time between phases, the steering speeds
// and the speed factors. It has no serializer of its own: the file is its members in
// description order.
//
// Threads: loaded by the loader's thread, read on the main thread.
#pragma once

#include "Core/Ptr.h"
#include "GameEngine/Animation/BlendGraph/BlendGraph.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;
class BlendGraphManagerInst;
class PlaybackController;

class BlendGraphManager {
public:
    static void DescribeMeta(MetaClassBuilder<BlendGraphManager>& meta);

    // Remembers the handle this manager is loaded under, which its instances play through. The
    // walk animator sets it when it gives a walk mode this manager, before it makes instances.
    void SetSelfHandle(const Handle<BlendGraphManager>& self) { mhSelf = self; }
    const Handle<BlendGraphManager>& GetSelfHandle() const { return mhSelf; }
    // Makes and initializes the instance playing walk mode for agent under controller, which
    // holds it as object data (under the empty name) and deletes it. Null without a controller.
    BlendGraphManagerInst* CreateInstance(Agent* agent, const Ptr<PlaybackController>& controller,
                                          int32_t mode) const;

    // Every file carries it; a manager made in memory starts at 0.
    int32_t mVersion = 0;
    // Cross-fade time in seconds between phase graphs.
    float mfTransitionTime = 0.3f;
    AnimOrChore mIdleAnimOrChore;
    Handle<BlendGraph> mhFreewalkStartGraph;
    Handle<BlendGraph> mhFreewalkLoopGraph;
    Handle<BlendGraph> mhFreewalkStopGraph;
    Handle<BlendGraph> mhTurnToFaceGraph;
    bool mbUseAlgorithmicHeadTurn = false;
    float mfMaxManualSteeringVelocityInDegrees = 700.0f;
    float mfMinManualSteeringVelocityInDegrees = 100.0f;
    float mfMaxLeanInPercentVelocity = 100.0f;
    float mfMinLeanInPercentVelocity = 50.0f;
    float mfWalkSpeedScale = 1.1f;
    float mfRunSpeedScale = 1.37f;
    // Whether the phase graphs mix their mover values.
    bool mbUseAnimationMoverData = true;

private:
    // Not described: the run-time handle of this manager, set by SetSelfHandle.
    Handle<BlendGraphManager> mhSelf;
};
ENGINE_TYPE_NAME(BlendGraphManager);
