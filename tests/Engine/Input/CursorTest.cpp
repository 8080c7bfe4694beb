#include "InputTestSupport.h"
#include "Meta/PropertySets/PropertySet.h"

namespace {

using input_test::InputFixture;
using input_test::TestAgent;

class CursorTest : public InputFixture {};

// An agent with rollover data: the cursor properties to show while it is under a cursor.
class RolloverAgent : public TestAgent {
public:
    RolloverAgent(const char* name, Handle<PropertySet> properties)
        : TestAgent(name), mProperties(properties) {}
    bool GetRolloverProperties(Handle<PropertySet>& out) const override {
        out = mProperties;
        return true;
    }

private:
    Handle<PropertySet> mProperties;
};

TEST_F(CursorTest, ListAndMissingCursors) {
    ASSERT_EQ(Cursor::GetCount(), 1);
    Cursor::Initialize(); // a second start-up adds nothing
    EXPECT_EQ(Cursor::GetCount(), 1);
    Cursor* second = Cursor::Create();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetIndex(), 1);
    EXPECT_EQ(Cursor::GetByIndex(1), second);
    EXPECT_EQ(Cursor::GetByIndex(-1), nullptr);
    EXPECT_EQ(Cursor::GetByIndex(2), nullptr);
    EXPECT_EQ(Cursor::GetPositionInWindow(2), InputPoint());
    EXPECT_EQ(Cursor::GetPositionFraction(-1), Vector2());
    Cursor::SetPosition(5, {1, 1}); // nothing
    EXPECT_TRUE(mWindow.moves.empty());
    // Fresh records: hidden, enabled, 24 pixels, white, offset (1, 1).
    EXPECT_FALSE(second->IsVisible());
    EXPECT_TRUE(second->IsEnabled());
    EXPECT_EQ(second->GetSize(), 24.0f);
    EXPECT_EQ(second->GetColor().a, 1.0f);
    EXPECT_EQ(second->GetOffset(), Vector2(1.0f, 1.0f));
}

TEST_F(CursorTest, PositionsFollowDevicesRelativeToTheViewport) {
    Cursor* second = Cursor::Create();
    mWindow.viewportOffset = {10, 20};
    mWindow.devices = {{100, 150}, {40, 50}};
    mWindow.deviceCursors = {0, 1};
    Cursor::UpdateFromDevices();
    EXPECT_EQ(Cursor::GetPositionInWindow(0), (InputPoint{100, 150}));
    EXPECT_EQ(Cursor::GetPositionInWindow(1), (InputPoint{40, 50}));
    EXPECT_EQ(Cursor::GetPositionFraction(0), Vector2(0.25f, 0.75f));
    // A disabled cursor keeps its position while its device moves.
    second->SetEnabled(false);
    mWindow.devices[1] = {300, 10};
    Cursor::UpdateFromDevices();
    EXPECT_EQ(Cursor::GetPositionInWindow(1), (InputPoint{40, 50}));
    // Without a game window nothing moves and there is no fraction.
    mWindow.exists = false;
    mWindow.devices[0] = {0, 0};
    Cursor::UpdateFromDevices();
    EXPECT_EQ(Cursor::GetPositionInWindow(0), (InputPoint{100, 150}));
    EXPECT_EQ(Cursor::GetPositionFraction(0), Vector2());
    // A device naming a cursor that does not exist is passed over.
    mWindow.exists = true;
    mWindow.deviceCursors = {7, 1};
    Cursor::UpdateFromDevices();
    mWindow.backBuffer = {0, 0};
    EXPECT_EQ(Cursor::GetPositionFraction(0), Vector2());
}

TEST_F(CursorTest, SetPositionMovesTheDevicePointerOnlyOnChange) {
    Cursor::UpdateFromDevices();
    Cursor::SetPosition(0, {100, 150}); // where it is already
    EXPECT_TRUE(mWindow.moves.empty());
    mWindow.viewportOffset = {5, 5};
    Cursor* cursor = Cursor::GetFirst();
    cursor->SetPosition({10, 12});
    ASSERT_EQ(mWindow.moves.size(), 1u);
    EXPECT_EQ(mWindow.moves[0].first, 0);
    EXPECT_EQ(mWindow.moves[0].second, (InputPoint{10, 12}));
    EXPECT_EQ(cursor->GetPositionInWindow(), (InputPoint{10, 12}));
    cursor->SetPositionNoMove({1, 2});
    EXPECT_EQ(mWindow.moves.size(), 1u);
    EXPECT_EQ(cursor->GetPositionInWindow(), (InputPoint{1, 2}));
}

