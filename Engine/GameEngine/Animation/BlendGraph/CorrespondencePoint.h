// CorrespondencePoint: a marked moment in one blend entry's animation. Point i of every entry of
// a graph, taken in time order, marks the same phase of the motion (a footfall, the opening or
// closing of an ease window, the start of manual steering), so that entries played together can
// be kept in phase by mapping one graph time onto each entry's points.
//
// The sixteen ease windows A to P are bits 0 to 15 of the four ease words: a point whose ease-out
// open bit of window X is set opens X for leaving a graph and the next point with X's ease-out
// close bit closes it; the ease-in bits mark where a graph may be entered through X.
//
// Threads: a plain value, read on the main thread once its graph has loaded.
#pragma once

#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>

struct CorrespondencePoint {
    // mFlags bits (0x1 has no name).
    enum : uint32_t {
        eFlag_LeftFootDown = 0x2,
        eFlag_RightFootDown = 0x4,
        eFlag_ForceEnd = 0x8,
        eFlag_StartPositionLerp = 0x10,
        eFlag_EndPositionLerp = 0x20,
    };
    // mSteeringFlags bits.
    enum : uint32_t { eSteering_On = 0x1, eSteering_Off = 0x2 };
    // mTransitionFlags bits.
    enum : uint32_t { eTransition_WindowOpen = 0x1, eTransition_WindowClosed = 0x2 };

    static constexpr int32_t kWindowCount = 16;

    Flags mFlags;
    Flags mEaseOutStartFlags;
    Flags mEaseOutEndFlags;
    Flags mEaseInStartFlags;
    Flags mEaseInEndFlags;
    Flags mSteeringFlags;
    Flags mTransitionFlags;
    float mfTime = 0.0f;
    String mComment;

    // Files of layout version 5 and older keep the flags and windows A to G in one packed word:
    // the point's flags are that word's bits 0xE and the ease words get their windows from it.
    void UnpackOldFlags();

    static void DescribeMeta(MetaClassBuilder<CorrespondencePoint>& meta);
};
ENGINE_TYPE_NAME(CorrespondencePoint);

// The bit of flag number n in a point's masks: window 1 (A) to 16 (P) give bits 0 to 15 of the
// four ease words; any other number gives 0.
constexpr uint32_t BlendGraphFlagBit(int32_t n) {
    return n >= 1 && n <= CorrespondencePoint::kWindowCount ? 1u << (n - 1) : 0u;
}
