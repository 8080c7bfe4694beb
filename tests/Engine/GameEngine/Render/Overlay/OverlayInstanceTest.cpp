// Overlay instances over resources in the memory cache: display time, sprite frames, the fade
// split between background and objects, the chore's replay, objects left out, locks and the
// dialog text of a text object.
#include "GameEngine/Render/Overlay/OverlayInstance.h"

#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Render/Text/DialogTextHook.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace overlay_instance_test {

using chore_test::Type;

// Only the display-time state of an instance: nothing to load or draw.
class TimedInstance final : public RenderOverlayInstance {
public:
    TimedInstance(float minDisplayTime, float fadeTime)
        : RenderOverlayInstance(Symbol("t.overlay"), minDisplayTime, fadeTime) {}
    void Load() override {}
    void Unload() override {}
    bool IsLoaded() const override { return true; }
    bool IsExclusive() const override { return false; }
    std::unique_ptr<RenderOverlayInstance> Clone() const override { return nullptr; }
    // Only the step reaches AdvanceTime. The pass and the last two floats are ignored, so the 1.0f
    // arguments in the calls below have no effect on the results.
    void UpdateAndDraw(RenderPass*, float deltaTime, float, float) override { AdvanceTime(deltaTime); }
};

TEST(OverlayDisplayTimeTest, MinimumDisplayTimeBumpsAndHolds) {
    // Shown and released at once: visible for the whole minimum display time.
    TimedInstance shown(2.0f, 0.5f);
    // No time passes between the hold and the release, so all of the minimum display time of 2.0
    // must still be left.
    shown.SetHeld(true);
    shown.SetHeld(false);
    EXPECT_FLOAT_EQ(shown.GetRemainingTime(), 2.0f);
    // Three steps of 0.5 leave 0.5 of the 2.0 seconds. The fourth, after the loop, uses up the
    // rest and ends the instance, yet the elapsed time stays at the 1.5 that the first three
    // played.
    for (int i = 0; i < 3; ++i) {
        shown.UpdateAndDraw(nullptr, 0.5f, 1.0f, 1.0f);
        EXPECT_TRUE(shown.IsActive()) << i;
    }
    shown.UpdateAndDraw(nullptr, 0.5f, 1.0f, 1.0f);
    EXPECT_FALSE(shown.IsActive());
    // The step that ends it plays nothing, nor do later ones.
    EXPECT_FLOAT_EQ(shown.GetElapsedTime(), 1.5f);
    shown.UpdateAndDraw(nullptr, 0.5f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(shown.GetElapsedTime(), 1.5f);

    // A shorter bump never shortens what is left.
    TimedInstance running(0.0f, 0.5f);
    running.ExtendDisplayTime(1.0f);
    // Bumps do not add up: the larger of the time left and the new bump counts, so 1.0 then 0.5
    // leaves 1.0 and not 1.5. The minimum here is 0, so the bumps alone set the time.
    running.ExtendDisplayTime(0.5f);
    EXPECT_FLOAT_EQ(running.GetRemainingTime(), 1.0f);
    // A NaN must not get into the time left, since comparisons of order with it are false and the
    // instance's end could no longer be found.
    running.ExtendDisplayTime(std::nanf(""));
    EXPECT_FLOAT_EQ(running.GetRemainingTime(), 1.0f);

    // A bump of an instance that is over gives it the minimum first; one still running does not.
    TimedInstance bumped(2.0f, 0.5f);
    bumped.ExtendDisplayTime(0.25f);
    EXPECT_FLOAT_EQ(bumped.GetRemainingTime(), 2.0f);
    bumped.UpdateAndDraw(nullptr, 1.5f, 1.0f, 1.0f);
    // 1.5 of the 2.0 seconds are used up, so 0.5 is left. The bump of 0.25 is shorter than that,
    // and the minimum is not granted a second time while the instance runs.
    bumped.ExtendDisplayTime(0.25f);
    EXPECT_FLOAT_EQ(bumped.GetRemainingTime(), 0.5f);

    // Held: shown past its time until released, then over once the time runs out; Reset ends it.
    TimedInstance held(0.0f, 0.5f);
    held.SetHeld(true);
    // With a minimum of 0 only the hold keeps it active, and the whole step of 10 seconds counts
    // as elapsed.
    held.UpdateAndDraw(nullptr, 10.0f, 1.0f, 1.0f);
    EXPECT_TRUE(held.IsActive());
    EXPECT_FLOAT_EQ(held.GetElapsedTime(), 10.0f);
    // Gives the instance time of its own besides the hold, so that Reset has both to clear before
    // IsActive can be false.
    held.ExtendDisplayTime(1.0f);
    held.Reset();
    EXPECT_FALSE(held.IsHeld());
    EXPECT_FALSE(held.IsActive());
    // A negative or not-a-number step passes no time.
    held.SetHeld(true);
    held.UpdateAndDraw(nullptr, -1.0f, 1.0f, 1.0f);
    held.UpdateAndDraw(nullptr, std::nanf(""), 1.0f, 1.0f);
    // The 10.0 dates from before the Reset: neither Reset nor a new hold sets the elapsed time
    // back, and the two bad steps add nothing.
    EXPECT_FLOAT_EQ(held.GetElapsedTime(), 10.0f);
}

TEST(OverlaySpriteCellTest, FramesAndCells) {
    ParticleSprite sheet;
    // Four columns by two rows: a cell is 0.25 wide and 0.5 high, and cell n lies in column n % 4
    // of row n / 4.
    sheet.mTextureX = 4;
    sheet.mTextureY = 2;
    ParticleSprite::Animation spin;
    spin.mName = Symbol("spin");
    // Cells 2 to 5, so the animation starts in the middle of the first row and goes on into the
    // second.
    spin.mStartFrame = 2;
    spin.mFrameCount = 4;
    sheet.mAnimations.Push(spin);
    ParticleSprite::Animation empty;
    empty.mName = Symbol("empty");
    // Cell 7 is the last of the grid, at 0.75, 0.5. With no frames to play, the start cell is
    // still drawn and the frame reported is 0.
    empty.mStartFrame = 7;
    empty.mFrameCount = 0;
    sheet.mAnimations.Push(empty);
    ParticleSprite bare;
    bare.mTextureX = 2;
    bare.mTextureY = 2;
    ParticleSprite noGrid;
    // One zero dimension is enough to leave no cell size to divide by, so ComputeCell must refuse
    // the sheet.
    noGrid.mTextureX = 0;

    // mFrame counts from the animation's start frame, not from cell 0. mRect is left, top, right,
    // bottom as fractions of the texture, and is not compared when mDrawn is false.
    struct Case {
        const char* mLabel;
        const ParticleSprite* mpSheet;
        int32_t mAnimation;
        float mSpeed;
        bool mLoop;
        float mTime;
        bool mDrawn;
        int32_t mFrame;
        float mRect[4];
    };
    // The frame is time times speed, cut to a whole number, then wrapped or held within the
    // animation. For example 0.25 s at speed 8 is frame 2, cell 4, the first of the second row. At
    // speed -8, 0.125 s gives -1, which wraps to 3 (cell 5) or is held at 0 (cell 2). The huge
    // product lies beyond the range of float and must end on the last frame even when looping,
    // while NaN gives frame 0.
    const Case cases[] = {
        // 4 frames at speed 8 after 0.6 s: frame 4, wrapping to 0 or held at 3.
        {"loop wraps", &sheet, 0, 8.0f, true, 0.6f, true, 0, {0.5f, 0.0f, 0.75f, 0.5f}},
        {"no loop holds the last", &sheet, 0, 8.0f, false, 0.6f, true, 3, {0.25f, 0.5f, 0.5f, 1.0f}},
        {"cells run row by row", &sheet, 0, 8.0f, false, 0.25f, true, 2, {0.0f, 0.5f, 0.25f, 1.0f}},
        {"negative speed loops backwards",
         &sheet,
         0,
         -8.0f,
         true,
         0.125f,
         true,
         3,
         {0.25f, 0.5f, 0.5f, 1.0f}},
        {"negative speed without loop", &sheet, 0, -8.0f, false, 0.125f, true, 0, {0.5f, 0.0f, 0.75f, 0.5f}},
        {"huge time", &sheet, 0, 1.0e30f, true, 1.0e30f, true, 3, {0.25f, 0.5f, 0.5f, 1.0f}},
        {"not a number", &sheet, 0, std::nanf(""), true, 1.0f, true, 0, {0.5f, 0.0f, 0.75f, 0.5f}},
        {"no frames shows the first cell", &sheet, 1, 8.0f, true, 3.0f, true, 0, {0.75f, 0.5f, 1.0f, 1.0f}},
        {"no animations draws cell 0", &bare, 0, 8.0f, true, 3.0f, true, 0, {0.0f, 0.0f, 0.5f, 0.5f}},
        {"no grid draws nothing", &noGrid, 0, 8.0f, true, 3.0f, false, 0, {}},
    };
    for (const Case& c : cases) {
        // The start values of -1 match no expected result, so a case that reports a drawn cell
        // without writing its outputs fails.
        float rect[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        int32_t frame = -1;
        const bool drawn = K4OverlayObject_Sprite::ComputeCell(*c.mpSheet, c.mAnimation, c.mSpeed, c.mLoop,
                                                               c.mTime, rect, frame);
        EXPECT_EQ(drawn, c.mDrawn) << c.mLabel;
        if (drawn) {
            EXPECT_EQ(frame, c.mFrame) << c.mLabel;
            for (int i = 0; i < 4; ++i) {
                EXPECT_FLOAT_EQ(rect[i], c.mRect[i]) << c.mLabel << " " << i;
            }
        }
    }
    // An animation whose cells run past the grid draws nothing there.
    spin.mStartFrame = 6;
    // The array holds its own copy, so the changed animation has to be stored back.
    sheet.mAnimations[0] = spin;
    float rect[4];
    int32_t frame = 0;
    // From start cell 6, 1.5 s at speed 1 is frame 1, cell 7, the last one. 2.5 s is frame 2, cell
    // 8, which would lie in a third row the sheet lacks.
    EXPECT_TRUE(K4OverlayObject_Sprite::ComputeCell(sheet, 0, 1.0f, false, 1.5f, rect, frame));
    EXPECT_FALSE(K4OverlayObject_Sprite::ComputeCell(sheet, 0, 1.0f, false, 2.5f, rect, frame));
}

// AnswerNode is installed as a plain function with no object of its own, so it reports through a
// global. A test that looks for a second question must clear it first.
bool gDialogAsked = false;

// The flag is set before the name is compared, so it records a question about any node. For names
// other than "greeting" the text is left untouched.
bool AnswerNode(const HandleBase&, const DialogNodeName& name, String& text) {
    gDialogAsked = true;
    if (name.GetSymbol() == Symbol("greeting")) {
        text = String("Hello there");
        return true;
    }
    return false;
}

class OverlayInstanceTest : public chore_test::ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterRenderTypes();
        RegisterOverlayTypes();
        gDialogAsked = false;
    }
    void TearDown() override {
        // An installed hook would outlive the test, and the dialog test's first part depends on
        // there being none.
        DialogTextHook::Install(nullptr);
        ChoreFixture::TearDown();
    }
    template <typename T>
    Handle<T> Cached(const std::string& name, T* object) {
        return Handle<T>(CacheLoaded(name, object));
    }
    // The handle has an address and a type but nothing is cached under the name, unlike a default
    // handle, which names no resource at all.
    template <typename T>
    Handle<T> Missing(const std::string& name) {
        Handle<T> handle;
        handle.SetObjectFromAddress(AddressOf(name), Type<T>());
        return handle;
    }

    // A chore of length seconds whose agent "Spinner" moves from x 0 to x 1 over it.
    Handle<Chore> SpinnerChore(float length) {
        auto* chore = new Chore();
        chore->mName = String("spin.chore");
        chore->mLength = length;
        const int32_t agent = chore->AddAgent(String("Spinner"));
        const int32_t resource =
            chore->AddResource(Symbol("Spinner"), nullptr, Chore::kAdd_AgentResource, HandleBase());
        chore->GetAgent(agent)->AddResource(resource);
        // Two keys make x rise evenly from 0 to 1, so x is time / length: with a length of 2, 0.5
        // s gives 0.25.
        KeyframedValue<Vector3>* position = chore_test::MakeKeys<Vector3>(
            "", 5, {{0.0f, Vector3(0.0f, 0.0f, 0.0f)}, {length, Vector3(1.0f, 0.0f, 0.0f)}});
        // The value is matched to a property of the overlay object by this name, as the agent is
        // matched to the object by its own. Both must agree or the object stays where it is.
        position->mName = K4OverlayObject::kAnimatedValueNames[K4OverlayObject::eSlot_Position];
        EXPECT_TRUE(chore->GetResource(resource)->GetControlAnimation().AddValue(chore_test::Base(position)));
        return Cached("spin.chore", chore);
    }

    // An overlay with a background, a sprite "Spinner", a sprite whose sheet is missing and two
    // texts (one with a missing font).
    Handle<K4OverlayData> MakeOverlay(const Handle<Chore>& chore) {
        // The order matters to the tests, which fetch objects by index: background, then sprites,
        // then texts. The fade time is left at its default, which the creation test expects to be
        // 0.5.
        auto* overlay = new K4OverlayData();
        overlay->mName = String("hand.overlay");
        overlay->mParams.mhBackgroundTexture = Cached("back.d3dtx", new K4Texture());
        overlay->mParams.mhChore = chore;
        overlay->mParams.mMinDisplayTime = 2.0f;
        K4OverlayObjectData_Sprite sprite;
        sprite.mName = Symbol("Spinner");
        sprite.mParams.mhSprite = Cached("spin.sprite", new ParticleSprite());
        sprite.mParams.mInitialPosition = Vector2(0.25f, 0.5f);
        overlay->mSpriteObjects.Push(sprite);
        // The same local is pushed again with a new name and sheet, so the two sprites differ only
        // in these and the missing sheet is the one reason to drop "Lost".
        sprite.mName = Symbol("Lost");
        sprite.mParams.mhSprite = Missing<ParticleSprite>("lost.sprite");
        overlay->mSpriteObjects.Push(sprite);
        K4OverlayObjectData_Text text;
        text.mName = Symbol("Caption");
        text.mParams.mhFont = Cached("caption.font", new Font());
        text.mParams.mhDlg = Cached("talk.dlog", new Dlg());
        text.mParams.mDlgNodeName = Symbol("greeting");
        overlay->mTextObjects.Push(text);
        text.mName = Symbol("NoFont");
        text.mParams.mhFont = Missing<Font>("none.font");
        overlay->mTextObjects.Push(text);
        return Cached("hand.overlay", overlay);
    }
};

