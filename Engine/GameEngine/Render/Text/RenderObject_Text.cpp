/*
 * Turns the property keys of an agent into the state of a paged text object and picks the string
 * it shows. SetAgent binds the key callbacks and runs them once, so the same handlers set the
 * object up and follow later changes. Handlers for values that shape lines, pages or the
 * background box raise mbLayoutDirty, while those for colour, scale or offset just store the
 * value. The dialog handlers also raise mbDialogTextDirty, which GetDisplayText clears when it
 * next resolves the text.
 */
#include "GameEngine/Render/Text/RenderObject_Text.h"

#include "Core/Diagnostics/Check.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/Render/Text/DialogTextHook.h"
#include "GameEngine/Render/Text/RenderObject_Text2.h"
#include "GameEngine/Render/Text/TextKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/TextAlignmentDescriptions.h"
#include "Render/Text/Font.h"

#include <algorithm>

namespace {

// The bits of one group exclude each other: the group setters clear the whole mask before adding a
// bit, and Validate checks it.
constexpr uint32_t kTextHorizontalBits =
    RenderObject_Text::eFlag_Left | RenderObject_Text::eFlag_Centered | RenderObject_Text::eFlag_Right;
constexpr uint32_t kTextVerticalBits =
    RenderObject_Text::eFlag_Top | RenderObject_Text::eFlag_Middle | RenderObject_Text::eFlag_Bottom;

bool TextColorEqual(const Color& a, const Color& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// A numbered alignment from first to last as one of the bits from firstBit up, none for any
// other value.
uint32_t TextAlignmentBits(int32_t value, int32_t first, int32_t last, uint32_t firstBit) {
    // Works because the bits of a group are consecutive and in the order of the enumeration: with
    // firstBit 0x8 (eFlag_Top), a value two above first gives 0x8 << 2 = 0x20, eFlag_Bottom. A
    // result of 0 leaves the text with no alignment in that direction.
    return value >= first && value <= last ? firstBit << (value - first) : 0u;
}

} // namespace

RenderObject_Text::RenderObject_Text(Ptr<Scene>& scene)
    : RenderObjectInterface(scene, eCategory_Text, eInsert_Back) {}

RenderObject_Text::~RenderObject_Text() {
    // The callbacks point at this object, so one left in the property set would run on freed
    // memory at the next key change.
    if (mpAgent) {
        if (PropertySet* props = AgentModuleRegistry::AgentPropsOf(mpAgent.Get())) {
            props->RemoveAllCallbacks(this);
        }
    }
}

void RenderObject_Text::SetAgent(const Ptr<Agent>& agent) {
    mpAgent = agent;
    if (!mpAgent) {
        return;
    }
    mName = mpAgent->mNameSymbol;
    PropertySet* agentProps = AgentModuleRegistry::AgentPropsOf(mpAgent.Get());
    // An agent without a property set still gives the object its name; the settings then keep the
    // values they have.
    if (agentProps == nullptr) {
        return;
    }
    PropertySet& props = *agentProps;
    using P = RenderObject_Text;
    using namespace TextKeys;
    PropertyKeyTable::Bind<bool>(props, this, EngineNames::kRuntimeVisibleSymbol, &P::OnVisible);
    // All binds come before CallAllCallbacks: a key bound after it would leave its member at the
    // default until the key next changed.
    TEXT_KEYS(PROPERTY_KEY_BIND)
    props.CallAllCallbacks(this);
}

// Resolves on demand: key changes only raise the dirty flag, so setting both a dialog and a node
// name costs one lookup. The reference is to a member and its content changes with the next
// resolve or OnString.
const String& RenderObject_Text::GetDisplayText() {
    if (mbDialogTextDirty) {
        // Cleared before the lookup, so a lookup that finds nothing is not repeated on each call;
        // the next one waits until the text is marked dirty again.
        mbDialogTextDirty = false;
        mDialogText = String();
        String text;
        // A legacy dialog that loads takes precedence even when its text name is empty or finds
        // nothing. The dialog tree is asked only when the legacy handle is empty or fails to load.
        if (!mhDialogResource.IsEmpty() && mhDialogResource.EnsureLoaded()) {
            // The text of that name, its bracketed and braced notes left out.
            if (!mDialogTextName.empty() &&
                DialogTextHook::FindNodeText(mhDialogResource, DialogNodeName(mDialogTextName), text)) {
                mDialogText = text;
                mDialogText.StripBracketedText();
            }
        } else if (!mhDlg.IsEmpty() && mhDlg.EnsureLoaded() && !mDlgNodeName.empty()) {
            if (DialogTextHook::FindNodeText(mhDlg, DialogNodeName(mDlgNodeName), text)) {
                mDialogText = text;
                DialogTextHook::StripNodeMarkup(mDialogText);
            }
        }
    }
    // Emptiness decides, not the lookup's answer: a node whose text is nothing but notes strips
    // down to an empty string and also falls back to mTextValue.
    return !mDialogText.empty() ? mDialogText : mTextValue;
}

void RenderObject_Text::Validate() const {
    const int32_t entries = mPageStarts.GetSize();
    // A single entry is never valid, since the character count closes the list: 12 characters on
    // one page are 0, 12, and on two pages for example 0, 7, 12.
    ENGINE_VALIDATE_CHECK(entries == 0 || (entries >= 2 && mPageStarts[0] == 0),
                          "a text's page starts are the first page's 0 and the character count at least");
    // Equal neighbours pass, so an empty text may be held as 0, 0.
    for (int32_t i = 1; i < entries; ++i) {
        ENGINE_VALIDATE_CHECK(mPageStarts[i - 1] <= mPageStarts[i], "a text's page starts are in order");
    }
    ENGINE_VALIDATE_CHECK(miCurPage >= 0, "a text's current page is not negative");
    const uint32_t horizontal = mFlags & kTextHorizontalBits;
    const uint32_t vertical = mFlags & kTextVerticalBits;
    // x & (x - 1) drops the lowest set bit, so it is 0 for no bit or one bit. Centered alone gives
    // 0x2 & 0x1 = 0; Left with Right gives 0x5 & 0x4 = 0x4 and fails.
    ENGINE_VALIDATE_CHECK((horizontal & (horizontal - 1)) == 0 && (vertical & (vertical - 1)) == 0,
                          "a text has at most one alignment each way");
}

RenderObject_Text* RenderObject_Text::Find(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    // The cast relies on the lookup being made with this class's own description; the two must be
    // changed together.
    return static_cast<RenderObject_Text*>(
        agent->mpNode->FindObjData(GetMetaClassDescription<RenderObject_Text>(), Symbol()));
}

void RenderObject_Text::SetAgentController(Agent* agent, PlaybackController* controller,
                                           bool applyRightToLeft, bool rightToLeft) {
    // The paged object comes first and has no right-to-left setting, so for it both right-to-left
    // arguments are ignored.
    if (RenderObject_Text* text = Find(agent)) {
        text->SetPlaybackController(controller);
    } else if (RenderObject_Text2* markup = RenderObject_Text2::Find(agent)) {
        markup->SetPlaybackController(controller);
        if (applyRightToLeft) {
            markup->SetRightToLeft(rightToLeft);
        }
    }
}

void RenderObject_Text::SetPlaybackController(PlaybackController* controller) {
    mpPlaybackController = controller;
}

MetaClassDescription* RenderObject_Text::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<RenderObject_Text>();
}

