// The markup text object of an agent: its key callbacks (thresholds, scales, flags and which
// keys mark the geometry dirty), the playback progress and reveal, and the geometry of its
// current page: batches of lines, extents by alignment, the background grown to its minimum
// size, shadow quads, glyph quad corners and the rebuild after a texture goes; and its placement:
// world scale, screen confinement, the orthographic frame and visibility, camera-facing world
// text and the fit of a mesh behind the text. The font is a bitmap font made in memory whose
// every glyph is 8 x 16 and advances 10 units on lines 20 high.
#include "GameEngine/Render/Text/RenderObject_Text2.h"

#include "Engine/GameEngine/Render/Text/TextTestSupport.h"
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/Text/Text2Module.h"
#include "GameEngine/Render/Text/TextKeys.h"
#include "Meta/Types/TextAlignmentDescriptions.h"
#include "Render/Device/K4Texture.h"
#include "Render/RenderTypeRegistration.h"
#include "Render/Text/Font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace render_object_text2_test {

using module_object_test::ModuleObjectFixture;

class RenderObjectText2Test : public ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterRenderTypes();
        RegisterRenderObjectTypes();
        // Glyphs offset (1, 2) from the pen, their places a box of their own on the page.
        mpFont = text_test::CacheTenUnitFont();
        for (uint32_t code = ' '; code <= '~'; ++code) {
            Font::GlyphInfo& glyph = mpFont->mGlyphInfo[code];
            glyph.mXOffset = 1.0f;
            glyph.mYOffset = 2.0f;
            glyph.mGlyph.left = 0.25f;
            glyph.mGlyph.top = 0.125f;
            glyph.mGlyph.bottom = 0.375f;
        }
        // The agent's set inherits the module's defaults.
        Text2Module::FillDefaults(*ModuleSet(AgentModuleRegistry::eSlot_Text2));
        Scene* scene = MakeSceneWith("stage.scene", {{"label", AgentModuleRegistry::eSlot_Text2}});
        mpAgent = Find("label", scene);
        ASSERT_NE(mpAgent, nullptr);
        mpText = RenderObject_Text2::Find(mpAgent);
        ASSERT_NE(mpText, nullptr);
        Set("Text Font", Handle<Font>("ten.font"));
    }
    void TearDown() override {
        CameraDisplay::Reset();
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        ModuleObjectFixture::TearDown();
    }
    template <typename T>
    void Set(const char* key, const T& value) {
        SetKey(mpAgent, Symbol(key), value);
    }
    void SetHorizontal(int32_t value) {
        EnumHTextAlignmentType alignment;
        alignment.mVal = value;
        Set("Text Alignment Horizontal", alignment);
    }
    void SetVertical(int32_t value) {
        EnumVTextAlignmentType alignment;
        alignment.mVal = value;
        Set("Text Alignment Vertical", alignment);
    }
    const TextGeometryGroup& Build() {
        mpText->RebuildGeometry(nullptr, 1);
        EXPECT_NE(mpText->GetGroup(), nullptr);
        return *mpText->GetGroup();
    }
    static std::string Repeat(const char* unit, int32_t count) {
        std::string out;
        for (int32_t i = 0; i < count; ++i) {
            out += unit;
        }
        return out;
    }

    void SetOrientation(int32_t value) {
        EnumTextOrientationType orientation;
        orientation.mVal = value;
        Set("Text Orientation", orientation);
    }
    // A camera at the origin looking along +z with a 60-degree lens, over a viewport of
    // width x height; the text's reference screen is (800, 450).
    void SetUpCamera(Camera& camera, int32_t width, int32_t height) {
        Set("Text Reference Screen Size", Vector2(800.0f, 450.0f));
        CameraDisplay::SetViewportSize(width, height);
        camera.SetFieldOfView(60.0f);
        camera.SetNearClip(0.01f);
        camera.SetFarClip(200.0f);
        camera.SetAspectRatio(0.0f);
    }
    // Puts the agent where the camera sees it at screen point (x, y), 10 units away.
    void PlaceAt(Camera& camera, float x, float y) {
        mpAgent->mpNode->SetWorldPosition(camera.ScreenToWorld(x, y, 10.0f), true);
    }
    static Vector3 Apply(const Matrix4& m, const Vector3& p) {
        return Vector3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                       p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                       p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
    }

    Agent* mpAgent = nullptr;
    RenderObject_Text2* mpText = nullptr;
    Font* mpFont = nullptr;
};