TEST_F(OverlayInstanceTest, CreationLeavesOutWhatDoesNotLoadAndLocksTheOverlay) {
    EXPECT_EQ(OverlayInstance::Create(Handle<K4OverlayData>()), nullptr);
    EXPECT_EQ(OverlayInstance::Create(Missing<K4OverlayData>("none.overlay")), nullptr);

    const Handle<K4OverlayData> overlay = MakeOverlay(SpinnerChore(2.0f));
    // Counted once the overlay and its handle exist, so the one extra lock seen below comes from
    // the instance.
    const int32_t locks = overlay.GetHandleObjectInfo()->GetLockCount();
    {
        std::unique_ptr<OverlayInstance> instance = OverlayInstance::Create(overlay);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetName(), Symbol("hand.overlay"));
        EXPECT_EQ(overlay.GetHandleObjectInfo()->GetLockCount(), locks + 1);
        // Five objects could come of this overlay. "Lost" and "NoFont" are dropped without failing
        // the creation and leave no gaps, so "Caption" moves up to index 2.
        ASSERT_EQ(instance->GetObjectCount(), 3);
        EXPECT_TRUE(instance->HasBackground());
        EXPECT_EQ(instance->GetObject(0)->GetKind(), K4OverlayObject::eKind_Background);
        EXPECT_EQ(instance->GetObject(0)->GetName(), Symbol("Background"));
        EXPECT_EQ(instance->GetObject(1)->GetName(), Symbol("Spinner"));
        EXPECT_FLOAT_EQ(instance->GetObject(1)->GetPosition().x, 0.25f);
        EXPECT_FLOAT_EQ(instance->GetObject(1)->GetPosition().y, 0.5f);
        EXPECT_EQ(instance->GetObject(2)->GetName(), Symbol("Caption"));
        EXPECT_FLOAT_EQ(instance->GetMinDisplayTime(), 2.0f);
        EXPECT_FLOAT_EQ(instance->GetFadeTime(), 0.5f);
        EXPECT_FALSE(instance->IsActive());
    }
    // The lock lives as long as the instance and is given back when the block above destroys it.
    EXPECT_EQ(overlay.GetHandleObjectInfo()->GetLockCount(), locks);
}

