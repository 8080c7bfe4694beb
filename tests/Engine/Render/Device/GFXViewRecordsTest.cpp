#include "Render/Device/GFXViewRecords.h"

#include "Containers/Templates/DCArray.h"
#include "GFXDevice_Null.h"
#include "Render/Effects/RenderStateFields.h"

#include <gtest/gtest.h>

namespace {

TEST(GFXViewRecordsTest, ViewRecordsCountTheirReferences) {
    GFXDevice_Null device;
    GFXTextureDesc desc;
    const GFXTexture texture = device.CreateTexture(desc, nullptr);
    const GFXView view = device.CreateTextureView(texture, GFXViewDesc());
    const GFXView other = device.CreateTextureView(texture, GFXViewDesc());
    {
        GFXTextureSRView record;
        record.mpView = GFXViewReference::Adopt(&device, view);
        EXPECT_EQ(1, device.GetViewRefCount(view));
        GFXTextureSRView copy = record; // a copy holds one more
        EXPECT_EQ(2, device.GetViewRefCount(view));
        copy = record; // the same view: no count changes
        EXPECT_EQ(2, device.GetViewRefCount(view));
        GFXTextureSRView third;
        third.mpView = GFXViewReference::Adopt(&device, other);
        third = record; // releases other (its last reference), adds one to view
        EXPECT_EQ(3, device.GetViewRefCount(view));
        EXPECT_EQ(0, device.GetViewRefCount(other));
        DCArray<GFXTextureSRView> array;
        array.Push(record);
        array.Push(record);
        EXPECT_EQ(5, device.GetViewRefCount(view));
        array.ClearElements();
        EXPECT_EQ(3, device.GetViewRefCount(view));
    }
    EXPECT_EQ(0, device.GetViewRefCount(view)); // the last record released it
    device.Release(texture);
    EXPECT_EQ(0u, device.GetLiveObjectCount());
}

TEST(GFXViewRecordsTest, StateRecordsAreDescribedPlainValues) {
    const GFXRenderStateRecord state;
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    EXPECT_EQ(defaults.mData[0], state.mStateWords[0]);
    EXPECT_EQ(0u, state.mSortKey);
    EXPECT_FALSE(state.mpBlendState);
    MetaClassDescription* array = GetMetaClassDescription<DCArray<GFXRenderStateRecord>>();
    ASSERT_NE(nullptr, array);
    EXPECT_NE(nullptr, GetMetaClassDescription<DCArray<GFXTextureRTView>>());
    EXPECT_EQ(nullptr, GetMetaClassDescription<GFXSamplerStateRecord>()->mpFirstMember);
}

} // namespace
