// Building and installing serialize tables.
#include "Meta/Stream/MetaSerializeTable.h"

#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <new>

namespace Meta {

// A member whose type has no description counts as not serialized, so GetSerializeTable can use
// the type of each member that passes without a null test of its own.
bool IsMemberSerialized(const MetaMemberDescription* member) {
    const MetaClassDescription* type = member->mpMemberType;
    return type != nullptr && (member->mFlags & MetaMemberFlag_NotSerialized) == 0 &&
           (type->GetFlags() & MetaFlag_NotSerialized) == 0;
}

SerializeTableStatus GetSerializeTable(MetaClassDescription* description, const MetaSerializeEntry*& table) {
    // Acquire order, so that the entries are read no earlier than the pointer that leads to them.
    table =
        static_cast<const MetaSerializeEntry*>(description->mpSerializeTable.load(std::memory_order_acquire));
    if (table != nullptr) {
        return SerializeTableStatus::eReady;
    }
    uint64_t count = 0;
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        if (IsMemberSerialized(member)) {
            ++count;
        }
    }
    if (count == 0) {
        return SerializeTableStatus::eNoMembers;
    }
    // One entry more than counted for the terminator: three serialized members take four entries.
    // The fill loop below must apply the same test as the count, or it would run past the array.
    MetaSerializeEntry* built = new (std::nothrow) MetaSerializeEntry[count + 1];
    if (built == nullptr) {
        return SerializeTableStatus::eNoMemory;
    }
    MetaSerializeEntry* entry = built;
    for (MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        if (!IsMemberSerialized(member)) {
            continue;
        }
        const MetaClassDescription* type = member->mpMemberType;
        const MetaOperation serialize =
            MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Serialize);
        const MetaOperation secondPass =
            MetaClassDescription::GetOperationSpecialization(type, MetaOperation_SerializeSecondPass);
        // The defaults stand in for missing operations, so code that walks the table can call both
        // functions of an entry without testing them.
        entry->mpSerialize = serialize != nullptr ? serialize : &DefaultSerialize;
        entry->mpSerializeSecondPass = secondPass != nullptr ? secondPass : &DefaultSerializeSecondPass;
        entry->mpMember = member;
        ++entry;
    }
    // The last entry stays all null (value-initialised by new[]).

    void* installed = MetaClassDescription::InstallSerializeTable(description, built);
    // Another thread was first; its table stays and this one was never visible to others.
    if (installed != built) {
        delete[] built;
    }
    table = static_cast<const MetaSerializeEntry*>(installed);
    return SerializeTableStatus::eReady;
}

void ReleaseSerializeTable(void* table) {
    delete[] static_cast<MetaSerializeEntry*>(table);
}

} // namespace Meta
