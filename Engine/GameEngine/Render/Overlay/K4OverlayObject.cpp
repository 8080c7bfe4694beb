/*
 * Implements the pieces of a shown overlay and their path to the screen. Load takes the resources
 * and BindAnimatedValues finds the chore's values; then, for each frame, Evaluate writes those
 * values into the object's fields and fills K4OverlayDrawParams, which Draw turns into a sprite,
 * text or full-screen draw. Draw is meant to follow only an Evaluate that returned true. The
 * fields outlive the frame, so a value that is not bound leaves its field as it last stood.
 */
#include "GameEngine/Render/Overlay/K4OverlayObject.h"

#include "Animation/AnimationValueInterfaceBase.h"
#include "Animation/UnitBoneWeights.h"
#include "Core/Math/MathConstants.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Render/Text/DialogTextHook.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DebugDrawParams.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Text/Font.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Chores address the values by these names; only their hashes are fixed.
const Symbol K4OverlayObject::kAnimatedValueNames[eSlotCount] = {
    Symbol(0x866910092C9B4FAEull), Symbol(0xCE94783AF214D1B4ull), Symbol(0x8C6499D15BFEE727ull),
    Symbol(0x5F8CCCCDBC27AB6Dull), Symbol(0x6C691FDF6BB7C6E1ull), Symbol(0xF89AE573CFB00F51ull),
    Symbol(0x38CE9627DAD3B4AEull), Symbol(0xF124634600415F87ull),
};

namespace {

constexpr int32_t kAnimatedValueKind = 5;
// The final alpha must be greater than this for Evaluate to ask for a draw, so a fade of 0 skips
// the object altogether.
constexpr float kMinimumAlpha = 0.000001f;

// The lookup in BindAnimatedValues matches type as well as name, so this must agree with the
// ComputedValue type Evaluate uses for the slot. The default covers the scales, the rotation and
// the alpha.
MetaClassDescription* SlotType(int32_t slot) {
    switch (slot) {
    case K4OverlayObject::eSlot_Position:
        return GetMetaClassDescription<Vector3>();
    case K4OverlayObject::eSlot_Color:
        return GetMetaClassDescription<Color>();
    case K4OverlayObject::eSlot_Visible:
        return GetMetaClassDescription<bool>();
    default:
        return GetMetaClassDescription<float>();
    }
}

// Moves field towards the value by its contribution, then adds the additive part. With field 1,
// value 3, contribution 0.25 and additive 0.1 the result is (3 - 1) * 0.25 + 1 + 0.1 = 1.6, and
// the next call starts from 1.6. A null value leaves field alone.
void BlendFloat(AnimationValueInterfaceBase* value, float time, float& field) {
    if (value == nullptr) {
        return;
    }
    ComputedValue<float> result;
    value->ComputeValue(&result, nullptr, time, UnitBoneWeights);
    field = (result.mValue - field) * result.mContribution + field + result.mAdditiveValue;
}

// The draw inputs every overlay object shares: the device size as the target, drawn over
// everything without depth and without culling, in blend mode.
bool OverlayDrawParams(DebugDraw2DParams& draw, const char* name, int32_t blendMode) {
    // Without a positive device size there is nothing to scale to; draw is then left unfilled and
    // the callers give up.
    int32_t width = 0;
    int32_t height = 0;
    RenderDevice::GetDeviceResolution(width, height);
    if (width <= 0 || height <= 0) {
        return false;
    }
    draw.mpName = name;
    // Starting from the default state gives every field not set below a defined value.
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t w = 0; w < 3; ++w) {
        draw.mRenderState[w] = defaults.mData[w];
    }
    // The blend mode is given twice, in the state words here and in mBlendMode below; both must
    // name the same mode.
    RenderStateFields::SetBlendMode(draw.mRenderState, blendMode);
    RenderStateFields::SetField(draw.mRenderState, eRenderState_DepthTest, 0);
    RenderStateFields::SetField(draw.mRenderState, eRenderState_DepthWrite, 0);
    RenderStateFields::SetField(draw.mRenderState, eRenderState_CullMode, 0);
    RenderStateFields::SetField(draw.mRenderState, eRenderState_DepthFunc, 3);
    draw.mBlendMode = blendMode;
    draw.mTargetSize[0] = width;
    draw.mTargetSize[1] = height;
    return true;
}

} // namespace