TEST_F(OverlayInstanceTest, ChoreAnimatesObjectsByNameAndReplaysWithItsLength) {
    const Handle<Chore> chore = SpinnerChore(2.0f);
    std::unique_ptr<OverlayInstance> instance = OverlayInstance::Create(MakeOverlay(chore));
    ASSERT_NE(instance, nullptr);
    const int32_t choreLocks = chore.GetHandleObjectInfo()->GetLockCount();
    instance->Load();
    // Loading is not counted: a second Load takes no further lock on the chore, and the single
    // Unload below undoes both.
    instance->Load();
    EXPECT_EQ(chore.GetHandleObjectInfo()->GetLockCount(), choreLocks + 1);
    EXPECT_FLOAT_EQ(instance->GetAnimationPeriod(), 2.0f);
    K4OverlayObject* spinner = instance->GetObject(1);
    ASSERT_NE(spinner->GetAnimatedValue(K4OverlayObject::eSlot_Position), nullptr);
    EXPECT_EQ(spinner->GetAnimatedValue(K4OverlayObject::eSlot_Alpha), nullptr);
    EXPECT_EQ(instance->GetObject(0)->GetAnimatedValue(K4OverlayObject::eSlot_Position), nullptr)
        << "no agent is named Background";

    // The steps below add up to more than the minimum display time of 2 seconds, so the hold is
    // what keeps the instance playing.
    instance->SetHeld(true);
    instance->UpdateAndDraw(nullptr, 0.5f, 1.0f, 1.0f);
    EXPECT_NEAR(spinner->GetPosition().x, 0.25f, 1e-5f);
    instance->UpdateAndDraw(nullptr, 2.0f, 1.0f, 1.0f);
    EXPECT_NEAR(instance->GetAnimationTime(), 0.5f, 1e-5f);
    EXPECT_NEAR(spinner->GetPosition().x, 0.25f, 1e-5f) << "the animation replays every 2 seconds";
    // 3.5 s elapsed is 1.5 s into the second replay, so x is 0.75. This also shows that the
    // animation replaces the initial x of 0.25 rather than adding to it, which would give 1.0.
    instance->UpdateAndDraw(nullptr, 1.0f, 1.0f, 1.0f);
    EXPECT_NEAR(spinner->GetPosition().x, 0.75f, 1e-5f);

    // A clone carries the time state over and is not loaded.
    std::unique_ptr<RenderOverlayInstance> clone = instance->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsHeld());
    EXPECT_FLOAT_EQ(clone->GetElapsedTime(), instance->GetElapsedTime());
    EXPECT_FLOAT_EQ(clone->GetRemainingTime(), instance->GetRemainingTime());
    EXPECT_FALSE(clone->IsLoaded());

    instance->Unload();
    EXPECT_EQ(chore.GetHandleObjectInfo()->GetLockCount(), choreLocks);
    // The object itself outlives Unload, so the pointer is still good. Only its link to the
    // chore's value is gone.
    EXPECT_EQ(spinner->GetAnimatedValue(K4OverlayObject::eSlot_Position), nullptr);
    // Frozen where it stood while unloaded.
    instance->UpdateAndDraw(nullptr, 0.5f, 1.0f, 1.0f);
    EXPECT_NEAR(spinner->GetPosition().x, 0.75f, 1e-5f);
}