void ExpectNear(const Vector3& actual, const Vector3& expected, const std::string& what,
                float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

TEST_F(RenderObjectText2Test, KeysSetFieldsFlagsAndTheDirtyMark) {
    RenderObject_Text2& text = *mpText;
    // The module's defaults reached the object: left-justified, middle, screen text.
    EXPECT_EQ(text.mFlags & 0x7u, RenderObject_Text2::eFlag_Left);
    EXPECT_EQ(text.mFlags & 0x38u, RenderObject_Text2::eFlag_Middle);
    EXPECT_EQ(text.mFlags & 0x1C00u, RenderObject_Text2::eFlag_Screen);
    EXPECT_NE(text.mFlags & RenderObject_Text2::eFlag_AlignToSelectable, 0u);
    EXPECT_EQ(text.mExtrudeX, 2.0f);

    struct Case {
        const char* mKey;
        float mValue;
        bool mShadow;
    };
    for (const Case& c : {Case{"Text Shadow Height", 0.09f, false}, Case{"Text Shadow Height", 0.1f, true}}) {
        Set(c.mKey, c.mValue);
        EXPECT_EQ((text.mFlags & RenderObject_Text2::eFlag_Shadow) != 0, c.mShadow) << c.mValue;
    }
    Set("Text Width", 3.2f);
    EXPECT_FLOAT_EQ(text.GetLayout().GetWrapWidth(), 320.0f);
    Set("Text Min Width", 2.0f);
    EXPECT_FLOAT_EQ(text.mMinWidth, 200.0f);
    Set("Text Extrude Y", -4.0f);
    EXPECT_EQ(text.mExtrudeY, 0.0f);

    EnumTextOrientationType orientation;
    for (const auto& [value, bit] :
         {std::pair{2, RenderObject_Text2::eFlag_WorldXYZ}, std::pair{1, RenderObject_Text2::eFlag_WorldZ},
          std::pair{7, RenderObject_Text2::eFlag_Screen}}) {
        orientation.mVal = value;
        Set("Text Orientation", orientation);
        EXPECT_EQ(text.mFlags & 0x1C00u, bit) << value;
    }

    // A layout key that changes its value dirties the geometry; the same value does not; a
    // scale never does (it only places the text).
    text.RebuildGeometry(nullptr, 1);
    Set("Text Kerning", 1.0f);
    EXPECT_FALSE(text.mGeometryDirty);
    Set("Text Kerning", 2.0f);
    EXPECT_TRUE(text.mGeometryDirty);
    text.RebuildGeometry(nullptr, 1);
    Set("Text Scale", 3.0f);
    EXPECT_FALSE(text.mGeometryDirty);
    EXPECT_EQ(text.mScale, 3.0f);
    // Setting the alignment already in force changes nothing; another one dirties.
    SetHorizontal(1);
    EXPECT_FALSE(text.mGeometryDirty);
    SetHorizontal(0);
    EXPECT_TRUE(text.mGeometryDirty);
    EXPECT_EQ(text.mFlags & 0x7u, 0u);

    // The hash-only keys reach their fields.
    SetKey(mpAgent, TextKeys::kConfineMargin, 0.25f);
    SetKey(mpAgent, TextKeys::kPaddingRightTop, Vector2(3.0f, 4.0f));
    EXPECT_EQ(text.mConfineMargin, 0.25f);
    float padding[4] = {};
    text.GetPadding(padding);
    EXPECT_EQ(padding[2], 3.0f);
    EXPECT_EQ(padding[3], 4.0f);
}

TEST_F(RenderObjectText2Test, PlaybackProgressAndTheRevealedElements) {
    RenderObject_Text2& text = *mpText;
    Set("Text String", String("abcdefghij"));
    // No controller: everything shows, on page 0.
    EXPECT_EQ(text.GetPlaybackProgress(), 1.0f);
    EXPECT_EQ(text.GetPageFromPlayback(), 0);
    EXPECT_FALSE(text.AdvancePage());

    struct Case {
        float mLength;
        float mTime;
        float mProgress;
    };
    for (const Case& c : {Case{10.75f, 5.0f, 0.5f}, Case{0.5f, 0.25f, 1.0f}, Case{10.75f, 20.0f, 1.0f}}) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(c.mLength);
        controller->mTime = c.mTime;
        text.SetPlaybackController(controller.Get());
        EXPECT_FLOAT_EQ(text.GetPlaybackProgress(), c.mProgress) << c.mLength << " at " << c.mTime;
        text.SetPlaybackController(nullptr);
    }

    // Percent to display overrides the controller; the speed stretches the reveal.
    Set("Text Percent To Display", 0.5f);
    for (const auto& [speed, end] : {std::pair{1.0f, 5}, std::pair{2.0f, 10}}) {
        int32_t first = -1;
        int32_t last = -1;
        text.GetLayout().GetVisibleRange(0, text.GetPlaybackProgress(), speed, first, last);
        EXPECT_EQ(first, 0) << speed;
        EXPECT_EQ(last, end) << speed;
    }
}

