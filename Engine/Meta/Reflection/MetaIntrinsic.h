// Descriptions of the intrinsic value types (sized integers, float, double, bool, String and the
// compiler's own integer types) and their serialize, text conversion, equality, checksum and
// conversion operations; also the float text helpers and the three-float text and equality
// operations that the math types install.
//
// Stream forms (MetaOperation_Serialize, through the MetaStream primitive of the width): the
// integers and the compiler integer types in their width little-endian, float and double as
// IEEE-754, bool as one character '1' or '0', String as a uint32 byte count and the bytes. Each
// returns MetaOpResult_Succeed when the stream moved the whole value, and MetaOpResult_Error when
// it moved less (a stream that ran short, a length claiming more bytes than are left, a write
// that could not be stored).
//
// Names: the sized intrinsics are registered as "int8", "uint8", "int16", "uint16", "int32",
// "uint32", "int64", "uint64", "float", "double" and "bool" (their C++ types are int8_t ...),
// String under its own name. The compiler's integer types are separate descriptions named as
// TypeName spells them ("int", "unsignedint", "short", "unsignedshort", "char", "unsignedchar",
// "long", "unsignedlong", "__int64", "unsigned__int64"). Where a compiler type is the C++ type of
// a sized intrinsic on this platform (int, unsigned int, short, unsigned short, unsigned char),
// its own description is reached through the tag CompilerIntegerOf<T>; char, long long,
// unsigned long long, Long32 and ULong32 are distinct C++ types and use their own getters.
//
// The fillers are declared here as explicit specialisations of MetaClassFiller, and this header
// is included by MetaClassBuilder.h, so every translation unit that asks for one of these
// descriptions sees the same filler.
//
// Threads: descriptions are built once (any thread, see GetMetaClassDescription); the operations
// touch only the objects and records they are given.
#pragma once

#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

template <typename T>
struct MetaClassFiller;
template <typename T>
class MetaClassBuilder;

// Tag for the description of a compiler integer type whose C++ type is also a sized intrinsic's.
// Same size and layout as T; never instantiated as an object by the engine.
template <typename T>
struct CompilerIntegerOf {
    T mValue;
};

template <typename T>
struct TypeName<CompilerIntegerOf<T>, std::enable_if_t<HasTypeName<T>>> {
    static constexpr auto kName = TypeName<T>::kName;
};

class String;

#define ENGINE_META_INTRINSIC_FILLER(Type)                                                                   \
    template <>                                                                                              \
    struct MetaClassFiller<Type> {                                                                           \
        static void Fill(MetaClassBuilder<Type>& meta);                                                      \
    }

// Sized intrinsics.
ENGINE_META_INTRINSIC_FILLER(int8_t);
ENGINE_META_INTRINSIC_FILLER(uint8_t);
ENGINE_META_INTRINSIC_FILLER(int16_t);
ENGINE_META_INTRINSIC_FILLER(uint16_t);
ENGINE_META_INTRINSIC_FILLER(int32_t);
ENGINE_META_INTRINSIC_FILLER(uint32_t);
ENGINE_META_INTRINSIC_FILLER(int64_t);
ENGINE_META_INTRINSIC_FILLER(uint64_t);
ENGINE_META_INTRINSIC_FILLER(float);
ENGINE_META_INTRINSIC_FILLER(double);
ENGINE_META_INTRINSIC_FILLER(bool);
ENGINE_META_INTRINSIC_FILLER(String);
// Compiler integer types.
ENGINE_META_INTRINSIC_FILLER(char);
ENGINE_META_INTRINSIC_FILLER(long long);
ENGINE_META_INTRINSIC_FILLER(unsigned long long);
ENGINE_META_INTRINSIC_FILLER(Long32);
ENGINE_META_INTRINSIC_FILLER(ULong32);
ENGINE_META_INTRINSIC_FILLER(CompilerIntegerOf<int>);
ENGINE_META_INTRINSIC_FILLER(CompilerIntegerOf<unsigned int>);
ENGINE_META_INTRINSIC_FILLER(CompilerIntegerOf<short>);
ENGINE_META_INTRINSIC_FILLER(CompilerIntegerOf<unsigned short>);
ENGINE_META_INTRINSIC_FILLER(CompilerIntegerOf<unsigned char>);

#undef ENGINE_META_INTRINSIC_FILLER

namespace MetaIntrinsic {

// Builds every description of this header and that of DebugString (DebugString.h), the
// runtime-only text (start-up registration; the getters build them on first use anyway).
void RegisterIntrinsicTypes();

// The comma-separated float text of the math types. FloatsToText writes count (1 to 4) values
// as "%f" each, joined by ',' without blanks. FloatsFromText reads the first value with atof,
// then for each further one drops the text up to and including the next ',' (nothing when there
// is none) and reads again, so a missing value repeats the last one read and text without
// digits gives 0; values out of float range saturate to infinity.
void FloatsToText(String& text, const float* values, int count);
void FloatsFromText(const String& text, float* values, int count);

// The three-float operations shared by Vector3 and Polar (object: three consecutive floats).
// ToString writes "%f,%f,%f" into the String of the user data. FromString reads the first
// number with atof, drops the text up to and including the next ',' (nothing when there is
// none) and reads the next, so "5" gives (5, 5, 5) and "1,2" gives (1, 2, 2). Equivalence
// (MetaEquivalence) answers equal when the squared distance is not at least 1e-8, so a NaN
// difference counts as equal. Each returns MetaOpResult_Succeed.
int32_t ThreeFloatsToString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);
int32_t ThreeFloatsFromString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* userData);
int32_t ThreeFloatsEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);

} // namespace MetaIntrinsic
