// The viewport functions from scripts: conversions between the device, a 4:3 viewport centred
// in it and the game window, through whole pixels; the sizes; nil without a window; and the
// agent positions: their own without a skeleton or walk animator, between two skeleton nodes
// with one.
#include "Engine/GameEngine/ScriptApi/InputScriptTestSupport.h"

#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SklNodeData.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"

#include <string>

namespace lua_viewport_test {

using input_script_test::InputScriptFixture;

class LuaViewportTest : public InputScriptFixture {
protected:
    // A 1440 x 1080 viewport in a 1920 x 1080 device (a 4:3 lock), offset by (240, 0).
    void FourByThree() {
        mpWindow->SetClientSize(1920, 1080);
        RenderDevice::SetAspectLock(true);
        RenderDevice::SetLockedAspectRatio(4.0f / 3.0f);
        input_layer_fixture::MatchDeviceToWindow();
    }
    std::string Xy(const std::string& call) { return Call("local p = " + call + " return p.x, p.y, p.z"); }
};

TEST_F(LuaViewportTest, ConversionsOfAFourByThreeViewport) {
    FourByThree();
    EXPECT_EQ(DeviceViewportSize(), (InputPoint{1440, 1080}));
    EXPECT_EQ(DeviceViewportOffset(), (InputPoint{240, 0}));
    struct Case {
        const char* mCall;
        const char* mResult;
    };
    const Case cases[] = {
        {"ViewportToScreen({x = 0, y = 0})", "number:0.125 | number:0 | number:0"},
        {"ViewportToScreen({x = 1, y = 1})", "number:0.875 | number:1 | number:0"},
        {"ViewportToDevice({x = 0.5, y = 0.5})", "number:0.5 | number:0.5 | number:0"},
        {"ScreenToViewport({x = 0.125, y = 0})", "number:0 | number:0 | number:0"},
        {"ScreenToViewport({x = 0.5, y = 1})", "number:0.5 | number:1 | number:0"},
        // Left of the viewport: negative.
        {"ScreenToViewport({x = 0, y = 0.5})", "number:-0.1666667 | number:0.5 | number:0"},
        // Fractions go through whole pixels: 0.3 of 1920 is pixel 576.
        {"ScreenToViewport({x = 0.3, y = 0})", "number:0.2333333 | number:0 | number:0"},
        {"ScreenToViewport('x')", "number:-0.1666667 | number:0 | number:0"},
        // A NaN fraction is pixel 0; an infinite one stops at the last pixel an int holds.
        {"ScreenToViewport({x = 0/0, y = 0.5})", "number:-0.1666667 | number:0.5 | number:0"},
        {"ViewportToScreen({x = 0.5, y = 0/0})", "number:0.5 | number:0 | number:0"},
        {"ViewportToScreen({x = 0, y = -1/0})", "number:0.125 | number:-1988411 | number:0"},
        // The window rectangle (the client area here) is the device.
        {"DeviceToViewport({x = 0.875, y = 0.5})", "number:1 | number:0.5 | number:0"},
        {"GetViewportDimensions()", "number:1440 | number:1080 | number:0"},
        {"GetDeviceDimensions()", "number:1440 | number:1080 | number:0"},
        {"GetDevicePhysicalSize()", "number:0 | number:0 | number:0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Xy(c.mCall), c.mResult) << c.mCall;
        // One value, a vector.
        EXPECT_EQ(Call(std::string("return select('#', ") + c.mCall + ")"), "number:1") << c.mCall;
    }
}

TEST_F(LuaViewportTest, ViewportSizesFollowTheLock) {
    struct Case {
        int32_t mWidth;
        int32_t mHeight;
        bool mbLock;
        float mRatio;
        InputPoint mSize;
        InputPoint mOffset;
    };
    const Case cases[] = {
        {1920, 1080, false, 4.0f / 3.0f, {1920, 1080}, {0, 0}},
        {1921, 1081, false, 16.0f / 9.0f, {1920, 1080}, {0, 0}}, // odd sides lose a pixel
        {1920, 1080, true, 16.0f / 9.0f, {1920, 1080}, {0, 0}},
        {1024, 1024, true, 16.0f / 9.0f, {1024, 576}, {0, 224}}, // too tall: bars above and below
        {1930, 1080, true, 16.0f / 9.0f, {1930, 1080}, {0, 0}},  // within 0.01 of the ratio
    };
    for (const Case& c : cases) {
        mpWindow->SetClientSize(c.mWidth, c.mHeight);
        RenderDevice::SetAspectLock(c.mbLock);
        RenderDevice::SetLockedAspectRatio(c.mRatio);
        input_layer_fixture::MatchDeviceToWindow();
        EXPECT_EQ(DeviceViewportSize(), c.mSize) << c.mWidth << "x" << c.mHeight;
        EXPECT_EQ(DeviceViewportOffset(), c.mOffset) << c.mWidth << "x" << c.mHeight;
    }
}

TEST_F(LuaViewportTest, NoWindowGivesNilAndAgentsTheirOwnPosition) {
    mpAgent->mpNode->SetWorldPosition(Vector3(1.0f, 2.0f, 3.0f), true);
    EXPECT_EQ(Xy("AgentGetWorldPosBetweenNodes('hero', 'a', 'b')"), "number:1 | number:2 | number:3");
    EXPECT_EQ(Xy("AgentGetWorldPosBetweenNodes('hero', 'a', 'a')"), "number:1 | number:2 | number:3");
    EXPECT_EQ(Call("return select('#', AgentGetWorldPosBetweenNodes('hero', 'a', 'b'))"), "number:1");
    EXPECT_EQ(Call("return AgentGetWorldPosBetweenNodes('nobody', 'a', 'b'), AgentGetLookAtPosition('hero'), "
                   "AgentGetForwardAnimVelocity('hero'), AgentGetForwardAnimVelocity(nil)"),
              "nil: | nil: | number:0 | number:0");
    GameWindow::Release();
    EXPECT_EQ(Call("return ScreenToViewport({x = 0, y = 0}), DeviceToViewport({x = 0, y = 0}), "
                   "ViewportToScreen({x = 0, y = 0}), ViewportToDevice({x = 0, y = 0})"),
              "nil: | nil: | nil: | nil:");
    EXPECT_EQ(Xy("GetViewportDimensions()"), "number:1024 | number:576 | number:0")
        << "the device's viewport, window or not";
}

TEST_F(LuaViewportTest, BetweenTwoSkeletonNodesIsTheirMidpoint) {
    mpAgent->mpNode->SetWorldPosition(Vector3(1.0f, 2.0f, 3.0f), true);
    auto* skeleton = new SkeletonInstance;
    ASSERT_TRUE(mpAgent->mpNode->AddObjData(GetMetaClassDescription<SkeletonInstance>(), Symbol(), skeleton));
    SklExtraNodeData* hand = skeleton->FindOrAddExtraNode(Symbol("hand"), true);
    SklExtraNodeData* foot = skeleton->FindOrAddExtraNode(Symbol("foot"), true);
    ASSERT_TRUE(hand != nullptr && hand->mpNode && foot != nullptr && foot->mpNode);
    hand->mpNode->SetWorldPosition(Vector3(4.0f, 8.0f, -2.0f), true);
    foot->mpNode->SetWorldPosition(Vector3(2.0f, 0.0f, 6.0f), true);
    EXPECT_EQ(Xy("AgentGetWorldPosBetweenNodes('hero', 'hand', 'foot')"), "number:3 | number:4 | number:2");
    EXPECT_EQ(Xy("AgentGetWorldPosBetweenNodes('hero', 'hand', 'hand')"), "number:4 | number:8 | number:-2");
    // A name the skeleton does not know is made as a node of its own.
    EXPECT_EQ(skeleton->FindOrAddExtraNode(Symbol("elbow"), false), nullptr);
    Call("AgentGetWorldPosBetweenNodes('hero', 'elbow', 'hand')");
    EXPECT_NE(skeleton->FindOrAddExtraNode(Symbol("elbow"), false), nullptr);
}

TEST_F(LuaViewportTest, AWalkingAgentsForwardSpeedIsItsWalkOrRunSpeed) {
    auto* animator = new WalkAnimator();
    ASSERT_TRUE(mpAgent->mpNode->AddObjData(GetMetaClassDescription<WalkAnimator>(), Symbol(), animator));
    animator->mWalkSpeed = 1.5f;
    animator->mRunSpeed = 3.0f;
    EXPECT_EQ(Call("return AgentGetForwardAnimVelocity('hero')"), "number:1.5");
    animator->mbRunning = true;
    EXPECT_EQ(Call("return AgentGetForwardAnimVelocity('hero')"), "number:3");
    EXPECT_EQ(Call("return AgentGetForwardAnimVelocity('nobody')"), "number:0");
}

} // namespace lua_viewport_test
