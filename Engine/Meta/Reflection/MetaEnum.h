// Enumeration descriptions: EnumBase, the wrappers that hold one 32-bit enumeration value with its
// value names, the named bits of flag words, and the script enumerations made at run time.
//
// An enumeration wrapper derives from EnumBase, holds a 4-byte mVal and lists its values in one
// table, in declaration order:
//     struct EnumEmitterSpawnShape : EnumBase {
//         EmitterSpawnShape mVal = eEmitterSpawn_Box;
//         static constexpr MetaEnumValue kMetaEnumValues[] = {{"eEmitterSpawn_Box", 1}, ...};
//     };
//     ENGINE_TYPE_NAME(EnumEmitterSpawnShape);
// Its description (built by the MetaClassFiller below) has size 4, flags 0x8008, the usual
// object functions, operations 6, 10, 23 and 9 in that order, and members mVal (int32, member
// flag 0x40, the value names) then Baseclass_EnumBase (0x10). The value-name list starts at the
// last declared value, so where two names share a value the later one names it.
//
// Lifetime: the value-name records of a wrapper are static (one array per wrapper, refilled from
// the table whenever the description is built). Script enumerations and their value records are
// made with new (names with new[]), flagged 0x400, and deleted when the registry shuts down.
// Threads: wrapper descriptions as any description; script enumerations are made and extended
// from the main thread only (their value lists are read without locks).
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

// The empty base of every enumeration wrapper: flags 0x21 (not serialized), no members.
struct EnumBase {
    static void DescribeMeta(MetaClassBuilder<EnumBase>& meta);
};
ENGINE_TYPE_NAME(EnumBase);

// One row of an enumeration's or a flag word's table.
struct MetaEnumValue {
    const char* mpName;
    int32_t mValue;
};
struct MetaFlagValue {
    const char* mpName;
    uint32_t mMask;
};

// Row makers for an enumeration written once as a row macro, ROWS(X) expanding X(name, value)
// per value: enum E : int32_t { ROWS(META_ENUMERATOR) }; gives the C++ enumeration and
// kMetaEnumValues[] = {ROWS(META_ENUM_ROW)}; the wrapper's table from the same rows.
#define META_ENUMERATOR(name, value) name = (value),
#define META_ENUM_ROW(name, value) {#name, (value)},

// A wrapper: an EnumBase with a 4-byte mVal and a value table.
template <typename T>
concept MetaEnumeration = std::is_base_of_v<EnumBase, T> && requires {
    T::kMetaEnumValues[0].mpName;
    sizeof(T::mVal) == 4;
};

namespace MetaEnum {

// The four operations of every wrapper. mVal is the description's first member.
// ConvertFrom (MetaConvertFromInfo): from int32 copies the value and returns 1; any other
// source goes to Meta::DefaultConvertFrom (which takes a source named "int"; others give 0 and
// leave the value).
int32_t ConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData);
// FromString (String): the value of the first name equal to the text (length and bytes, case
// significant) and 1; 0 and the value unchanged when none matches.
int32_t FromString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                   void* userData);
// ToString (String): the first name whose value is the current one and 1; 0 and the String
// unchanged when the value has no name.
int32_t ToString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                 void* userData);
// Equivalence (MetaEquivalence): equal when the 32-bit values are; returns 1.
int32_t Equivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData);

// Links records[0..count) as member's value names from table (declaration order), each pushed
// on the front, and sets MetaMemberFlag_EnumValues. Builders only.
void LinkValueNames(MetaMemberDescription& member, const MetaEnumValue* table, MetaEnumDescription* records,
                    std::size_t count);
// The same for the named bits of a Flags member (MetaMemberFlag_FlagValues).
void LinkFlagNames(MetaMemberDescription& member, const MetaFlagValue* table, MetaFlagDescription* records,
                   std::size_t count);

// The registered description of the script enumeration scriptName ("ScriptEnum:" + name), made
// and registered when absent: size and object functions of String, flags 0x860c, one member
// mCurValue (String, member flags 0x480) without values. Null for a null or empty name.
MetaClassDescription* FindOrCreateScriptEnum(const char* scriptName);
// Adds text to the allowed values of a script enumeration (pushed on the front; a text already
// listed is not added again). False when description is not a script enumeration.
bool AddScriptEnumValue(MetaClassDescription* description, const char* text);

} // namespace MetaEnum

template <typename T>
requires MetaEnumeration<T>
struct MetaClassFiller<T> {
    static constexpr std::size_t kCount = std::size(T::kMetaEnumValues);
    static inline MetaEnumDescription sRecords[kCount]{};

    static void Fill(MetaClassBuilder<T>& meta) {
        static_assert(sizeof(T) == 4, "an enumeration wrapper is its 32-bit value");
        meta.Flags(MetaFlag_Enumerated | MetaFlag_Enumeration)
            .DefaultObjectFunctions()
            .template Operation<MetaOperation_ConvertFrom, &MetaEnum::ConvertFrom>()
            .template Operation<MetaOperation_FromString, &MetaEnum::FromString>()
            .template Operation<MetaOperation_ToString, &MetaEnum::ToString>()
            .template Operation<MetaOperation_Equivalence, &MetaEnum::Equivalence>()
            .template MemberAs<int32_t, &T::mVal>("mVal")
            .template Base<EnumBase>();
        MetaEnum::LinkValueNames(*meta.GetDescription().mpFirstMember, T::kMetaEnumValues, sRecords, kCount);
    }
};