// Without a controller the playback page is 0, so a page chosen by hand lasts only until the
// next rebuild; with one, the rebuild takes the controller's page.
TEST_F(RenderObjectText2Test, TheRebuildTakesThePageFromPlayback) {
    RenderObject_Text2& text = *mpText;
    Set("Text String", String("a\nb\nc\nd"));
    Set("Text Max Lines To Display", int32_t{1});
    ASSERT_EQ(text.GetNumPages(), 4);
    text.SetCurPage(2);
    EXPECT_EQ(text.GetCurPage(), 2);
    Build();
    EXPECT_EQ(text.GetCurPage(), 0);

    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(4.0f);
    controller->mTime = 3.5f;
    text.SetPlaybackController(controller.Get());
    text.SetCurPage(1);
    Build();
    EXPECT_EQ(text.GetCurPage(), 3);
    text.SetPlaybackController(nullptr);
}

TEST_F(RenderObjectText2Test, LinesGoIntoBatchesOfBoundedElements) {
    struct Case {
        const char* mName;
        int32_t mLineLength;
        int32_t mLines;
        std::vector<int32_t> mBatches;
    };
    const Case cases[] = {
        // Lines of 100 while the sum stays at most 5451: the first batch takes 54 lines.
        {"60 lines of 100", 100, 60, {5400, 600}},
        // A batch takes at least one line, however long ...
        {"one line of 6000", 6000, 1, {6000}},
        // ... but never more elements than both layers of quads can index.
        {"one line of 9000", 9000, 1, {8192, 808}},
        {"one line of 20000", 20000, 1, {8192, 8192, 3616}},
        {"two lines of 5000", 5000, 2, {5000, 5000}},
    };
    for (const Case& c : cases) {
        std::string source;
        for (int32_t i = 0; i < c.mLines; ++i) {
            source += (i > 0 ? "\n" : "") + Repeat("a", c.mLineLength);
        }
        Set("Text String", String(source.c_str()));
        const TextGeometryGroup& group = Build();
        std::vector<int32_t> batches;
        for (const std::unique_ptr<TextGeometry>& geometry : group.GetGeometries()) {
            batches.push_back(geometry->GetElementCount());
            // One quad per glyph: four vertices for each element.
            EXPECT_EQ(geometry->GetVertexCount(), 4 * geometry->GetElementCount()) << c.mName;
        }
        EXPECT_EQ(batches, c.mBatches) << c.mName;
        mpText->Validate();
    }
    // A long line after a short one opens a batch of its own; what is left of it shares a
    // batch with the line after.
    const std::string mixed = Repeat("a", 3000) + "\n" + Repeat("a", 9000) + "\n" + Repeat("a", 100);
    Set("Text String", String(mixed.c_str()));
    std::vector<int32_t> batches;
    for (const std::unique_ptr<TextGeometry>& geometry : Build().GetGeometries()) {
        batches.push_back(geometry->GetElementCount());
    }
    EXPECT_EQ(batches, (std::vector<int32_t>{3000, 8192, 908}));
    RenderObject_Text2::ValidateAll();
}

// The visible elements of a page are shared out among its batches in order: each shows what
// the batches before it leave, at most its own count.
TEST(Text2VisibleRangeTest, VisibleElementsFillTheBatchesInOrder) {
    TextGeometryGroup group(0.0f, 0.0f, 0.0f, 0.0f, 0);
    for (const int32_t count : {3, 4, 2}) {
        group.Add(std::make_unique<TextGeometry>(count, nullptr));
    }
    struct Case {
        int32_t mFirst;
        int32_t mEnd;
        std::vector<int32_t> mShown;
    };
    const Case cases[] = {
        {0, 5, {3, 2, 0}},  {0, 0, {0, 0, 0}},   {0, 3, {3, 0, 0}},   {0, 7, {3, 4, 0}}, {0, 9, {3, 4, 2}},
        {0, 50, {3, 4, 2}}, {10, 15, {3, 2, 0}}, {10, 11, {1, 0, 0}}, {5, 2, {0, 0, 0}},
    };
    // One count per batch, whatever the vector held before.
    std::vector<int32_t> shown = {99, 99, 99, 99, 99};
    for (const Case& c : cases) {
        group.GetVisibleElementCounts(c.mFirst, c.mEnd, shown);
        EXPECT_EQ(shown, c.mShown) << c.mFirst << " to " << c.mEnd;
    }
}