// Every slot is overwritten, so no pointer from an earlier animation survives a new binding.
void K4OverlayObject::BindAnimatedValues(const Animation* animation) {
    for (int32_t slot = 0; slot < eSlotCount; ++slot) {
        mpValues[slot] = animation != nullptr ? animation->FindValue(kAnimatedValueNames[slot],
                                                                     SlotType(slot), kAnimatedValueKind, 0)
                                              : nullptr;
    }
}

// The pointers are borrowed from the animation, so they must be cleared before it may go. The
// fields keep the values they last took.
void K4OverlayObject::ReleaseAnimatedValues() {
    std::fill(std::begin(mpValues), std::end(mpValues), nullptr);
}

// Visibility is settled first: while the object is hidden, its other values are not computed,
// their fields stand still and params is not filled.
bool K4OverlayObject::Evaluate(float time, float elapsedTime, float fade, K4OverlayDrawParams& params) {
    if (AnimationValueInterfaceBase* visible = mpValues[eSlot_Visible]) {
        ComputedValue<bool> result;
        visible->ComputeValue(&result, nullptr, time, UnitBoneWeights);
        // A bool cannot be blended, so the value takes over only at half contribution or more; at
        // 0.4 the object stays as it was.
        if (result.mContribution >= 0.5f) {
            mVisible = result.mValue;
        }
    }
    if (!mVisible) {
        return false;
    }
    if (AnimationValueInterfaceBase* position = mpValues[eSlot_Position]) {
        ComputedValue<Vector3> result;
        position->ComputeValue(&result, nullptr, time, UnitBoneWeights);
        mPosition = (result.mValue - mPosition) * result.mContribution + mPosition + result.mAdditiveValue;
    }
    BlendFloat(mpValues[eSlot_ScaleX], time, mScaleX);
    BlendFloat(mpValues[eSlot_ScaleY], time, mScaleY);
    BlendFloat(mpValues[eSlot_Scale], time, mScale);
    BlendFloat(mpValues[eSlot_Rotation], time, mRotation);
    BlendFloat(mpValues[eSlot_Alpha], time, mAlpha);
    // Colour is blended channel by channel, and unlike the other values it takes no additive part.
    if (AnimationValueInterfaceBase* color = mpValues[eSlot_Color]) {
        ComputedValue<Color> result;
        color->ComputeValue(&result, nullptr, time, UnitBoneWeights);
        const float w = result.mContribution;
        mColor.r = (result.mValue.r - mColor.r) * w + mColor.r;
        mColor.g = (result.mValue.g - mColor.g) * w + mColor.g;
        mColor.b = (result.mValue.b - mColor.b) * w + mColor.b;
        mColor.a = (result.mValue.a - mColor.a) * w + mColor.a;
    }
    params.mElapsedTime = elapsedTime;
    params.mX = mPosition.x;
    params.mY = mPosition.y;
    // The uniform scale multiplies each axis: a ScaleX of 2 with a Scale of 0.5 gives a width
    // scale of 1.
    params.mWidthScale = mScaleX * mScale;
    params.mHeightScale = mScaleY * mScale;
    // Three alphas multiply: a colour alpha of 0.8, an animated alpha of 0.5 and a fade of 0.5
    // give 0.2.
    params.mColor = Color(mColor.r, mColor.g, mColor.b, mColor.a * mAlpha * fade);
    params.mRotation = mRotation * kRadiansPerDegree;
    // A final alpha that is not a number draws nothing either.
    return params.mColor.a > kMinimumAlpha;
}

// --- Sprite ---

K4OverlayObject_Sprite::K4OverlayObject_Sprite(Symbol name, const K4OverlaySpriteParams& params,
                                               int32_t animationIndex)
    : K4OverlayObject(eKind_Sprite, name,
                      Vector3(params.mInitialPosition.x, params.mInitialPosition.y, 0.0f)),
      mParams(params), mAnimationIndex(animationIndex) {}

K4OverlayObject_Sprite::~K4OverlayObject_Sprite() = default;

