// The description of the sound-event name base, the equivalences of sound-event names and
// their display names, and the display name's fallback.
#include "Meta/Reflection/SoundEventName.h"

#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperation.h"

// Compares sound-event names, fills in a missing display name and describes the base's two
// Symbols. Identity rests on the GUID alone: the equivalence operation ignores the display name,
// which has a separate comparison for use on the member itself. Both comparisons answer through
// the record's mbEqual, while the return value only says that the operation ran.
int32_t SoundEventNameBase::MetaOp_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    const SoundEventNameBase* other = static_cast<const SoundEventNameBase*>(record->mpOther);
    record->mbEqual =
        other != nullptr && static_cast<const SoundEventNameBase*>(object)->mEventGuid == other->mEventGuid;
    return MetaOpResult_Succeed;
}

// A name with GUID G and an empty display name ends up showing G; one that already shows another
// name keeps it. Without a GUID nothing changes, so an empty name stays empty. Repeated calls give
// the same result.
void SoundEventNameBase::ResolveFallback() {
    // The default display name is the empty symbol.
    if (mEventGuid != Symbol::EmptySymbol &&
        (mEventDisplayName == Symbol::EmptySymbol || mEventDisplayName == mEventGuid)) {
        mEventDisplayName = mEventGuid;
    }
}

// Here object points to a Symbol, not to a whole sound-event name as in MetaOp_Equivalence, so the
// two functions cannot be swapped. A null other value counts as unequal.
int32_t SoundEventNameBase::MetaOp_DisplayNameEquivalence(void* object, MetaClassDescription*,
                                                          MetaMemberDescription*, void* userData) {
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    const auto* other = static_cast<const Symbol*>(record->mpOther);
    record->mbEqual = other != nullptr && static_cast<const Symbol*>(object)->GetCRC() == other->GetCRC();
    return MetaOpResult_Succeed;
}

// mKind is left out of the members, which is what keeps it out of the serialized data.
void SoundEventNameBase::DescribeMeta(MetaClassBuilder<SoundEventNameBase>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&SoundEventNameBase::mEventGuid>("mEventGuid")
        .Member<&SoundEventNameBase::mEventDisplayName>("mEventDisplayName")
        .Operation<MetaOperation_Equivalence, &SoundEventNameBase::MetaOp_Equivalence>();
}
