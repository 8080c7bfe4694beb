// BlendMode: the blend-mode enumeration of materials, particles and lights ("Material - Blend
// Mode" and like keys). The value is the blend-mode number the packed render state turns into
// blend factors and alpha test (0-14; 0 no blending); -1 ("Default") lets the owner choose.
//
// A reflected enumeration wrapper (MetaEnum.h): one int32 mVal, value names matched exactly,
// converted from and to text, compared by value, stored as the one integer. Handles to it exist
// (Handle<BlendMode>) because data may name the class through a handle description.
//
// Threads: a plain value; the description is built once by its getter (any thread).
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"

#include <cstdint>

struct BlendMode : EnumBase {
    enum : int32_t {
        eBlendMode_Default = -1,
        eBlendMode_Normal = 0,
        eBlendMode_Alpha = 1,
        eBlendMode_AlphaAlphaTest = 2,
        eBlendMode_AlphaTest = 3,
        eBlendMode_InverseAlphaTest = 4,
        eBlendMode_Add = 5,
        eBlendMode_Multiply = 6,
        eBlendMode_InverseMultiply = 7,
        eBlendMode_AlphaAdd = 8,
        eBlendMode_AlphaSubtract = 9,
        eBlendMode_AlphaInverseAlphaTest = 10,
        eBlendMode_AddAlphaTest = 11,
        eBlendMode_AddInverseAlphaTest = 12,
        eBlendMode_MultiplyAlphaTest = 13,
        eBlendMode_MultiplyInverseAlphaTest = 14,
    };
    int32_t mVal = eBlendMode_Normal;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"Default", -1},
        {"Normal", 0},
        {"Alpha", 1},
        {"Alpha Alpha Test", 2},
        {"Alpha Test", 3},
        {"Inverse Alpha Test", 4},
        {"Add", 5},
        {"Multiply", 6},
        {"Inverse Multiply", 7},
        {"Alpha Add", 8},
        {"Alpha Subtract", 9},
        {"Alpha Inverse Alpha Test", 10},
        {"Add Alpha Test", 11},
        {"Add Inverse Alpha Test", 12},
        {"Multiply Alpha Test", 13},
        {"Multiply Inverse Alpha Test", 14},
    };
};

// The modes that test alpha: 2, 3, 4 and 10 to 14.
constexpr bool BlendModeUsesAlphaTest(int32_t mode) noexcept {
    return mode == 2 || mode == 3 || mode == 4 || (mode >= 10 && mode <= 14);
}

// The sort category of a mode: 3 for the blending modes 1 and 5 to 9, 2 for the other modes 1 to
// 14, fallback outside 1 to 14.
constexpr int32_t BlendModeSortCategory(int32_t mode, int32_t fallback) noexcept {
    if (mode < 1 || mode > 14) {
        return fallback;
    }
    return mode == 1 || (mode >= 5 && mode <= 9) ? 3 : 2;
}

ENGINE_TYPE_NAME(BlendMode);
