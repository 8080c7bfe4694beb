// Serialization, equivalence, object-state checksum and conversion defaults.
#include "Meta/Reflection/MetaDefaultOperations.h"

#include "Meta/Reflection/MetaValueAccess.h"

#include "Containers/Templates/ContainerInterface.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Stream/MetaSerializeTable.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <cstring>
#include <new>

namespace {

// The function a member type runs for id: its own, else the default walking into it.
MetaOperation MemberOperation(const MetaClassDescription* memberType, int32_t id, MetaOperation fallback) {
    const MetaOperation own = MetaClassDescription::GetOperationSpecialization(memberType, id);
    return own != nullptr ? own : fallback;
}

// Whether the source's registered name is the compiler's "int" (any description of that name,
// not only the one of CompilerIntegerOf<int>).
bool IsNamedInt(const MetaClassDescription* source) {
    static const uint64_t kIntHash = Symbol("int").GetCRC();
    return MetaClassDescription::MatchesTypeCrc(source, kIntHash);
}

// Types of other subsystems that the conversion knows by their registered names. Each must be
// at least as large as the bytes the conversion touches.
bool IsNamed(const MetaClassDescription* description, const char* name, uint32_t minimumSize) {
    return MetaClassDescription::MatchesTypeCrc(description, Symbol(name).GetCRC()) &&
           description->mClassSize >= minimumSize;
}

// The separate alignment enumeration's value for a combined alignment code (single-bit codes
// of one axis; anything else, combined values included, is 0).
int32_t AlignmentToEnum(int32_t code, int32_t first) {
    if (code == first) {
        return 1;
    }
    if (code == first * 2) {
        return 2;
    }
    if (code == first * 4) {
        return 3;
    }
    return 0;
}

// Vector2, Vector3 and Vector4 are packed floats; every component gets value.
template <typename Vector>
bool FillVectorFromFloat(void* object, MetaClassDescription* destination, float value) {
    static_assert(sizeof(Vector) % sizeof(float) == 0 && sizeof(Vector) <= 4 * sizeof(float));
    if (destination != GetMetaClassDescription<Vector>()) {
        return false;
    }
    const float components[4] = {value, value, value, value};
    std::memcpy(object, components, sizeof(Vector));
    return true;
}

// --- Serialization ---

// The serialize function of a type: its own, else the default.
MetaOperation SerializeFunction(const MetaClassDescription* type) {
    return MemberOperation(type, MetaOperation_Serialize, &Meta::DefaultSerialize);
}

bool HasNoBlock(const MetaClassDescription* type, const MetaMemberDescription* member) {
    return (type->GetFlags() & MetaFlag_NoBlock) != 0 || (member->mFlags & MetaMemberFlag_NoBlock) != 0;
}

// Opens a block for a stored member written inside one, and closes it (in read mode: moves to
// its end) when the scope ends.
class StoredBlock {
public:
    StoredBlock(MetaStream& stream, bool blocked) : mStream(stream), mbBlocked(blocked) {
        if (mbBlocked) {
            mStream.BeginBlock();
        }
    }
    ~StoredBlock() {
        if (mbBlocked) {
            mStream.EndBlock();
        }
    }
    StoredBlock(const StoredBlock&) = delete;
    StoredBlock& operator=(const StoredBlock&) = delete;

private:
    MetaStream& mStream;
    bool mbBlocked;
};

// Reads one value of type into scratch storage and drops it. False when the storage cannot be
// had or the read did not succeed.
bool ReadAndDiscard(MetaStream& stream, MetaClassDescription* type) {
    constexpr std::align_val_t kAlignment{16};
    const uint64_t size = type->mClassSize != 0 ? type->mClassSize : 1;
    void* storage = ::operator new(size, kAlignment, std::nothrow);
    if (storage == nullptr) {
        return false;
    }
    std::memset(storage, 0, size);
    MetaClassDescription::Construct(type, storage);
    const int32_t result = SerializeFunction(type)(storage, type, nullptr, &stream);
    MetaClassDescription::Destroy(type, storage);
    ::operator delete(storage, kAlignment, std::nothrow);
    return result == MetaOpResult_Succeed;
}

// Consumes the bytes of a stored member that is not read into the object; the caller has
// opened the member's block when it is blocked. False when the bytes could not be consumed in
// step with the stream.
bool SkipStoredMember(MetaStream& stream, const SerializedVersionInfo::MemberDesc& stored) {
    if (stream.CallMissingMemberCallback(&stored)) {
        return true;
    }
    MetaClassDescription* type = MetaClassDescription::FindByTypeCrc(stored.mTypeSymbolCrc);
    if (type != nullptr) {
        // Symbols and handles keep part of their form outside the block (the Symbol's text
        // entry in the debug section), so they are read even when a block would let them be
        // skipped.
        const bool readAlways =
            (type->GetFlags() & MetaFlag_Handle) != 0 || type == GetMetaClassDescription<Symbol>();
        if (readAlways || !stored.mbBlocked) {
            return ReadAndDiscard(stream, type);
        }
    }
    if (stored.mbBlocked) {
        stream.SkipToEndOfCurrentBlock();
        return true;
    }
    // An unknown type without a block: its stored size is the only measure. A negative size
    // comes from a damaged layout record; the stream cannot stay in step.
    if (stored.mSize < 0) {
        return false;
    }
    stream.Advance(stored.mSize);
    return true;
}

// One stored member of an older layout that the class still has under another type: read into
// a temporary of the stored type and converted into the member.
bool ReadConvertedMember(void* memberObject, MetaMemberDescription* member, MetaClassDescription* storedType,
                         MetaStream& stream, const SerializedVersionInfo::MemberDesc& stored) {
    StoredBlock block(stream, stored.mbBlocked);
    void* temporary = MetaClassDescription::New(storedType);
    if (temporary == nullptr) {
        // Nothing to read into: the bytes are consumed as for a member that is gone.
        SkipStoredMember(stream, stored);
        return false;
    }
    const int32_t read = SerializeFunction(storedType)(temporary, storedType, nullptr, &stream);
    MetaClassDescription* memberType = member->mpMemberType;
    MetaConvertFromInfo info{temporary, storedType};
    const int32_t converted =
        MemberOperation(memberType, MetaOperation_ConvertFrom,
                        &Meta::DefaultConvertFrom)(memberObject, memberType, member, &info);
    MetaClassDescription::Delete(storedType, temporary);
    stream.AddStreamFlags(MetaStream::kStreamFlag_ConvertedMember);
    return read == MetaOpResult_Succeed && converted == MetaOpResult_Succeed;
}

// How deep reads through older layouts may nest on one thread. Layouts come from files: one
// whose members reach its own class again (directly or through other layouts) without a block
// consumes no byte per level and would recurse until the stack ran out. Real layouts nest a
// few levels; past this depth the read fails. (The work of a read, however its layouts nest,
// is bounded by the stream: MetaStream::ChargeOlderLayoutMember.)
constexpr int32_t kMaxOlderLayoutDepth = 32;
thread_local int32_t tOlderLayoutDepth = 0;

class OlderLayoutScope {
public:
    OlderLayoutScope() : mbEntered(tOlderLayoutDepth < kMaxOlderLayoutDepth) {
        if (mbEntered) {
            ++tOlderLayoutDepth;
        }
    }
    ~OlderLayoutScope() {
        if (mbEntered) {
            --tOlderLayoutDepth;
        }
    }
    OlderLayoutScope(const OlderLayoutScope&) = delete;
    OlderLayoutScope& operator=(const OlderLayoutScope&) = delete;
    bool IsEntered() const { return mbEntered; }

private:
    bool mbEntered;
};

// Reads one stored member of an older layout into object: in place, converted from its stored
// type, or skipped. False when it did not read; its block, when it has one, is consumed all
// the same.
bool ReadStoredMember(void* object, MetaClassDescription* description, MetaStream& stream,
                      const SerializedVersionInfo::MemberDesc& stored) {
    MetaMemberDescription* member = MetaClassDescription::FindMember(description, stored.mName);
    if (member == nullptr || !Meta::IsMemberSerialized(member)) {
        StoredBlock block(stream, stored.mbBlocked);
        return SkipStoredMember(stream, stored);
    }
    MetaClassDescription* memberType = member->mpMemberType;
    void* memberObject = static_cast<char*>(object) + member->mOffset;
    if (MetaClassDescription::MatchesTypeCrc(memberType, stored.mTypeSymbolCrc)) {
        StoredBlock block(stream, stored.mbBlocked);
        return SerializeFunction(memberType)(memberObject, memberType, member, &stream) ==
               MetaOpResult_Succeed;
    }
    MetaClassDescription* storedType = MetaClassDescription::FindByTypeCrc(stored.mTypeSymbolCrc);
    if (storedType == nullptr) {
        StoredBlock block(stream, stored.mbBlocked);
        SkipStoredMember(stream, stored);
        return false;
    }
    return ReadConvertedMember(memberObject, member, storedType, stream, stored);
}

// Reads object through the recorded layout of an older version of its class. The first member
// that does not read ends the read: the object is abandoned then, and the members after it
// (each of which could be as costly) are not visited. Every member visited is charged to the
// stream, which refuses once the read has visited more than the bytes it consumed allow.
int32_t SerializeOlderLayout(void* object, MetaClassDescription* description, MetaStream& stream,
                             const MetaVersionInfo& version) {
    OlderLayoutScope depth;
    if (!depth.IsEntered()) {
        return MetaOpResult_Error;
    }
    const SerializedVersionInfo* layout =
        SerializedVersionInfo::Find(version.mTypeSymbolCrc, version.mVersionCrc);
    if (layout == nullptr) {
        return MetaOpResult_Error;
    }
    for (const SerializedVersionInfo::MemberDesc& stored : layout->mMembers) {
        if (!stream.ChargeOlderLayoutMember() || !ReadStoredMember(object, description, stream, stored)) {
            return MetaOpResult_Error;
        }
    }
    return MetaOpResult_Succeed;
}

// --- Conversion between containers ---

// A value of type made from source (of sourceType) through type's conversion; null when type
// cannot be created. The caller deletes it with type's Delete.
void* NewConverted(MetaClassDescription* type, const void* source, MetaClassDescription* sourceType) {
    void* value = MetaClassDescription::New(type);
    if (value != nullptr) {
        MetaConvertFromInfo info{source, sourceType};
        MemberOperation(type, MetaOperation_ConvertFrom, &Meta::DefaultConvertFrom)(value, type, nullptr,
                                                                                    &info);
    }
    return value;
}

// Deletes a temporary of NewConverted when the scope ends.
class ConvertedTemporary {
public:
    ConvertedTemporary() = default;
    ConvertedTemporary(const ConvertedTemporary&) = delete;
    ConvertedTemporary& operator=(const ConvertedTemporary&) = delete;
    ~ConvertedTemporary() {
        if (mpValue != nullptr) {
            MetaClassDescription::Delete(mpType, mpValue);
        }
    }
    void* Make(MetaClassDescription* type, const void* source, MetaClassDescription* sourceType) {
        mpType = type;
        mpValue = NewConverted(type, source, sourceType);
        return mpValue;
    }

private:
    MetaClassDescription* mpType = nullptr;
    void* mpValue = nullptr;
};

// Adds every element of from, converted where the element (and key) classes differ, to to at
// the same index through the notifying add. The source's count is taken once: converting a
// container into itself (or into one whose additions the source sees) must end. Converting a
// container into the very same object leaves it as it is. MetaOpResult_Error when an element
// could not be carried over because a temporary could not be made.
int32_t ConvertContainer(ContainerInterface& to, ContainerInterface& from) {
    if (&to == &from) {
        return MetaOpResult_Succeed;
    }
    const int32_t count = from.GetNumberOfElements();
    const bool fromKeyed = from.IsKeyed();
    const bool toKeyed = to.IsKeyed();
    MetaClassDescription* const fromKeyType = fromKeyed ? from.GetContainerKeyClassDescription() : nullptr;
    MetaClassDescription* const toKeyType = toKeyed ? to.GetContainerKeyClassDescription() : nullptr;
    MetaClassDescription* const fromValueType = from.GetContainerDataClassDescription();
    MetaClassDescription* const toValueType = to.GetContainerDataClassDescription();
    MetaClassDescription* const indexType = GetMetaClassDescription<int32_t>();
    bool ok = true;
    for (int32_t index = 0; index < count && index < from.GetNumberOfElements(); ++index) {
        ConvertedTemporary keyTemporary;
        ConvertedTemporary valueTemporary;
        const void* key = fromKeyed ? from.GetKey(index) : nullptr;
        if (toKeyed && (!fromKeyed || fromKeyType != toKeyType)) {
            key = fromKeyed ? keyTemporary.Make(toKeyType, key, fromKeyType)
                            : keyTemporary.Make(toKeyType, &index, indexType);
            if (key == nullptr) {
                ok = false;
                continue;
            }
        }
        const void* value = from.GetElement(index);
        if (value == nullptr) {
            break; // the source no longer holds the index
        }
        if (fromValueType != toValueType) {
            value = valueTemporary.Make(toValueType, value, fromValueType);
            if (value == nullptr) {
                ok = false;
                continue;
            }
        }
        to.AddElementAndNotify(index, key, value, toValueType);
    }
    return ok ? MetaOpResult_Succeed : MetaOpResult_Error;
}

} // namespace