// A second call does nothing once the sprite is held. If the sprite was missing, mpSprite is still
// null and a later call tries again.
void K4OverlayObject_Sprite::Load() {
    if (mpSprite != nullptr) {
        return;
    }
    mhLockedSprite.Assign(mParams.mhSprite);
    mpSprite = mhLockedSprite.GetObject();
    if (mpSprite == nullptr) {
        return;
    }
    // Only the sheet's first texture is used. When it is missing the sprite is still drawn, with a
    // null texture.
    mhLockedTexture.Assign(mpSprite->mhTexture[0]);
    mpTexture = mhLockedTexture.GetObject();
    if (mpTexture != nullptr) {
        mpTexture->TouchForFrame(RenderThread::GetCurrentFrameContext());
    }
}

// The plain pointers are borrowed from the locks, so they go first. Clearing mpSprite is also what
// lets the next Load do its work.
void K4OverlayObject_Sprite::Unload() {
    mpTexture = nullptr;
    mpSprite = nullptr;
    mhLockedTexture.Release();
    mhLockedSprite.Release();
}

// Example: a sheet of 4 columns and 2 rows, an animation of 3 frames from cell 2, speed 10 and
// 0.45 elapsed give a product of 4.5 and so frame number 4. Looping, 4 % 3 = 1 selects cell 3, the
// rectangle (0.75, 0, 1, 0.5). Not looping, the frame is held at 2, which is cell 4, the rectangle
// (0, 0.5, 0.25, 1).
bool K4OverlayObject_Sprite::ComputeCell(const ParticleSprite& sheet, int32_t animationIndex, float speed,
                                         bool loop, float elapsedTime, float rect[4], int32_t& frame) {
    // The grid product and the sum of start and frame are worked out in 64 bits, so large values
    // do not wrap before the range check.
    const int64_t columns = sheet.mTextureX;
    const int64_t rows = sheet.mTextureY;
    if (columns <= 0 || rows <= 0) {
        return false;
    }
    // These stand when animationIndex is outside the list, such as -1: a single frame at cell 0.
    int64_t start = 0;
    int64_t count = 1;
    if (animationIndex >= 0 && animationIndex < sheet.mAnimations.GetSize()) {
        const ParticleSprite::Animation& animation = sheet.mAnimations[animationIndex];
        start = animation.mStartFrame;
        // An animation of no frames shows its first cell.
        count = std::max<int64_t>(animation.mFrameCount, 1);
    }
    // The frame number truncates towards zero; a product past the 32-bit range or not a
    // number is held at the range's ends (0 for not a number).
    const double product = static_cast<double>(speed) * static_cast<double>(elapsedTime);
    int64_t f = 0;
    // Only a value that is not a number differs from itself. The clamp must precede the cast,
    // since converting a double outside the integer's range is undefined.
    if (product == product) {
        f = static_cast<int64_t>(std::clamp(product, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                            static_cast<double>(std::numeric_limits<int32_t>::max())));
    }
    // The remainder keeps the sign of f, so count is added and the remainder taken again: with 3
    // frames, -1 becomes 2 and a negative speed loops backwards. Without looping, a negative f
    // holds the first frame.
    int64_t current = loop ? ((f % count) + count) % count : std::clamp<int64_t>(f, 0, count - 1);
    frame = static_cast<int32_t>(current);
    const int64_t cell = start + current;
    // The animation's start and count come from the sheet's data and may point past its grid.
    // frame has already been written by then.
    if (cell < 0 || cell >= columns * rows) {
        return false;
    }
    const float width = 1.0f / static_cast<float>(columns);
    const float height = 1.0f / static_cast<float>(rows);
    rect[0] = static_cast<float>(cell % columns) * width;
    rect[1] = static_cast<float>(cell / columns) * height;
    rect[2] = rect[0] + width;
    rect[3] = rect[1] + height;
    return true;
}

void K4OverlayObject_Sprite::Draw(RenderPass* pass, const K4OverlayDrawParams& params) {
    if (pass == nullptr || mpSprite == nullptr) {
        return;
    }
    DebugDraw2DParams draw;
    if (!OverlayDrawParams(draw, "OverlaySprite", mpSprite->mBlendMode.mVal)) {
        return;
    }
    int32_t frame = 0;
    const bool loop = (mParams.mFlags.mFlags & K4OverlaySpriteParams::kAnimationLoop) != 0;
    if (!ComputeCell(*mpSprite, mAnimationIndex, mParams.mAnimationSpeed, loop, params.mElapsedTime,
                     draw.mUVRect, frame)) {
        return;
    }
    draw.mpTexture = mpTexture;
    draw.mColor = params.mColor;
    // The size is in pixels, the position a fraction of the screen. An mSize.x of 0.5 at scale 1
    // on a target 1920 wide, with a sprite size of 1, gives 960.
    const Vector2 size(mParams.mSize.x * params.mWidthScale * static_cast<float>(draw.mTargetSize[0]) *
                           mpSprite->mSpriteSize.x,
                       mParams.mSize.y * params.mHeightScale * static_cast<float>(draw.mTargetSize[1]) *
                           mpSprite->mSpriteSize.y);
    RenderUtility::DrawBillboard(*pass, draw, Vector2(params.mX, params.mY), size, params.mRotation);
}

