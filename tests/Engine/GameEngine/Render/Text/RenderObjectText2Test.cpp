// The markup text object of an agent: its key callbacks (thresholds, scales, flags and which
// keys mark the geometry dirty), the playback progress and reveal, and the geometry of its
// current page: batches of lines, extents by alignment, the background grown to its minimum
// size, shadow quads and glyph quad corners. The font is a bitmap font made in memory whose
// every glyph is 8 x 16 and advances 10 units on lines 20 high.
#include "GameEngine/Render/Text/RenderObject_Text2.h"

#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Render/Text/Text2Module.h"
#include "Meta/Types/TextAlignmentDescriptions.h"
#include "Render/RenderTypeRegistration.h"
#include "Render/Text/Font.h"

#include <gtest/gtest.h>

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
        auto* font = new Font();
        font->mbUnicode = true;
        font->mHeight = 20.0f;
        font->mBase = 15.0f;
        for (uint32_t code = ' '; code <= '~'; ++code) {
            Font::GlyphInfo& glyph = font->mGlyphInfo[code];
            glyph.mWidth = 8.0f;
            glyph.mHeight = 16.0f;
            glyph.mXOffset = 1.0f;
            glyph.mYOffset = 2.0f;
            glyph.mXAdvance = 10.0f;
            glyph.mGlyph.left = 0.25f;
            glyph.mGlyph.right = 0.5f;
            glyph.mGlyph.top = 0.125f;
            glyph.mGlyph.bottom = 0.375f;
        }
        HandleObjectCache::SetCachedObject(Symbol("ten.font"), font, GetMetaClassDescription<Font>());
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

    Agent* mpAgent = nullptr;
    RenderObject_Text2* mpText = nullptr;
};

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
    SetKey(mpAgent, Symbol(RenderObject_Text2::kKeyConfineMargin), 0.25f);
    SetKey(mpAgent, Symbol(RenderObject_Text2::kKeyPaddingRightTop), Vector2(3.0f, 4.0f));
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
    }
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
