// Description fillers of the foundation's value types (Symbol and the math types) and the
// helpers that fillers use for members with named values.
//
// A filler (MetaClassFiller<T>, or T::DescribeMeta) runs once per build of T's description,
// under the build lock, after the getter has stored name and size and before it registers the
// description. In this order it stores the extension, adds class flags (never clears any) and
// stores the object functions; installs its operations (the first function installed for an
// id wins); and appends its members in serialized order, each described by its own type's
// getter, so describing a type first describes the types of its members.
//
// Descriptions here (flag 0x2 NoBlock: written without a block; 0x4 SimpleValue):
//   Symbol      "Symbol", 8 bytes, flags 0x400002, member mCrc64 (uint64); equivalence,
//               conversion from String, to text (always the empty text: a Symbol keeps no
//               text), from text (the Symbol of the text), serialize (the stream's Symbol form).
//   Vector2     0x6; x, y; text "%f,%f", equivalence (squared distance below 1e-6).
//   Vector3     0x6; x, y, z; serialize (three floats), text "%f,%f,%f", equivalence (squared
//               distance below 1e-8), the three-float operations of MetaIntrinsic.h.
//   Polar       mR, mTheta, mPhi; the three-float text, equivalence (each within 1e-6).
//   Vector4     0x2; x, y, z, w; serialize (four floats), text "%f,%f,%f,%f".
//   Quaternion  0x6; x, y, z, w; serialize, four-float text, equivalence (unordered test).
//   Color       0x6; r, g, b, a; four-float text, equivalence (unordered test).
//   Transform   mRot (Quaternion), mTrans (Vector3); text "<rotation>|<translation>".
//   BoundingBox 0x2; mMin, mMax (Vector3).  Sphere  mCenter (Vector3), mRadius (float).
//   Rect        0x2; left, right, top, bottom (int32), serialized in that order.
//   Matrix4     0x2; 64 bytes, no members; serialize (sixteen floats, row by row).
//   BinaryBuffer 16 bytes, member mDataSize (int32); serialize (an int32 byte count, then the
//               bytes).
// The operations of the math types are in MetaMathOperations.h.
// Every one has the default object functions of its type. The specialisations are declared
// here, so any code asking for one of these descriptions must include this header (without it
// the getter does not compile).
//
// Static records: every member, value name and operation record is a static object, refilled
// when the description is built again after a registry shutdown.
#pragma once

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Polar.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Rect.h"
#include "Core/Math/Sphere.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Core/Memory/BinaryBuffer.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"

#include <cstddef>
#include <cstdint>

ENGINE_TYPE_NAME(Vector2);
ENGINE_TYPE_NAME(Vector3);
ENGINE_TYPE_NAME(Vector4);
ENGINE_TYPE_NAME(Quaternion);
ENGINE_TYPE_NAME(Transform);
ENGINE_TYPE_NAME(Color);
ENGINE_TYPE_NAME(BoundingBox);
ENGINE_TYPE_NAME(Sphere);
ENGINE_TYPE_NAME(Polar);
ENGINE_TYPE_NAME(Rect);
ENGINE_TYPE_NAME(Matrix4);
ENGINE_TYPE_NAME(BinaryBuffer);

#define ENGINE_META_VALUE_FILLER(Type)                                                                       \
    template <>                                                                                              \
    struct MetaClassFiller<Type> {                                                                           \
        static void Fill(MetaClassBuilder<Type>& meta);                                                      \
    }

ENGINE_META_VALUE_FILLER(Symbol);
ENGINE_META_VALUE_FILLER(Vector2);
ENGINE_META_VALUE_FILLER(Vector3);
ENGINE_META_VALUE_FILLER(Vector4);
ENGINE_META_VALUE_FILLER(Quaternion);
ENGINE_META_VALUE_FILLER(Transform);
ENGINE_META_VALUE_FILLER(Color);
ENGINE_META_VALUE_FILLER(BoundingBox);
ENGINE_META_VALUE_FILLER(Sphere);
ENGINE_META_VALUE_FILLER(Polar);
ENGINE_META_VALUE_FILLER(Rect);
ENGINE_META_VALUE_FILLER(Matrix4);
ENGINE_META_VALUE_FILLER(BinaryBuffer);

#undef ENGINE_META_VALUE_FILLER

namespace MetaFillers {

// Builds every description of this header, Flags and UID::Owner (start-up registration; the
// getters build them on first use anyway), and installs the descriptions that UID::Owner and
// free-function delegates of these types report (RegisterUIDOwnerDescription,
// DelegateDescriptions::Register), which only this registration provides.
void RegisterValueTypes();

// The operations of Symbol.
// Equivalence (MetaEquivalence): equal when the two 64-bit values are; returns 1.
int32_t SymbolEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);
// ConvertFrom (MetaConvertFromInfo): from a String the Symbol of its text and 1; any other
// source goes to Meta::DefaultConvertFrom (which knows no other source of Symbol: 0, value kept).
int32_t SymbolConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);
// ToString (String): the empty text; returns 1.
int32_t SymbolToString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                       void* userData);
// FromString (String): the Symbol of the text (the empty Symbol for the empty text); returns 1.
int32_t SymbolFromString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData);

// Serialize (MetaStream): the 64-bit value through MetaStream::SerializeSymbol; returns 1 (the
// stream's answer is false after a top-level read, which has no text section, and is ignored).
int32_t SymbolSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData);

// The Serialize of BinaryBuffer (MetaStream): an int32 byte count, then that many bytes. Writing
// returns 1. Reading replaces the contents: a count of 0 empties the buffer (1); a count that is
// negative, larger than the bytes left in the section or that cannot be allocated leaves the
// buffer empty, moves past the bytes (to the section's end at most) and returns
// MetaOpResult_Failed, as does a short read of the bytes. Buffers over 64 KiB are gathered in
// pieces as their bytes arrive and made at the end (a compressed section only claims the bytes
// it has left). A closed stream gives MetaOpResult_Error and changes nothing.
int32_t BinaryBufferSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* userData);

// The last member of description (the one a builder appended last); the description has one.
inline MetaMemberDescription& LastMember(MetaClassDescription& description) {
    MetaMemberDescription* member = description.mpFirstMember;
    while (member->mpNext != nullptr) {
        member = member->mpNext;
    }
    return *member;
}

// Static records of the value names of one member; one array per owner and member, so two
// members naming the same values each have records of their own.
template <typename Owner, auto MemberPtr, std::size_t N>
constinit MetaEnumDescription gValueNameRecords[N]{};

} // namespace MetaFillers

// Registers MemberPtr (a 32-bit integer or enumeration member of T, not a wrapper) as an "int32"
// member with MetaMemberFlag_EnumValues and the names of values in their declaration order. The
// chain is built by pushing on the front, so a walk meets the last declared name first. A member
// whose type is an enumeration wrapper is registered with Member instead: the wrapper carries
// the names.
template <auto MemberPtr, typename T, std::size_t N>
void EnumMember(MetaClassBuilder<T>& meta, const char* name, const MetaEnumValue (&values)[N],
                uint32_t flags = 0) {
    meta.template MemberAs<int32_t, MemberPtr>(name, flags | MetaMemberFlag_EnumValues);
    MetaEnum::LinkValueNames(MetaFillers::LastMember(meta.GetDescription()), values,
                             MetaFillers::gValueNameRecords<T, MemberPtr, N>, N);
}
