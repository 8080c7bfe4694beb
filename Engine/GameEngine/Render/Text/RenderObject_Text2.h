// RenderObject_Text2: the markup text object of an agent. It shows a markup string laid out by
// its TextLayout and drawn through a TextGeometryGroup, in screen space over the scene, at the
// depth of its anchor (WorldZ), or as a flat object in the world (WorldXYZ), optionally over a
// bevelled background plate. Every setting arrives through the agent's property keys; text is
// paged, a playback controller reveals it progressively and turns its pages, and scripts query
// pages, lines and extents.
//
// Layout units are the font's pixels at glyph scale 1, y upwards from the text's anchor. Screen
// text is placed in a virtual screen "Text Reference Screen Size" high; glyphs are rasterised at
// the render scale (viewport width over the reference width) so that they stay sharp.
//
// Invariants: the group, when there is one, is the geometry of the layout's page mCurrentPage
// as of the last rebuild; mExtents and mBackgroundRect are its bounds; mGeometryDirty is set
// whenever a key, a page, the render scale or a texture the geometry uses changes.
//
// Lifetime: made by the agent's Text2 module and held as object data of its node; the
// destructor removes every key callback it registered. Threads: main thread only.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Render/Text/TextGeometry.h"
#include "GameEngine/Render/Text/TextLayout.h"
#include "Meta/Reflection/TypeName.h"
#include "Meta/Types/MaterialDescriptions.h"

#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class Camera;
class PlaybackController;
struct EnumHTextAlignmentType;
struct EnumVTextAlignmentType;
struct EnumTextOrientationType;

class RenderObject_Text2 : public RenderObjectBase_PerView {
public:
    enum : uint32_t {
        eFlag_Left = 0x1,
        eFlag_Centered = 0x2,
        eFlag_Right = 0x4,
        eFlag_Top = 0x8,
        eFlag_Middle = 0x10,
        eFlag_Bottom = 0x20,
        eFlag_Shadow = 0x40,
        eFlag_Background = 0x80,
        eFlag_Confine = 0x200,
        eFlag_Screen = 0x400,
        eFlag_WorldZ = 0x800,
        eFlag_WorldXYZ = 0x1000,
        eFlag_AlignToSelectable = 0x2000,
    };

    explicit RenderObject_Text2(Ptr<Scene>& scene);
    ~RenderObject_Text2() override;

    // Binds the object to agent: its name, one callback per key of its property set, each then
    // run once with the key's current value.
    void AttachToAgent(const Ptr<Agent>& agent);
    // The text object of agent (held under the empty name on its node); null for none.
    static RenderObject_Text2* Find(Agent* agent);

    // --- Pages, lines, extents ---
    int32_t GetNumPages() { return mLayout.GetNumPages(); }
    int32_t GetCurPage() const { return mCurrentPage; }
    // 0 without a playback controller, else the page the playback progress is on.
    int32_t GetPageFromPlayback();
    // Ignored for the current page or one outside the pages.
    void SetCurPage(int32_t page);
    // Moves the controller chain on to the current page's end; false without a controller.
    bool AdvancePage();
    int32_t GetNumLines() { return mLayout.GetNumLines(); }
    int32_t GetNumLinesOfString(const String& text);
    void GetLines(std::vector<String>& out) { mLayout.GetLineStrings(out); }
    void GetLinesOfString(const String& text, std::vector<String>& out);
    // The text's box in the agent's units (scale applied): rebuilt first when stale.
    void GetExtents(Vector2& min, Vector2& max);
    void GetExtentsOfString(const String& text, Vector2& min, Vector2& max);
    // 0 to 1: how much of the text is revealed.
    float GetPlaybackProgress() const;
    void SetPlaybackController(PlaybackController* controller);
    // A changed value lays the text out again.
    void SetRightToLeft(bool rightToLeft) { OnLayout<bool, &TextLayout::SetRightToLeft>(rightToLeft); }
    // SetRightToLeft on agent's markup text object, when it has one: the subtitle display's way.
    static void SetAgentRightToLeft(Agent* agent, bool rightToLeft);
    PlaybackController* GetPlaybackController() const { return mpPlaybackController.Get(); }
    // Lays the text out again (every Text2 when the legacy-leading preference changes).
    void ForceRelayout();
    void MarkGeometryDirty() { mGeometryDirty = true; }
    // left, bottom, right, top.
    void GetPadding(float out[4]) const;
    // Lays out every live Text2 object again.
    static void ForceRelayoutAll();
    // Checks the invariants above as far as they hold between frames (validating builds only,
    // Check.h): the layout's and the group's own, a current page that is not negative, one bit
    // at most of each alignment and of the orientation, a mask test the enumeration names.
    void Validate() const override;
    // Validate on every live Text2 object: the per-frame check's walk.
    static void ValidateAll();

