// The registered map and set instantiations and the description of SerializedVersionInfo.
#include "Containers/RegisteredMaps.h"

#include "Containers/DCArray.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/MetaFillers.h"

namespace {

bool SameMember(const SerializedVersionInfo::MemberDesc& left,
                const SerializedVersionInfo::MemberDesc& right) {
    return left.mName == right.mName && left.mTypeName == right.mTypeName &&
           left.mTypeSymbolCrc == right.mTypeSymbolCrc && left.mbBlocked == right.mbBlocked &&
           left.mSize == right.mSize && left.mReserved == right.mReserved;
}

// MetaOperation_Equivalence of SerializedVersionInfo: by content (a record owns heap text and a
// heap member list, so its bytes differ between equal records).
int32_t VersionInfoEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto& record = *static_cast<MetaEquivalence*>(userData);
    const auto* other = static_cast<const SerializedVersionInfo*>(record.mpOther);
    record.mbEqual = other != nullptr &&
                     RegisteredMaps::SameContent(*static_cast<const SerializedVersionInfo*>(object), *other);
    return MetaOpResult_Succeed;
}

} // namespace

void MetaClassFiller<SerializedVersionInfo>::Fill(MetaClassBuilder<SerializedVersionInfo>& meta) {
    meta.DefaultObjectFunctions().Operation<MetaOperation_Equivalence, &VersionInfoEquivalence>();
}

namespace RegisteredMaps {

bool SameContent(const SerializedVersionInfo& left, const SerializedVersionInfo& right) {
    if (left.mFileName != right.mFileName || left.mTypeSymbolCrc != right.mTypeSymbolCrc ||
        left.mVersionCrc != right.mVersionCrc || left.mSize != right.mSize ||
        left.mbBlocked != right.mbBlocked || left.mMembers.size() != right.mMembers.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.mMembers.size(); ++index) {
        if (!SameMember(left.mMembers[index], right.mMembers[index])) {
            return false;
        }
    }
    return true;
}

void RegisterMapTypes() {
    // Maps that files and property values name, built before any of them is read.
    GetMetaClassDescription<Map<int, unsigned int>>();
    GetMetaClassDescription<Map<int, DCArray<unsigned int>>>();
    GetMetaClassDescription<Map<int, String>>();
    GetMetaClassDescription<Map<unsigned int, Set<Symbol>>>();
    GetMetaClassDescription<Map<const MetaClassDescription*, int>>();
    GetMetaClassDescription<Map<String, float>>();
    GetMetaClassDescription<Map<String, DCArray<unsigned char>>>();
    GetMetaClassDescription<Map<String, Map<String, DCArray<String>>>>();
    GetMetaClassDescription<Map<String, Set<String>>>();
    GetMetaClassDescription<Map<String, Vector3>>();
    GetMetaClassDescription<Map<String, bool>>();
    GetMetaClassDescription<Map<Symbol, Map<Symbol, int>>>();
    GetMetaClassDescription<Map<Symbol, Map<Symbol, Set<Symbol>>>>();
    // Maps from a text to a set of Symbols, one per text ordering; made through reflection only.
    GetMetaClassDescription<Map<String, Set<Symbol>>>();
    GetMetaClassDescription<Map<String, Set<Symbol>, StringCompareCaseInsensitive>>();
    // The walk-box tables' base type.
    GetMetaClassDescription<Map<int, int>>();
}

} // namespace RegisteredMaps
