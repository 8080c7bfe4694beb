/*
 * Passes the property keys of an agent on to a markup text object. mLayout holds the text, its
 * lines and its pages, while the object itself keeps the flags, box sizes, current page and a
 * dirty mark for the geometry built from the layout. GetExtents rebuilds stale geometry before it
 * measures. The queries for a passed string lend that string to the same layout and then put the
 * former dialog and text back, so they alter the object while they run. Live objects are linked in
 * one global list, which ForceRelayoutAll and ValidateAll walk.
 */
#include "GameEngine/Render/Text/RenderObject_Text2.h"

#include "Core/Diagnostics/Check.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/Render/Text/RenderObject_Text.h"
#include "GameEngine/Render/Text/TextKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/TextAlignmentDescriptions.h"

#include <algorithm>

namespace {

// The bits within each of these three masks exclude one another, while bits of different masks
// combine freely.
constexpr uint32_t kText2HorizontalBits =
    RenderObject_Text2::eFlag_Left | RenderObject_Text2::eFlag_Centered | RenderObject_Text2::eFlag_Right;
constexpr uint32_t kText2VerticalBits =
    RenderObject_Text2::eFlag_Top | RenderObject_Text2::eFlag_Middle | RenderObject_Text2::eFlag_Bottom;
constexpr uint32_t kText2OrientationBits =
    RenderObject_Text2::eFlag_Screen | RenderObject_Text2::eFlag_WorldZ | RenderObject_Text2::eFlag_WorldXYZ;

// Every live object, newest first.
RenderObject_Text2* gFirstLiveText2 = nullptr;

} // namespace

RenderObject_Text2::RenderObject_Text2(Ptr<Scene>& scene)
    : RenderObjectBase_PerView(scene, eCategory_Text, eInsert_Back) {
    // Links the object in at the head. The list has no lock, so creating, destroying and walking
    // must stay on one thread.
    mpNextLive = gFirstLiveText2;
    if (mpNextLive != nullptr) {
        mpNextLive->mpPreviousLive = this;
    }
    gFirstLiveText2 = this;
    // The preference is copied into the layout, so a later change to it reaches this object
    // through ForceRelayout.
    mLayout.SetLegacyLeading(RenderPreferences::GetTextLegacyLeading());
}

RenderObject_Text2::~RenderObject_Text2() {
    if (mpAgent) {
        // The callbacks bound in AttachToAgent point at this object and must be gone before its
        // memory is.
        if (PropertySet* props = AgentModuleRegistry::AgentPropsOf(mpAgent.Get())) {
            props->RemoveAllCallbacks(this);
        }
    }
    // Released here, ahead of the other members, whose destructors run only after this body ends.
    mpGroup.reset();
    (mpPreviousLive != nullptr ? mpPreviousLive->mpNextLive : gFirstLiveText2) = mpNextLive;
    // Unlinking has two sides: the statement above mends the link from the previous object, or the
    // list head when this is the newest, and this one mends the link back. With either left out, a
    // later walk or removal would touch a freed object.
    if (mpNextLive != nullptr) {
        mpNextLive->mpPreviousLive = mpPreviousLive;
    }
}

void RenderObject_Text2::ForceRelayoutAll() {
    for (RenderObject_Text2* text = gFirstLiveText2; text != nullptr; text = text->mpNextLive) {
        text->ForceRelayout();
    }
}

void RenderObject_Text2::Validate() const {
    mLayout.Validate();
    if (mpGroup) {
        mpGroup->Validate();
    }
    ENGINE_VALIDATE_CHECK(mCurrentPage >= 0, "a markup text's current page is not negative");
    // Each mask is tested by itself, so Left with Top passes while Left with Right fails: clearing
    // the lowest set bit must leave nothing.
    for (const uint32_t bits : {kText2HorizontalBits, kText2VerticalBits, kText2OrientationBits}) {
        const uint32_t set = mFlags & bits;
        ENGINE_VALIDATE_CHECK((set & (set - 1)) == 0,
                              "a markup text has at most one alignment and orientation");
    }
    ENGINE_VALIDATE_CHECK(mRenderMaskTest >= eRenderMaskTest_None && mRenderMaskTest <= eRenderMaskTest_Clear,
                          "a markup text's mask test is one the enumeration names");
}

