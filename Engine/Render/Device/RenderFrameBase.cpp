/*
 * Chains draw items through their own mpNext links, then clears the colour target, if one is set,
 * and executes the items in turn.
 */
#include "Render/Device/RenderFrameBase.h"

#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatformContext.h"

void RenderFrameClear::AddItem(RenderDrawItem* item) {
    if (item == nullptr) {
        return;
    }
    // The link lives in the item, so an item fits in one list, once: added twice, it would cut the
    // chain or loop it.
    item->mpNext = nullptr;
    (mpLast != nullptr ? mpLast->mpNext : mpFirst) = item;
    mpLast = item;
}

bool RenderFrameClear::Execute(GFXPlatformContext& context, GFXRenderStatistics& statistics) {
    GFXDevice& device = context.GetDevice();
    if (mColor) {
        context.SetRenderTargets(&mColor, 1, mDepth);
        device.ClearRenderTarget(mColor, mClearColor);
        if (mDepth) {
            device.ClearDepthStencil(mDepth, 3, 1.0f, 0);
        }
    }
    for (RenderDrawItem* item = mpFirst; item != nullptr; item = item->mpNext) {
        item->Execute(context, statistics);
    }
    return static_cast<bool>(mColor);
}
