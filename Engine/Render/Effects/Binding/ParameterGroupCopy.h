#pragma once

// Copy-on-write for parameter groups that recorded draws link without copying: recorded frames
// are read on the render thread after the main thread has moved on, so a group that a frame has
// recorded is never rewritten in place. The first write after a recording goes to a fresh copy
// owned by the writer; the writer's previous copy (if any) is retired until the newest frame that
// recorded it has executed. Copies are retired blocks of the graphics resource manager, which
// hands a block back out once no frame reads it: a group rewritten every frame (an animated
// material, say) takes nothing from the general heap once that circulation has warmed up.
//
// Main thread.

#include <cstdint>

class EffectParameterGroup;
class K4GFXRetiredBlock;

// The copy-on-write state of one group an owner writes through: the newest frame that
// recorded it, and the owner's own copy of it (or nothing, while the owner writes its original).
// Move-only. Retiring hands the copy back with that frame; one dropped otherwise (destroyed or
// assigned over) goes the same way.
class ParameterGroupCopy {
public:
    ParameterGroupCopy() = default;
    ParameterGroupCopy(ParameterGroupCopy&& other) noexcept;
    ParameterGroupCopy& operator=(ParameterGroupCopy&& other) noexcept;
    ParameterGroupCopy(const ParameterGroupCopy&) = delete;
    ParameterGroupCopy& operator=(const ParameterGroupCopy&) = delete;
    ~ParameterGroupCopy() { Retire(); }

    bool IsEmpty() const { return mpBlock == nullptr; }
    // The copied group; null when empty.
    EffectParameterGroup* GetGroup() const;
    // frame's draws link the group the owner writes through.
    void MarkRecorded(uint32_t frame) {
        mRecordedFrame = mbRecorded && mRecordedFrame > frame ? mRecordedFrame : frame;
        mbRecorded = true;
    }
    // The newest frame that recorded that group since it was last copied; 0 when none.
    uint32_t GetRecordedFrame() const { return mbRecorded ? mRecordedFrame : 0; }
    // Before the owner writes group (its original, or this copy's group): once a frame recorded
    // it, copies it into fresh storage that group then points to and retires the previous copy
    // with that frame. False, nothing changed, when no storage could be had. Nothing to do (true)
    // for a null or unrecorded group.
    bool PrepareForWrite(EffectParameterGroup*& group);
    // Keeps the copy until the sweep passes frame (the newest frame that may read it) and
    // forgets the recording; the copy is empty afterwards.
    void Retire(uint32_t frame);
    // The same with the newest frame that recorded the group.
    void Retire() { Retire(GetRecordedFrame()); }

private:
    K4GFXRetiredBlock* mpBlock = nullptr;
    uint32_t mRecordedFrame = 0;
    bool mbRecorded = false;
};
