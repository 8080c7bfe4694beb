// SoundEventNameBase and SoundEventName<N>: the name of a sound event as stored in resources,
// its GUID Symbol and the Symbol of its display name, with the kind N of the instantiation that
// made it (0 for the base). Plain values: copy construction copies both Symbols and the kind,
// assignment copies the two Symbols only (a value keeps the kind it was built with), and there
// is nothing to destroy. Two names are equivalent when their GUIDs are equal: the display name
// is carried for tools only and the kind is not part of the value. The kind is never serialized;
// the concrete N restores it on construction.
//
// Threads: plain data; no shared state.
#pragma once

#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class SoundEventNameBase {
public:
    SoundEventNameBase() = default;
    // A name with this GUID and no display name.
    explicit SoundEventNameBase(Symbol eventGuid, int32_t kind = 0) : mEventGuid(eventGuid), mKind(kind) {}
    SoundEventNameBase(const SoundEventNameBase&) = default;
    // Copies the two names; the kind stays the one this value was built with.
    SoundEventNameBase& operator=(const SoundEventNameBase& other) {
        mEventGuid = other.mEventGuid;
        mEventDisplayName = other.mEventDisplayName;
        return *this;
    }

    int32_t GetKind() const { return mKind; }

    // A name that has a GUID but no display name of its own (the empty default, or the GUID
    // itself) shows its GUID.
    void ResolveFallback();

    // The equality of the display-name member: object and the record's other value are the
    // two display names; equal when their words are. Returns MetaOpResult_Succeed.
    static int32_t MetaOp_DisplayNameEquivalence(void* object, MetaClassDescription* description,
                                                 MetaMemberDescription* member, void* userData);

    // Operation 9 of every sound-event name: equal exactly when the GUIDs are equal.
    static int32_t MetaOp_Equivalence(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData);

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
        meta.DefaultObjectFunctions()
            .template Base<SoundEventNameBase>()
            .template Operation<MetaOperation_Equivalence, &SoundEventNameBase::MetaOp_Equivalence>();
    }
};

ENGINE_TYPE_NAME(SoundEventNameBase);
ENGINE_VALUE_TEMPLATE_TYPE_NAME(SoundEventName);
