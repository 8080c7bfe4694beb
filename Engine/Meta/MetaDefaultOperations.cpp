// Equivalence, object-state checksum and conversion defaults.
#include "Meta/MetaDefaultOperations.h"

#include "Meta/MetaValueAccess.h"

#include "Core/Symbol.h"
#include "Meta/MetaClassDescription.h"
#include "Meta/MetaEnum.h"
#include "Meta/MetaFillers.h"
#include "Meta/MetaIntrinsic.h"

#include <cstring>

namespace {

// The function a member type runs for id: its own, else the default walking into it.
MetaOperation MemberOperation(const MetaClassDescription* memberType, int32_t id, MetaOperation fallback) {
    const MetaOperation own = MetaClassDescription::GetOperationSpecialization(memberType, id);
    return own != nullptr ? own : fallback;
}

// Whether the source's registered name is the compiler's "int" (any description of that name,
// not only the one of CompilerIntegerOf<int>).
bool IsNamedInt(const MetaClassDescription* source) {
    // Hashed once, on the first call; later calls only compare the stored CRC.
    static const uint64_t kIntHash = Symbol("int").GetCRC();
    return MetaClassDescription::MatchesTypeCrc(source, kIntHash);
}

// Vector2, Vector3 and Vector4 are packed floats; every component gets value.
template <typename Vector>
bool FillVectorFromFloat(void* object, MetaClassDescription* destination, float value) {
    // Keeps the copy below inside the four-element array: a vector type larger than four floats
    // fails to compile.
    static_assert(sizeof(Vector) % sizeof(float) == 0 && sizeof(Vector) <= 4 * sizeof(float));
    // The match is by description address, so a type derived from Vector is refused. On refusal
    // the object is left unwritten, which lets the caller try one vector type after another.
    if (destination != GetMetaClassDescription<Vector>()) {
        return false;
    }
    const float components[4] = {value, value, value, value};
    // Copies just as many components as the vector holds: 8 bytes for two floats, 12 for three, 16
    // for four.
    std::memcpy(object, components, sizeof(Vector));
    return true;
}

} // namespace

namespace Meta {

// Walks the member list and stops at the first difference. The answer is in the record's mbEqual;
// the return value is MetaOpResult_Succeed even when the objects differ, so callers must read the
// record.
int32_t DefaultEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription*,
                           void* userData) {
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    if (record->mpOther == nullptr) {
        record->mbEqual = false;
        return MetaOpResult_Succeed;
    }
    // A type without members is compared as raw bytes over its whole size. For a float this means
    // 0.0 and -0.0 differ, while two NaNs with the same bits are equal.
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
        // Starts as false, so a member operation that never writes its record counts as a
        // difference.
        MetaEquivalence memberRecord{false, static_cast<const char*>(record->mpOther) + member->mOffset};
        const MetaOperation function =
            MemberOperation(memberType, MetaOperation_Equivalence, &DefaultEquivalence);
        // The return value is ignored; just the member's record decides. With the default as
        // function, this recurses into the member's own members.
        function(static_cast<char*>(object) + member->mOffset, memberType, member, &memberRecord);
        if (!memberRecord.mbEqual) {
            record->mbEqual = false;
            break;
        }
    }
    return MetaOpResult_Succeed;
}

