// RenderObject_Text: the paged text object of an agent: a block of text in one font, anchored at
// the agent and drawn over the scene in screen space, optionally over a bevelled background box
// and with a drop shadow, revealed character by character under a playback controller and cut
// into pages of a fixed number of lines. Every setting comes from the agent's property keys,
// which reach the object through key callbacks; scripts read page and size information and
// turn pages.
//
// Measuring and paging (RenderObject_TextLayout.cpp) work in the font's pixels at text scale 1:
// a character's width is its glyph's advance times the kerning, and the wrap width is "Text
// Width" times 100. A character is one UTF-8 code point in a font marked Unicode (an
// undecodable byte is the character 0), else one byte.
//
// Invariants: mPageStarts is empty or holds the first character of every page, in ascending
// order, and then the number of characters; miCurPage stays within its pages when set through
// SetCurPage. Layout-dirty means the pages (and the geometry) are rebuilt on the next query.
//
// Lifetime: made by the agent's Text module and held as object data of its node; the
// destructor removes every key callback it registered. Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Math/Color.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>
#include <vector>

class Agent;
class DialogResource;
class Dlg;
class Font;
class GFXFrameContext;
class PlaybackController;
struct EnumHTextAlignmentType;
struct EnumVTextAlignmentType;

class RenderObject_Text : public RenderObjectInterface {
public:
    // mFlags bits.
    enum : uint32_t {
        eFlag_Left = 0x1,
        eFlag_Centered = 0x2,
        eFlag_Right = 0x4,
        eFlag_Top = 0x8,
        eFlag_Middle = 0x10,
        eFlag_Bottom = 0x20,
        eFlag_Shadow = 0x40,
        eFlag_Background = 0x80,
        eFlag_WordWrap = 0x100,
        eFlag_Confine = 0x200,
    };

    explicit RenderObject_Text(Ptr<Scene>& scene);
    ~RenderObject_Text() override;

    // Binds the object to agent: its name, a callback on each of the text keys of its property
    // set, each then run once with the key's current value.
    void SetAgent(const Ptr<Agent>& agent);

    // The text shown: the dialog source's text when it resolves to one, else "Text String".
    const String& GetDisplayText();

    // --- Measuring and paging (of the text shown unless one is passed) ---
    int32_t CountCharacters(const String& text) const;
    float MeasureWord(const String& text, int32_t position);
    float MeasureLine(const String& text, int32_t position);
    float MeasureHeight(const String& text);
    float GetLineStartX(const String& text, int32_t position);
    float GetFirstLineY(const String& text);
    void BuildPages(const String& text);
    int32_t GetNumPages();
    int32_t GetCurPage() const { return miCurPage; }
    // The first and last character index of page; false for a page outside 0 to pages - 1.
    bool GetPageStart(int32_t page, int32_t& start) const;
    bool GetPageEnd(int32_t page, int32_t& end) const;
    // Stores page when it differs and lies within the pages; otherwise nothing.
    void SetCurPage(int32_t page);
    // 0 to 1: how much of the text is revealed.
    float GetRevealFraction() const;
    // The revealed fraction of a text shown to percent under controller (null: none): percent
    // when below 1, else the controller's time over its length less 0.75 s.
    static float RevealFraction(float percent, const PlaybackController* controller);
    int32_t GetPageForPlayback();
    // Moves the controller's time to the current page's end; false without a controller.
    bool AdvancePlaybackToPageEnd();
    // The number of lines; each appended to lines when given.
    int32_t GetLines(const String& text, DCArray<String>* lines);
    // The width of the text's first line, and the absolute vertical extent measure.
    float GetWidth(const String& text) { return MeasureLine(text, 0); }
    float GetHeight(const String& text);
    // The font's line height at scale 1 times the leading; 0 without a loaded font.
    float GetLineHeight();

    // The text object of agent: the one held under the empty name on its node; null for none.
    static RenderObject_Text* Find(Agent* agent);
    // Checks the invariants above (validating builds only, Check.h): the page starts begin at 0
    // and never fall, the current page is not negative, the alignment bits name one alignment
    // each way.
    void Validate() const override;
    // Points agent's text object at controller (null detaches it); the subtitle display's way.
    // Without a paged text object the agent's markup one takes the controller, and with
    // applyRightToLeft also the right-to-left setting rightToLeft.
    static void SetAgentController(Agent* agent, PlaybackController* controller, bool applyRightToLeft,
                                   bool rightToLeft);

    // --- Geometry of the current page ---
    // One corner of a glyph quad: position (z 0) and texture coordinates.
    struct GlyphVertex {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float u = 0.0f;
        float v = 0.0f;
    };
    // The quads of one texture page of the font: those of page mPage end at index mIndexEnd
    // (6 indices a quad, counted over the pages before it too).
    struct GlyphPageRange {
        int32_t mPage = 0;
        int32_t mIndexEnd = 0;
    };
    // Rebuilds the current page's glyph quads (4 vertices a character slot, written texture
    // page by texture page), the background box and mExtents; frameNumber becomes miBuildFrame.
    // A runtime font's glyphs are made ready on context (null: measured only).
    void BuildGeometry(GFXFrameContext* context, const String& text, int32_t frameNumber);
    // How many quads of texture page k the reveal shows on the current page.
    int32_t CountVisibleGlyphs(int32_t page) const;

    // Draws into every view of views when the object is shown, its font loaded and its text or
    // background not wholly transparent; the dirty mask is cleared afterwards.
    void PrepareFrame(RenderObjectViewList& views, RenderObjectFrameParams& params) override;
    // Draws the background and the revealed glyphs of the current page into view's text pass,
    // rebuilding the geometry first when it is stale.
    void DrawView(RenderSceneView& view, RenderObjectFrameParams& params);