TEST_F(RenderObjectText2Test, ATextureThatGoesMarksTheGeometryForRebuild) {
    auto* page = new K4Texture();
    mpFont->mTexturePages.Add(page);
    SetHorizontal(1);
    Set("Text Shadow Height", 2.0f);
    Set("Text String", String("ab"));
    const TextGeometryGroup& group = Build();
    ASSERT_EQ(group.GetGeometries().size(), 1u);
    const TextGeometry& geometry = *group.GetGeometries()[0];
    ASSERT_EQ(geometry.GetMainDraws().size(), 1u);
    EXPECT_EQ(geometry.GetMainDraws()[0].mpTexture, page);
    EXPECT_EQ(geometry.GetShadowElementTextures()[1], page);
    EXPECT_FALSE(mpText->mGeometryDirty);

    // The font's pages go: the batch drops every draw and element entry of the page and the
    // object rebuilds; the new geometry draws with no texture and watches nothing.
    mpFont->mTexturePages.Clear();
    EXPECT_TRUE(mpText->mGeometryDirty);
    EXPECT_TRUE(geometry.GetMainDraws().empty());
    EXPECT_TRUE(geometry.GetShadowDraws().empty());
    EXPECT_EQ(geometry.GetMainElementTextures(), (std::vector<K4Texture*>{nullptr, nullptr}));
    EXPECT_EQ(geometry.GetShadowElementTextures(), (std::vector<K4Texture*>{nullptr, nullptr}));
    const TextGeometryGroup& rebuilt = Build();
    EXPECT_FALSE(mpText->mGeometryDirty);
    ASSERT_EQ(rebuilt.GetGeometries().size(), 1u);
    ASSERT_EQ(rebuilt.GetGeometries()[0]->GetMainDraws().size(), 1u);
    EXPECT_EQ(rebuilt.GetGeometries()[0]->GetMainDraws()[0].mpTexture, nullptr);
}

TEST_F(RenderObjectText2Test, ExtentsFollowTheAlignmentAndTheBackgroundItsMinimum) {
    struct Case {
        const char* mName;
        int32_t mHorizontal;
        bool mBackground;
        float mMinWidth; // "Text Min Width"
        float mMinX;
        float mMaxX;
        float mRectMinX;
        float mRectMaxX;
    };
    // 20 characters of 10: a line 200 wide; extrusion 2 either side with the background on.
    const Case cases[] = {
        {"left", 1, false, 0.0f, 0.0f, 200.0f, 0.0f, 200.0f},
        {"centred", 2, false, 0.0f, -100.0f, 100.0f, -100.0f, 100.0f},
        // The extents always hold the origin.
        {"right", 3, false, 0.0f, -200.0f, 0.0f, -200.0f, 0.0f},
        {"centred, min 300", 2, true, 3.0f, -100.0f, 100.0f, -152.0f, 152.0f},
        {"left, min 300", 1, true, 3.0f, 0.0f, 200.0f, -2.0f, 302.0f},
        {"right, min 300", 3, true, 3.0f, -200.0f, 0.0f, -302.0f, 2.0f},
    };
    Set("Text String", String(Repeat("a", 20).c_str()));
    SetVertical(0);
    for (const Case& c : cases) {
        SetHorizontal(c.mHorizontal);
        Set("Text Background", c.mBackground);
        Set("Text Min Width", c.mMinWidth);
        Build();
        EXPECT_FLOAT_EQ(mpText->mExtents[0], c.mMinX) << c.mName;
        EXPECT_FLOAT_EQ(mpText->mExtents[2], c.mMaxX) << c.mName;
        EXPECT_FLOAT_EQ(mpText->mBackgroundRect[0], c.mRectMinX) << c.mName;
        EXPECT_FLOAT_EQ(mpText->mBackgroundRect[2], c.mRectMaxX) << c.mName;
        // One line 20 high below the origin.
        EXPECT_FLOAT_EQ(mpText->mExtents[1], -20.0f) << c.mName;
        EXPECT_FLOAT_EQ(mpText->mExtents[3], 0.0f) << c.mName;
    }
    // Middle alignment centres the page's height on the origin.
    SetVertical(2);
    Set("Text Background", false);
    Build();
    EXPECT_FLOAT_EQ(mpText->mExtents[1], -10.0f);
    EXPECT_FLOAT_EQ(mpText->mExtents[3], 10.0f);
}