void RenderObject_Text2::ValidateAll() {
    for (const RenderObject_Text2* text = gFirstLiveText2; text != nullptr; text = text->mpNextLive) {
        // Checks each link from its front end: the next object must point back at this one, and
        // the last has no next to check.
        ENGINE_VALIDATE_CHECK(text->mpNextLive == nullptr || text->mpNextLive->mpPreviousLive == text,
                              "the live markup texts are linked both ways");
        text->Validate();
    }
}

void RenderObject_Text2::ForceRelayout() {
    // Read afresh before the layout is discarded, so that the new lines follow the present
    // preference.
    mLayout.SetLegacyLeading(RenderPreferences::GetTextLegacyLeading());
    mLayout.Invalidate();
    // The geometry is made from the layout but carries its own mark, so both are invalidated
    // together.
    mGeometryDirty = true;
}

void RenderObject_Text2::AttachToAgent(const Ptr<Agent>& agent) {
    mpAgent = agent;
    if (!mpAgent) {
        return;
    }
    mName = mpAgent->mNameSymbol;
    PropertySet* agentProps = AgentModuleRegistry::AgentPropsOf(mpAgent.Get());
    if (agentProps == nullptr) {
        return;
    }
    PropertySet& props = *agentProps;
    using M = RenderObject_Text2;
    using L = TextLayout;
    using namespace TextKeys;
    PropertyKeyTable::Bind<bool>(props, this, EngineNames::kRuntimeVisibleSymbol, &M::OnVisible);
    // The markup object's pair of columns, in the places of the one a row begins with.
#define TEXT2_KEY_BINDING(Name, Key, Type, PagedDefault, PagedCallback, MarkupDefault, MarkupCallback)       \
    PROPERTY_KEY_BIND(Name, Key, Type, MarkupDefault, MarkupCallback)
    // Both kinds of text object expand the same table and so listen to the same keys, each with
    // its own default and callback. CallAllCallbacks has to follow the last bind, or later keys
    // would miss their first value.
    TEXT_KEYS(TEXT2_KEY_BINDING)
#undef TEXT2_KEY_BINDING
    props.CallAllCallbacks(this);
}

RenderObject_Text2* RenderObject_Text2::Find(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return static_cast<RenderObject_Text2*>(
        agent->mpNode->FindObjData(GetMetaClassDescription<RenderObject_Text2>(), Symbol()));
}

void RenderObject_Text2::SetAgentRightToLeft(Agent* agent, bool rightToLeft) {
    // An agent without a markup object is left as it is, even if it has a paged one.
    if (RenderObject_Text2* markup = Find(agent)) {
        markup->SetRightToLeft(rightToLeft);
    }
}

MetaClassDescription* RenderObject_Text2::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<RenderObject_Text2>();
}

void* RenderObject_Text2::GetMetaObjectPointer() {
    return this;
}

// Only what the render-object base reflects; the object is never made through its description
// (it has no default constructor), and a base pointer casts to it.
void RenderObject_Text2::DescribeMeta(MetaClassBuilder<RenderObject_Text2>& meta) {
    meta.DefaultObjectFunctions()
        .MemberAs<Ptr<PtrBase>, &RenderObject_Text2::mpScene>("mpScene")
        .Member<&RenderObject_Text2::mName>("mName")
        .Member<&RenderObject_Text2::mRenderLayer>("mRenderLayer")
        .Member<&RenderObject_Text2::mRenderDirty>("mRenderDirty")
        .Member<&RenderObject_Text2::mRenderCategory>("mRenderCategory");
}

// --- Key callbacks ---

void RenderObject_Text2::SetFlagBits(uint32_t mask, uint32_t bits, bool markDirty) {
    // Swaps a whole group in one step: everything in mask goes, then bits is added, so a bits of 0
    // just clears the group.
    const uint32_t flags = (mFlags & ~mask) | bits;
    if (flags != mFlags) {
        mFlags = flags;
        // Combined with the old value, so a call with markDirty false cannot erase a mark raised
        // earlier.
        mGeometryDirty = mGeometryDirty || markDirty;
    }
}

