// ActingResource: one animation or chore that an acting palette may play, with the intensity
// range in which it is valid and its own overridable acting properties (whose parent is the
// owning palette's override set).
//
// Invariant: a resource belongs to exactly one palette or accent palette, which deletes it;
// mUseFlags lives only in memory (bit 0x1: used by the palette's random choice since the marks
// were last cleared).
//
// Threads: main thread.
#pragma once

#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Chore/Acting/ActingOverridablePropOwner.h"

#include <cstdint>

class ActingResource : public ActingOverridablePropOwner {
public:
    static constexpr int32_t kUseFlag_Used = 0x1;

    ActingResource() { mValidIntensityRange = {0.0f, 2.0f}; }
    explicit ActingResource(const Handle<PropertySet>& parent) : ActingOverridablePropOwner(parent) {
        mValidIntensityRange = {0.0f, 2.0f};
    }
    // Copies the overrides, mResource (handles and lock), mUseFlags and the range.
    ActingResource(const ActingResource& other) = default;

    // Copies the overrides under newParent, mResource and the range into target (not the use
    // flags).
    void CopyTo(ActingResource& target, const Handle<PropertySet>& newParent);

    static void DescribeMeta(MetaClassBuilder<ActingResource>& meta);

    AnimOrChore mResource;
    TRange<float> mValidIntensityRange;
    int32_t mUseFlags = 0;
};
ENGINE_TYPE_NAME(ActingResource);