namespace Meta {

int32_t DefaultSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData) {
    if ((description->GetFlags() & MetaFlag_NotSerialized) != 0 ||
        (member != nullptr && (member->mFlags & MetaMemberFlag_NotSerialized) != 0)) {
        return MetaOpResult_Skipped;
    }
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const int32_t mode = stream.GetMode();
    if (mode == MetaStream::eMetaStream_Write) {
        stream.AddVersionInfo(MetaClassDescription::GetSerializedVersionInfo(description));
    } else if (mode == MetaStream::eMetaStream_Read) {
        if ((stream.GetStreamFlags() & MetaStream::kStreamFlag_AllVersionsMatch) == 0) {
            const MetaVersionInfo* version = stream.FindVersionInfoMatching(description);
            if (version == nullptr) {
                return MetaOpResult_Error;
            }
            if (version->mVersionCrc !=
                MetaClassDescription::GetSerializedVersionInfo(description)->mVersionCrc) {
                return SerializeOlderLayout(object, description, stream, *version);
            }
        }
    } else {
        return MetaOpResult_Error; // a closed stream has nothing to read or write
    }

    const MetaSerializeEntry* table = nullptr;
    switch (GetSerializeTable(description, table)) {
    case SerializeTableStatus::eNoMembers:
        return MetaOpResult_Succeed;
    case SerializeTableStatus::eNoMemory:
        return MetaOpResult_Failed;
    case SerializeTableStatus::eReady:
        break;
    }
    for (const MetaSerializeEntry* entry = table; entry->mpMember != nullptr; ++entry) {
        MetaMemberDescription* part = entry->mpMember;
        MetaClassDescription* partType = part->mpMemberType;
        const bool blocked = !HasNoBlock(partType, part);
        if (blocked) {
            stream.BeginBlock();
        }
        const int32_t result =
            entry->mpSerialize(static_cast<char*>(object) + part->mOffset, partType, part, &stream);
        if (blocked) {
            stream.EndBlock();
        }
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    return MetaOpResult_Succeed;
}

int32_t SerializeThroughClass(void* object, MetaClassDescription* description, MetaStream& stream) {
    if (object == nullptr || description == nullptr) {
        return MetaOpResult_Error;
    }
    MetaOperation serialize =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize);
    if (serialize == nullptr) {
        serialize = &DefaultSerialize;
    }
    return serialize(object, description, nullptr, &stream);
}

