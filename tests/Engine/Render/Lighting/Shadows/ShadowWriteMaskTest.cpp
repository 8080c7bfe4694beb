/*
 * Checks the blend state and colour write mask that a shadow slot puts into packed render state
 * words. The rows differ in slot and modulation, so the write mask varies while the blend fields
 * must come out the same.
 */
#include "Render/Lighting/Shadows/ShadowWriteMask.h"

#include "Render/Effects/RenderStateFields.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace shadow_write_mask_test {

TEST(ShadowWriteMaskTest, SlotsTakeTheirChannelModulatedShadowsColour) {
    struct Case {
        int32_t mSlot;
        bool mbModulated;
        uint32_t mWriteMask;
    };
    // Unmodulated rows expect 1 << (slot % 4), so slot 5 gives 1 << 1 = 2. Modulated rows expect 1
    // + 2 + 4 = 7 whatever the slot, which leaves alpha unwritten.
    const Case cases[] = {
        {0, false, 1},
        {1, false, 2},
        {2, false, 4},
        {3, false, 8},
        // Slot 5 is slot 1 of the next four.
        {5, false, 2},
        {4, false, 1},
        {0, true, 7},
        {3, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.mSlot << (c.mbModulated ? " modulated" : ""));
        // Start from every bit set: each field must be written, not only ORed.
        uint32_t words[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        SetShadowWriteMask(words, c.mSlot, c.mbModulated, 0);
        EXPECT_EQ(RenderStateFields::GetField(words, eRenderState_BlendEnable), 1u);
        EXPECT_EQ(RenderStateFields::GetField(words, eRenderState_SeparateAlphaBlend), 0u);
        // Min keeps the smaller of the new and the stored value, so a later draw cannot raise what
        // a channel already holds.
        EXPECT_EQ(RenderStateFields::GetField(words, eRenderState_BlendOp), 3u) << "Min";
        EXPECT_EQ(RenderStateFields::GetField(words, eRenderState_SrcBlend), 1u) << "One";
        EXPECT_EQ(RenderStateFields::GetField(words, eRenderState_DestBlend), 1u) << "One";
        EXPECT_EQ(RenderStateFields::GetField(words, eRenderState_ColorWriteMask), c.mWriteMask);
    }
}

} // namespace shadow_write_mask_test