TEST_F(RenderObjectText2Test, GlyphQuadsAndTheirShadows) {
    SetHorizontal(1);
    SetVertical(0);
    Set("Text Skew", 0.5f);
    Set("Text String", String("ab"));
    for (const float shadow : {0.05f, 2.0f}) {
        Set("Text Shadow Height", shadow);
        const TextGeometryGroup& group = Build();
        ASSERT_EQ(group.GetGeometries().size(), 1u);
        const TextGeometry& geometry = *group.GetGeometries()[0];
        const bool shadowed = shadow >= 0.1f;
        ASSERT_EQ(geometry.GetShadowDraws().size(), shadowed ? 1u : 0u) << shadow;
        ASSERT_EQ(geometry.GetMainDraws().size(), 1u) << shadow;
        const std::vector<TextVertex>& v = geometry.GetVertices();
        ASSERT_EQ(v.size(), shadowed ? 16u : 8u) << shadow;
        // Shadows come first; the main layer follows.
        const size_t main = static_cast<size_t>(geometry.GetMainDraws()[0].mFirstVertex);
        // The line's bottom is at -20 (its one box reaches no lower): the quad's top is the
        // line's top less the glyph offset 2, its bottom 16 lower; x starts at the glyph
        // offset 1, skewed by 0.5 either way.
        const TextVertex expected[4] = {{1.5f, -2.0f, 0.0f, 0.25f, 0.125f, 0},
                                        {0.5f, -18.0f, 0.0f, 0.25f, 0.375f, 0},
                                        {8.5f, -18.0f, 0.0f, 0.5f, 0.375f, 0},
                                        {9.5f, -2.0f, 0.0f, 0.5f, 0.125f, 0}};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[main + i].x, expected[i].x) << shadow << " corner " << i;
            EXPECT_FLOAT_EQ(v[main + i].y, expected[i].y) << shadow << " corner " << i;
            EXPECT_EQ(v[main + i].u, expected[i].u) << shadow << " corner " << i;
            EXPECT_EQ(v[main + i].v, expected[i].v) << shadow << " corner " << i;
            // White text, opaque.
            EXPECT_EQ(v[main + i].mColor, 0xFFFFFFFFu);
            if (shadowed) {
                EXPECT_FLOAT_EQ(v[i].x, expected[i].x + 2.0f) << "shadow corner " << i;
                EXPECT_FLOAT_EQ(v[i].y, expected[i].y - 2.0f) << "shadow corner " << i;
                EXPECT_EQ(v[i].mColor, 0xFF000000u);
            }
        }
        // The second glyph's quad is 10 further right.
        EXPECT_FLOAT_EQ(v[main + 4].x, expected[0].x + 10.0f);
    }
}

TEST_F(RenderObjectText2Test, WorldTextWithoutPixelsPerUnitMeasuresNothing) {
    EnumTextOrientationType orientation;
    orientation.mVal = 2;
    Set("Text Orientation", orientation);
    Set("Text String", String(Repeat("a", 20).c_str()));
    SetHorizontal(1);
    // 100 layout units to a world unit: 200 units are 2 wide.
    Vector2 lo;
    Vector2 hi;
    mpText->GetExtents(lo, hi);
    EXPECT_FLOAT_EQ(hi.x - lo.x, 2.0f);
    for (const float ppu : {0.0f, -5.0f}) {
        Set("Text Pixels Per World Unit", ppu);
        mpText->GetExtents(lo, hi);
        EXPECT_EQ(lo.x, 0.0f) << ppu;
        EXPECT_EQ(hi.x, 0.0f) << ppu;
        EXPECT_EQ(mpText->GetWorldScale().x, 0.0f) << ppu;
    }
}

TEST_F(RenderObjectText2Test, WorldScaleTakesTheMeshScaleWhenAsked) {
    Set("Text Scale", 2.0f);
    Set("Text Scale Non-Proportional", Vector3(1.0f, 3.0f, 1.0f));
    EXPECT_EQ(mpText->GetWorldScale(), Vector3(2.0f, 6.0f, 2.0f));
    // Inheriting without a mesh on the agent changes nothing.
    Set("Text Inherit Mesh Scales", true);
    EXPECT_EQ(mpText->GetWorldScale(), Vector3(2.0f, 6.0f, 2.0f));

    Ptr<Scene> scene = mpAgent->mpScene;
    auto* mesh = new RenderObject_Mesh(scene);
    ASSERT_TRUE(mpAgent->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Mesh>(), Symbol(), mesh));
    // Uniform 2, per axis (1, 0.5, 1), offset (1, 1, 3): the mesh is drawn at (2, 1, 6).
    mesh->mObjectScale = 2.0f;
    mesh->mAxisScale = Vector3(1.0f, 0.5f, 1.0f);
    mesh->mOffsetScale = Vector3(1.0f, 1.0f, 3.0f);
    struct Case {
        const char* mName;
        bool mInherit;
        int32_t mOrientation;
        Vector3 mScale;
    };
    const Case cases[] = {
        {"screen, inherited", true, 0, {4.0f, 6.0f, 12.0f}},
        {"screen, not inherited", false, 0, {2.0f, 6.0f, 2.0f}},
        // 100 layout units to the world unit.
        {"world, inherited", true, 2, {0.04f, 0.06f, 0.12f}},
    };
    for (const Case& c : cases) {
        Set("Text Inherit Mesh Scales", c.mInherit);
        SetOrientation(c.mOrientation);
        ExpectNear(mpText->GetWorldScale(), c.mScale, c.mName, 1e-6f);
    }
}

