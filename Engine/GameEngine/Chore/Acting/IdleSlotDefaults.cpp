/*
 * Implements the stored defaults of idle slots: their unset markers, value ids, reflection and
 * lookup in the game preferences. A lookup turns a slot number into a preference key and returns
 * the stored record itself, not a copy, so changes through the pointer change the preference. The
 * transition settings replace the default serialize and object state operations, because the live
 * style is not a reflected member and would otherwise be missed by both.
 */
#include "GameEngine/Chore/Acting/IdleSlotDefaults.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"

#include <atomic>

namespace {

// Value ids start at 1, so 0 never names a value.
std::atomic<uint64_t> gNextIdleValueId{1};

uint64_t NewIdleValueId() {
    // Relaxed order is enough: callers need distinct numbers, and no other memory is published
    // through the counter. The first call returns 1.
    return gNextIdleValueId.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void IdleTransitionSettings::SetUnset() {
    // The dummy is left alone, since MetaSerialize overwrites it from the live style before using
    // it.
    mTransitionTime = kUnsetTime;
    mTransitionStyle = eTransitionStyle_Default;
}

int32_t IdleTransitionSettings::MetaSerialize(void* object, MetaClassDescription* description,
                                              MetaMemberDescription* member, void* userData) {
    auto* settings = static_cast<IdleTransitionSettings*>(object);
    if (settings == nullptr) {
        return MetaOpResult_Error;
    }
    // Loading the dummy first serves both directions. A write stores the live style, and a read
    // that leaves the dummy untouched gives the old style back instead of a stale dummy value.
    settings->mTransitionStyleDummy = settings->mTransitionStyle;
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    settings->mTransitionStyle = settings->mTransitionStyleDummy;
    // Every result other than success, whatever its kind, reaches the caller as an error.
    return result == MetaOpResult_Succeed ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t IdleTransitionSettings::MetaObjectState(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData) {
    auto* settings = static_cast<IdleTransitionSettings*>(object);
    if (settings == nullptr) {
        return MetaOpResult_Error;
    }
    // The live style is folded directly because the reflected dummy follows it only during
    // serialization: a style changed from 2 to 4 in memory would leave the dummy at 2 and the
    // checksum unchanged. Style before time is a fixed order, as swapping them may change the
    // result. The time is folded even when the style fails.
    const int32_t style =
        Meta::PerformOperation(&settings->mTransitionStyle, GetMetaClassDescription<int32_t>(), nullptr,
                               MetaOperation_ObjectState, userData);
    const int32_t time = Meta::PerformOperation(&settings->mTransitionTime, GetMetaClassDescription<float>(),
                                                nullptr, MetaOperation_ObjectState, userData);
    return style == MetaOpResult_Succeed && time == MetaOpResult_Succeed ? MetaOpResult_Succeed
                                                                         : MetaOpResult_Error;
}

namespace {

// Operation 4 of a transition setting: nothing to do.
int32_t IdleTransitionAnswerSucceed(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Succeed;
}

} // namespace

void IdleTransitionSettings::DescribeMeta(MetaClassBuilder<IdleTransitionSettings>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&IdleTransitionSettings::mTransitionTime>("mTransitionTime")
        .Member<&IdleTransitionSettings::mTransitionStyleDummy>("mTransitionStyleDummy")
        .Operation<MetaOperation_Serialize, &IdleTransitionSettings::MetaSerialize>()
        .Operation<MetaOperation_ObjectState, &IdleTransitionSettings::MetaObjectState>()
        .Operation<4, &IdleTransitionAnswerSucceed>();
}

IdleSlotDefaults::IdleSlotDefaults() : mValueId(NewIdleValueId()) {}

// The id is the one field not taken from the source, so a copy can be told from its original even
// when all settings match.
IdleSlotDefaults::IdleSlotDefaults(const IdleSlotDefaults& other)
    : mTransitionInDefault(other.mTransitionInDefault), mTransitionDefault(other.mTransitionDefault),
      mTransitionOutDefault(other.mTransitionOutDefault), mBasePriority(other.mBasePriority),
      mSlotFriendlyName(other.mSlotFriendlyName), mValueId(NewIdleValueId()) {}

// mValueId is skipped on purpose: code that remembers the id goes on recognising this object after
// its settings were assigned over. Assigning an object to itself changes nothing.
IdleSlotDefaults& IdleSlotDefaults::operator=(const IdleSlotDefaults& other) {
    mTransitionInDefault = other.mTransitionInDefault;
    mTransitionDefault = other.mTransitionDefault;
    mTransitionOutDefault = other.mTransitionOutDefault;
    mBasePriority = other.mBasePriority;
    mSlotFriendlyName = other.mSlotFriendlyName;
    return *this;
}

void IdleSlotDefaults::SetUnset() {
    mTransitionInDefault.SetUnset();
    mTransitionDefault.SetUnset();
    mTransitionOutDefault.SetUnset();
    // The markers differ from the constructor's values: after SetUnset the priority is -99999,
    // while a new object has 100. The display name has no marker.
    mBasePriority = kUnsetPriority;
}

IdleSlotDefaults* IdleSlotDefaults::FindInPreferences(const Symbol& key) {
    // The preferences are fetched at each call and may be absent, which callers see as a null
    // record, the same answer as for a key not found.
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    if (preferences == nullptr) {
        return nullptr;
    }
    // The own map first; a key of another class there hides the parents.
    return preferences->GetKeyValue<IdleSlotDefaults>(key, true);
}

IdleSlotDefaults* IdleSlotDefaults::GetPreferenceDefaults(int32_t slot) {
    const char* key = ActingNames::GetIdleSlotKey(slot);
    // A slot number without a key ends here, before a Symbol is made from a null string.
    if (key == nullptr) {
        return nullptr;
    }
    return FindInPreferences(Symbol(key));
}

void IdleSlotDefaults::DescribeMeta(MetaClassBuilder<IdleSlotDefaults>& meta) {
    // Operations 18 and 19 (a script object bound to the value in place) are left out on
    // purpose: a preference value is freed when its key is stored again, and a script object
    // bound to its address would outlive it. Scripts reach slot defaults through the idle slot
    // functions, which look the key up at each use.
    meta.DefaultObjectFunctions()
        .Member<&IdleSlotDefaults::mTransitionInDefault>("mTransitionInDefault")
        .Member<&IdleSlotDefaults::mTransitionDefault>("mTransitionDefault")
        .Member<&IdleSlotDefaults::mTransitionOutDefault>("mTransitionOutDefault")
        .Member<&IdleSlotDefaults::mBasePriority>("mBasePriority")
        .Member<&IdleSlotDefaults::mSlotFriendlyName>("mSlotFriendlyName");
}
