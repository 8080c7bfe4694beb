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

// The writer's own copy of a group (or nothing). Move-only. The owner retires it with the newest
// frame that recorded it; one dropped otherwise (destroyed or assigned over) is retired with
// frame 0, free for reuse at the next sweep.
class ParameterGroupCopy {
public:
    ParameterGroupCopy() = default;
    ParameterGroupCopy(ParameterGroupCopy&& other) noexcept;
    ParameterGroupCopy& operator=(ParameterGroupCopy&& other) noexcept;
    ParameterGroupCopy(const ParameterGroupCopy&) = delete;
    ParameterGroupCopy& operator=(const ParameterGroupCopy&) = delete;
    ~ParameterGroupCopy() { Retire(0); }

    bool IsEmpty() const { return mpBlock == nullptr; }
    // The copied group; null when empty.
    EffectParameterGroup* GetGroup() const;
    // Keeps the copy until the sweep passes frame (the newest frame that may read it); the copy
    // is empty afterwards. Nothing when empty.
    void Retire(uint32_t frame);

private:
    friend bool CopyParameterGroupForWrite(EffectParameterGroup*& group, ParameterGroupCopy& copy,
                                           uint32_t recordedFrame);
    K4GFXRetiredBlock* mpBlock = nullptr;
};

// Copies group into fresh storage that replaces copy (group then points there) and retires the
// previous contents of copy with recordedFrame. False, nothing changed, when no storage could
// be had. group must not be null.
bool CopyParameterGroupForWrite(EffectParameterGroup*& group, ParameterGroupCopy& copy,
                                uint32_t recordedFrame);