TEST_F(RenderObjectText2Test, ScreenTextDrawsInAFrameOfTheReferenceHeight) {
    Camera camera;
    Set("Text String", String(Repeat("a", 20).c_str()));
    SetHorizontal(1);
    SetVertical(0);
    struct Frame {
        int32_t mWidth;
        int32_t mHeight;
        float mFrameWidth;
    };
    // Reference size (800, 450): the frame is 450 high and as wide as the viewport's aspect.
    for (const Frame& f : {Frame{1600, 900, 800.0f}, Frame{1200, 900, 600.0f}}) {
        SetUpCamera(camera, f.mWidth, f.mHeight);
        PlaceAt(camera, 0.5f, 0.5f);
        Build();
        Matrix4 world;
        Matrix4 projection;
        ASSERT_TRUE(mpText->ComputeDrawTransform(camera, f.mWidth, f.mHeight, world, projection)) << f.mWidth;
        // The frame's corners land on the clip-space corners; the anchor at its centre.
        const std::string what = std::to_string(f.mWidth) + " x " + std::to_string(f.mHeight);
        ExpectNear(Apply(projection, Vector3(f.mFrameWidth, 450.0f, 0.0f)), Vector3(1.0f, 1.0f, 0.0f), what);
        ExpectNear(Apply(projection, Vector3(0.0f, 0.0f, 0.0f)), Vector3(-1.0f, -1.0f, 0.0f), what);
        ExpectNear(Apply(world, Vector3(0.0f, 0.0f, 0.0f)), Vector3(f.mFrameWidth / 2.0f, 225.0f, 0.0f),
                   what);
        // Scale 1: one layout unit is one unit of the frame.
        ExpectNear(Apply(world, Vector3(200.0f, 0.0f, 0.0f)),
                   Vector3(f.mFrameWidth / 2.0f + 200.0f, 225.0f, 0.0f), what);
    }

    // Text of layout x 0 to 200 in a frame 800 wide: drawn while any of it is on screen.
    SetUpCamera(camera, 1600, 900);
    struct Case {
        float mScreenX;
        bool mVisible;
    };
    for (const Case& c : {Case{-0.3f, false}, Case{-0.2f, true}, Case{0.99f, true}, Case{1.01f, false}}) {
        PlaceAt(camera, c.mScreenX, 0.5f);
        Matrix4 world;
        Matrix4 projection;
        EXPECT_EQ(mpText->ComputeDrawTransform(camera, 1600, 900, world, projection), c.mVisible)
            << c.mScreenX;
    }
}

TEST_F(RenderObjectText2Test, ConfinedTextStaysInsideTheMargins) {
    Camera camera;
    SetUpCamera(camera, 1600, 900);
    // 200 units wide, 20 high in a reference screen of (800, 450): a quarter of the width.
    Set("Text String", String(Repeat("a", 20).c_str()));
    SetVertical(0);
    Set("Text Confine", true);
    Build();
    // Margin 0.025 across; down, stretched by the aspect: 0.025 x 16 / 9.
    const float my = 0.025f * 1600.0f / 900.0f;
    const float th = 20.0f * 0.5f / 450.0f;
    struct Case {
        const char* mName;
        int32_t mHorizontal;
        float mScreenX;
        float mScreenY; // from the top, as the camera measures
        float mX;       // after confinement
        float mY;       // from the bottom
    };
    const Case cases[] = {
        {"left at the left edge", 1, 0.01f, 0.5f, 0.025f, 0.5f},
        {"centred at the left edge", 2, 0.01f, 0.5f, 0.025f + 0.125f, 0.5f},
        {"right at the left edge", 3, 0.01f, 0.5f, 0.025f + 0.25f, 0.5f},
        {"left at the right edge", 1, 0.99f, 0.5f, 1.0f - 0.025f - 0.25f, 0.5f},
        {"centred at the right edge", 2, 0.99f, 0.5f, 1.0f - 0.025f - 0.125f, 0.5f},
        {"right at the right edge", 3, 0.99f, 0.5f, 1.0f - 0.025f, 0.5f},
        {"inside", 1, 0.3f, 0.4f, 0.3f, 0.6f},
        {"at the top", 1, 0.3f, 0.01f, 0.3f, 1.0f - my - th},
        {"at the bottom", 1, 0.3f, 0.99f, 0.3f, my + th},
    };
    for (const Case& c : cases) {
        SetHorizontal(c.mHorizontal);
        Build();
        PlaceAt(camera, c.mScreenX, c.mScreenY);
        const Vector2 shift = mpText->GetConfineOffset(camera, 1600, 900);
        EXPECT_NEAR(c.mScreenX + shift.x, c.mX, 1e-4f) << c.mName;
        EXPECT_NEAR(1.0f - c.mScreenY + shift.y, c.mY, 1e-4f) << c.mName;
    }
    // Without the flag nothing moves.
    Set("Text Confine", false);
    PlaceAt(camera, 0.01f, 0.01f);
    EXPECT_EQ(mpText->GetConfineOffset(camera, 1600, 900), Vector2(0.0f, 0.0f));
}

