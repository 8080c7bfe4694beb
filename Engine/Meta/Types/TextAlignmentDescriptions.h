// Text alignment and orientation of text render objects and overlays, in two forms: the
// combined alignment TextAlignmentType, one integer summing a horizontal code (1, 2, 4) and a
// vertical code (8, 16, 32), and the separate enumerations EnumHTextAlignmentType and
// EnumVTextAlignmentType (numbered 0 to 3). The default conversion turns a combined value into
// either separate one; the comparison is with the whole integer, so a combined value with both
// codes set converts to "None" both ways.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"

#include <cstdint>

struct EnumHTextAlignmentType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"None", 0}, {"Left Justified", 1}, {"Centered", 2}, {"Right Justified", 3}};
};

struct EnumVTextAlignmentType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"None", 0}, {"Top", 1}, {"Middle", 2}, {"Bottom", 3}};
};

struct EnumTextOrientationType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"Screen", 0}, {"WorldZ", 1}, {"WorldXYZ", 2}};
};

// The combined alignment; 0 (none) by default. Reading text sets one code only: a combined
// alignment has no text form to read.
struct TextAlignmentType {
    int32_t mAlignmentType = 0;

    static constexpr MetaEnumValue kValueNames[] = {
        {"None", 0}, {"Left Justified", 1}, {"Centered", 2}, {"Right Justified", 4},
        {"Top", 8},  {"Middle", 16},        {"Bottom", 32},
    };
    static void DescribeMeta(MetaClassBuilder<TextAlignmentType>& meta);
};

ENGINE_TYPE_NAME(EnumHTextAlignmentType);
ENGINE_TYPE_NAME(EnumVTextAlignmentType);
ENGINE_TYPE_NAME(EnumTextOrientationType);
ENGINE_TYPE_NAME(TextAlignmentType);

namespace TextAlignmentDescriptions {

// MetaOperation_FromString of TextAlignmentType (String): the code whose name equals the whole
// text exactly (length and bytes) and MetaOpResult_Succeed; a text naming no code leaves the
// value and returns MetaOpResult_Error.
int32_t AlignmentFromString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);

} // namespace TextAlignmentDescriptions

// Builds every description of this family (start-up registration).
void RegisterTextAlignmentTypes();
