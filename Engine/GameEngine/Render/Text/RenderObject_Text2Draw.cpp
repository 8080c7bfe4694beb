// The markup text object's geometry and drawing: the current page's lines turned into batches
// of glyph and image quads with the page's extents and background plate, and each frame, into
// every view that shows the text, the plate and the revealed quads placed for the text's
// orientation (see RenderObject_Text2.h).
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/Text/RenderObject_Text.h"
#include "GameEngine/Render/Text/RenderObject_Text2.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Effects/RenderStateFields.h"

#include <algorithm>
#include <cmath>

namespace {

// The batches of a page: consecutive lines while their elements add up to at most
// TextGeometry::kBatchElements (at least one line each), a line longer than
// TextGeometry::kMaxElements cut into pieces of that many.
struct Text2Batches {
    // The page element index at which each batch begins, in ascending order and parallel to
    // mGeometries. LayersFor searches it, so both vectors must be filled together.
    std::vector<int32_t> mStarts;
    std::vector<std::unique_ptr<TextGeometry>> mGeometries;

    // Batch sizes are settled first and the geometries made afterwards, because a TextGeometry is
    // constructed with its element count. With both limits at 100, lines of 60, 30 and 20 elements
    // give batches of 90 and 20 that start at 0 and 90.
    Text2Batches(const TextLayout::Page& page, TextGeometry::IDeletedCallback* deleted) {
        std::vector<int32_t> counts;
        int32_t start = 0;
        int32_t count = 0;
        int32_t lines = 0;
        // Advancing start by the elements just closed makes the batches cover the page's element
        // indexes without gaps or overlap.
        const auto close = [&](int32_t elements) {
            mStarts.push_back(start);
            counts.push_back(elements);
            start += elements;
        };
        for (const TextLayout::Line& line : page.mLines) {
            const int32_t n = std::max(line.mElementCount, 0);
            // Requiring an open line lets a line above kBatchElements start a batch of its own.
            // Lines without elements count as open too, so a batch of 0 elements can be closed
            // here, and the next one then has the same start.
            if (lines > 0 && count + n > TextGeometry::kBatchElements) {
                close(count);
                count = 0;
                lines = 0;
            }
            count += n;
            ++lines;
            // The comparison is strict, so between 1 and kMaxElements elements of a cut line
            // remain open. Following lines may still join that remainder.
            while (count > TextGeometry::kMaxElements) {
                close(TextGeometry::kMaxElements);
                count -= TextGeometry::kMaxElements;
            }
        }
        if (lines > 0) {
            close(count);
        }
        for (int32_t elements : counts) {
            mGeometries.push_back(std::make_unique<TextGeometry>(elements, deleted));
        }
    }

