// CompressedPathBlockingValue: a staged walk. The keyed transforms are the path an agent walks
// over a chore resource's time; the facing keys (CompressedPathInfoKey) say where it looks while
// it walks: along the path, or towards a focus agent (a joint or named node of it, plus an
// offset). Evaluated into the agent's mover transform, it places the agent on the path and turns
// it towards the facing.
//
// Stored form: the keyed transforms (as any KeyframedValue<Transform>), then the facing keys
// (mCompressedPathInfoKeys), then the walking agent's name (mAgentName). A copy made by Clone is
// a plain KeyframedValue<Transform> with the path only.
//
// Timing: bound to a resource controller (SetController) the path plays at the time of that
// controller's parent, the chore's; unbound (or after the bound controller is done) it plays at
// the time it is given. The agent turns towards the facing from the rotation its mover's absolute
// values gave it, by the key's damping factor x the frame delta (at most all the way); an agent
// without a mover takes the facing at once.
//
// Lifetime: owned by the animation that holds it. While bound it keeps a count on the chore's
// controller and a delegate on the resource controller, both dropped when that controller is
// done or the value goes. Threads: main thread only (the animation update).
#pragma once

#include "Animation/CompressedPathInfoKey.h"
#include "Animation/KeyframedValue.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "Meta/Reflection/MetaClassBuilder.h"

class Agent;

class CompressedPathBlockingValue : public KeyframedValue<Transform> {
public:
    // The damping of a path without facing keys.
    static constexpr float kDefaultDamping = 12.5f;

    CompressedPathBlockingValue() = default;
    // Copies the path, the facing keys and the name; never the binding.
    CompressedPathBlockingValue(const CompressedPathBlockingValue& other);
    CompressedPathBlockingValue& operator=(const CompressedPathBlockingValue&) = delete;
    ~CompressedPathBlockingValue() override;

    // out is a ComputedValue<Transform>: the agent's placement on the path, turned to its facing,
    // at the caller's weight. Nothing is written without keys or without the agent in the bottom
    // visible scene.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    // Plays the path at the time of controller's parent until controller is done; the previous
    // binding is dropped. Null unbinds.
    void SetController(PlaybackController* controller);
    void OnControllerDone(PlaybackController* controller);
    PlaybackController* GetBoundController() const { return mpController.Get(); }

    // The facing at time t for the path position and forward direction; damping receives the
    // damping factor of the facing key in force (kDefaultDamping without facing keys).
    Quaternion ComputeFacing(float t, const Vector3& position, const Vector3& forward, float& damping) const;

    static void DescribeMeta(MetaClassBuilder<CompressedPathBlockingValue>& meta);

    KeyframedValue<CompressedPathInfoKey> mCompressedPathInfoKeys;
    Symbol mAgentName; // the walking agent, stored as its name's hash

private:
    Quaternion KeyFacing(const CompressedPathInfoKey& key, const Vector3& position,
                         const Vector3& forward) const;
    void Unbind();

    Ptr<PlaybackController> mpController;
    Ptr<PlaybackController> mpBoundResource;
    // The two facings ComputeFacing blends between, kept so that their keys' storage is made
    // once rather than at every evaluation. Scratch only: never copied, never stored.
    mutable KeyframedValue<Quaternion> mFacingBetween;
};

ENGINE_TYPE_NAME(CompressedPathBlockingValue);
