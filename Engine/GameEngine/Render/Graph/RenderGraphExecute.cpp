// The render thread's walk of a finished frame: every top-level view in order, each view's
// children in order, the targets of a pass bound only when they differ from the current
// binding, clears as the pass and the binding change ask, each pass's draw list run, and every
// target and input given back to the frame's table after its last reader. The device hears
// where each pass that reaches it begins and ends, under the pass's name.
#include "GameEngine/Render/Graph/RenderFrame.h"

#include "GameEngine/Render/RenderPreferences.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Effects/Binding/ProgramBindingState.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderUtility.h"

#include <cstring>

// Friend of the graph's nodes: the execution state of one RenderFrame::Execute.
class RenderGraphExecutor {
public:
    static constexpr int32_t kSlotCount = 4;

    // One level of bound targets.
    struct BindingSlot {
        RenderPassTargets mTargets;
        int32_t mWidth = 0;
        int32_t mHeight = 0;
        bool mbBackBuffer = false;
        // Something is bound at this level.
        bool mbValid = false;
    };

    // A view's pending and done push of a binding level.
    struct LinkState {
        bool mbPush = false;
        bool mbPop = false;
        bool mbUnbind = false;
        // Set when the view (or a sub-view on its behalf) pushed a level.
        bool mbPushed = false;
    };

    RenderGraphExecutor(RenderFrame& frame, GFXPlatformContext& context, GFXRenderStatistics& statistics)
        : mFrame(frame), mDevice(context.GetDevice()), mTable(frame.GetRenderTargetTable()),
          mStatistics(statistics), mDefaults(MakeDefaults(static_cast<uint32_t>(frame.GetFrameNumber()))),
          mBinding(context, static_cast<uint32_t>(frame.GetFrameNumber()), GFXPlatformGetFrameCounter(),
                   &mDefaults),
          mFrameNumber(static_cast<uint32_t>(frame.GetFrameNumber())),
          mGpuFrame(GFXPlatformGetFrameCounter()) {}

    bool Run() {
        mTable.Begin();
        for (RenderSceneView* view = mFrame.mpFirstView; view != nullptr; view = view->mpNextTop) {
            ExecuteView(*view, 0, nullptr);
        }
        mTable.End();
        // Leave the device with nothing of this frame bound: the table's textures are back
        // in the pool and may be handed to someone else.
        if (mDepth > 0 || mSlots[0].mbValid) {
            while (mDepth > 0) {
                RenderDevice::PopRenderTargets();
                --mDepth;
            }
            RenderDevice::ReleaseBindings();
            if (GFXPlatformContext* platform = GFXPlatformContext::Get()) {
                platform->SetRenderTargets(nullptr, 0, GFXView{});
            }
        }
        return mbDrewBackBuffer;
    }

private:
    static EffectBindingDefaults MakeDefaults(uint32_t frameNumber) {
        EffectBindingDefaults defaults;
        RenderUtility::GetBindingDefaults(frameNumber, defaults);
        return defaults;
    }

    static bool SameTargets(const RenderPassTargets& a, const RenderPassTargets& b) {
        const auto same = [](const RenderPassTargets::Entry& x, const RenderPassTargets::Entry& y) {
            return x.mId == y.mId && x.mSlice == y.mSlice && x.mMip == y.mMip;
        };
        for (int32_t i = 0; i < 8; ++i) {
            if (!same(a.mColor[i], b.mColor[i])) {
                return false;
            }
        }
        return same(a.mDepth, b.mDepth);
    }

    static bool PassAllowed(uint32_t active, uint32_t all, uint32_t any) {
        if (all == 0 && any != 0) {
            return (active & any) != 0;
        }
        return all == 0 || (active & all) == all || (any != 0 && (active & any) != 0);
    }

    void ReleasePass(const RenderPass& pass) {
        // Only the uses attaching counted: a pass attached without a registry would otherwise
        // take another reader's count and give its texture back early.
        if (pass.mbTargetsCounted) {
            mTable.ReleaseTargetSetUses(pass.mDescription.mTargets);
        }
        pass.mInputs.ForEach([this](int32_t id) { mTable.ReleaseUse(id); });
    }

