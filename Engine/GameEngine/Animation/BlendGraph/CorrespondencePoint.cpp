/*
 * Gives the reflection system the names of a point's flag bits and converts the packed flag word
 * of older files into the current separate words. The name tables pair single bits with display
 * text, and DescribeMeta hands each flags member its own table. UnpackOldFlags works in place: it
 * reads the packed word from mFlags and spreads it over the four ease words, so mFlags must
 * already be loaded and must still hold the old layout when it is called.
 */
#include "GameEngine/Animation/BlendGraph/CorrespondencePoint.h"

#include <iterator>

namespace {

constexpr MetaFlagValue kPointFlagNames[] = {
    {"Left Foot Down", CorrespondencePoint::eFlag_LeftFootDown},
    {"Right Foot Down", CorrespondencePoint::eFlag_RightFootDown},
    {"Force End", CorrespondencePoint::eFlag_ForceEnd},
    {"Start Position Lerp", CorrespondencePoint::eFlag_StartPositionLerp},
    {"End Position Lerp", CorrespondencePoint::eFlag_EndPositionLerp},
};

// The sixteen window names of one ease word, A to P.
#define CP_EASE_WINDOW_NAMES(prefix, suffix)                                                                 \
    {                                                                                                        \
        {prefix " A " suffix, 0x1}, {prefix " B " suffix, 0x2}, {prefix " C " suffix, 0x4},                  \
            {prefix " D " suffix, 0x8}, {prefix " E " suffix, 0x10}, {prefix " F " suffix, 0x20},            \
            {prefix " G " suffix, 0x40}, {prefix " H " suffix, 0x80}, {prefix " I " suffix, 0x100},          \
            {prefix " J " suffix, 0x200}, {prefix " K " suffix, 0x400}, {prefix " L " suffix, 0x800},        \
            {prefix " M " suffix, 0x1000}, {prefix " N " suffix, 0x2000}, {prefix " O " suffix, 0x4000}, {   \
            prefix " P " suffix, 0x8000                                                                      \
        }                                                                                                    \
    }

// The macro joins neighbouring literals, so the first row here reads "Ease Out A Open" with bit
// 0x1. The bits must agree with BlendGraphFlagBit: window 16 (P) gives 1u << 15 = 0x8000, the last
// row.
constexpr MetaFlagValue kEaseOutOpenNames[] = CP_EASE_WINDOW_NAMES("Ease Out", "Open");
constexpr MetaFlagValue kEaseOutCloseNames[] = CP_EASE_WINDOW_NAMES("Ease Out", "Close");
constexpr MetaFlagValue kEaseInOpenNames[] = CP_EASE_WINDOW_NAMES("Ease In", "Open");
constexpr MetaFlagValue kEaseInCloseNames[] = CP_EASE_WINDOW_NAMES("Ease In", "Close");

#undef CP_EASE_WINDOW_NAMES

constexpr MetaFlagValue kSteeringNames[] = {
    {"Manual Steering On", CorrespondencePoint::eSteering_On},
    {"Manual Steering Off", CorrespondencePoint::eSteering_Off},
};
constexpr MetaFlagValue kTransitionNames[] = {
    {"Transition Window Open", CorrespondencePoint::eTransition_WindowOpen},
    {"Transition Window Closed", CorrespondencePoint::eTransition_WindowClosed},
};

// Where windows A to G sat in the old packed word: ease-out open, ease-out close, ease-in open,
// ease-in close.
struct OldWindowBits {
    uint32_t mOutOpen;
    uint32_t mOutClose;
    uint32_t mInOpen;
    uint32_t mInClose;
};
// The row index is the window number minus one, so the order of the rows matters. No bit occurs
// twice, and none overlaps kOldFlagBits.
constexpr OldWindowBits kOldWindowBits[] = {
    {0x10000, 0x20000, 0x100000, 0x200000},         // A
    {0x40000, 0x80000, 0x400000, 0x800000},         // B
    {0x1000000, 0x2000000, 0x10000000, 0x20000000}, // C
    {0x4000000, 0x8000000, 0x40000000, 0x80000000}, // D
    {0x100, 0x200, 0x1000, 0x2000},                 // E
    {0x400, 0x800, 0x4000, 0x8000},                 // F
    {0x10, 0x20, 0x40, 0x80},                       // G
};
constexpr uint32_t kOldFlagBits = 0xE;

} // namespace

// Example: an old word of 0x50002 has 0x10000 (A, ease-out open), 0x40000 (B, ease-out open) and
// 0x2 set; mFlags becomes 0x2 and mEaseOutStartFlags gains 0x1 | 0x2 = 0x3.
void CorrespondencePoint::UnpackOldFlags() {
    const uint32_t old = mFlags.mFlags;
    // The mask matters because 0x10 and 0x20 were window G's ease-out bits, while the current
    // layout reads them as the two position-lerp flags.
    mFlags.mFlags = old & kOldFlagBits;
    for (int32_t window = 0; window < static_cast<int32_t>(std::size(kOldWindowBits)); ++window) {
        const OldWindowBits& bits = kOldWindowBits[window];
        // BlendGraphFlagBit counts windows from 1; passing the bare index would give 0 for A and
        // shift the others down by one.
        const uint32_t bit = BlendGraphFlagBit(window + 1);
        mEaseOutStartFlags.mFlags |= (old & bits.mOutOpen) != 0 ? bit : 0;
        mEaseOutEndFlags.mFlags |= (old & bits.mOutClose) != 0 ? bit : 0;
        mEaseInStartFlags.mFlags |= (old & bits.mInOpen) != 0 ? bit : 0;
        mEaseInEndFlags.mFlags |= (old & bits.mInClose) != 0 ? bit : 0;
    }
}

void CorrespondencePoint::DescribeMeta(MetaClassBuilder<CorrespondencePoint>& meta) {
    meta.DefaultObjectFunctions();
    // Open tables go with the Start words and Close tables with the End words, matching how
    // UnpackOldFlags fills them.
    FlagsMember<&CorrespondencePoint::mFlags>(meta, "mFlags", kPointFlagNames);
    FlagsMember<&CorrespondencePoint::mEaseOutStartFlags>(meta, "mEaseOutStartFlags", kEaseOutOpenNames);
    FlagsMember<&CorrespondencePoint::mEaseOutEndFlags>(meta, "mEaseOutEndFlags", kEaseOutCloseNames);
    FlagsMember<&CorrespondencePoint::mEaseInStartFlags>(meta, "mEaseInStartFlags", kEaseInOpenNames);
    FlagsMember<&CorrespondencePoint::mEaseInEndFlags>(meta, "mEaseInEndFlags", kEaseInCloseNames);
    FlagsMember<&CorrespondencePoint::mSteeringFlags>(meta, "mSteeringFlags", kSteeringNames);
    FlagsMember<&CorrespondencePoint::mTransitionFlags>(meta, "mTransitionFlags", kTransitionNames);
    meta.Member<&CorrespondencePoint::mfTime>("mfTime").Member<&CorrespondencePoint::mComment>("mComment");
}
