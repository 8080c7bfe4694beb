#include "Render/Device/GFXViewRecords.h"

#include "Containers/Templates/DCArray.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXStateCache.h"
#include "Render/Effects/RenderStateFields.h"

#include <gtest/gtest.h>

#include <vector>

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

// The view arrays through the container interface, as reflection and scripts reach them.
TEST(GFXViewRecordsTest, ViewArraysCountOnlyWhatTheyAddAndRemove) {
    GFXDevice_Null device;
    const GFXTexture texture = device.CreateTexture(GFXTextureDesc(), nullptr);
    std::vector<GFXView> views;
    DCArray<GFXTextureSRView> array;
    for (int32_t i = 0; i < 3; ++i) {
        views.push_back(device.CreateTextureView(texture, GFXViewDesc()));
        GFXTextureSRView record;
        record.mpView = GFXViewReference::Adopt(&device, views.back());
        record.mParams = 10u + static_cast<uint32_t>(i);
        // Adding one more element (the storage grows) leaves the existing counts as they were.
        ASSERT_TRUE(array.AddElement(array.GetNumberOfElements(), nullptr, &record, nullptr));
        for (int32_t k = 0; k <= i; ++k) {
            EXPECT_EQ(k == i ? 2 : 1, device.GetViewRefCount(views[k])) << i << " " << k;
        }
    }
    for (GFXView view : views) {
        EXPECT_EQ(1, device.GetViewRefCount(view));
    }
    {
        // A copy of the array holds one more of each; destroying it gives them back.
        DCArray<GFXTextureSRView> copy(array);
        for (GFXView view : views) {
            EXPECT_EQ(2, device.GetViewRefCount(view));
        }
    }
    for (GFXView view : views) {
        EXPECT_EQ(1, device.GetViewRefCount(view));
    }
    // Setting an element to the same view changes no count.
    GFXTextureSRView same = array[1];
    EXPECT_EQ(2, device.GetViewRefCount(views[1]));
    ASSERT_TRUE(array.SetElement(1, nullptr, &same, nullptr));
    EXPECT_EQ(2, device.GetViewRefCount(views[1]));
    same = GFXTextureSRView();
    // Setting to null releases the element's view and leaves a null record of zeros.
    ASSERT_TRUE(array.SetElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, device.GetViewRefCount(views[0]));
    EXPECT_FALSE(array[0].mpView.Get());
    EXPECT_EQ(0u, array[0].mParams);
    EXPECT_EQ(0, array[0].mbSRGB);
    // Removing an element lowers its view's count by one and no other.
    ASSERT_TRUE(array.RemoveElement(1));
    EXPECT_EQ(0, device.GetViewRefCount(views[1]));
    EXPECT_EQ(1, device.GetViewRefCount(views[2]));
    EXPECT_EQ(12u, array[1].mParams);
    // Past the end: the last element goes, with its view's reference.
    EXPECT_TRUE(array.RemoveElement(5));
    EXPECT_EQ(0, device.GetViewRefCount(views[2]));
    array.ClearElements();
    device.Release(texture);
    EXPECT_EQ(0u, device.GetLiveObjectCount());
}

TEST(GFXViewRecordsTest, StateArraysNeverReleaseTheirStates) {
    GFXDevice_Null device;
    GFXStateCache cache(device);
    K4RenderStateBlock block = RenderStateFields::Default();
    cache.BindRenderState(block, 0);
    const uint32_t live = device.GetLiveObjectCount();
    ASSERT_GT(live, 0u);
    DCArray<GFXRenderStateRecord> states;
    // An element added with no value holds null states, the default words and sort key 0.
    ASSERT_TRUE(states.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_FALSE(states[0].mpRasterizerState);
    EXPECT_FALSE(states[0].mpBlendState);
    EXPECT_FALSE(states[0].mpDepthStencilState);
    EXPECT_EQ(block.mData[0], states[0].mStateWords[0]);
    EXPECT_EQ(block.mData[1], states[0].mStateWords[1]);
    EXPECT_EQ(block.mData[2], states[0].mStateWords[2]);
    EXPECT_EQ(0u, states[0].mSortKey);
    GFXSamplerStateRecord sampler;
    sampler.mpSamplerState = cache.GetSamplerState(K4SamplerStateBlock::kDefault);
    ASSERT_TRUE(sampler.mpSamplerState);
    DCArray<GFXSamplerStateRecord> samplers;
    ASSERT_TRUE(samplers.AddElement(0, nullptr, &sampler, nullptr));
    ASSERT_TRUE(samplers.AddElement(1, nullptr, &sampler, nullptr));
    EXPECT_TRUE(samplers.RemoveElement(0));
    samplers.ClearElements();
    states.ClearElements();
    // The cache's objects are all still alive.
    EXPECT_EQ(live + 1, device.GetLiveObjectCount());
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