// --- Text ---

K4OverlayObject_Text::K4OverlayObject_Text(Symbol name, const K4OverlayTextParams& params)
    : K4OverlayObject(eKind_Text, name, Vector3(params.mInitialPosition.x, params.mInitialPosition.y, 0.0f)),
      mParams(params) {}

K4OverlayObject_Text::~K4OverlayObject_Text() = default;

void K4OverlayObject_Text::Load() {
    mhLockedFont.Assign(mParams.mhFont);
    mpFont = mhLockedFont.GetObject();
    if (mpFont != nullptr) {
        mpFont->TouchForFrame(nullptr);
    }
    // Cleared first, so that a reload which finds no text does not show the previous one.
    mDisplayText = String();
    if (!mParams.mText.empty()) {
        mDisplayText = mParams.mText;
    } else if (!mParams.mDlgNodeName.IsEmpty() && mParams.mhDlg.GetObject() != nullptr) {
        // The node's text is copied, so the dialog is needed only during this call. If the node is
        // not found the text stays empty and Draw does nothing.
        String text;
        if (DialogTextHook::FindNodeText(mParams.mhDlg, DialogNodeName(mParams.mDlgNodeName), text)) {
            mDisplayText = text;
        }
    }
}

// Only the font is let go; mDisplayText stays until the next Load rebuilds it.
void K4OverlayObject_Text::Unload() {
    mpFont = nullptr;
    mhLockedFont.Release();
}

// Text takes its position and colour from params; the scales and the rotation have no effect on
// it.
void K4OverlayObject_Text::Draw(RenderPass* pass, const K4OverlayDrawParams& params) {
    if (pass == nullptr || mDisplayText.empty()) {
        return;
    }
    DebugDraw2DParams draw;
    if (!OverlayDrawParams(draw, "OverlayText", BlendMode::eBlendMode_Alpha)) {
        return;
    }
    // Null: the render utility's default font.
    draw.mpFont = mpFont;
    draw.mColor = params.mColor;
    RenderUtility::DrawString(*pass, draw, Vector2(params.mX, params.mY), mDisplayText);
}

// --- Background ---

K4OverlayObject_Background::K4OverlayObject_Background(const Handle<K4Texture>& texture)
    : K4OverlayObject(eKind_Background, Symbol("Background"), Vector3(0.0f, 0.0f, 0.0f)), mhTexture(texture) {
}

K4OverlayObject_Background::~K4OverlayObject_Background() = default;

// With no texture to be had, mpTexture is null and Draw falls back to plain colour.
void K4OverlayObject_Background::Load() {
    mhLockedTexture.Assign(mhTexture);
    mpTexture = mhLockedTexture.GetObject();
}

void K4OverlayObject_Background::Unload() {
    mpTexture = nullptr;
    mhLockedTexture.Release();
}

void K4OverlayObject_Background::Draw(RenderPass* pass, const K4OverlayDrawParams& params) {
    if (pass == nullptr) {
        return;
    }
    DebugDraw2DParams draw;
    if (!OverlayDrawParams(draw, "OverlayBackground", BlendMode::eBlendMode_Normal)) {
        return;
    }
    // Without its texture the background still covers the screen in its colour.
    draw.mpTexture = mpTexture;
    // The alpha is multiplied into the colour and the quad's own alpha is 1, so fading darkens the
    // background instead of letting the scene through: white at alpha 0.25 is drawn as (0.25,
    // 0.25, 0.25, 1).
    const float a = params.mColor.a;
    draw.mColor = Color(params.mColor.r * a, params.mColor.g * a, params.mColor.b * a, 1.0f);
    RenderUtility::DrawScreenQuad(*pass, draw, true, false);
}