    // The layers of the batch holding page element index, and the index within it.
    TextQuadLayers* LayersFor(int32_t element, int32_t& local) {
        // The batch wanted is the one before the first start greater than element: with starts 0
        // and 90, element 89 is local 89 of batch 0 and element 95 is local 5 of batch 1. Where an
        // empty batch shares its start with its successor, this picks the later one, which holds
        // the element.
        auto it = std::upper_bound(mStarts.begin(), mStarts.end(), element);
        if (it == mStarts.begin()) {
            return nullptr;
        }
        const size_t batch = static_cast<size_t>(it - mStarts.begin()) - 1;
        local = element - mStarts[batch];
        // Past the end of the last batch there is no slot to fill. Callers drop the quad on null
        // and must not use local then.
        if (local >= mGeometries[batch]->GetElementCount()) {
            return nullptr;
        }
        return &mGeometries[batch]->GetQuadLayers();
    }
};

// Null for an empty handle or a font that does not load. EnsureLoaded is asked only once the
// handle is known not to be empty.
Font* Text2LoadedFont(const Handle<Font>& font) {
    return font.IsEmpty() || !font.EnsureLoaded() ? nullptr : font.GetObject();
}

// The quads of a run of characters, from pen x.
void EmitText2Characters(GFXFrameContext* context, const TextInlineBox& box, float x, float baselineY,
                         float c, float renderScale, int32_t firstElement, Text2Batches& batches) {
    const TextStyle& style = box.GetStyle();
    Font* font = Text2LoadedFont(style.mhFont);
    if (font == nullptr) {
        return;
    }
    // How far the box's descent reaches beyond the line's baseline reference c, which lowers the
    // glyphs by that much. With c = 5, a descent of 8 lowers them by 3 and a descent of 4 leaves
    // them on baselineY.
    const float g = std::max(0.0f, box.GetDescent() - c);
    const float lineHeight = font->GetLineHeight(style.mGlyphScale);
    int32_t element = firstElement;
    for (uint32_t code : box.GetCodes()) {
        // The index advances before any skip, so a space or a glyph without width still uses up
        // its element and the characters after it keep their places in the batches.
        const int32_t index = element++;
        // The glyph is requested at the size it covers on screen, while its quad stays in layout
        // units: s below is taken for the style's glyph scale alone, without renderScale. A new
        // render scale therefore sharpens the glyphs without moving them.
        const Font::GlyphInfo& glyph = font->GetGlyph(context, code, renderScale * style.mGlyphScale);
        // A glyph without width adds no advance either, because the pen is moved at the end of the
        // loop. The negated test also catches NaN.
        if (!(glyph.mWidth > 0.0f)) {
            continue;
        }
        const float s = glyph.GetSizeScale(style.mGlyphScale);
        // Space and tab get no quad but still move the pen.
        if (code != 32 && code != 9) {
            int32_t local = 0;
            if (TextQuadLayers* layers = batches.LayersFor(index, local)) {
                TextQuadLayers::GlyphQuad quad;
                quad.mLineHeight = lineHeight;
                quad.x = x;
                quad.y = baselineY - g;
                quad.mSkew = style.mSkew;
                quad.mScale = s;
                layers->AddGlyph(local, font->GetGlyphTexture(glyph), glyph, font, quad, style.mTextColor,
                                 style.mShadowHeight, style.mShadowColor);
            }
        }
        // Kerning is a factor on the advance, not an added distance: a scale of 0.5, an advance of
        // 20 and a kerning of 1.1 move the pen by 11.
        x += s * glyph.mXAdvance * style.mKerning;
    }
}

void EmitText2Image(const ImageInlineBox& box, float x, float baselineY, float c, int32_t element,
                    Text2Batches& batches) {
    const TextStyle& style = box.GetStyle();
    const Handle<K4Texture>& handle = box.GetTexture();
    // An image without a texture is still added, with a size of 0 by 0, so its element slot is
    // filled like the others.
    K4Texture* texture = handle.IsEmpty() ? nullptr : handle.GetObject();
    const float width = texture != nullptr ? static_cast<float>(texture->mWidth) : 0.0f;
    const float height = texture != nullptr ? static_cast<float>(texture->mHeight) : 0.0f;
    int32_t local = 0;
    if (TextQuadLayers* layers = batches.LayersFor(element, local)) {
        // Images sit at the line's baseline reference, c above baselineY, and a positive vertical
        // offset raises them because y runs upwards.
        layers->AddImage(local, texture, x, baselineY + c + box.GetVerticalOffset(), width, height,
                         style.mImageColor, style.mShadowHeight, style.mShadowColor, style.mImageScale);
    }
}

} // namespace

// Three things make the group stale: a marked change, playback that has reached another page, and
// a font refresh later than the last build. A build made in the refresh frame itself counts as
// current.
bool RenderObject_Text2::NeedsRebuild() {
    return mGeometryDirty || GetPageFromPlayback() != mCurrentPage ||
           mLastBuildFrame < RenderObject_Text::GetRefreshFrame();
}