void RenderObject_Text2::OnVisible(bool visible) {
    SetVisibleFlag(visible);
}

void RenderObject_Text2::OnString(const String& text) {
    // The page is reset only when SetText answers true; otherwise the reader stays on the current
    // page.
    if (mLayout.SetText(text)) {
        mCurrentPage = 0;
        mGeometryDirty = true;
    }
}

void RenderObject_Text2::OnDialog(Handle<Dlg> dialog) {
    if (mLayout.SetDialog(dialog)) {
        mGeometryDirty = true;
    }
}

void RenderObject_Text2::OnDialogNodeName(const String& name) {
    // The layout's validity serves as the sign of a change: if it was valid before the call and is
    // not afterwards, the new name mattered and the geometry is stale.
    const bool wasValid = mLayout.IsValid();
    mLayout.SetDialogNodeName(name);
    if (wasValid && !mLayout.IsValid()) {
        mGeometryDirty = true;
    }
}

void RenderObject_Text2::OnFont(Handle<Font> font) {
    OnLayoutRef<Handle<Font>, &TextLayout::SetFont>(font);
}

void RenderObject_Text2::OnLeading(float leading) {
    // Leading is kept both here and in the layout. A change to this copy marks the geometry; the
    // layout is handed the value in either case.
    if (leading != mLeading) {
        mLeading = leading;
        mGeometryDirty = true;
    }
    OnLayout<float, &TextLayout::SetLeading>(leading);
}

void RenderObject_Text2::OnWidth(float width) {
    // The factor of 100 is the one used for the minimum width and height, so the three stay
    // comparable: 3.5 becomes 350.
    OnLayout<float, &TextLayout::SetWrapWidth>(width * 100.0f);
}

void RenderObject_Text2::OnTextColor(const Color& color) {
    mTextColor = color;
    OnLayoutRef<Color, &TextLayout::SetTextColor>(color);
}

void RenderObject_Text2::OnShadowHeight(float height) {
    // A shadow lower than a tenth of a unit is none.
    const float shadow = height < 0.1f ? 0.0f : height;
    // The bit and the layout both follow the cut-off value, not the raw one: 0.05 clears the bit
    // and passes 0, while 2 sets it and passes 2.
    SetFlagBits(eFlag_Shadow, shadow > 0.0f ? eFlag_Shadow : 0u, false);
    OnLayout<float, &TextLayout::SetShadowHeight>(shadow);
}

void RenderObject_Text2::OnAlignToSelectable(bool on) {
    SetFlagBits(eFlag_AlignToSelectable, on ? eFlag_AlignToSelectable : 0u, false);
}

void RenderObject_Text2::OnAlignmentHorizontal(const EnumHTextAlignmentType& alignment) {
    uint32_t bit = 0;
    int32_t mode = TextLayout::eAlignMode_None;
    switch (alignment.mVal) {
    case eHTextAlignment_Left:
        bit = eFlag_Left;
        mode = TextLayout::eAlignMode_Left;
        break;
    case eHTextAlignment_Centered:
        bit = eFlag_Centered;
        mode = TextLayout::eAlignMode_Centered;
        break;
    case eHTextAlignment_Right:
        bit = eFlag_Right;
        mode = TextLayout::eAlignMode_Right;
        break;
    default:
        break;
    }
    // With no bit to look for, unchanged means that no horizontal bit is set. Testing mFlags
    // against a bit of 0 would never match, and each repeated write would set the mode and mark
    // the geometry again.
    const bool unchanged = bit != 0 ? (mFlags & bit) != 0 : (mFlags & kText2HorizontalBits) == 0;
    if (unchanged) {
        return;
    }
    // The flag and the layout's mode must change together, because the early return above takes
    // the flag as proof that the mode is already right.
    mFlags = (mFlags & ~kText2HorizontalBits) | bit;
    mLayout.SetAlignMode(mode);
    mGeometryDirty = true;
}

