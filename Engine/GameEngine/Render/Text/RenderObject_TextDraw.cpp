// The text object's drawing: each frame, into every view that shows it, the background box and
// the revealed glyph quads of the current page, anchored at the agent, projected to the screen
// and laid out in a virtual screen of the reference height (see RenderObject_Text.h). The
// geometry is rebuilt only when it is stale; a frame copies the quads it shows into the frame's
// vertex lists, one draw per texture page and pass.
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Text/RenderObject_Text.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Node.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DebugDrawParams.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Text/Font.h"

#include <algorithm>
#include <cmath>

namespace {

// The background's 14 triangles over its 12 points: the rectangle (points 3, 4, 8, 7), the
// bands to its left, right, top and bottom, and the four cut corners.
constexpr uint16_t kBackgroundIndices[42] = {3,  4, 8,  3,  8, 7, 0, 1, 4, 0, 4,  3, 7, 8,
                                             11, 7, 11, 10, 2, 3, 7, 2, 7, 6, 4,  5, 9, 4,
                                             9,  8, 0,  3,  2, 1, 5, 4, 6, 7, 10, 8, 9, 11};

// The utility vertex layouts of the two shapes: position and texture coordinates; 2D points.
constexpr int32_t kGlyphLayout = 9;
constexpr int32_t kBackgroundLayout = 1;

// The screen draws' render state: normal alpha blending, no culling, no depth test or write.
void TextRenderState(uint32_t state[3]) {
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t w = 0; w < 3; ++w) {
        state[w] = defaults.mData[w];
    }
    RenderStateFields::SetBlendMode(state, 1);
    RenderStateFields::SetField(state, eRenderState_CullMode, 0);
    RenderStateFields::SetField(state, eRenderState_DepthTest, 0);
    RenderStateFields::SetField(state, eRenderState_DepthWrite, 0);
}

} // namespace

void RenderObject_Text::PrepareFrame(RenderObjectViewList& views, RenderObjectFrameParams& params) {
    Font* font = GetFont();
    GFXFrameContext* context =
        params.mpRenderFrame != nullptr ? params.mpRenderFrame->GetFrameContext() : nullptr;
    const bool background = (mFlags & eFlag_Background) != 0;
    if (mbDraw && font != nullptr && context != nullptr &&
        (mTextAlphaScale * mColor.a >= 0.000001f || background)) {
        RenderObjectViewListForEach(views, [&](const RenderObjectViewChunk::Slot& slot) {
            if (RenderSceneView* view = slot.GetView()) {
                DrawView(*view, params);
            }
        });
    }
    mRenderDirty = 0;
}