void RenderObject_Text2::RebuildGeometry(GFXFrameContext* context, int32_t frameNumber) {
    // Cleared before the work, so that a mark set during the build, for instance by
    // mRebuildCallback when a texture goes, survives and causes another rebuild.
    mGeometryDirty = false;
    mLastBuildFrame = frameNumber;
    mLayout.EnsureValid();
    const bool background = (mFlags & eFlag_Background) != 0;
    const int32_t pages = mLayout.GetNumPages();
    // An empty text with a background goes on, since the plate can be drawn from its minimum size
    // alone.
    if (pages == 0 && !background) {
        // Nothing to draw: the geometry of earlier text goes with its bounds.
        mpGroup.reset();
        std::fill(std::begin(mExtents), std::end(mExtents), 0.0f);
        std::fill(std::begin(mBackgroundRect), std::end(mBackgroundRect), 0.0f);
        return;
    }
    // The paddings of both sides are added to the extrusion of their axis: an mExtrudeX of 20 with
    // paddings of 4 left and 6 right gives 30.
    mpGroup = std::make_unique<TextGeometryGroup>(
        mMinWidth, mMinHeight, mExtrudeX + mPaddingLeftBottom.x + mPaddingRightTop.x,
        mExtrudeY + mPaddingLeftBottom.y + mPaddingRightTop.y, mFlags);
    if (pages == 0) {
        mpGroup->SetBounds(0.0f, 0.0f, 0.0f, 0.0f);
        std::fill(std::begin(mExtents), std::end(mExtents), 0.0f);
        std::copy(mpGroup->GetBounds(), mpGroup->GetBounds() + 4, mBackgroundRect);
        return;
    }
    // The page is derived again from the playback progress, whatever mCurrentPage held before, and
    // is 0 without a controller. NeedsRebuild compares against the same rule, so the two agree
    // after a build.
    mCurrentPage = mpPlaybackController ? mLayout.GetPageForProgress(GetPlaybackProgress()) : 0;
    const TextLayout::Page* page = mLayout.GetPage(mCurrentPage);
    std::fill(std::begin(mExtents), std::end(mExtents), 0.0f);
    // Without such a page the group stays without batches and the extents stay zero.
    if (page != nullptr) {
        PageBuild build;
        build.mFlags = mFlags;
        build.mRenderScale = mRenderScale;
        build.mbLegacyLeading = mLayout.GetLegacyLeading();
        build.mLeading = mLeading;
        build.mpDeleted = &mRebuildCallback;
        BuildPageGeometry(context, *page, build, *mpGroup, mExtents);
    }
    // SetBounds takes both x values before both y values, whereas mExtents and the bounds read
    // back are ordered minX, minY, maxX, maxY. The rectangle is read back from the group because
    // the group also knows the minimum size and extrusion.
    mpGroup->SetBounds(mExtents[0], mExtents[2], mExtents[1], mExtents[3]);
    std::copy(mpGroup->GetBounds(), mpGroup->GetBounds() + 4, mBackgroundRect);
}

// Works from its arguments alone and touches no object, so a page can be built without becoming
// the current one. The pen starts at the top of the page and moves down: for two lines of 30 on a
// page 60 high, Middle starts at 30, the line bottoms are 0 and -30, and the y extents are -30 to
// 30.
void RenderObject_Text2::BuildPageGeometry(GFXFrameContext* context, const TextLayout::Page& page,
                                           const PageBuild& build, TextGeometryGroup& group,
                                           float extents[4]) {
    const uint32_t flags = build.mFlags;
    float y = 0.0f;
    if ((flags & eFlag_Middle) != 0) {
        y = page.mHeight * 0.5f;
    } else if ((flags & eFlag_Bottom) != 0) {
        y = page.mHeight;
    }
    // Starting from zero keeps the anchor inside the extents, even for a page whose boxes are all
    // on one side of it.
    float minX = 0.0f;
    float maxX = 0.0f;
    float minY = 0.0f;
    float maxY = 0.0f;
    Text2Batches batches(page, build.mpDeleted);
    int32_t element = 0;
    for (const TextLayout::Line& line : page.mLines) {
        maxY = std::max(maxY, y);
        y -= line.mHeight;
        minY = std::min(minY, y);
        float x = 0.0f;
        if ((flags & eFlag_Centered) != 0) {
            x = -line.mWidth * 0.5f;
        } else if ((flags & eFlag_Right) != 0) {
            x = -line.mWidth;
        }
        const float baselineY = y + line.mDescent;
        const float c = line.mBaselineReference;
        for (const IInlineBox* box : line.mBoxes) {
            if (const auto* text = dynamic_cast<const TextInlineBox*>(box)) {
                EmitText2Characters(context, *text, x, baselineY, c, build.mRenderScale, element, batches);
            } else if (const auto* image = dynamic_cast<const ImageInlineBox*>(box)) {
                EmitText2Image(*image, x, baselineY, c, element, batches);
            }
            // Counted for boxes of every kind, even when nothing was emitted for them, because
            // element is the page-wide index that LayersFor resolves.
            element += box->GetElementCount();
            minX = std::min(minX, x);
            x += box->GetWidth();
            maxX = std::max(maxX, x);
        }
        // Legacy leading shifts the following lines after this one is placed: at a height of 30, a
        // leading of 0.8 raises them by 6 and one of 1.5 lowers them by 15. The shift after the
        // last line does not enter the extents.
        if (build.mbLegacyLeading) {
            y += (1.0f - build.mLeading) * line.mHeight;
        }
    }
    // Ownership passes to the group here and leaves null pointers in batches, so no quad may be
    // added after this loop.
    for (std::unique_ptr<TextGeometry>& geometry : batches.mGeometries) {
        geometry->Finish();
        group.Add(std::move(geometry));
    }
    extents[0] = minX;
    extents[1] = minY;
    extents[2] = maxX;
    extents[3] = maxY;
}