// Hands userData unchanged to the operation of each part. It adds nothing itself, so a type with
// neither members nor its own operation contributes nothing and still succeeds.
int32_t DefaultObjectStateChecksum(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData) {
    // member is null when the object is not being visited as part of another one; then the class
    // flag alone decides.
    if ((description->GetFlags() & MetaFlag_SkipObjectState) != 0 ||
        (member != nullptr && (member->mFlags & MetaMemberFlag_SkipObjectState) != 0)) {
        return MetaOpResult_Succeed;
    }
    bool ok = true;
    for (MetaMemberDescription* part = description->mpFirstMember; part != nullptr; part = part->mpNext) {
        MetaClassDescription* partType = part->mpMemberType;
        // Checked before the call because a part type with its own operation would not pass
        // through the flag test at the top of this function.
        if (partType == nullptr || (partType->GetFlags() & MetaFlag_SkipObjectState) != 0 ||
            (part->mFlags & MetaMemberFlag_SkipObjectState) != 0) {
            continue;
        }
        const MetaOperation function =
            MemberOperation(partType, MetaOperation_ObjectState, &DefaultObjectStateChecksum);
        if (function(static_cast<char*>(object) + part->mOffset, partType, part, userData) ==
            MetaOpResult_Error) {
            // The walk goes on after an error, so later parts are still visited; the failure is
            // reported at the end.
            ok = false;
        }
    }
    return ok ? MetaOpResult_Succeed : MetaOpResult_Error;
}

// Tries a fixed list of type pairs in order, and the first match returns. Each store is followed
// by success, so a result of MetaOpResult_Error means the destination was not written.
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
    MetaClassDescription* const int32Description = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const boolDescription = GetMetaClassDescription<bool>();

    // Any nonzero value becomes true, so 2 and -1 both do.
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
            // The four bytes read must end within the source class. With a class size of 8, offset
            // 4 passes (4 + 4 = 8) and offset 5 is refused.
            if (part == nullptr || offset < 0 ||
                offset + int64_t{sizeof(int32_t)} > int64_t{from->mClassSize}) {
                return MetaOpResult_Error;
            }
            Meta::StoreValue<int32_t>(object, Meta::LoadValue<int32_t>(part));
            return MetaOpResult_Succeed;
        }
    }
    if (to == GetMetaClassDescription<uint32_t>() && from == GetMetaClassDescription<uint64_t>()) {
        // Keeps the low 32 bits: 0x100000005 becomes 5.
        Meta::StoreValue<uint32_t>(object, static_cast<uint32_t>(Meta::LoadValue<uint64_t>(source)));
        return MetaOpResult_Succeed;
    }
    if (to == GetMetaClassDescription<int16_t>() && from == int32Description) {
        // Keeps the low 16 bits and reads them as signed: 70000 becomes 4464, and 40000 becomes
        // -25536.
        Meta::StoreValue<int16_t>(
            object, static_cast<int16_t>(static_cast<uint16_t>(Meta::LoadValue<uint32_t>(source))));
        return MetaOpResult_Succeed;
    }
    if (to == int32Description && from == int32Description) {
        Meta::StoreValue<int32_t>(object, Meta::LoadValue<int32_t>(source));
        return MetaOpResult_Succeed;
    }
    if (from == GetMetaClassDescription<float>()) {
        const float value = Meta::LoadValue<float>(source);
        // At most one call writes, since the destination has a single description. If none
        // matches, control falls through to the checks below.
        if (FillVectorFromFloat<Vector2>(object, to, value) ||
            FillVectorFromFloat<Vector3>(object, to, value) ||
            FillVectorFromFloat<Vector4>(object, to, value)) {
            return MetaOpResult_Succeed;
        }
    }
    // The size test keeps the four-byte store within the destination; an enumeration type of
    // another size is not converted here.
    if ((to->GetFlags() & MetaFlag_Enumeration) != 0 && to->mClassSize == sizeof(int32_t) &&
        IsNamedInt(from)) {
        Meta::StoreValue<int32_t>(object, Meta::LoadValue<int32_t>(source));
        return MetaOpResult_Succeed;
    }
    if (to == boolDescription && IsNamedInt(from)) {
        // Reached for a source named "int" whose description is not that of int32_t, as that one
        // returned earlier. Here just 1 gives true: 2 gives false, unlike in the int32_t branch.
        Meta::StoreValue<bool>(object, Meta::LoadValue<int32_t>(source) == 1);
        return MetaOpResult_Succeed;
    }
    return MetaOpResult_Error;
}

} // namespace Meta
