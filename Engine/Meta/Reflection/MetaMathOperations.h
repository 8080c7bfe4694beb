// The meta-operations that the math value types install: their stream form (packed floats
// without a block), their comma-separated text form and their equality tests. The fillers of
// MetaFillers.cpp install them; the functions work on the objects' floats in memory order, so
// one function serves every type of the same float count.
//
// Text forms: "%f" per value, joined by ',' (MetaIntrinsic::FloatsToText). Parsing never
// fails: atof per value after dropping the text through the next ',' (MetaIntrinsic::
// FloatsFromText), so "0.5" fills every value with 0.5 and "abc" gives zeros.
//
// Threads: each operation touches only the object and the user data it is given; any thread.
#pragma once

#include "Meta/Reflection/MetaOperation.h"

#include <cstdint>

namespace MetaMath {

// MetaOperation_Serialize of packed float values: Vector3 (3), Quaternion and Vector4 (4),
// Matrix4 (16, row by row), each float through MetaStream::SerializeFloat in memory order,
// with no block or header of its own. Returns MetaOpResult_Error at the first float the
// stream does not move whole (a section that ends inside the value, a write that could not be
// stored), as an intrinsic float does; the floats after it are left as they were.
int32_t SerializeThreeFloats(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData);
int32_t SerializeFourFloats(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);
int32_t SerializeSixteenFloats(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);

// MetaOperation_ToString / MetaOperation_FromString over the first two or four floats (Vector2;
// Color, Quaternion, Vector4). Each returns MetaOpResult_Succeed.
int32_t TwoFloatsToString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);
int32_t TwoFloatsFromString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);
int32_t FourFloatsToString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* userData);
int32_t FourFloatsFromString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData);

// MetaOperation_Equivalence (MetaEquivalence).
// Four floats compared pairwise under the unordered test (Color, Quaternion): a pair differs
// only when one is less or greater than the other, so a NaN component never makes two values
// differ.
int32_t FourFloatsUnorderedEquivalence(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData);
// Vector2: equal when the squared distance is below 1e-6 (a NaN makes them differ).
int32_t Vector2Equivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* userData);
// Polar: equal when each float lies within 1e-6 of the other's (a NaN makes them differ).
int32_t PolarEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData);

// Transform text: the rotation's text (Quaternion's ToString), '|', the translation's text
// (Vector3's). Parsing splits at the first '|' and hands the halves to the member types'
// FromString; a text without '|' changes nothing. Both return MetaOpResult_Succeed.
int32_t TransformToString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);
int32_t TransformFromString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);

} // namespace MetaMath