// --- Placement ---

Vector3 RenderObject_Text2::GetWorldScale() {
    // The factor from layout units to the units the text is placed in. Screen text keeps the plain
    // product, in virtual screen units; world text is divided by its pixels per unit, so a scale
    // of 2 at 100 pixels per unit gives 0.02.
    Vector3 scale(mScale * mScaleNonProportional.x, mScale * mScaleNonProportional.y,
                  mScale * mScaleNonProportional.z);
    if (mInheritMeshScales && mpAgent && mpAgent->mpNode) {
        if (const auto* mesh = mpAgent->mpNode->GetObjData<RenderObject_Mesh>(Symbol(), false)) {
            const Vector3 meshScale = mesh->GetMeshScale();
            scale = Vector3(scale.x * meshScale.x, scale.y * meshScale.y, scale.z * meshScale.z);
        }
    }
    if ((mFlags & eFlag_WorldXYZ) != 0) {
        const float ppu = mPixelsPerWorldUnit;
        // Zero or negative pixels per unit give a zero scale instead of a division by zero.
        scale = ppu > 0.0f ? Vector3(scale.x / ppu, scale.y / ppu, scale.z / ppu) : Vector3(0.0f, 0.0f, 0.0f);
    }
    return scale;
}

Vector3 RenderObject_Text2::GetAnchorOffset() {
    Vector3 anchor = mOffset;
    // Needs one of the vertical alignment bits; without one the offset is used as it is. Only y
    // follows the selectable.
    if ((mFlags & eFlag_AlignToSelectable) != 0 &&
        (mFlags & (eFlag_Top | eFlag_Middle | eFlag_Bottom)) != 0 && mpAgent) {
        if (Selectable* selectable = Selectable::Of(mpAgent.Get())) {
            const Vector3 lo = selectable->mBoundingBox.mMin;
            const Vector3 hi = selectable->mBoundingBox.mMax;
            // Starts from the middle of the box and goes half its height up or down. For a box
            // from 0 to 2 and an offset of 0.1, Top gives 2.1, Middle 1.1 and Bottom 0.1.
            anchor.y = mOffset.y + (lo.y + hi.y) / 2.0f;
            if ((mFlags & eFlag_Top) != 0) {
                anchor.y += (hi.y - lo.y) / 2.0f;
            } else if ((mFlags & eFlag_Bottom) != 0) {
                anchor.y -= (hi.y - lo.y) / 2.0f;
            }
        }
    }
    return anchor;
}

Vector3 RenderObject_Text2::GetWorldAnchor() {
    if (!mpAgent || !mpAgent->mpNode) {
        return GetAnchorOffset();
    }
    // The offset turns with the agent before the position is added, so the order matters. Without
    // a node there is no placement to apply and the offset is returned unturned.
    return Vector3::RotateByQuaternion(GetAnchorOffset(), mpAgent->GetWorldRotation()) +
           mpAgent->GetWorldPosition();
}

