// SoundEventNameBase and SoundEventName<N>: the name of a sound event as stored in resources,
// its GUID Symbol and the Symbol of its display name, with the kind N of the instantiation that
// made it (0 for the base). Plain values: copying copies both Symbols and the kind, and there is
// nothing to destroy.
//
// Threads: plain data; no shared state.
#pragma once

#include "Core/Symbol.h"
#include "Meta/MetaClassBuilder.h"

#include <cstdint>

class SoundEventNameBase {
public:
    SoundEventNameBase() = default;
    // A name with this GUID and no display name.
    explicit SoundEventNameBase(Symbol eventGuid, int32_t kind = 0) : mEventGuid(eventGuid), mKind(kind) {}

    int32_t GetKind() const { return mKind; }

    static void DescribeMeta(MetaClassBuilder<SoundEventNameBase>& meta);

    Symbol mEventGuid;
    Symbol mEventDisplayName;

protected:
    int32_t mKind = 0;
};

template <int N>
class SoundEventName : public SoundEventNameBase {
public:
    SoundEventName() : SoundEventNameBase(Symbol(), N) {}
    explicit SoundEventName(Symbol eventGuid) : SoundEventNameBase(eventGuid, N) {}

    static void DescribeMeta(MetaClassBuilder<SoundEventName>& meta) {
        meta.DefaultObjectFunctions().template Base<SoundEventNameBase>();
    }
};

ENGINE_TYPE_NAME(SoundEventNameBase);
ENGINE_VALUE_TEMPLATE_TYPE_NAME(SoundEventName);