void* RenderObject_Text::GetMetaObjectPointer() {
    return this;
}

// Kerning, leading, wrap width and the dialog sources are not reflected; they reach the object
// through the agent's keys.
void RenderObject_Text::DescribeMeta(MetaClassBuilder<RenderObject_Text>& meta) {
    meta.DefaultObjectFunctions()
        .Base<RenderObjectInterface>()
        .Member<&RenderObject_Text::mFlags>("mFlags")
        .Member<&RenderObject_Text::mhFont>("mhFont")
        .Member<&RenderObject_Text::mbDraw>("mbDraw")
        .Member<&RenderObject_Text::mTextValue>("mTextValue")
        .Member<&RenderObject_Text::mScale>("mScale")
        .Member<&RenderObject_Text::mScaleNonProportional>("mScaleNonProportional")
        .Member<&RenderObject_Text::mColor>("mColor")
        .Member<&RenderObject_Text::mShadowColor>("mShadowColor")
        .Member<&RenderObject_Text::mbWorldSpaceZ>("mbWorldSpaceZ")
        .Member<&RenderObject_Text::mTextAlphaScale>("mTextAlphaScale")
        .Member<&RenderObject_Text::mBackgroundAlphaScale>("mBackgroundAlphaScale");
}

// --- Key callbacks ---