// Uses mBackgroundRect, so the result fits the text as of the last rebuild. The returned y counts
// upwards, like the sy that ComputeDrawTransform adds it to.
Vector2 RenderObject_Text2::GetConfineOffset(Camera& camera, int32_t w, int32_t h) {
    if ((mFlags & eFlag_Confine) == 0 || w <= 0 || h <= 0 || !(mReferenceScreenSize.x > 0.0f) ||
        !(mReferenceScreenSize.y > 0.0f)) {
        return Vector2(0.0f, 0.0f);
    }
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    const Vector3 scale = GetWorldScale();
    const Vector3 screen = camera.WorldToScreen(GetWorldAnchor());
    const float sx = screen.x;
    // WorldToScreen counts y downwards, the text's screen upwards.
    const float sy = 1.0f - screen.y;
    // The margin is a fraction of the longer side, converted so that it covers equally many pixels
    // on both axes. At 1600 by 900, 0.025 stays 0.025 across and becomes about 0.044 up, which is
    // 40 pixels either way.
    const float mx = mConfineMargin * (w < h ? fh / fw : 1.0f);
    const float my = mConfineMargin * (w > h ? fw / fh : 1.0f);
    const float tw = (mBackgroundRect[2] - mBackgroundRect[0]) * scale.x / mReferenceScreenSize.x;
    const float th = (mBackgroundRect[3] - mBackgroundRect[1]) * scale.y * 0.5f / mReferenceScreenSize.y;
    float lo = mx + tw;
    float hi = 1.0f - mx;
    // The limits apply to the anchor, so they depend on which part of the text it marks. With a
    // margin of 0.025 and a width of 0.3, Left allows 0.025 to 0.675; an anchor at 0.9 is shifted
    // by -0.225.
    if ((mFlags & eFlag_Left) != 0) {
        lo = mx;
        hi = 1.0f - mx - tw;
    } else if ((mFlags & eFlag_Centered) != 0) {
        lo = mx + tw / 2.0f;
        hi = 1.0f - mx - tw / 2.0f;
    }
    // The upper limit is applied last and wins when the text is larger than the room. The right
    // edge, and below the top edge, then stays at its margin and the rest runs off the other side.
    const float x = std::min(std::max(sx, lo), hi);
    const float y = std::min(std::max(sy, my + th), 1.0f - my - th);
    return Vector2(x - sx, y - sy);
}

// Reads mBackgroundRect for its visibility tests, so a stale group must be rebuilt before the
// call, as DrawView does. World text is tested as a box in the camera's view, screen text as a
// rectangle on the virtual screen.
bool RenderObject_Text2::ComputeDrawTransform(Camera& camera, int32_t vw, int32_t vh, Matrix4& world,
                                              Matrix4& projection) {
    const Vector3 scale = GetWorldScale();
    const Vector3 anchor = GetWorldAnchor();
    if ((mFlags & eFlag_WorldXYZ) != 0) {
        // Text of no pixels per world unit has no size in the world.
        if (!(mPixelsPerWorldUnit > 0.0f)) {
            return false;
        }
        const Quaternion rotation = mpAgent && mpAgent->mpNode ? mpAgent->GetWorldRotation() : Quaternion();
        const BoundingBox box(Vector3(mBackgroundRect[0], mBackgroundRect[1], 0.0f),
                              Vector3(mBackgroundRect[2], mBackgroundRect[3], 0.0f));
        if (!camera.IsBoxVisible(box, Transform(rotation, anchor), scale)) {
            return false;
        }
        const Matrix4& view = camera.GetViewMatrix();
        projection = view * camera.GetProjectionMatrix();
        if (!mCameraFacing) {
            world.Compose(scale, rotation, anchor);
            return true;
        }
        // Facing the camera, shifted in the camera's space. The text takes the view's axes, not
        // the camera node's: the view is right-handed, so its x runs along the node's -x, and
        // text on the node's axes would read mirrored on screen.
        const Matrix4 toWorld = view.Inverse();
        Matrix4 facing = toWorld;
        // Clearing the translation row leaves just the turn onto the view's axes. Otherwise the
        // camera's position would be added to the anchor.
        facing(3, 0) = 0.0f;
        facing(3, 1) = 0.0f;
        facing(3, 2) = 0.0f;
        Matrix4 place;
        place.SetScaleTranslation(scale, anchor);
        Matrix4 shift;
        shift.SetTranslation(Vector3(mScreenSpaceOffset.x, mScreenSpaceOffset.y, 0.0f));
        // Vectors are rows, so this reads from left to right: turn, scale and move to the anchor,
        // go into the camera's space, shift there, and return to the world.
        world = facing * place * view * shift * toWorld;
        return true;
    }
    if (vw <= 0 || vh <= 0 || !(mReferenceScreenSize.y > 0.0f)) {
        return false;
    }
    const Vector3 screen = camera.WorldToScreen(anchor);
    const Vector2 confine = GetConfineOffset(camera, vw, vh);
    const float sx = screen.x + confine.x;
    const float sy = 1.0f - screen.y + confine.y;
    const float H = mReferenceScreenSize.y;
    // The virtual screen keeps the reference height and takes its width from the viewport's shape:
    // a height of 450 is 800 wide at 1600 by 900 and 600 wide at 1024 by 768.
    const float W = H * static_cast<float>(vw) / static_cast<float>(vh);
    const bool worldZ = (mFlags & eFlag_WorldZ) != 0;
    float depth = 0.0f;
    if (worldZ) {
        // The anchor's depth after the view camera; the projection passes it through.
        const Matrix4 viewProjection = camera.GetViewMatrix() * camera.GetProjectionMatrix();
        const float z = anchor.x * viewProjection(0, 2) + anchor.y * viewProjection(1, 2) +
                        anchor.z * viewProjection(2, 2) + viewProjection(3, 2);
        const float w = anchor.x * viewProjection(0, 3) + anchor.y * viewProjection(1, 3) +
                        anchor.z * viewProjection(2, 3) + viewProjection(3, 3);
        depth = w != 0.0f ? z / w : 0.0f;
        // A depth range of 0 to 1 leaves the computed depth unchanged, so the text lands at its
        // anchor's depth.
        projection.SetOrthoOffCenterLH(0.0f, W, 0.0f, H, 0.0f, 1.0f);
    } else {
        projection.SetOrthoOffCenterLH(0.0f, W, 0.0f, H, 0.0f, 100.0f);
    }
    const float x = W * sx;
    const float y = H * sy;
    // Gives up when the rectangle lies wholly outside the virtual screen; one that overlaps an
    // edge is still drawn. The comparisons are negated so that a NaN counts as not visible.
    if (!(x + scale.x * mBackgroundRect[2] >= 0.0f) || !(x + scale.x * mBackgroundRect[0] < W) ||
        !(y + scale.y * mBackgroundRect[3] >= 0.0f) || !(y + scale.y * mBackgroundRect[1] < H)) {
        return false;
    }
    world.SetScaleTranslation(Vector3(scale.x, scale.y, 1.0f), Vector3(x, y, depth));
    return true;
}