    // --- Geometry and drawing ---
    // Rebuilds the group of the current page; context (null: measured only) rasterises the
    // glyphs of a runtime font.
    void RebuildGeometry(GFXFrameContext* context, int32_t frameNumber);
    // What a page's geometry is built with, apart from the page.
    struct PageBuild {
        uint32_t mFlags = 0;
        float mRenderScale = 1.0f;
        bool mbLegacyLeading = false;
        float mLeading = 1.0f;
        TextGeometry::IDeletedCallback* mpDeleted = nullptr;
    };
    // Fills group with the batches of page, placed for the alignment flags, and writes the
    // page's extents (minX, minY, maxX, maxY) without the background.
    static void BuildPageGeometry(GFXFrameContext* context, const TextLayout::Page& page,
                                  const PageBuild& build, TextGeometryGroup& group, float extents[4]);
    void PrepareView(RenderSceneView& view, RenderObjectFrameParams& params) override;
    const TextGeometryGroup* GetGroup() const { return mpGroup.get(); }
    TextLayout& GetLayout() { return mLayout; }

    // --- Placement ---
    Vector3 GetWorldScale();
    // The anchor in the agent's space.
    Vector3 GetAnchorOffset();
    Vector3 GetWorldAnchor();
    // The shift (dx, dy) in screen fractions that keeps confined screen text on screen.
    Vector2 GetConfineOffset(Camera& camera, int32_t viewportWidth, int32_t viewportHeight);
    // The world matrix and the projection (view and projection of the camera the text is drawn
    // with) for a viewport; false when the text is not visible or not drawn at all.
    bool ComputeDrawTransform(Camera& camera, int32_t viewportWidth, int32_t viewportHeight, Matrix4& world,
                              Matrix4& projection);
    // Where a mesh of the agent goes to frame the text (translation and scale in the agent's
    // space); false when a fitted axis has no size to fit.
    bool GetMeshFitTransform(Camera* camera, Vector3& translation, Vector3& scale, const Vector2& meshSize,
                             float meshScale, float fitX, float fitY);

    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override;
    static void DescribeMeta(MetaClassBuilder<RenderObject_Text2>& meta);

    // --- Key callbacks ---
    void OnVisible(bool visible);
    void OnString(const String& text);
    void OnDialog(Handle<Dlg> dialog);
    void OnDialogNodeName(const String& name);
    void OnFont(Handle<Font> font);
    void OnLeading(float leading);
    void OnWidth(float width);
    void OnTextColor(const Color& color);
    void OnShadowHeight(float height);
    void OnAlignToSelectable(bool on);
    void OnAlignmentHorizontal(const EnumHTextAlignmentType& alignment);
    void OnAlignmentVertical(const EnumVTextAlignmentType& alignment);
    void OnOrientation(const EnumTextOrientationType& orientation);
    void OnBackground(bool on);
    void OnMinWidth(float width);
    void OnMinHeight(float height);
    void OnExtrudeX(float extrude);
    void OnExtrudeY(float extrude);
    void OnConfine(bool on);
    void OnRenderLayer(int32_t layer);
    void OnRenderMaskTest(const EnumRenderMaskTest& test);
    // A layout setting: stored by the layout, which tells whether it changed.
    template <typename T, void (TextLayout::*Setter)(T)>
    void OnLayout(T value) {
        const bool wasValid = mLayout.IsValid();
        (mLayout.*Setter)(value);
        if (wasValid && !mLayout.IsValid()) {
            mGeometryDirty = true;
        }
    }
    template <typename T, void (TextLayout::*Setter)(const T&)>
    void OnLayoutRef(const T& value) {
        const bool wasValid = mLayout.IsValid();
        (mLayout.*Setter)(value);
        if (wasValid && !mLayout.IsValid()) {
            mGeometryDirty = true;
        }
    }
    // A field of the object stored as it comes.
    template <typename T, T RenderObject_Text2::*Field>
    void OnField(const T& value) {
        this->*Field = value;
    }