int32_t DefaultSerializeSecondPass(void* object, MetaClassDescription* description, MetaMemberDescription*,
                                   void* userData) {
    const MetaSerializeEntry* table = nullptr;
    switch (GetSerializeTable(description, table)) {
    case SerializeTableStatus::eNoMembers:
        return MetaOpResult_Succeed;
    case SerializeTableStatus::eNoMemory:
        return MetaOpResult_Failed;
    case SerializeTableStatus::eReady:
        break;
    }
    for (const MetaSerializeEntry* entry = table; entry->mpMember != nullptr; ++entry) {
        MetaMemberDescription* part = entry->mpMember;
        const int32_t result = entry->mpSerializeSecondPass(static_cast<char*>(object) + part->mOffset,
                                                            part->mpMemberType, part, userData);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    return MetaOpResult_Succeed;
}

int32_t DefaultEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription*,
                           void* userData) {
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    if (record->mpOther == nullptr) {
        record->mbEqual = false;
        return MetaOpResult_Succeed;
    }
    if (description->mpFirstMember == nullptr) {
        record->mbEqual = std::memcmp(object, record->mpOther, description->mClassSize) == 0;
        return MetaOpResult_Succeed;
    }
    record->mbEqual = true;
    for (MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        MetaClassDescription* memberType = member->mpMemberType;
        if (memberType == nullptr) {
            continue; // an unfilled record has nothing to compare
        }
        MetaEquivalence memberRecord{false, static_cast<const char*>(record->mpOther) + member->mOffset};
        const MetaOperation function =
            MemberOperation(memberType, MetaOperation_Equivalence, &DefaultEquivalence);
        function(static_cast<char*>(object) + member->mOffset, memberType, member, &memberRecord);
        if (!memberRecord.mbEqual) {
            record->mbEqual = false;
            break;
        }
    }
    return MetaOpResult_Succeed;
}

