/*
 * Gives the reflection system the member lists of the asset filter, the bus description and the
 * bus holder, and owns the single default bus description. The DescribeMeta functions name the
 * members, and RegisterBusSystemTypes asks for the descriptions of these types and of the
 * containers around them. The holder also replaces the version-info operation, so that its version
 * carries a revision number of its own. The default description has a separate life: it exists
 * only between its create and delete calls, and readers get a bare pointer to it.
 */
#include "BusDescription.h"

#include "Core/Hash/Crc32.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <memory>

namespace {

// Flag 0x20 of the pattern filter and the assignment map.
constexpr uint32_t kBusMemberFlag = MetaMemberFlag_DialogMember;

// Null until created and again after deletion; code outside reaches it only through the three
// functions below.
std::unique_ptr<SoundBusSystem::BusDescription> gDefaultBusDescription;

} // namespace

// mCachedState is deliberately absent from the list: a copy takes over the filter, not the state
// the other object has cached.
AssetCollection::AssetCollection(const AssetCollection& other)
    : mIncludeMasks(other.mIncludeMasks), mExcludeMasks(other.mExcludeMasks), mPreFilter(other.mPreFilter) {}

AssetCollection& AssetCollection::operator=(const AssetCollection& other) {
    if (this != &other) {
        mIncludeMasks = other.mIncludeMasks;
        mExcludeMasks = other.mExcludeMasks;
        mPreFilter = other.mPreFilter;
        // The cached state went with the masks just replaced, so it is cleared rather than copied.
        // Self-assignment skips this and keeps it.
        mCachedState = 0;
    }
    return *this;
}

void AssetCollection::DescribeMeta(MetaClassBuilder<AssetCollection>& meta) {
    meta.Extension("acol")
        .DefaultObjectFunctions()
        .Member<&AssetCollection::mIncludeMasks>("mIncludeMasks")
        .Member<&AssetCollection::mExcludeMasks>("mExcludeMasks")
        .Member<&AssetCollection::mPreFilter>("mPreFilter", kBusMemberFlag);
}

namespace SoundBusSystem {

void BusDescription::DescribeMeta(MetaClassBuilder<BusDescription>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&BusDescription::fVolumedB>("fVolumedB")
        .Member<&BusDescription::fReverbWetLeveldB>("fReverbWetLeveldB")
        .Member<&BusDescription::fLowPassFrequencyCutoff>("fLowPassFrequencyCutoff")
        .Member<&BusDescription::fHighPassFrequencyCutoff>("fHighPassFrequencyCutoff")
        .Member<&BusDescription::bEnableLowPass>("bEnableLowPass")
        .Member<&BusDescription::bEnableHighPass>("bEnableHighPass")
        .Member<&BusDescription::children>("children")
        .Member<&BusDescription::autoAssignPatternCollection>("autoAssignPatternCollection");
}

void BusHolder::DescribeMeta(MetaClassBuilder<BusHolder>& meta) {
    meta.Extension("audiobus")
        .DefaultObjectFunctions()
        .Member<&BusHolder::masterBus>("masterBus")
        .Member<&BusHolder::assetMap>("assetMap", kBusMemberFlag)
        .Operation<MetaOperation_SerializedVersionInfo, &BusHolder::MetaOp_SerializedVersionInfo>();
}

int32_t BusHolder::MetaOp_SerializedVersionInfo(void* object, MetaClassDescription* description,
                                                MetaMemberDescription* member, void* userData) {
    // The default operation runs first, and its result is returned unchanged. Only on success is
    // userData treated as the version record.
    const int32_t result = Meta::DefaultGetVersionInfo(object, description, member, userData);
    if (result == MetaOpResult_Succeed) {
        SerializedVersionInfo* record = static_cast<SerializedVersionInfo*>(userData);
        const uint8_t revision = 1;
        // Folding the revision byte into the CRC lets the holder's version change while its
        // members stay the same: going from 1 to 2 gives a different CRC.
        record->mVersionCrc = CRC32Update(record->mVersionCrc, &revision, 1);
    }
    return result;
}

void CreateDefaultBusDescription() {
    // A repeated call keeps the existing object, so pointers already handed out stay valid.
    if (gDefaultBusDescription == nullptr) {
        gDefaultBusDescription = std::make_unique<BusDescription>();
    }
}

void DeleteDefaultBusDescription() {
    // Pointers obtained earlier dangle from here on; calling this with nothing created does
    // nothing.
    gDefaultBusDescription.reset();
}

// Null outside the create and delete calls. The caller must not free the result.
const BusDescription* GetDefaultBusDescription() {
    return gDefaultBusDescription.get();
}

} // namespace SoundBusSystem

void RegisterBusSystemTypes() {
    GetMetaClassDescription<AssetCollection>();
    GetMetaClassDescription<DCArray<String>>();
    GetMetaClassDescription<SoundBusSystem::BusDescription>();
    GetMetaClassDescription<Map<String, SoundBusSystem::BusDescription, std::less<String>>>();
    GetMetaClassDescription<SoundBusSystem::BusHolder>();
    GetMetaClassDescription<Map<Symbol, Symbol, std::less<Symbol>>>();
    GetMetaClassDescription<Handle<SoundBusSystem::BusHolder>>();
}