TEST_F(OverlayInstanceTest, FadesSplitBetweenBackgroundAndObjects) {
    std::unique_ptr<OverlayInstance> instance = OverlayInstance::Create(MakeOverlay(Handle<Chore>()));
    ASSERT_NE(instance, nullptr);
    instance->Load();
    EXPECT_FLOAT_EQ(instance->GetAnimationPeriod(), 0.0f);
    K4OverlayDrawParams params;
    EXPECT_FALSE(instance->GetObject(0)->Evaluate(0.0f, 0.0f, 0.0f, params)) << "background faded out";
    // The second argument comes out as the elapsed time and the third as the alpha of the colour.
    // With no chore, the position is the initial one, x 0.25.
    ASSERT_TRUE(instance->GetObject(1)->Evaluate(0.0f, 0.75f, 0.4f, params));
    EXPECT_FLOAT_EQ(params.mColor.a, 0.4f);
    EXPECT_FLOAT_EQ(params.mElapsedTime, 0.75f);
    EXPECT_FLOAT_EQ(params.mX, 0.25f);
    EXPECT_FLOAT_EQ(params.mWidthScale, 1.0f);
    EXPECT_FALSE(instance->GetObject(2)->Evaluate(0.0f, 0.0f, 0.0000005f, params)) << "too faint to draw";
    // NaN is neither above nor below a limit, so it has to be refused as well and not drawn with
    // an undefined alpha.
    EXPECT_FALSE(instance->GetObject(2)->Evaluate(0.0f, 0.0f, std::nanf(""), params));
}