TEST_F(RenderObjectText2Test, WorldTextFacesTheCameraWhenAsked) {
    Camera camera;
    SetUpCamera(camera, 1600, 900);
    // The agent 10 ahead of the camera, turned a quarter about its z axis.
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0.0f, 0.0f, 1.0f), 1.5707964f);
    mpAgent->mpNode->SetWorldTransform(Transform(turn, Vector3(0.0f, 0.0f, 10.0f)), true);
    SetOrientation(2);
    SetHorizontal(2);
    Set("Text String", String(Repeat("a", 20).c_str()));
    Set("Text Screen Space Offset", Vector2(0.5f, 0.25f));
    Build();
    Matrix4 world;
    Matrix4 projection;
    // Flat in the world: the agent's axes, 100 layout units to the world unit.
    ASSERT_TRUE(mpText->ComputeDrawTransform(camera, 1600, 900, world, projection));
    const Vector3 anchor(0.0f, 0.0f, 10.0f);
    ExpectNear(Apply(world, Vector3(0.0f, 0.0f, 0.0f)), anchor, "flat anchor");
    ExpectNear(Apply(world, Vector3(100.0f, 0.0f, 0.0f)),
               anchor + Vector3::RotateByQuaternion(Vector3(1.0f, 0.0f, 0.0f), turn), "flat x");
    // Facing: the axes of the camera's view whatever the agent's turn, shifted by the
    // screen-space offset along them.
    Set("Text Camera Facing", true);
    ASSERT_TRUE(mpText->ComputeDrawTransform(camera, 1600, 900, world, projection));
    const Matrix4 viewToWorld = camera.GetViewMatrix().Inverse();
    const auto row = [](const Matrix4& m, int r) { return Vector3(m(r, 0), m(r, 1), m(r, 2)); };
    const Vector3 shifted = anchor + row(viewToWorld, 0) * 0.5f + row(viewToWorld, 1) * 0.25f;
    ExpectNear(Apply(world, Vector3(0.0f, 0.0f, 0.0f)), shifted, "facing anchor");
    ExpectNear(Apply(world, Vector3(100.0f, 0.0f, 0.0f)), shifted + row(viewToWorld, 0), "facing x");
    ExpectNear(Apply(world, Vector3(0.0f, 100.0f, 0.0f)), shifted + row(viewToWorld, 1), "facing y");
}

// Camera-facing text reads left to right and upright on screen, however the camera is turned:
// a glyph quad's corners keep their order once projected (the view is right-handed, so the
// camera node's own x axis runs leftward on screen).
TEST_F(RenderObjectText2Test, CameraFacingTextReadsLeftToRightOnScreen) {
    Camera camera;
    SetUpCamera(camera, 1600, 900);
    SetOrientation(2);
    SetHorizontal(2);
    Set("Text Camera Facing", true);
    Set("Text String", String(Repeat("a", 4).c_str()));
    Build();
    const auto clip = [](const Matrix4& m, const Vector3& p) {
        const float w = p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3);
        const Vector3 v = Apply(m, p);
        return Vector3(v.x / w, v.y / w, v.z / w);
    };
    for (const float yaw : {0.0f, 0.7f, 3.1415927f, -2.0f}) {
        Quaternion turn;
        turn.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), yaw);
        camera.SetWorldTransform(Transform(turn, Vector3(0.0f, 0.0f, 0.0f)));
        mpAgent->mpNode->SetWorldPosition(Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 10.0f), turn),
                                          true);
        Matrix4 world;
        Matrix4 projection;
        ASSERT_TRUE(mpText->ComputeDrawTransform(camera, 1600, 900, world, projection)) << yaw;
        const Matrix4 toClip = world * projection;
        const Vector3 start = clip(toClip, Vector3(0.0f, 0.0f, 0.0f));
        const Vector3 right = clip(toClip, Vector3(40.0f, 0.0f, 0.0f));
        const Vector3 up = clip(toClip, Vector3(0.0f, 20.0f, 0.0f));
        EXPECT_GT(right.x, start.x + 0.01f) << "yaw " << yaw;
        EXPECT_NEAR(right.y, start.y, 1e-4f) << "yaw " << yaw;
        EXPECT_GT(up.y, start.y + 0.01f) << "yaw " << yaw;
    }
}