void RenderObject_Text2::OnAlignmentVertical(const EnumVTextAlignmentType& alignment) {
    const int32_t v = alignment.mVal;
    // The shift needs the vertical bits to be consecutive and in enumeration order: one above
    // eVTextAlignment_Top gives eFlag_Top << 1. Other values clear the group. The layout is not
    // told, since only the geometry is marked.
    SetFlagBits(
        kText2VerticalBits,
        v >= eVTextAlignment_Top && v <= eVTextAlignment_Bottom ? eFlag_Top << (v - eVTextAlignment_Top) : 0u,
        true);
}

void RenderObject_Text2::OnOrientation(const EnumTextOrientationType& orientation) {
    // Values other than the two world ones mean screen, so exactly one orientation bit is set
    // after a call, whereas an alignment may have none.
    const uint32_t bit = orientation.mVal == eTextOrientation_WorldZ     ? eFlag_WorldZ
                         : orientation.mVal == eTextOrientation_WorldXYZ ? eFlag_WorldXYZ
                                                                         : eFlag_Screen;
    SetFlagBits(kText2OrientationBits, bit, false);
}

void RenderObject_Text2::OnBackground(bool on) {
    // The box belongs to the geometry, so a change marks it dirty, unlike the shadow and confine
    // bits.
    SetFlagBits(eFlag_Background, on ? eFlag_Background : 0u, true);
}

void RenderObject_Text2::OnMinWidth(float width) {
    mMinWidth = width * 100.0f;
    // Marked on each write, without a test for an unchanged value.
    mGeometryDirty = true;
}

void RenderObject_Text2::OnMinHeight(float height) {
    mMinHeight = height * 100.0f;
    mGeometryDirty = true;
}

void RenderObject_Text2::OnExtrudeX(float extrude) {
    // Compared after clamping, so going from -2 to 0 changes nothing and causes no rebuild.
    const float value = std::max(extrude, 0.0f);
    if (value != mExtrudeX) {
        mExtrudeX = value;
        mGeometryDirty = true;
    }
}

void RenderObject_Text2::OnExtrudeY(float extrude) {
    const float value = std::max(extrude, 0.0f);
    if (value != mExtrudeY) {
        mExtrudeY = value;
        mGeometryDirty = true;
    }
}

void RenderObject_Text2::OnConfine(bool on) {
    SetFlagBits(eFlag_Confine, on ? eFlag_Confine : 0u, false);
}

void RenderObject_Text2::OnRenderLayer(int32_t layer) {
    SetRenderLayer(layer);
}

void RenderObject_Text2::OnRenderMaskTest(const EnumRenderMaskTest& test) {
    // Stored as it comes; Validate holds it to the range from eRenderMaskTest_None to
    // eRenderMaskTest_Clear.
    mRenderMaskTest = test.mVal;
}

// --- Pages, lines and extents ---

float RenderObject_Text2::GetPlaybackProgress() const {
    // Uses the paged object's rule, so both kinds reveal alike: a percent of 0.4 gives 0.4
    // whatever the controller's time is.
    return RenderObject_Text::RevealFraction(mPercentToDisplay, mpPlaybackController.Get());
}

int32_t RenderObject_Text2::GetPageFromPlayback() {
    // Without a controller the answer is the first page, even if mPercentToDisplay is below 1.
    return mpPlaybackController ? mLayout.GetPageForProgress(GetPlaybackProgress()) : 0;
}

void RenderObject_Text2::SetCurPage(int32_t page) {
    // A page out of range is ignored, not clamped: with 3 pages, both 3 and -1 leave the current
    // page alone.
    if (page == mCurrentPage || page < 0 || page >= mLayout.GetNumPages()) {
        return;
    }
    mCurrentPage = page;
    mGeometryDirty = true;
}

