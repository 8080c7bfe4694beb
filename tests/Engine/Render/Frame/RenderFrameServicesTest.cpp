// The small services of frame building: text formatted onto a frame heap (cut at 1023
// characters, empty on a failed format), the frame job context (End waits for the counted jobs
// and then runs the end callbacks in order, those added meanwhile included; a context left open
// does not hang its destruction), and the shadow atlas's bookkeeping (tile fractions of the
// atlas, the option byte, clearing and counting frames, releasing the texture).
#include "Render/Frame/RenderHeapFormat.h"
#include "Render/Frame/RenderJobContext.h"
#include "Render/Frame/ShadowAtlas.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/SyncEventPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace render_frame_services_test {
namespace {

TEST(RenderHeapFormatTest, FormatsOntoTheHeapCutAt1023Characters) {
    LinearHeap heap(4096);
    const char* name = RenderHeapFormat(heap, "%s %d", "View", 3);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "View 3");
    EXPECT_GE(heap.FindPageNumber(name), 0);

    const std::string longText(2000, 'x');
    const char* cut = RenderHeapFormat(heap, "%s", longText.c_str());
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(std::strlen(cut), 1023u);
    EXPECT_EQ(std::string(cut), longText.substr(0, 1023));

    const char* empty = RenderHeapFormat(heap, "%s", "");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
}

class RenderJobContextTest : public ::testing::Test {
protected:
    void SetUp() override { mbMadePool = SyncEventPool::Create(); }
    void TearDown() override {
        if (mbMadePool) {
            SyncEventPool::Destroy();
        }
    }
    bool mbMadePool = false;
    LinearHeap mHeap{4096};
};

std::vector<int32_t> gCalls;

TEST_F(RenderJobContextTest, EndWaitsForTheJobsThenRunsTheCallbacksInOrder) {
    gCalls.clear();
    static RenderJobContext* sContext;
    static std::atomic<bool> sJobDone;
    sJobDone = false;
    RenderJobContext context(mHeap);
    sContext = &context;
    context.Begin();
    context.Begin(); // already open: one hold only
    EXPECT_EQ(context.GetCounter().GetPending(), 1);

    context.GetCounter().AddPending();
    std::thread job([&context] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sJobDone = true;
        context.GetCounter().FinishOne(true);
    });
    ASSERT_TRUE(context.AddEndCallback(
        [](void* value) {
            EXPECT_TRUE(sJobDone.load()) << "a callback ran before the counted job ended";
            gCalls.push_back(*static_cast<int32_t*>(value));
            // Added while the context ends: still runs in this End, after the others.
            static int32_t sLate = 3;
            sContext->AddEndCallback([](void* late) { gCalls.push_back(*static_cast<int32_t*>(late)); },
                                     &sLate);
        },
        new (mHeap.Alloc(sizeof(int32_t), alignof(int32_t))) int32_t(1)));
    static int32_t sSecond = 2;
    ASSERT_TRUE(context.AddEndCallback([](void* value) { gCalls.push_back(*static_cast<int32_t*>(value)); },
                                       &sSecond));
    EXPECT_EQ(context.GetEndCallbackCount(), 2);
    context.End();
    job.join();
    EXPECT_EQ(gCalls, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(context.GetEndCallbackCount(), 0);
    EXPECT_EQ(context.GetCounter().GetPending(), 0);

    // A second frame on the same context: callbacks already run do not run again.
    gCalls.clear();
    context.Begin();
    context.End();
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(RenderJobContextTest, AContextLeftOpenIsClosedByItsDestruction) {
    {
        RenderJobContext context(mHeap);
        context.Begin();
    }
    SUCCEED(); // reaching here means the destructor did not wait on its own hold
}

class ShadowAtlasTest : public ::testing::Test {
protected:
    void TearDown() override {
        ShadowAtlasClear();
        ShadowAtlasGetState().mAtlasSize = 0;
        ShadowAtlasSetOption(0);
    }
};

TEST_F(ShadowAtlasTest, TilesAreFractionsOfTheAtlas) {
    struct Case {
        int32_t mAtlasSize;
        ShadowAtlasTile mTile;
        float mOffsetX;
        float mOffsetY;
        float mScale;
    };
    const Case cases[] = {
        {4096, {0, 0, 32}, 0.0f, 0.0f, 1.0f},       {4096, {8, 16, 8}, 0.25f, 0.5f, 0.25f},
        {2048, {15, 0, 1}, 0.9375f, 0.0f, 0.0625f}, {1024, {2, 4, 2}, 0.25f, 0.5f, 0.25f},
        {0, {2, 4, 2}, 0.0f, 0.0f, 0.0f}, // no atlas: no fractions
    };
    for (const Case& c : cases) {
        ShadowAtlasGetState().mAtlasSize = c.mAtlasSize;
        const Vector2 offset = c.mTile.GetOffset();
        EXPECT_EQ(offset.x, c.mOffsetX) << c.mAtlasSize;
        EXPECT_EQ(offset.y, c.mOffsetY) << c.mAtlasSize;
        EXPECT_EQ(c.mTile.GetScale(), c.mScale) << c.mAtlasSize;
    }
}

TEST_F(ShadowAtlasTest, OptionFramesAndClearing) {
    EXPECT_EQ(ShadowAtlasGetOption(), 0);
    ShadowAtlasSetOption(5);
    EXPECT_EQ(ShadowAtlasGetOption(), 5);

    ShadowAtlasGetState().mTiles.push_back({0, 0, 4});
    ShadowAtlasGetState().mTiles.push_back({4, 0, 4});
    ShadowAtlasNextFrame();
    ShadowAtlasNextFrame();
    EXPECT_EQ(ShadowAtlasGetState().mFrameCounter, 2);
    ShadowAtlasClear();
    EXPECT_TRUE(ShadowAtlasGetState().mTiles.empty());
    EXPECT_EQ(ShadowAtlasGetState().mFrameCounter, 0);
    EXPECT_EQ(ShadowAtlasGetOption(), 5);

    // Without a texture, releasing it does nothing.
    ShadowAtlasReleaseTexture();
    EXPECT_EQ(ShadowAtlasGetState().mpTexture, nullptr);
}

} // namespace
} // namespace render_frame_services_test
