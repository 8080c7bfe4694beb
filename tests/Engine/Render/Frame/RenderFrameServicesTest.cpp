// The small services of frame building: text formatted onto a frame heap (cut at 1023
// characters, empty on a failed format), the frame job context (End waits for the counted jobs
// and then runs the end callbacks in order, those added meanwhile included; a context left open
// does not hang its destruction). The shadow atlas's entry points are tested with the atlas.
#include "Render/Frame/RenderHeapFormat.h"
#include "Render/Frame/RenderJobContext.h"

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

} // namespace
} // namespace render_frame_services_test