    // A view that is not drawn gives back the uses of everything beneath it.
    void ReleaseTargets(const RenderSceneView& view) {
        for (const RenderViewChild* child = view.mpFirstChild; child != nullptr; child = child->mpNext) {
            if (child->mClass == RenderViewChild::eSubView) {
                ReleaseTargets(*static_cast<const RenderSubViewLink*>(child)->mpView);
            } else {
                ReleasePass(*static_cast<const RenderPass*>(child));
            }
        }
        view.mInputs.ForEach([this](int32_t id) { mTable.ReleaseUse(id); });
    }

    void ExecuteView(RenderSceneView& view, uint32_t parentActive, LinkState* link) {
        const int32_t frameNumber = mFrame.GetFrameNumber();
        if (!view.mDescription.mbEnabled) {
            ReleaseTargets(view);
            return;
        }
        view.mPreCallbacks.Run(&view, frameNumber);
        uint32_t active = parentActive;
        for (int32_t id = 0; id < eRenderPass_None; ++id) {
            const RenderPass* pass = view.mPasses[id];
            if (pass != nullptr && (pass->HasWork() || pass->HasClear())) {
                active |= 1u << id;
            }
        }
        LinkState own;
        if (link != nullptr) {
            own = *link;
            own.mbPushed = false;
        }
        for (RenderViewChild* child = view.mpFirstChild; child != nullptr; child = child->mpNext) {
            if (child->mClass == RenderViewChild::eSubView) {
                const auto& sub = *static_cast<const RenderSubViewLink*>(child);
                LinkState subLink{sub.mbPush, sub.mbPop, sub.mbUnbind, false};
                const bool delegated = own.mbPush && !sub.mbPush;
                if (delegated) {
                    // The sub-view opens this view's pending level; this view closes it.
                    subLink.mbPush = true;
                    subLink.mbPop = false;
                }
                ExecuteView(*sub.mpView, active, &subLink);
                if (delegated && subLink.mbPushed) {
                    own.mbPush = false;
                    own.mbPushed = true;
                }
                continue;
            }
            ExecutePass(view, *static_cast<RenderPass*>(child), active, own);
        }
        if (own.mbPushed && own.mbPop && mDepth > 0) {
            --mDepth;
            RenderDevice::PopRenderTargets();
        }
        if (link != nullptr) {
            link->mbPushed = own.mbPushed;
        }
        view.mPostCallbacks.Run(&view, frameNumber);
        view.mInputs.ForEach([this](int32_t id) { mTable.ReleaseUse(id); });
    }

    void ExecutePass(RenderSceneView& view, RenderPass& pass, uint32_t active, LinkState& link) {
        const RenderPassDescription& description = pass.mDescription;
        if (!description.mbActive) {
            ReleasePass(pass);
            return;
        }
        const int32_t frameNumber = mFrame.GetFrameNumber();
        const bool hasWork = pass.HasWork();
        const bool runs = (hasWork || pass.HasClear()) &&
                          PassAllowed(active, description.mPassMaskAll, description.mPassMaskAny);
        mTemporalSetting = RenderPassDescription::IsTemporalAntiAliasing(description.mAntiAliasingType)
                               ? RenderPreferences::GetTemporalPassSetting()
                               : 0;
        // A pass that reaches the device (its clears and draws, or what its callbacks issue)
        // is bracketed by its name, so that a reader of the command stream sees which passes
        // the frame ran and what each drew.
        const bool marked = runs || pass.mPreCallbacks.GetCount() > 0 || pass.mPostCallbacks.GetCount() > 0;
        if (marked) {
            mDevice.BeginPass(pass.mpName);
        }
        pass.mPreCallbacks.Run(&view, frameNumber);
        if (runs) {
            Bind(view, pass, link);
            if (hasWork) {
                RunDrawList(view, pass);
            }
        }
        pass.mPostCallbacks.Run(&view, frameNumber);
        if (marked) {
            mDevice.EndPass();
        }
        ReleasePass(pass);
    }

