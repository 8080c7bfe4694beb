// RenderFrameBase: the frame as the render thread sees it. The main thread builds one into
// the current frame slot (RenderThread::BeginFrame makes it in the slot's heap); the render
// thread executes it with the device token held and presents when it drew the back buffer.
// Frame rendering derives its frame from this; RenderFrameClear is the minimal frame that
// clears the target and runs a list of draw items.
//
// Lifetime: lives in its slot's frame heap, destroyed when the slot is reset. Threads: built
// on the main thread, executed on the render thread after the frame was queued (never both).
#pragma once

#include "GFXDevice.h"

#include <cstdint>

class GFXFrameContext;
class GFXPlatformContext;
class LinearHeap;
struct GFXRenderStatistics;

class RenderFrameBase {
public:
    RenderFrameBase(LinearHeap& heap, int32_t frameNumber, GFXFrameContext* context)
        : mHeap(heap), mFrameNumber(frameNumber), mpContext(context) {}
    virtual ~RenderFrameBase() = default;
    RenderFrameBase(const RenderFrameBase&) = delete;
    RenderFrameBase& operator=(const RenderFrameBase&) = delete;

    // Called once by RenderThread::BeginFrame after construction.
    virtual void Begin() {}
    // Executes the frame on the device; true when it drew the back buffer (it is presented).
    virtual bool Execute(GFXPlatformContext& context, GFXRenderStatistics& statistics) = 0;

    LinearHeap& GetHeap() const { return mHeap; }
    int32_t GetFrameNumber() const { return mFrameNumber; }
    GFXFrameContext* GetFrameContext() const { return mpContext; }

private:
    LinearHeap& mHeap;
    int32_t mFrameNumber;
    GFXFrameContext* mpContext;
};

// One piece of drawing work of a frame, allocated in the frame's heap.
class RenderDrawItem {
public:
    virtual ~RenderDrawItem() = default;
    virtual void Execute(GFXPlatformContext& context, GFXRenderStatistics& statistics) = 0;

private:
    friend class RenderFrameClear;
    RenderDrawItem* mpNext = nullptr;
};

// Clears the target (when one is set) to the clear colour and runs its draw items in the
// order they were added. It drew the back buffer when it has a colour target.
class RenderFrameClear : public RenderFrameBase {
public:
    using RenderFrameBase::RenderFrameBase;

    void SetTarget(GFXView color, GFXView depth) {
        mColor = color;
        mDepth = depth;
    }
    void SetClearColor(float r, float g, float b, float a) {
        mClearColor[0] = r;
        mClearColor[1] = g;
        mClearColor[2] = b;
        mClearColor[3] = a;
    }
    // The item must live in the frame's heap (or outlive the frame).
    void AddItem(RenderDrawItem* item);
    bool Execute(GFXPlatformContext& context, GFXRenderStatistics& statistics) override;

private:
    GFXView mColor;
    GFXView mDepth;
    float mClearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    RenderDrawItem* mpFirst = nullptr;
    RenderDrawItem* mpLast = nullptr;
};