// The three early results differ: no fit requested gives the identity and true, an axis that
// cannot be divided by gives false, and text without width gives a zero scale and true, which
// makes the mesh vanish.
bool RenderObject_Text2::GetMeshFitTransform(Camera* camera, Vector3& t, Vector3& s, const Vector2& meshSize,
                                             float meshScale, float fitX, float fitY) {
    const bool fitWidth = mMeshFitWidthFromWrapWidth || mMeshFitWidthFromText;
    const bool fitHeight = mMeshFitHeightFromLine || mMeshFitHeightFromText;
    if (!fitWidth && !fitHeight) {
        t = Vector3(0.0f, 0.0f, 0.0f);
        s = Vector3(1.0f, 1.0f, 1.0f);
        return true;
    }
    float px = mPixelsPerWorldUnit;
    float py = mPixelsPerWorldUnit;
    if (px == 0.0f) {
        // Measured: how many reference pixels one world unit covers at the text's depth.
        if (camera == nullptr) {
            return false;
        }
        const Vector3 a = camera->WorldToScreen(Vector3(0.0f, 0.0f, mOffset.z));
        const Vector3 b = camera->WorldToScreen(Vector3(1.0f, 1.0f, mOffset.z));
        // Screen positions are fractions, hence the reference size. If one world unit spans 0.1 of
        // an 800 wide screen, px is 80. The y difference is negated because screen y runs
        // downwards.
        px = (b.x - a.x) * mReferenceScreenSize.x;
        py = -(b.y - a.y) * mReferenceScreenSize.y;
    }
    const float kx = meshScale * meshSize.x;
    const float ky = meshScale * meshSize.y;
    // Must come before the divisions below. A mesh size of zero matters only on an axis that is
    // fitted.
    if ((fitWidth && kx * fitX == 0.0f) || (fitHeight && ky * fitY == 0.0f) || px == 0.0f || py == 0.0f) {
        return false;
    }
    Vector2 lo;
    Vector2 hi;
    GetExtents(lo, hi);
    if (lo.x == hi.x) {
        t = Vector3(0.0f, 0.0f, 0.0f);
        s = Vector3(0.0f, 0.0f, 0.0f);
        return true;
    }
    const Vector3 anchor = GetAnchorOffset();
    t = anchor;
    s = Vector3(1.0f, 1.0f, 1.0f);
    if (fitWidth) {
        const float k = fitX / kx;
        const float w = mScaleNonProportional.x * mScale *
                        (mMeshFitWidthFromWrapWidth ? mLayout.GetWrapWidth() : hi.x - lo.x);
        s.x = (w + (mPaddingLeftBottom.x + mPaddingRightTop.x) * px * k) / (px * k);
        // The translation aims at the text's centre, while the anchor marks an edge. With w = 200
        // and px = 100, right-aligned text moves by -1, left-aligned by 1 and centred text not at
        // all.
        if ((mFlags & eFlag_Right) != 0) {
            t.x -= w / px / 2.0f;
        } else if ((mFlags & eFlag_Centered) == 0) {
            t.x += w / px / 2.0f;
        }
        // Unequal paddings move the centre towards the wider side by half their difference.
        t.x += (mPaddingRightTop.x - mPaddingLeftBottom.x) * k / 2.0f;
    }
    if (fitHeight) {
        const float k = fitY / ky;
        Font* font = mLayout.GetFont().IsEmpty() || !mLayout.GetFont().EnsureLoaded()
                         ? nullptr
                         : mLayout.GetFont().GetObject();
        const float lineHeight = font != nullptr ? font->GetLineHeight(mLayout.GetGlyphScale()) : 0.0f;
        const float h =
            mScaleNonProportional.y * mScale * (mMeshFitHeightFromLine ? lineHeight : hi.y - lo.y);
        s.y = (h + (mPaddingLeftBottom.y + mPaddingRightTop.y) * py * k) / (py * k);
        // As for x, but with y upwards: a Bottom anchor has the text above it, and text that is
        // neither Bottom nor Middle hangs below its anchor.
        if ((mFlags & eFlag_Bottom) != 0) {
            t.y += h / py / 2.0f;
        } else if ((mFlags & eFlag_Middle) == 0) {
            t.y -= h / py / 2.0f;
        }
        t.y += (mPaddingRightTop.y - mPaddingLeftBottom.y) * k / 2.0f;
    }
    if (camera != nullptr) {
        int32_t vw = 0;
        int32_t vh = 0;
        RenderDevice::GetViewportSize(vw, vh);
        const Vector2 confine = GetConfineOffset(*camera, vw, vh);
        // Converts the confining shift from screen fractions to reference pixels and then to agent
        // units: 0.05 of an 800 wide screen at 100 pixels per unit is 0.4.
        t.x += confine.x * mReferenceScreenSize.x / px;
        t.y += confine.y * mReferenceScreenSize.y / py;
    }
    t.z = anchor.z;
    s.z = 1.0f;
    return true;
}