    void Bind(const RenderSceneView& view, const RenderPass& pass, LinkState& link) {
        const RenderPassDescription& description = pass.mDescription;
        BindingSlot& current = mSlots[mDepth];
        BindingSlot wanted;
        wanted.mbBackBuffer = description.mbToBackBuffer;
        wanted.mbValid = true;
        if (wanted.mbBackBuffer) {
            RenderDevice::GetBackBufferSize(wanted.mWidth, wanted.mHeight);
        } else {
            wanted.mTargets = description.mTargets;
            wanted.mWidth = pass.mWidth;
            wanted.mHeight = pass.mHeight;
        }
        const bool same = current.mbValid && current.mbBackBuffer == wanted.mbBackBuffer &&
                          SameTargets(current.mTargets, wanted.mTargets) && current.mWidth == wanted.mWidth &&
                          current.mHeight == wanted.mHeight;
        const bool pushPending = link.mbPush;
        const bool rebind = !same || pushPending;
        const bool depthChanged = !current.mbValid || current.mbBackBuffer != wanted.mbBackBuffer ||
                                  current.mTargets.mDepth.mId != wanted.mTargets.mDepth.mId ||
                                  current.mTargets.mDepth.mMip != wanted.mTargets.mDepth.mMip ||
                                  current.mTargets.mDepth.mSlice != wanted.mTargets.mDepth.mSlice;

        // Clears: the pass's own flags, or a changed binding under clear-on-change.
        RenderClearParams clear;
        const bool onChange = rebind && description.mbClearOnTargetChange;
        clear.mbClearColor = description.mbClearColor || onChange;
        clear.mbClearDepth = description.mbClearDepth || (onChange && depthChanged);
        clear.mbClearStencil = description.mbClearStencil || (onChange && depthChanged);
        if (description.mbUseOwnClearValues) {
            clear.mColor = description.mClearColor;
            clear.mDepth = description.mClearDepth;
            clear.mStencil = static_cast<uint8_t>(description.mClearStencil);
        } else {
            TargetClearValues(wanted, clear);
        }
        if (view.mbInvertedDepth) {
            clear.mDepth = 1.0f - clear.mDepth;
        }
        // A region clear waits until the targets are bound, then clears only its rectangle.
        GFXBox region;
        const bool regionClear = description.mClearRegionScale.x > 0.0f &&
                                 description.mClearRegionScale.y > 0.0f &&
                                 (clear.mbClearColor || clear.mbClearDepth || clear.mbClearStencil);
        if (regionClear) {
            const float width = static_cast<float>(pass.mWidth);
            const float height = static_cast<float>(pass.mHeight);
            region.mLeft = static_cast<uint32_t>(std::max(description.mClearRegionOffset.x * width, 0.0f));
            region.mTop = static_cast<uint32_t>(std::max(description.mClearRegionOffset.y * height, 0.0f));
            region.mRight = static_cast<uint32_t>(std::clamp(
                (description.mClearRegionOffset.x + description.mClearRegionScale.x) * width, 0.0f, width));
            region.mBottom = static_cast<uint32_t>(std::clamp(
                (description.mClearRegionOffset.y + description.mClearRegionScale.y) * height, 0.0f, height));
        }
        const RenderClearParams regionClears = clear;
        if (regionClear) {
            clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = false;
        }

        if (rebind) {
            RenderTargetSet set;
            if (!wanted.mbBackBuffer) {
                mTable.AcquireTargetSet(set, wanted.mTargets, mFrameNumber, mGpuFrame);
            }
            if (wanted.mbBackBuffer) {
                RenderDevice::BindBackBuffer(clear);
                mSlots[mDepth] = wanted;
                mbDrewBackBuffer = true;
            } else if (pushPending && !current.mbBackBuffer && mDepth + 1 < kSlotCount) {
                if (link.mbUnbind) {
                    RenderDevice::SetRenderTargets(RenderTargetSet(), RenderClearParams(), true, false,
                                                   false);
                }
                ++mDepth;
                RenderDevice::PushRenderTargets(set, clear);
                mSlots[mDepth] = wanted;
                link.mbPush = false;
                link.mbPushed = true;
            } else {
                RenderDevice::SetRenderTargets(set, clear, true, true, true);
                mSlots[mDepth] = wanted;
            }
        } else if (clear.mbClearColor || clear.mbClearDepth || clear.mbClearStencil) {
            RenderDevice::ClearRenderTargets(clear);
        }
        ApplyViewport(view, pass, wanted);
        if (regionClear) {
            RenderDevice::ClearRenderTargets(regionClears, &region);
        }
    }