int32_t DefaultObjectStateChecksum(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData) {
    if ((description->GetFlags() & MetaFlag_SkipObjectState) != 0 ||
        (member != nullptr && (member->mFlags & MetaMemberFlag_SkipObjectState) != 0)) {
        return MetaOpResult_Succeed;
    }
    bool ok = true;
    for (MetaMemberDescription* part = description->mpFirstMember; part != nullptr; part = part->mpNext) {
        MetaClassDescription* partType = part->mpMemberType;
        if (partType == nullptr || (partType->GetFlags() & MetaFlag_SkipObjectState) != 0 ||
            (part->mFlags & MetaMemberFlag_SkipObjectState) != 0) {
            continue;
        }
        const MetaOperation function =
            MemberOperation(partType, MetaOperation_ObjectState, &DefaultObjectStateChecksum);
        if (function(static_cast<char*>(object) + part->mOffset, partType, part, userData) ==
            MetaOpResult_Error) {
            ok = false;
        }
    }
    return ok ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t DefaultConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription*,
                           void* userData) {
    const MetaConvertFromInfo* info = static_cast<const MetaConvertFromInfo*>(userData);
    if (object == nullptr || description == nullptr || info == nullptr || info->mpFrom == nullptr ||
        info->mpFromDescription == nullptr) {
        return MetaOpResult_Error;
    }
    MetaClassDescription* const to = description;
    MetaClassDescription* const from = info->mpFromDescription;
    const void* const source = info->mpFrom;
    MetaClassDescription* const containerBase = GetMetaClassDescription<ContainerInterface>();
    if (MetaClassDescription::IsDerivedFrom(to, containerBase) &&
        MetaClassDescription::IsDerivedFrom(from, containerBase)) {
        auto* toContainer = static_cast<ContainerInterface*>(
            MetaClassDescription::CastToBaseClass(to, object, containerBase));
        auto* fromContainer = static_cast<ContainerInterface*>(
            MetaClassDescription::CastToBaseClass(from, const_cast<void*>(source), containerBase));
        if (toContainer == nullptr || fromContainer == nullptr) {
            return MetaOpResult_Error;
        }
        return ConvertContainer(*toContainer, *fromContainer);
    }
    MetaClassDescription* const int32Description = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const boolDescription = GetMetaClassDescription<bool>();

    if (to == boolDescription && from == int32Description) {
        Meta::StoreValue<bool>(object, Meta::LoadValue<int32_t>(source) != 0);
        return MetaOpResult_Succeed;
    }
    if (to == int32Description) {
        MetaClassDescription* const enumBase = GetMetaClassDescription<EnumBase>();
        if (from != enumBase && MetaClassDescription::IsDerivedFrom(from, enumBase)) {
            // The value sits at the EnumBase part (the wrapper's mVal); it must lie inside the
            // source object.
            const char* part = static_cast<const char*>(
                MetaClassDescription::CastToBaseClass(from, const_cast<void*>(source), enumBase));
            const int64_t offset = part - static_cast<const char*>(source);
            if (part == nullptr || offset < 0 ||
                offset + int64_t{sizeof(int32_t)} > int64_t{from->mClassSize}) {
                return MetaOpResult_Error;
            }
            Meta::StoreValue<int32_t>(object, Meta::LoadValue<int32_t>(part));
            return MetaOpResult_Succeed;
        }
    }
    if (to == GetMetaClassDescription<uint32_t>() && from == GetMetaClassDescription<uint64_t>()) {
        Meta::StoreValue<uint32_t>(object, static_cast<uint32_t>(Meta::LoadValue<uint64_t>(source)));
        return MetaOpResult_Succeed;
    }
    if (to == GetMetaClassDescription<int16_t>() && from == int32Description) {
        Meta::StoreValue<int16_t>(
            object, static_cast<int16_t>(static_cast<uint16_t>(Meta::LoadValue<uint32_t>(source))));
        return MetaOpResult_Succeed;
    }
    if (to == int32Description && from == int32Description) {
        Meta::StoreValue<int32_t>(object, Meta::LoadValue<int32_t>(source));
        return MetaOpResult_Succeed;
    }
    if (IsNamed(from, "TextAlignmentType", sizeof(int32_t))) {
        const int32_t code = Meta::LoadValue<int32_t>(source);
        if (IsNamed(to, "EnumHTextAlignmentType", sizeof(int32_t))) {
            Meta::StoreValue<int32_t>(object, AlignmentToEnum(code, 1));
            return MetaOpResult_Succeed;
        }
        if (IsNamed(to, "EnumVTextAlignmentType", sizeof(int32_t))) {
            Meta::StoreValue<int32_t>(object, AlignmentToEnum(code, 8));
            return MetaOpResult_Succeed;
        }
    }
    if (from == GetMetaClassDescription<float>()) {
        const float value = Meta::LoadValue<float>(source);
        if (FillVectorFromFloat<Vector2>(object, to, value) ||
            FillVectorFromFloat<Vector3>(object, to, value) ||
            FillVectorFromFloat<Vector4>(object, to, value)) {
            return MetaOpResult_Succeed;
        }
    }
    constexpr uint32_t kColorHDRSize = 4 * sizeof(float); // r, g, b, intensity
    if (IsNamed(to, "ColorHDR", kColorHDRSize) && from == GetMetaClassDescription<Color>()) {
        const Color color = Meta::LoadValue<Color>(source);
        const float hdr[4] = {color.r, color.g, color.b, 1.0f};
        std::memcpy(object, hdr, sizeof(hdr));
        return MetaOpResult_Succeed;
    }
    if (to == GetMetaClassDescription<Color>() && IsNamed(from, "ColorHDR", kColorHDRSize)) {
        float hdr[4];
        std::memcpy(hdr, source, sizeof(hdr));
        Meta::StoreValue<Color>(object, Color(hdr[0] * hdr[3], hdr[1] * hdr[3], hdr[2] * hdr[3], 1.0f));
        return MetaOpResult_Succeed;
    }
    if ((to->GetFlags() & MetaFlag_Enumeration) != 0 && to->mClassSize == sizeof(int32_t) &&
        IsNamedInt(from)) {
        Meta::StoreValue<int32_t>(object, Meta::LoadValue<int32_t>(source));
        return MetaOpResult_Succeed;
    }
    if (to == boolDescription && IsNamedInt(from)) {
        Meta::StoreValue<bool>(object, Meta::LoadValue<int32_t>(source) == 1);
        return MetaOpResult_Succeed;
    }
    if (IsNamed(to, "EnumK4LightEnvBakeOnStatic", sizeof(int32_t)) && from == boolDescription) {
        Meta::StoreValue<int32_t>(object, Meta::LoadValue<uint8_t>(source) != 0 ? 1 : 0);
        return MetaOpResult_Succeed;
    }
    return MetaOpResult_Error;
}

} // namespace Meta