TEST_F(CursorTest, ApplyPropertiesReadsKeysOfTheirTypeOrConvertingToIt) {
    PropertySet look;
    look.SetKeyValue<float>(Symbol("Cursor Size"), 40.0f);
    look.SetKeyValue<Color>(Symbol("Cursor Color"), Color(1, 0, 0, 0.5f));
    // A bool converts to a float (false to 0); an int32 does not and is ignored.
    look.SetKeyValue<bool>(Symbol("Cursor Offset X"), false);
    look.SetKeyValue<int32_t>(Symbol("Cursor Offset Y"), 7);
    Handle<PropertySet> handle;
    look.GetHandle(handle);
    Cursor* cursor = Cursor::GetFirst();
    cursor->SetProperties(handle);
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    EXPECT_EQ(cursor->GetColor().g, 0.0f);
    EXPECT_EQ(cursor->GetOffset(), Vector2(0.0f, 1.0f));
    // A set without "Cursor Size" leaves the size as it is.
    PropertySet other;
    Handle<PropertySet> otherHandle;
    other.GetHandle(otherHandle);
    cursor->SetProperties(otherHandle);
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    // An empty handle changes nothing.
    cursor->SetProperties(Handle<PropertySet>());
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    Cursor::ClearAllHandles();
    EXPECT_FALSE(cursor->GetDefaultProperties().GetObject());
    cursor->SetProperties(handle); // handles cleared before the sets go
    Cursor::ClearAllHandles();
}

TEST_F(CursorTest, RollOnAndOff) {
    PropertySet defaults;
    defaults.SetKeyValue<float>(Symbol("Cursor Size"), 10.0f);
    PropertySet hover;
    hover.SetKeyValue<float>(Symbol("Cursor Size"), 50.0f);
    Handle<PropertySet> defaultsHandle;
    Handle<PropertySet> hoverHandle;
    defaults.GetHandle(defaultsHandle);
    hover.GetHandle(hoverHandle);
    RolloverAgent door("door", hoverHandle);
    TestAgent plain("plain");
    Cursor* cursor = Cursor::GetFirst();
    cursor->SetProperties(defaultsHandle);

    // Onto an agent with rollover data and no callback: its look.
    cursor->RollOn(&door);
    EXPECT_EQ(cursor->GetRolloverAgent(), &door);
    EXPECT_EQ(cursor->GetSize(), 50.0f);
    // Onto an agent without rollover data: nothing changes.
    cursor->RollOn(&plain);
    EXPECT_EQ(cursor->GetRolloverAgent(), &door);
    // Off without a callback: the default look again.
    cursor->RollOff();
    EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
    EXPECT_EQ(cursor->GetSize(), 10.0f);
    cursor->RollOff(); // no agent: nothing
    EXPECT_TRUE(mScript.agentCalls.empty());

    // With callbacks the look stays and the scripts are told.
    cursor->SetRolledOnCallback("OnOver");
    cursor->SetRolledOffCallback("OnOut");
    cursor->RollOn(&door);
    EXPECT_EQ(cursor->GetSize(), 10.0f);
    cursor->RollOff();
    ASSERT_EQ(mScript.agentCalls.size(), 2u);
    EXPECT_EQ(mScript.agentCalls[0], (std::pair<std::string, InputAgent*>{"OnOver", &door}));
    EXPECT_EQ(mScript.agentCalls[1], (std::pair<std::string, InputAgent*>{"OnOut", &door}));
    Cursor::ResetAllCallbacks();
    EXPECT_EQ(cursor->GetRolledOnCallback().size(), 0u);
    Cursor::ClearAllHandles();
}

TEST_F(CursorTest, RolloverReferenceReadsNullOnceTheAgentIsGone) {
    Cursor* cursor = Cursor::GetFirst();
    {
        PropertySet hover;
        Handle<PropertySet> hoverHandle;
        hover.GetHandle(hoverHandle);
        RolloverAgent door("door", hoverHandle);
        cursor->RollOn(&door);
        Cursor::ClearAllHandles();
    }
    EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
    cursor->RollOff(); // nothing to roll off
    EXPECT_TRUE(mScript.agentCalls.empty());
    Cursor::ClearAllRolloverAgents();
}

} // namespace