void RenderObject_Text::DrawView(RenderSceneView& view, RenderObjectFrameParams& params) {
    RenderFrame* frame = params.mpRenderFrame;
    GFXFrameContext* context = frame != nullptr ? frame->GetFrameContext() : nullptr;
    const int32_t passId = mRenderLayer >= params.mLowestCountedLayer ? eRenderPass_Main_Alpha
                                                                      : eRenderPass_Main_Alpha_PreResolve;
    RenderPass* pass = view.GetPass(passId);
    Font* font = GetFont();
    if (pass == nullptr || context == nullptr || font == nullptr) {
        return;
    }

    const String& text = GetDisplayText();
    if (mbLayoutDirty || GetPageForPlayback() != miCurPage || miBuildFrame < GetRefreshFrame()) {
        BuildGeometry(context, text, params.mFrameNumber);
    }
    const bool background = (mFlags & eFlag_Background) != 0;
    if (text.empty() && (!background || (mMinWidth < 0.000001f && mMinHeight < 0.000001f))) {
        return;
    }

    // The anchor: the offset, moved to the selectable box's edges as aligned, in the agent's
    // space, then placed in the world and projected (y up from the bottom of the screen).
    Vector3 anchor = mOffset;
    Camera* camera = view.GetCamera();
    if (!mpAgent || !mpAgent->mpNode || camera == nullptr) {
        return;
    }
    if (Selectable* selectable = Selectable::Of(mpAgent.Get())) {
        const Vector3 lo = selectable->mBoundingBox.mMin;
        const Vector3 hi = selectable->mBoundingBox.mMax;
        if ((mFlags & (eFlag_Top | eFlag_Middle | eFlag_Bottom)) != 0) {
            anchor.y += (lo.y + hi.y) / 2.0f;
            if ((mFlags & eFlag_Top) != 0) {
                anchor.y += (hi.y - lo.y) / 2.0f;
            } else if ((mFlags & eFlag_Bottom) != 0) {
                anchor.y -= (hi.y - lo.y) / 2.0f;
            }
        }
        if ((mFlags & eFlag_Confine) != 0) {
            anchor.x += (lo.x + hi.x) / 2.0f;
            anchor.z += (lo.z + hi.z) / 2.0f;
            if ((mFlags & eFlag_Left) != 0) {
                anchor.x -= (hi.x - lo.x) / 2.0f;
            } else if ((mFlags & eFlag_Right) != 0) {
                anchor.x += (hi.x - lo.x) / 2.0f;
            }
        }
    }
    const Vector3 world =
        Vector3::RotateByQuaternion(anchor, mpAgent->GetWorldRotation()) + mpAgent->GetWorldPosition();
    Vector3 screen = camera->WorldToScreen(world);
    screen.y = 1.0f - screen.y;

    if ((mFlags & eFlag_Confine) != 0) {
        const float w = MeasureLine(text, 0) * 0.001f;
        const float h = MeasureHeight(text) * 0.0005f;
        if ((mFlags & eFlag_Left) != 0) {
            screen.x = std::min(std::max(screen.x, 0.025f), 0.975f - w);
        } else if ((mFlags & eFlag_Centered) != 0) {
            screen.x = std::min(std::max(screen.x, 0.025f + w / 2.0f), 0.975f - w / 2.0f);
        } else {
            screen.x = std::min(std::max(screen.x, 0.025f + w), 0.975f);
        }
        screen.y = std::min(std::max(screen.y, 0.025f + h), 0.975f - h);
    }

    // The virtual screen: the reference height, and the viewport's aspect across.
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
    RenderDevice::GetViewportSize(viewportWidth, viewportHeight);
    const float V = mReferenceScreenSize.y;
    if (viewportWidth <= 0 || viewportHeight <= 0 || !(V > 0.0f)) {
        return;
    }
    const float A = static_cast<float>(viewportWidth) / static_cast<float>(viewportHeight) * V;
    Matrix4 projection;
    projection.SetOrthoOffCenterLH(0.0f, A, 0.0f, V, 0.0f, 100.0f);
    const Vector3 S(mScale * mScaleNonProportional.x, mScale * mScaleNonProportional.y,
                    mScale * mScaleNonProportional.z);
    const Vector3 P(A * screen.x, V * screen.y, 0.0f);

    const bool shadow = (mFlags & eFlag_Shadow) != 0;
    float right = S.x * mExtents[2];
    float bottom = S.y * mExtents[1];
    if (shadow) {
        right += mShadowHeight;
        bottom -= mShadowHeight;
    }
    if (P.x + right < 0.0f || S.x * mExtents[0] + P.x >= A || S.y * mExtents[3] + P.y < 0.0f ||
        P.y + bottom >= V) {
        return;
    }

    DebugDraw2DParams draw;
    draw.mpName = "Text1";
    TextRenderState(draw.mRenderState);
    draw.mBlendMode = 1;
    font->TouchForFrame(context);
    Matrix4 place;
    place.SetScaleTranslation(S, P);

    if (background) {
        draw.mColor = mBackgroundColor;
        draw.mColor.a = mBackgroundColor.a * mBackgroundAlphaScale;
        RenderUtility::DrawScreenTriangles(*pass, draw, RenderUtility::kEffectSimple, projection, place,
                                           kBackgroundLayout, mBackgroundPoints, 12, kBackgroundIndices, 14);
    }

    // The glyphs: a shadow pass first when the shadow is on, then the text; in each, one draw of
    // the revealed quads of every texture page the page uses.
    const float textAlpha = mColor.a * mTextAlphaScale;
    for (int32_t passIndex = shadow ? 0 : 1; passIndex < 2; ++passIndex) {
        Matrix4 at = place;
        if (passIndex == 0) {
            at.SetScaleTranslation(S, Vector3(P.x + mShadowHeight, P.y - mShadowHeight, P.z));
            draw.mColor = mShadowColor;
            draw.mColor.a = mShadowColor.a * textAlpha;
        } else {
            draw.mColor = mColor;
            draw.mColor.a = textAlpha;
        }
        for (const GlyphPageRange& range : mGlyphPageRanges) {
            const int32_t shown = CountVisibleGlyphs(range.mPage);
            if (shown <= 0) {
                continue;
            }
            // The revealed slots of this page, in slot order, packed into quads to draw.
            mDrawVertices.clear();
            const size_t slots = std::min(mGlyphTexturePages.size(), mGlyphVertices.size() / 4);
            for (size_t slot = 0; slot < slots && mDrawVertices.size() < 4 * static_cast<size_t>(shown);
                 ++slot) {
                if (mGlyphTexturePages[slot] == range.mPage) {
                    mDrawVertices.insert(mDrawVertices.end(), mGlyphVertices.begin() + 4 * slot,
                                         mGlyphVertices.begin() + 4 * slot + 4);
                }
            }
            Font::GlyphInfo onPage;
            onPage.mTexturePage = range.mPage;
            draw.mpTexture = font->GetGlyphTexture(onPage);
            if (draw.mpTexture == nullptr || mDrawVertices.empty()) {
                continue;
            }
            const uint32_t effect =
                font->mIsRuntime ? RenderUtility::kEffectText : RenderUtility::kEffectSimpleTexture;
            const auto quads = static_cast<uint32_t>(mDrawVertices.size() / 4);
            RenderUtility::DrawScreenTriangles(*pass, draw, effect, projection, at, kGlyphLayout,
                                               mDrawVertices.data(), 4 * quads, nullptr, 2 * quads);
        }
    }
}