// --- Drawing ---

void RenderObject_Text2::PrepareView(RenderSceneView& view, RenderObjectFrameParams& params) {
    DrawView(view, params);
}

// The order is fixed by what the steps share: the render scale can mark the geometry dirty, the
// rebuild sets the page and the bounds, the transform reads the bounds, and the visible range
// reads the page.
void RenderObject_Text2::DrawView(RenderSceneView& view, RenderObjectFrameParams& params) {
    const bool background = (mFlags & eFlag_Background) != 0;
    // Fully transparent text ends the work here unless there is a plate, which has its own alpha.
    if (mTextColor.a * mTextAlphaMultiply < 0.000001f && !background) {
        return;
    }
    RenderFrame* frame = params.mpRenderFrame;
    GFXFrameContext* context = frame != nullptr ? frame->GetFrameContext() : nullptr;
    Camera* camera = view.GetCamera();
    int32_t vw = 0;
    int32_t vh = 0;
    RenderDevice::GetViewportSize(vw, vh);
    if (context == nullptr || camera == nullptr || vw <= 0 || vh <= 0) {
        return;
    }
    // Without text the plate needs a minimum width or height to be drawn; extrusion alone does not
    // count.
    if (mLayout.GetNumPages() == 0 && (!background || (mMinWidth < 0.000001f && mMinHeight < 0.000001f))) {
        return;
    }
    // Glyphs are rasterised at the size they cover on screen.
    const float renderScale =
        mReferenceScreenSize.x > 0.0f ? static_cast<float>(vw) / mReferenceScreenSize.x : 1.0f;
    // A viewport 1600 wide over a reference of 800 gives 2. The same viewport yields exactly the
    // same value, so the glyphs are requested anew only when one of the two widths changes.
    if (renderScale != mRenderScale) {
        mRenderScale = renderScale;
        mGeometryDirty = true;
    }
    if (NeedsRebuild()) {
        RebuildGeometry(context, params.mFrameNumber);
    }
    if (!mpGroup) {
        return;
    }
    TextGeometry::DrawParams draw;
    if (!ComputeDrawTransform(*camera, vw, vh, draw.mWorld, draw.mProjection)) {
        return;
    }
    // Asked after the rebuild, which may just have turned the page.
    mLayout.GetVisibleRange(mCurrentPage, GetPlaybackProgress(), mPlaybackSpeed, draw.mVisibleFirst,
                            draw.mVisibleEnd);
    draw.mpName = "Text2";
    // Drawing after the post effects takes precedence over the layer. Otherwise layers below the
    // frame's lowest counted one go before the resolve.
    draw.mPassId = mRenderAfterPostEffects                     ? eRenderPass_Main_AfterAntialiasing
                   : mRenderLayer < params.mLowestCountedLayer ? eRenderPass_Main_Alpha_PreResolve
                                                               : eRenderPass_Main_Alpha;
    // The first cast keeps the upper 32 bits zero for a negative layer: -1 becomes 4294967295
    // instead of filling all 64 bits.
    draw.mSortKey = static_cast<uint64_t>(static_cast<uint32_t>(mRenderLayer));
    draw.mBackgroundColor = mBackgroundColor;
    draw.mTextAlphaMultiply = mTextAlphaMultiply;
    draw.mBackgroundAlphaMultiply = mBackgroundAlphaMultiply;

    // Alpha blending without depth writes; culling unless double-sided; the depth test only for
    // world text that asks for it; the stencil test against the render mask bit.
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    // A copy, so the changes below stay with this draw and the shared defaults are not touched.
    std::copy(std::begin(defaults.mData), std::begin(defaults.mData) + 3, draw.mRenderState);
    uint32_t* state = draw.mRenderState;
    RenderStateFields::SetBlendMode(state, 1);
    RenderStateFields::SetField(state, eRenderState_DepthFunc, 3);
    RenderStateFields::SetField(state, eRenderState_CullMode, mDoubleSided ? 0u : 1u);
    RenderStateFields::SetField(state, eRenderState_DepthWrite, 0);
    const uint32_t depth = (mFlags & eFlag_WorldXYZ) != 0 && mDepthTest ? 1u : 0u;
    RenderStateFields::SetField(state, eRenderState_DepthTest, depth);
    // Any other mask test leaves the stencil fields at their defaults. The read mask limits the
    // comparison to the bit of value 128, and a write mask of 0 keeps the text from changing the
    // mask it is tested against.
    if (mRenderMaskTest == eRenderMaskTest_Set || mRenderMaskTest == eRenderMaskTest_Clear) {
        RenderStateFields::SetField(state, eRenderState_StencilEnable, 1);
        RenderStateFields::SetField(state, eRenderState_StencilFunc, 2);
        RenderStateFields::SetField(state, eRenderState_StencilReadMask, 128);
        RenderStateFields::SetField(state, eRenderState_StencilRef,
                                    mRenderMaskTest == eRenderMaskTest_Set ? 128u : 0u);
        RenderStateFields::SetField(state, eRenderState_StencilWriteMask, 0);
        RenderStateFields::SetField(state, eRenderState_StencilPassOp, 0);
        RenderStateFields::SetField(state, eRenderState_StencilFailOp, 0);
    }
    // A view may lack the chosen pass, in which case the text is not drawn there.
    RenderPass* pass = view.GetPass(draw.mPassId);
    if (pass == nullptr) {
        return;
    }
    mpGroup->Draw(*pass, draw);
}
