#pragma once

// Copy-on-write for parameter groups that recorded draws link without copying: recorded frames
// are read on the render thread after the main thread has moved on, so a group that a frame has
// recorded is never rewritten in place. The first write after a recording goes to a fresh copy
// owned by the writer; the writer's previous copy (if any) is retired until the newest frame that
// recorded it has executed.
//
// Main thread.

#include <cstdint>

class BinaryBuffer;
class EffectParameterGroup;

// Copies group into fresh storage that replaces copy (group then points there) and retires the
// previous contents of copy with recordedFrame. False, nothing changed, when no storage could
// be had. group must not be null.
bool CopyParameterGroupForWrite(EffectParameterGroup*& group, BinaryBuffer& copy, uint32_t recordedFrame);