    Ptr<Agent> mpAgent;
    float mLeading = 1.0f;
    float mTextAlphaMultiply = 1.0f;
    float mBackgroundAlphaMultiply = 1.0f;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 20.0f;
    float mExtrudeY = 20.0f;
    float mPercentToDisplay = 1.0f;
    float mPlaybackSpeed = 1.0f;
    float mDistanceFieldSmoothness = 0.0f;
    float mScale = 1.0f;
    float mRenderScale = 1.0f;
    // minX, minY, maxX, maxY of the laid-out page.
    float mExtents[4] = {};
    Vector3 mOffset{0.0f, 0.0f, 0.0f};
    Vector3 mScaleNonProportional{1.0f, 1.0f, 1.0f};
    Vector2 mScreenSpaceOffset{0.0f, 0.0f};
    Color mTextColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mBackgroundColor{0.5f, 0.0f, 0.0f, 1.0f};
    Vector2 mReferenceScreenSize{800.0f, 450.0f};
    uint32_t mFlags = 0;
    float mPixelsPerWorldUnit = 100.0f;
    bool mDepthTest = false;
    bool mInheritMeshScales = false;
    bool mRenderAfterPostEffects = false;
    bool mDoubleSided = true;
    bool mCameraFacing = false;
    // A RenderMaskTest.
    int32_t mRenderMaskTest = eRenderMaskTest_None;
    float mConfineMargin = 0.025f;
    int32_t mLastBuildFrame = -1;
    Ptr<PlaybackController> mpPlaybackController;
    int32_t mCurrentPage = 0;
    bool mGeometryDirty = false;
    // minX, minY, maxX, maxY of the group after a build.
    float mBackgroundRect[4] = {};
    bool mMeshFitWidthFromWrapWidth = false;
    bool mMeshFitWidthFromText = false;
    bool mMeshFitHeightFromLine = false;
    bool mMeshFitHeightFromText = false;
    Vector2 mPaddingLeftBottom{0.0f, 0.0f};
    Vector2 mPaddingRightTop{0.0f, 0.0f};

private:
    // Marks the owner dirty when a texture of its geometry goes.
    class RebuildCallback final : public TextGeometry::IDeletedCallback {
    public:
        explicit RebuildCallback(RenderObject_Text2& owner) : mrOwner(owner) {}
        void TextureDeleted() override { mrOwner.mGeometryDirty = true; }

    private:
        RenderObject_Text2& mrOwner;
    };

    void SetFlagBits(uint32_t mask, uint32_t bits, bool markDirty);
    bool NeedsRebuild();
    void DrawView(RenderSceneView& view, RenderObjectFrameParams& params);

    TextLayout mLayout;
    std::unique_ptr<TextGeometryGroup> mpGroup;
    RebuildCallback mRebuildCallback{*this};
    // Every live Text2 object, for ForceRelayoutAll.
    RenderObject_Text2* mpNextLive = nullptr;
    RenderObject_Text2* mpPreviousLive = nullptr;
};

ENGINE_TYPE_NAME(RenderObject_Text2);
