// The objects channel messages hand over from the main thread to the audio thread: an
// ambience definition's event contexts and a bus-volume modifier definition. Both are
// reference-counted (atomic counts, deleted at zero); the sender makes one with no reference
// and puts its address into the message, and the audio thread adopts it into a Ptr. When the
// message finds no channel of its kind, or its buffer is dropped undelivered at shut-down, the
// audio thread adopts and drops it, so nothing handed over is lost.
//
// Threads: made on the main thread, afterwards read-only; the audio thread holds them.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/Types/SoundDescriptions.h"

#include <map>

// The event contexts of one ambience, copied from its definition.
struct SoundAmbienceContextList {
    AtomicRefCount mReferences;
    DCArray<SoundAmbienceEventContext> mContexts;
};

template <>
struct PtrTraits<SoundAmbienceContextList>
    : PtrHookCountedDeleting<SoundAmbienceContextList, &SoundAmbienceContextList::mReferences> {};

// A bus snapshot's per-bus volumes in decibels (by bus key) and the time its fades take.
struct SoundBusModifierDefinition {
    AtomicRefCount mReferences;
    std::map<Symbol, float> mVolumesdB;
    float mFadeTime = 0.0f;
};

template <>
struct PtrTraits<SoundBusModifierDefinition>
    : PtrHookCountedDeleting<SoundBusModifierDefinition, &SoundBusModifierDefinition::mReferences> {};