bool RenderObject_Text2::AdvancePage() {
    PlaybackController* controller = mpPlaybackController.Get();
    if (controller == nullptr) {
        return false;
    }
    // The step is the time from now to the start of the next page: a fraction of 0.5 with length
    // 10 and time 3 gives 5 - 3 = 2. mCurrentPage itself is not changed here.
    const float fraction = mLayout.GetPageStartFraction(mCurrentPage + 1);
    const float step = fraction * controller->mLength - controller->mTime;
    // The time moves at the end of the chain the text's controller follows.
    PlaybackController* target = controller;
    // Climbs to the controller that has no parent; the chain must not loop, or this would not end.
    while (target->mpParent) {
        target = target->mpParent.Get();
    }
    // The step was measured on the text's controller but is added to the top one's own time and
    // capped at its length: at time 8 of 9, a step of 2 stops at 9.
    target->SetTime(std::min(target->mTime + step, target->mLength));
    target->mFlags |= PlaybackController::eFlag_TimeSetExplicitly;
    return true;
}

void RenderObject_Text2::SetPlaybackController(PlaybackController* controller) {
    // Null detaches the controller; GetPageFromPlayback then answers 0.
    mpPlaybackController = controller;
    mGeometryDirty = true;
}

int32_t RenderObject_Text2::GetNumLinesOfString(const String& text) {
    // SwapText hands back the dialog and text the layout held, and both must be restored before
    // returning.
    const TextLayout::Swapped previous = mLayout.SwapText(text);
    const int32_t lines = mLayout.GetNumLines();
    // Restored directly in the layout and not through OnString, which could send the reader back
    // to the first page.
    mLayout.SetDialog(previous.mhDialog);
    mLayout.SetText(previous.mText);
    return lines;
}

void RenderObject_Text2::GetLinesOfString(const String& text, std::vector<String>& out) {
    const TextLayout::Swapped previous = mLayout.SwapText(text);
    // The lines have to be taken before the restore, while the layout still holds the passed text.
    mLayout.GetLineStrings(out);
    mLayout.SetDialog(previous.mhDialog);
    mLayout.SetText(previous.mText);
}

void RenderObject_Text2::GetExtents(Vector2& min, Vector2& max) {
    if (NeedsRebuild()) {
        // Passing the last build's frame number keeps a mere measurement from claiming a newer
        // frame.
        RebuildGeometry(nullptr, mLastBuildFrame);
    }
    float sx = mScale * mScaleNonProportional.x;
    float sy = mScale * mScaleNonProportional.y;
    // World text is measured in world units: an edge at 200 with scale 1 and 100 pixels per unit
    // lies at 2. A ratio of 0 or less gives 0, which also avoids dividing by zero.
    if ((mFlags & eFlag_WorldXYZ) != 0) {
        // Text that would not be drawn measures nothing.
        const float ppu = mPixelsPerWorldUnit > 0.0f ? mPixelsPerWorldUnit : 0.0f;
        sx = ppu > 0.0f ? sx / ppu : 0.0f;
        sy = ppu > 0.0f ? sy / ppu : 0.0f;
    }
    // Elements 0 and 1 of the rectangle are its minimum corner and 2 and 3 its maximum, stored
    // before scaling.
    min = Vector2(sx * mBackgroundRect[0], sy * mBackgroundRect[1]);
    max = Vector2(sx * mBackgroundRect[2], sy * mBackgroundRect[3]);
}

void RenderObject_Text2::GetExtentsOfString(const String& text, Vector2& min, Vector2& max) {
    const TextLayout::Swapped previous = mLayout.SwapText(text);
    // The present geometry belongs to the object's own text, so it is marked stale for GetExtents
    // to measure the passed one.
    mGeometryDirty = true;
    GetExtents(min, max);
    mLayout.SetDialog(previous.mhDialog);
    mLayout.SetText(previous.mText);
    // The geometry now describes the passed string, so it must be built again before the object's
    // own text is drawn or measured.
    mGeometryDirty = true;
}

// The order is left, bottom, right, top. The 4 in the parameter is not enforced by the language,
// so the caller must supply room for four floats.
void RenderObject_Text2::GetPadding(float out[4]) const {
    out[0] = mPaddingLeftBottom.x;
    out[1] = mPaddingLeftBottom.y;
    out[2] = mPaddingRightTop.x;
    out[3] = mPaddingRightTop.y;
}
