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
// Descriptions here:
//   Symbol      "Symbol", 8 bytes, flags 0x400002, member mCrc64 (uint64); equivalence,
//               conversion from String, to text (always the empty text: a Symbol keeps no
//               text), from text (the Symbol of the text).
//   Vector3     x, y, z (float); to text "%f,%f,%f", from text, equivalence (squared distance
//               below 1e-8), the three-float operations of MetaIntrinsic.h.
//   Polar       mR, mTheta, mPhi (float); the same three operations as Vector3.
//   Vector2     x, y;  Vector4, Quaternion  x, y, z, w;  Color  r, g, b, a (all float).
//   Transform   mRot (Quaternion), mTrans (Vector3);  BoundingBox  mMin, mMax (Vector3);
//   Sphere      mCenter (Vector3), mRadius (float);  Rect  left, top, right, bottom (int32);
//   Matrix4     64 bytes, no members.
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
#include "Core/Symbol.h"
#include "Meta/MetaClassBuilder.h"
#include "Meta/MetaEnum.h"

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

#undef ENGINE_META_VALUE_FILLER

namespace MetaFillers {

// Builds every description of this header and Flags (start-up registration; the getters build
// them on first use anyway).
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