    void SetPlaybackController(PlaybackController* controller);
    PlaybackController* GetPlaybackController() const { return mpPlaybackController.Get(); }

    // Whether glyphs of no width are laid out (the class's switch, for every text object).
    static void SetRenderEmptyCharacters(bool on);
    static bool GetRenderEmptyCharacters();
    // Every text object (of both kinds) last built before the frame the main thread builds next
    // builds itself again, once. Frames are the render thread's numbers, the ones draws stamp
    // their builds with: the game loop's frame count runs apart from them (it starts at 0, and
    // render frames count on across restarts), so a stamp from it would rebuild every text each
    // frame or none at all.
    static void RefreshAll();
    // The render frame number RefreshAll stamped (-1 before the first): a text built in an
    // earlier frame is stale.
    static int32_t GetRefreshFrame();

    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override;
    static void DescribeMeta(MetaClassBuilder<RenderObject_Text>& meta);

    // --- Key callbacks ---
    void OnVisible(bool visible);
    void OnColor(const Color& color);
    void OnFont(Handle<Font> font);
    void OnScale(float scale);
    void OnNonProportionalScale(const Vector3& scale);
    void OnKerning(float kerning);
    void OnLeading(float leading);
    void OnSkew(float skew);
    void OnString(const String& text);
    void OnAlignmentHorizontal(const EnumHTextAlignmentType& alignment);
    void OnAlignmentVertical(const EnumVTextAlignmentType& alignment);
    void OnBackground(bool on);
    void OnBackgroundColor(const Color& color);
    void OnShadowColor(const Color& color);
    void OnShadowHeight(float height);
    void OnWidth(float width);
    void OnMinWidth(float width);
    void OnMinHeight(float height);
    void OnExtrudeX(float extrude);
    void OnExtrudeY(float extrude);
    void OnOffset(const Vector3& offset);
    void OnConfine(bool on);
    void OnReferenceScreenSize(const Vector2& size);
    void OnMaxLines(int32_t lines);
    void OnPlaybackSpeed(float speed);
    void OnPercentToDisplay(float percent);
    void OnRenderLayer(int32_t layer);
    void OnDialogFile(Handle<DialogResource> dialog);
    void OnDialogTextName(const String& name);
    void OnDlgFile(Handle<Dlg> dlg);
    void OnDlgNodeName(const String& name);
    void OnWorldSpaceZ(bool on);
    void OnAlphaMultiply(float scale);
    void OnBackgroundAlphaMultiply(float scale);

    Ptr<Agent> mpAgent;
    Handle<Font> mhFont;
    float mExtents[4] = {};
    int32_t miVertexCount = 0;
    Handle<DialogResource> mhDialogResource;
    String mDialogTextName;
    Handle<Dlg> mhDlg;
    String mDlgNodeName;
    String mDialogText;
    String mTextValue;
    bool mbDialogTextDirty = false;
    bool mbLayoutDirty = false;
    uint32_t mFlags = 0;
    bool mbDraw = true;
    float mScale = 1.0f;
    Vector3 mScaleNonProportional{1.0f, 1.0f, 1.0f};
    float mKerning = 1.0f;
    float mLeading = 1.0f;
    float mSkew = 0.0f;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mShadowHeight = 2.0f;
    int32_t miBuildFrame = -1;
    // "Text Width" times 100; 0 until the key sets it.
    float mWrapWidth = 0.0f;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 20.0f;
    float mExtrudeY = 20.0f;
    float mPercentToDisplay = 1.0f;
    Vector3 mOffset{0.0f, 0.0f, 0.0f};
    Color mBackgroundColor{0.5f, 0.0f, 0.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mTextAlphaScale = 1.0f;
    float mBackgroundAlphaScale = 1.0f;
    // Lines per page; 0 or less: one page.
    int32_t miMaxLines = 2;
    int32_t miCurPage = 0;
    DCArray<int32_t> mPageStarts;
    Vector2 mReferenceScreenSize{800.0f, 450.0f};
    Ptr<PlaybackController> mpPlaybackController;
    float mPlaybackSpeed = 0.0f;
    bool mbWorldSpaceZ = false;
    // The current page's quads, the font texture page of each character slot (-1: no quad),
    // the index end of every texture page its glyphs use (ascending pages) and the 12 points of
    // the background box (x, y).
    std::vector<GlyphVertex> mGlyphVertices;
    std::vector<int32_t> mGlyphTexturePages;
    std::vector<GlyphPageRange> mGlyphPageRanges;
    float mBackgroundPoints[24] = {};
    // The quads a draw shows, packed; kept between frames so that drawing allocates nothing once
    // it has grown.
    std::vector<GlyphVertex> mDrawVertices;

private:
    // The text's characters, decoded as the font reads it.
    void Decode(const String& text, std::vector<uint32_t>& out) const;
    Font* GetFont() const;
    // A character's width: its advance at scale 1 times the kerning (0 without a font).
    float Advance(Font* font, uint32_t code) const;
    float MeasureWordAt(Font* font, const std::vector<uint32_t>& chars, size_t position) const;
    float MeasureLineAt(Font* font, const std::vector<uint32_t>& chars, size_t position) const;
    float LineStartXAt(Font* font, const std::vector<uint32_t>& chars, size_t position) const;
    float MeasureHeightOf(Font* font, const std::vector<uint32_t>& chars) const;
    void SetHorizontalBits(uint32_t bits);
    void SetVerticalBits(uint32_t bits);
    void SetFlag(uint32_t bit, bool on);
};

ENGINE_TYPE_NAME(RenderObject_Text);