    // The clear values of the bound targets: the last colour target's colour, the depth
    // target's depth and stencil; the back buffer's entry for the back buffer.
    void TargetClearValues(const BindingSlot& slot, RenderClearParams& clear) const {
        if (slot.mbBackBuffer) {
            if (const FrameRenderTargetTable::Entry* entry = mTable.GetEntry(0)) {
                clear.mColor = entry->mDescription.mClearColor;
            }
            return;
        }
        for (const RenderPassTargets::Entry& target : slot.mTargets.mColor) {
            if (const FrameRenderTargetTable::Entry* entry = mTable.GetEntry(target.mId)) {
                clear.mColor = entry->mDescription.mClearColor;
            }
        }
        if (const FrameRenderTargetTable::Entry* entry = mTable.GetEntry(slot.mTargets.mDepth.mId)) {
            clear.mDepth = entry->mDescription.mClearDepth;
            clear.mStencil = static_cast<uint8_t>(entry->mDescription.mClearStencil);
        }
    }

    void ApplyViewport(const RenderSceneView& view, const RenderPass& pass, const BindingSlot& slot) {
        ViewportRecord viewport = pass.mViewport;
        if (slot.mbBackBuffer && pass.mDescription.mWidth <= 0 && pass.mDescription.mHeight <= 0) {
            // A back-buffer pass of the device's size draws into the device's viewport, centred
            // under an aspect lock.
            RenderDevice::GetViewportOffset(viewport.mX, viewport.mY);
            RenderDevice::GetViewportSize(viewport.mWidth, viewport.mHeight);
        }
        const float* sub = view.mDescription.mSubRect;
        if (sub[0] != 0.0f || sub[1] != 0.0f || sub[2] != 0.0f || sub[3] != 0.0f) {
            const float width = static_cast<float>(pass.mWidth);
            const float height = static_cast<float>(pass.mHeight);
            viewport.mX = static_cast<int32_t>(width * sub[0]);
            viewport.mY = static_cast<int32_t>(height * sub[1]);
            viewport.mWidth = static_cast<int32_t>((1.0f - sub[2] - sub[0]) * width);
            viewport.mHeight = static_cast<int32_t>((1.0f - sub[3] - sub[1]) * height);
        }
        RenderDevice::ApplyViewport(viewport);
    }

    void RunDrawList(const RenderSceneView& view, const RenderPass& pass) {
        const EffectRenderTextureTable textures = mTable.GetRenderTextures();
        EffectPassContext context;
        context.mpBinding = &mBinding;
        context.mpStatistics = &mStatistics;
        context.mpRenderTextures = &textures;
        pass.mDrawList.Execute(context, view.GetVisibilitySet());
    }

    RenderFrame& mFrame;
    GFXDevice& mDevice;
    FrameRenderTargetTable& mTable;
    GFXRenderStatistics& mStatistics;
    // What a draw's ids fall back to when it supplies nothing for them (the render utility's
    // built-ins); lives as long as the binding state that points at it.
    EffectBindingDefaults mDefaults;
    ProgramBindingState mBinding;
    // The frame's number (the clock the render-target pool trims by) and the device's frame
    // counter (the GPU frame recording the passes).
    uint32_t mFrameNumber;
    uint32_t mGpuFrame;
    BindingSlot mSlots[kSlotCount];
    int32_t mDepth = 0;
    // What the device state takes for a temporal pass (0 for the others).
    int32_t mTemporalSetting = 0;
    bool mbDrewBackBuffer = false;
};

bool RenderFrame::Execute(GFXPlatformContext& context, GFXRenderStatistics& statistics) {
    if (!mbFinished || mpFirstView == nullptr) {
        return false;
    }
    RenderGraphExecutor executor(*this, context, statistics);
    return executor.Run();
}