void RenderObject_Text::SetFlag(uint32_t bit, bool on) {
    // Leaves mbLayoutDirty alone; a caller whose bit matters to the layout raises it itself, as
    // OnBackground and OnWidth do.
    mFlags = on ? (mFlags | bit) : (mFlags & ~bit);
}

void RenderObject_Text::SetHorizontalBits(uint32_t bits) {
    // bits must lie within the horizontal mask, because a bit outside it would be added here and
    // not cleared by the next call. 0 removes the alignment.
    const uint32_t flags = (mFlags & ~kTextHorizontalBits) | bits;
    if (flags != mFlags) {
        mFlags = flags;
        mbLayoutDirty = true;
    }
}

void RenderObject_Text::SetVerticalBits(uint32_t bits) {
    const uint32_t flags = (mFlags & ~kTextVerticalBits) | bits;
    if (flags != mFlags) {
        mFlags = flags;
        mbLayoutDirty = true;
    }
}

void RenderObject_Text::OnVisible(bool visible) {
    SetVisibleFlag(visible);
}

void RenderObject_Text::OnColor(const Color& color) {
    // Colour moves no glyph, so the pages and geometry stay valid.
    if (!TextColorEqual(color, mColor)) {
        mColor = color;
    }
}

void RenderObject_Text::OnFont(Handle<Font> font) {
    // Character widths come from the font's advances, so line breaks and pages measured with the
    // old font no longer hold.
    if (!font.Equals(mhFont)) {
        mhFont = font;
        mbLayoutDirty = true;
    }
}

void RenderObject_Text::OnScale(float scale) {
    // Lines and pages are measured at scale 1, so a new scale needs no new layout.
    mScale = scale;
}

void RenderObject_Text::OnNonProportionalScale(const Vector3& scale) {
    mScaleNonProportional = scale;
}

void RenderObject_Text::OnKerning(float kerning) {
    if (kerning != mKerning) {
        mKerning = kerning;
        mbLayoutDirty = true;
    }
}

void RenderObject_Text::OnLeading(float leading) {
    if (leading != mLeading) {
        mLeading = leading;
        mbLayoutDirty = true;
    }
}

void RenderObject_Text::OnSkew(float skew) {
    if (skew != mSkew) {
        mSkew = skew;
        mbLayoutDirty = true;
    }
}

void RenderObject_Text::OnString(const String& text) {
    if (text != mTextValue) {
        mTextValue = text;
        // The old page number may lie beyond the last page of the new text, so reading starts
        // again at the first page.
        miCurPage = 0;
        mbLayoutDirty = true;
    }
}

void RenderObject_Text::OnAlignmentHorizontal(const EnumHTextAlignmentType& alignment) {
    SetHorizontalBits(
        TextAlignmentBits(alignment.mVal, eHTextAlignment_Left, eHTextAlignment_Right, eFlag_Left));
}

void RenderObject_Text::OnAlignmentVertical(const EnumVTextAlignmentType& alignment) {
    SetVerticalBits(
        TextAlignmentBits(alignment.mVal, eVTextAlignment_Top, eVTextAlignment_Bottom, eFlag_Top));
}

void RenderObject_Text::OnBackground(bool on) {
    // The box is built along with the glyph quads, so switching it needs a rebuild, but writing
    // the present value again does not.
    if (on != ((mFlags & eFlag_Background) != 0)) {
        SetFlag(eFlag_Background, on);
        mbLayoutDirty = true;
    }
}

void RenderObject_Text::OnBackgroundColor(const Color& color) {
    if (!TextColorEqual(color, mBackgroundColor)) {
        mBackgroundColor = color;
    }
}