TEST_F(RenderObjectText2Test, AMeshFitsTheTextItFrames) {
    // 20 characters: 200 layout units wide, one line 20 high; 100 units to the world unit.
    Set("Text String", String(Repeat("a", 20).c_str()));
    Set("Text Offset", Vector3(1.0f, 2.0f, 3.0f));
    Vector3 t;
    Vector3 s;
    // No fit flag: the mesh stays as it is.
    ASSERT_TRUE(mpText->GetMeshFitTransform(nullptr, t, s, Vector2(1.0f, 1.0f), 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(t, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(s, Vector3(1.0f, 1.0f, 1.0f));

    struct Case {
        const char* mName;
        uint64_t mKey; // the one fit flag on
        int32_t mHorizontal;
        int32_t mVertical;
        Vector2 mPaddingLeftBottom;
        Vector2 mPaddingRightTop;
        Vector3 mTranslation;
        Vector3 mScale;
    };
    const uint64_t width = TextKeys::kMeshFitWidthFromText.GetCRC();
    const uint64_t line = TextKeys::kMeshFitHeightFromLine.GetCRC();
    const Case cases[] = {
        // Width 200 over 100 units to the world unit: scale 2, centre 1 right of a left anchor;
        // y and z stay at the offset, y unscaled.
        {"width, left", width, 1, 1, {}, {}, {2.0f, 2.0f, 3.0f}, {2.0f, 1.0f, 1.0f}},
        {"width, centred", width, 2, 1, {}, {}, {1.0f, 2.0f, 3.0f}, {2.0f, 1.0f, 1.0f}},
        {"width, right", width, 3, 1, {}, {}, {0.0f, 2.0f, 3.0f}, {2.0f, 1.0f, 1.0f}},
        // Padding widens the mesh by its sum and moves it by half their difference.
        {"width, padded", width, 2, 1, {0.5f, 0.0f}, {1.5f, 0.0f}, {1.5f, 2.0f, 3.0f}, {4.0f, 1.0f, 1.0f}},
        // The line's height 20: scale 0.2, centre 0.1 below a top anchor.
        {"line, top", line, 1, 1, {}, {}, {1.0f, 1.9f, 3.0f}, {1.0f, 0.2f, 1.0f}},
        {"line, middle", line, 1, 2, {}, {}, {1.0f, 2.0f, 3.0f}, {1.0f, 0.2f, 1.0f}},
        {"line, bottom", line, 1, 3, {}, {}, {1.0f, 2.1f, 3.0f}, {1.0f, 0.2f, 1.0f}},
    };
    for (const Case& c : cases) {
        for (const uint64_t key : {width, line}) {
            SetKey(mpAgent, Symbol(key), key == c.mKey);
        }
        SetHorizontal(c.mHorizontal);
        SetVertical(c.mVertical);
        SetKey(mpAgent, TextKeys::kPaddingLeftBottom, c.mPaddingLeftBottom);
        SetKey(mpAgent, TextKeys::kPaddingRightTop, c.mPaddingRightTop);
        ASSERT_TRUE(mpText->GetMeshFitTransform(nullptr, t, s, Vector2(1.0f, 1.0f), 1.0f, 1.0f, 1.0f))
            << c.mName;
        ExpectNear(t, c.mTranslation, c.mName);
        ExpectNear(s, c.mScale, c.mName);
    }

    // A fitted axis of no size cannot be fitted; an unfitted one may have none.
    SetKey(mpAgent, Symbol(width), true);
    SetKey(mpAgent, Symbol(line), false);
    EXPECT_FALSE(mpText->GetMeshFitTransform(nullptr, t, s, Vector2(0.0f, 1.0f), 1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(mpText->GetMeshFitTransform(nullptr, t, s, Vector2(1.0f, 1.0f), 1.0f, 0.0f, 1.0f));
    EXPECT_TRUE(mpText->GetMeshFitTransform(nullptr, t, s, Vector2(1.0f, 0.0f), 1.0f, 1.0f, 1.0f));
    // Text emptied: the mesh shrinks to nothing at the origin, and the earlier text's geometry
    // is gone (nothing is drawn).
    Set("Text String", String(""));
    ASSERT_TRUE(mpText->GetMeshFitTransform(nullptr, t, s, Vector2(1.0f, 1.0f), 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(t, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(s, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(mpText->GetGroup(), nullptr);
}

// The description: never made through it, the render-object base's five members, and a base
// pointer cast to the complete object.
TEST_F(RenderObjectText2Test, TheDescriptionCastsButNeverCreates) {
    MetaClassDescription* description = GetMetaClassDescription<RenderObject_Text2>();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->mpObjectFunctions->mpNew, nullptr);
    std::vector<std::string> members;
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        members.emplace_back(member->mpName);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"mpScene", "mName", "mRenderLayer", "mRenderDirty",
                                                 "mRenderCategory"}));
    RenderObjectInterface* base = mpText;
    void* object = base;
    MetaClassDescription* concrete = GetMetaClassDescription<RenderObjectInterface>();
    ASSERT_NE(description->mpObjectFunctions->mpCastToConcreteObject, nullptr);
    description->mpObjectFunctions->mpCastToConcreteObject(object, concrete);
    EXPECT_EQ(concrete, description);
    EXPECT_EQ(object, static_cast<void*>(mpText));
}

} // namespace render_object_text2_test
