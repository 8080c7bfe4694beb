// The description of the sound-event name base and the equivalence every sound-event name uses.
#include "Meta/Reflection/SoundEventName.h"

#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperation.h"

int32_t SoundEventNameBase::MetaOp_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    const SoundEventNameBase* other = static_cast<const SoundEventNameBase*>(record->mpOther);
    record->mbEqual =
        other != nullptr && static_cast<const SoundEventNameBase*>(object)->mEventGuid == other->mEventGuid;
    return MetaOpResult_Succeed;
}

void SoundEventNameBase::DescribeMeta(MetaClassBuilder<SoundEventNameBase>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&SoundEventNameBase::mEventGuid>("mEventGuid")
        .Member<&SoundEventNameBase::mEventDisplayName>("mEventDisplayName")
        .Operation<MetaOperation_Equivalence, &SoundEventNameBase::MetaOp_Equivalence>();
}