void RenderObject_Text::OnShadowColor(const Color& color) {
    if (!TextColorEqual(color, mShadowColor)) {
        mShadowColor = color;
    }
}

void RenderObject_Text::OnShadowHeight(float height) {
    mShadowHeight = height;
    // The height is stored either way and the bit alone marks the shadow as present: 0.05 is kept
    // but clears it, 2 sets it.
    SetFlag(eFlag_Shadow, height >= 0.1f);
}

void RenderObject_Text::OnWidth(float width) {
    // A width of 4 becomes 400 font pixels and wraps; 0.05 becomes 5, which is not above 10, so
    // the text runs unwrapped.
    mWrapWidth = width * 100.0f;
    SetFlag(eFlag_WordWrap, mWrapWidth > 10.0f);
    mbLayoutDirty = true;
}

void RenderObject_Text::OnMinWidth(float width) {
    // Unlike kerning or leading, the sizes are not compared first: each write costs a new layout.
    mMinWidth = width * 100.0f;
    mbLayoutDirty = true;
}

void RenderObject_Text::OnMinHeight(float height) {
    mMinHeight = height * 100.0f;
    mbLayoutDirty = true;
}

void RenderObject_Text::OnExtrudeX(float extrude) {
    // Clamped before the comparison, so a change from -5 to -1 is 0 both times and rebuilds
    // nothing.
    const float value = std::max(extrude, 0.0f);
    if (value != mExtrudeX) {
        mExtrudeX = value;
        mbLayoutDirty = true;
    }
}

void RenderObject_Text::OnExtrudeY(float extrude) {
    const float value = std::max(extrude, 0.0f);
    if (value != mExtrudeY) {
        mExtrudeY = value;
        mbLayoutDirty = true;
    }
}

void RenderObject_Text::OnOffset(const Vector3& offset) {
    mOffset = offset;
}

void RenderObject_Text::OnConfine(bool on) {
    SetFlag(eFlag_Confine, on);
}

void RenderObject_Text::OnReferenceScreenSize(const Vector2& size) {
    mReferenceScreenSize = size;
}

void RenderObject_Text::OnMaxLines(int32_t lines) {
    miMaxLines = lines;
    // The line limit decides where pages are cut, so mPageStarts must be built again.
    mbLayoutDirty = true;
}

void RenderObject_Text::OnPlaybackSpeed(float speed) {
    mPlaybackSpeed = speed;
}

void RenderObject_Text::OnPercentToDisplay(float percent) {
    mPercentToDisplay = percent;
}

void RenderObject_Text::OnRenderLayer(int32_t layer) {
    SetRenderLayer(layer);
}

void RenderObject_Text::OnDialogFile(Handle<DialogResource> dialog) {
    if (!dialog.Equals(mhDialogResource)) {
        mhDialogResource = dialog;
        // Two marks, because the string has to be resolved again before pages can be cut from it.
        mbDialogTextDirty = mbLayoutDirty = true;
    }
}

void RenderObject_Text::OnDialogTextName(const String& name) {
    if (name != mDialogTextName) {
        mDialogTextName = name;
        mbDialogTextDirty = mbLayoutDirty = true;
    }
}

void RenderObject_Text::OnDlgFile(Handle<Dlg> dlg) {
    // Stored even while a legacy dialog is set; GetDisplayText decides which of the two is used.
    if (!dlg.Equals(mhDlg)) {
        mhDlg = dlg;
        mbDialogTextDirty = mbLayoutDirty = true;
    }
}

void RenderObject_Text::OnDlgNodeName(const String& name) {
    if (name != mDlgNodeName) {
        mDlgNodeName = name;
        mbDialogTextDirty = mbLayoutDirty = true;
    }
}

void RenderObject_Text::OnWorldSpaceZ(bool on) {
    mbWorldSpaceZ = on;
}

void RenderObject_Text::OnAlphaMultiply(float scale) {
    // Kept apart from mColor, so the colour and alpha keys can arrive in either order without
    // undoing each other.
    mTextAlphaScale = scale;
}

void RenderObject_Text::OnBackgroundAlphaMultiply(float scale) {
    mBackgroundAlphaScale = scale;
}
