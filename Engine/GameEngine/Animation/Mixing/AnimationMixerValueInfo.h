// AnimationMixerValueInfo: one entry of a mixer, the pair of a playing controller and the
// animated value it drives into the mixer's property. An entry sits in one of its mixer's two
// lists (pending or active) and in its controller's list of mixer entries.
//
// Ownership: the entry holds one count of its controller's reference count for its whole
// life; it owns its value when the value carries eValueFlag_Owned (deleted with the entry) and
// borrows it otherwise. mpWeights is never null and belongs to the caller (UnitBoneWeights
// when there is no weight of one's own). The transition map is held locked while the entry
// lives: its group priorities are filled once, when the entry is made, and are not stored with
// the map, so the map must not leave memory under the entry.
//
// Threads: main thread only.
#pragma once

#include "Core/Memory/ObjectPool.h"
#include "Core/Ptr.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "Meta/Handles/Handle.h"

class AnimationMixerBase;
class AnimationValueInterfaceBase;
class TransitionMap;

class AnimationMixerValueInfo {
    ENGINE_POOLED_CLASS(AnimationMixerValueInfo, eObjectPoolClass_AnimationMixerValueInfo)

public:
    AnimationMixerValueInfo() = default;
    AnimationMixerValueInfo(const AnimationMixerValueInfo&) = delete;
    AnimationMixerValueInfo& operator=(const AnimationMixerValueInfo&) = delete;

    // The controller's hooks, each with the old and the new value.
    // Marks the mixer dirty when the mixer contribution crosses 1e-5.
    void OnContributionChanged(float oldValue, float newValue);
    // Always marks the mixer dirty.
    void OnPriorityChanged(int32_t oldValue, int32_t newValue);
    // Marks the mixer dirty when the additive mix crosses 1.0.
    void OnAdditiveMixChanged(float oldValue, float newValue);
    // Takes a new transition map (loaded at once) and marks the mixer dirty when it differs.
    void SetTransitionMap(const HandleBase& handle);

    AnimationMixerValueInfo* mpPrev = nullptr;
    AnimationMixerValueInfo* mpNext = nullptr;
    AnimationMixerValueInfo* mpPrevInController = nullptr;
    AnimationMixerValueInfo* mpNextInController = nullptr;
    AnimationMixerBase* mpMixer = nullptr;
    Ptr<PlaybackController> mpController;
    AnimationValueInterfaceBase* mpValue = nullptr;
    HandleLock<TransitionMap> mhTransitionMap;
    const float* mpWeights = nullptr;
};
