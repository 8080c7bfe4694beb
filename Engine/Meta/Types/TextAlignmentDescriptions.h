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
#include <iterator>

// The value rows of the enumerations below: X(enumerator, value text, value). Each makes both
// the C++ enumeration the code compares with and the wrapper's reflection table.
#define TEXT_ALIGNMENT_ENUMERATOR(name, text, value) name = (value),
#define TEXT_ALIGNMENT_ENUM_ROW(name, text, value) {text, (value)},

#define H_TEXT_ALIGNMENT_ROWS(X)                                                                             \
    X(eHTextAlignment_None, "None", 0)                                                                       \
    X(eHTextAlignment_Left, "Left Justified", 1)                                                             \
    X(eHTextAlignment_Centered, "Centered", 2)                                                               \
    X(eHTextAlignment_Right, "Right Justified", 3)
enum HTextAlignment : int32_t { H_TEXT_ALIGNMENT_ROWS(TEXT_ALIGNMENT_ENUMERATOR) };
struct EnumHTextAlignmentType : EnumBase {
    int32_t mVal = eHTextAlignment_None;
    static constexpr MetaEnumValue kMetaEnumValues[] = {H_TEXT_ALIGNMENT_ROWS(TEXT_ALIGNMENT_ENUM_ROW)};
};
static_assert(std::size(EnumHTextAlignmentType::kMetaEnumValues) == 4);

#define V_TEXT_ALIGNMENT_ROWS(X)                                                                             \
    X(eVTextAlignment_None, "None", 0)                                                                       \
    X(eVTextAlignment_Top, "Top", 1)                                                                         \
    X(eVTextAlignment_Middle, "Middle", 2)                                                                   \
    X(eVTextAlignment_Bottom, "Bottom", 3)
enum VTextAlignment : int32_t { V_TEXT_ALIGNMENT_ROWS(TEXT_ALIGNMENT_ENUMERATOR) };
struct EnumVTextAlignmentType : EnumBase {
    int32_t mVal = eVTextAlignment_None;
    static constexpr MetaEnumValue kMetaEnumValues[] = {V_TEXT_ALIGNMENT_ROWS(TEXT_ALIGNMENT_ENUM_ROW)};
};
static_assert(std::size(EnumVTextAlignmentType::kMetaEnumValues) == 4);

#define TEXT_ORIENTATION_ROWS(X)                                                                             \
    X(eTextOrientation_Screen, "Screen", 0)                                                                  \
    X(eTextOrientation_WorldZ, "WorldZ", 1) X(eTextOrientation_WorldXYZ, "WorldXYZ", 2)
enum TextOrientation : int32_t { TEXT_ORIENTATION_ROWS(TEXT_ALIGNMENT_ENUMERATOR) };
struct EnumTextOrientationType : EnumBase {
    int32_t mVal = eTextOrientation_Screen;
    static constexpr MetaEnumValue kMetaEnumValues[] = {TEXT_ORIENTATION_ROWS(TEXT_ALIGNMENT_ENUM_ROW)};
};
static_assert(std::size(EnumTextOrientationType::kMetaEnumValues) == 3);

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