TEST_F(OverlayInstanceTest, TextComesFromItsOwnTextOrItsDialogNode) {
    const Handle<K4OverlayData> overlay = MakeOverlay(Handle<Chore>());
    {
        // Until the dialog code answers, a node has no text.
        std::unique_ptr<OverlayInstance> instance = OverlayInstance::Create(overlay);
        instance->Load();
        auto* text = static_cast<K4OverlayObject_Text*>(instance->GetObject(2));
        EXPECT_TRUE(text->GetDisplayText().empty());
    }
    DialogTextHook::Install(&AnswerNode);
    // A fresh instance is made after the hook is installed. The flag is already set before
    // GetDisplayText is called, so the node is asked while the instance is created or loaded, not
    // when its text is read.
    std::unique_ptr<OverlayInstance> instance = OverlayInstance::Create(overlay);
    instance->Load();
    auto* text = static_cast<K4OverlayObject_Text*>(instance->GetObject(2));
    EXPECT_TRUE(gDialogAsked);
    EXPECT_STREQ(text->GetDisplayText().c_str(), "Hello there");
    instance->Unload();

    // Its own text wins and the dialog is not asked.
    overlay.GetObject()->mTextObjects[0].mParams.mText = String("Loading");
    gDialogAsked = false;
    std::unique_ptr<OverlayInstance> own = OverlayInstance::Create(overlay);
    own->Load();
    EXPECT_STREQ(static_cast<K4OverlayObject_Text*>(own->GetObject(2))->GetDisplayText().c_str(), "Loading");
    EXPECT_FALSE(gDialogAsked);
}

} // namespace overlay_instance_test
