/*
 * Follows input events from QueueEvent through Update to the callbacks of the active mappers, with
 * the fixture's window supplying device positions and the agent under the cursor. The callbacks
 * copy what they receive into one list per test, reached through a file-level pointer, so the
 * tests can compare which events arrived and in what order. Update is the step that makes pending
 * mappers active, reports rollover changes, delivers the queue and leaves it empty, so a test sets
 * up its mappers and window before calling it.
 */
#include "Core/Delegate/FunctionImpl.h"
#include "InputTestSupport.h"

namespace {

using input_test::InputFixture;
using input_test::TestAgent;

// The events native callbacks saw, with the mapper whose mapping fired.
struct SeenEvent {
    int32_t key;
    int32_t type;
    float x;
    float y;
    // A plain pointer taken on arrival, which can outlive the agent; the tests only compare it and
    // never go through it.
    InputAgent* agent;
    int32_t controller;
};
// The callback is a free function, so it finds the current test's list here. It writes without a
// null check: SetUp must have run before an event is delivered.
std::vector<SeenEvent>* gQueueSeen = nullptr;
// Optional extra step for a test that has to act in the middle of a delivery; empty means record
// only.
std::function<void(const InputMapper::RawEvent&)> gQueueOnEvent;

void RecordQueueEvent(const InputMapper::RawEvent& event) {
    gQueueSeen->push_back(
        {event.mKey, event.mType, event.mX, event.mY, event.mpAgent.Get(), event.mController});
    // Recording comes first, so the list keeps delivery order whatever the hook does.
    if (gQueueOnEvent) {
        gQueueOnEvent(event);
    }
}

// Each mapping takes a callback object of its own, so a new one is built per call around the same
// function.
std::unique_ptr<FunctionBase> QueueRecorder() {
    return std::make_unique<FunctionImpl<void(const InputMapper::RawEvent&)>>(&RecordQueueEvent);
}

class InputEventQueue : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        gQueueSeen = &mSeen;
    }
    void TearDown() override {
        // Both are globals: a hook left set would run in the next test, and the pointer would
        // outlive the list it names.
        gQueueOnEvent = nullptr;
        gQueueSeen = nullptr;
        InputFixture::TearDown();
    }
    // A mapper, activated and made active by one update, recording every event of the codes.
    void Listen(InputMapper& mapper, std::initializer_list<int32_t> codes) {
        for (int32_t code : codes) {
            mapper.AddEventCallback(code, eInputEvent_Either, QueueRecorder(), -1);
        }
        mapper.SetActive(true);
        // Activation only takes effect in an update. This one would also deliver and clear events
        // already queued, so call Listen before queueing the events under test.
        InputMapper::Update();
    }
    std::vector<int32_t> SeenKeys() const {
        std::vector<int32_t> keys;
        for (const SeenEvent& e : mSeen) {
            keys.push_back(e.key);
        }
        return keys;
    }

    std::vector<SeenEvent> mSeen;
};

// Code 4224 has two table entries, 816 and 768, so one call queues two events in that order, which
// differ only in their key.
TEST_F(InputEventQueue, PlatformCodesAreQueuedAsTheirTranslations) {
    TestAgent agent("door");
    InputMapper::QueueEvent(4224, eInputEvent_Pressed, 0.5f, 0.25f, &agent, 3);
    const auto& queued = InputMapper::GetQueuedEvents();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].mKey, 816);
    EXPECT_EQ(queued[1].mKey, 768);
    for (const auto& event : queued) {
        EXPECT_EQ(event.mType, eInputEvent_Pressed);
        EXPECT_EQ(event.mX, 0.5f);
        EXPECT_EQ(event.mY, 0.25f);
        EXPECT_EQ(event.mController, 3);
        EXPECT_EQ(event.mpAgent.Get(), &agent);
    }
    // A platform code absent from the table queues nothing, nor does one with no table.
    InputMapper::QueueEvent(4608, eInputEvent_Pressed, 0, 0, nullptr, -1);
    EXPECT_EQ(queued.size(), 2u);
    PlatformInputMapper::Shutdown();
    InputMapper::QueueEvent(4224, eInputEvent_Pressed, 0, 0, nullptr, -1);
    EXPECT_EQ(queued.size(), 2u);
}

TEST_F(InputEventQueue, RemappedAndSelfMappedPlatformCodes) {
    PlatformInputMapper& table = *PlatformInputMapper::Get();
    // Xbox A now confirms nothing; the bit sets stay, so Xbox A still finds its other entry.
    table.RemapPlatformCode(768, 4352, 4353);
    EXPECT_EQ(table.GetPlatformCodes(768), (std::vector<int32_t>{4224, 4353}));
    InputMapper::QueueEvent(4352, eInputEvent_Pressed, 0, 0, nullptr, -1);
    InputMapper::QueueEvent(4353, eInputEvent_Pressed, 0, 0, nullptr, -1);
    std::vector<int32_t> keys;
    for (const auto& event : InputMapper::GetQueuedEvents()) {
        keys.push_back(event.mKey);
    }
    // Code 4352 gives just 512, since its former entry for 768 now names 4353. Code 4353 gives
    // 513, 768 and 769.
    EXPECT_EQ(keys, (std::vector<int32_t>{512, 768, 513, 769}));
    // An entry whose input code is a platform code (here itself) is not translated again.
    table.AddMapping(4354, 4354);
    InputMapper::QueueEvent(4354, eInputEvent_Pressed, 0, 0, nullptr, -1);
    // Four events were queued above, and the self-mapped code adds exactly one.
    EXPECT_EQ(InputMapper::GetQueuedEvents().size(), 5u);
    EXPECT_TRUE(table.GetPlatformCodes(4096).empty());
    EXPECT_TRUE(table.GetPlatformCodes(-1).empty());
    EXPECT_TRUE(table.GetPlatformCodes(65).empty());
}

TEST_F(InputEventQueue, DisabledInputDropsEventsAndEmptiesTheQueue) {
    InputMapper mapper;
    Listen(mapper, {65, 816, 768});
    InputMapper::QueueEvent(65, eInputEvent_Pressed, 0, 0, nullptr, -1);
    InputMapper::SetInputEnabled(false);
    InputMapper::QueueEvent(4224, eInputEvent_Pressed, 0, 0, nullptr, -1);
    InputMapper::QueueEvent(65, eInputEvent_Released, 0, 0, nullptr, -1);
    // Only the press queued before input was disabled is here; the two later calls were dropped on
    // entry.
    EXPECT_EQ(InputMapper::GetQueuedEvents().size(), 1u);
    mWindow.devices[0] = {200, 100};
    InputMapper::Update();
    EXPECT_EQ(Cursor::GetPositionInWindow(0), (InputPoint{200, 100})); // cursors follow devices regardless
    EXPECT_TRUE(InputMapper::GetQueuedEvents().empty());
    InputMapper::SetInputEnabled(true);
    // A second update with input enabled shows that the early press was discarded, not held back
    // for later: no callback sees it and 65 does not count as held.
    InputMapper::Update();
    EXPECT_TRUE(mSeen.empty());
    EXPECT_FALSE(InputMapper::IsKeyPressed(65));
}

TEST_F(InputEventQueue, HeldInputs) {
    InputMapper::QueueEvent(65, eInputEvent_Pressed, 0.1f, 0.2f, nullptr, -1);
    InputMapper::QueueEvent(66, eInputEvent_Pressed, 0.3f, 0.4f, nullptr, -1);
    InputMapper::QueueEvent(66, eInputEvent_Released, 0, 0, nullptr, -1);
    // Key 66 is pressed and released within one update, so it ends up not held and its position
    // reads as zero. No mapper is set up in this test: held inputs are tracked without a listener.
    InputMapper::Update();
    EXPECT_TRUE(InputMapper::IsKeyPressed(65));
    EXPECT_EQ(InputMapper::GetKeyValue(65), Vector2(0.1f, 0.2f));
    EXPECT_FALSE(InputMapper::IsKeyPressed(66));
    EXPECT_EQ(InputMapper::GetKeyValue(66), Vector2());
    // A second press replaces the position; a type other than 0 and 1 leaves the map alone.
    InputMapper::QueueEvent(65, eInputEvent_Pressed, 0.5f, 0.6f, nullptr, -1);
    InputMapper::QueueEvent(65, 2, 0, 0, nullptr, -1);
    InputMapper::Update();
    EXPECT_EQ(InputMapper::GetKeyValue(65), Vector2(0.5f, 0.6f));
    InputMapper::Shutdown();
    EXPECT_FALSE(InputMapper::IsKeyPressed(65));
}

TEST_F(InputEventQueue, EventsQueuedDuringDispatchArriveInTheSamePass) {
    InputMapper mapper;
    Listen(mapper, {65, 66});
    // The first event queues enough to reallocate the queue under the delivery.
    gQueueOnEvent = [](const InputMapper::RawEvent& event) {
        // Only key 65 queues more; doing so for 66 as well would keep the pass from ending.
        if (event.mKey == 65) {
            for (int i = 0; i < 100; ++i) {
                InputMapper::QueueEvent(66, eInputEvent_Pressed, static_cast<float>(i), 0, nullptr, -1);
            }
        }
    };
    InputMapper::QueueEvent(65, eInputEvent_Pressed, 0, 0, nullptr, -1);
    InputMapper::Update();
    // One original event plus the 100 it queued. The last has x 99, so order survives the growth;
    // a delivery loop that kept a reference into the queue or a count taken at the start would
    // break here.
    ASSERT_EQ(mSeen.size(), 101u);
    EXPECT_EQ(mSeen[0].key, 65);
    EXPECT_EQ(mSeen[100].key, 66);
    EXPECT_EQ(mSeen[100].x, 99.0f);
    EXPECT_TRUE(InputMapper::GetQueuedEvents().empty());
}

TEST_F(InputEventQueue, TargetedEventsReachOnlyTheirActiveTarget) {
    InputMapper first;
    InputMapper second;
    InputMapper inactive;
    Listen(first, {65});
    Listen(second, {65});
    inactive.AddEventCallback(65, eInputEvent_Either, QueueRecorder(), -1);
    InputMapper::QueueEvent(65, eInputEvent_Pressed, 0, 0, nullptr, -1, &second);
    // This target has a matching callback but was never activated, so the event is lost rather
    // than passed to the active mappers.
    InputMapper::QueueEvent(65, eInputEvent_Released, 0, 0, nullptr, -1, &inactive);
    InputMapper::Update();
    ASSERT_EQ(mSeen.size(), 1u);
    EXPECT_EQ(mSeen[0].type, eInputEvent_Pressed);
}

TEST_F(InputEventQueue, RolloverMovesFromAgentToAgent) {
    TestAgent a("a");
    TestAgent b("b");
    InputMapper mapper;
    Listen(mapper, {800});
    mWindow.under = &a;
    InputMapper::Update();
    mWindow.under = &b;
    InputMapper::Update();
    InputMapper::Update(); // unchanged: nothing
    mWindow.under = nullptr;
    InputMapper::Update();
    ASSERT_EQ(mSeen.size(), 4u);
    // Type 0 is the press on arriving over an agent and 1 the release on leaving. The move from a
    // to b yields both in one update, the release for a first.
    const std::pair<InputAgent*, int32_t> expected[] = {{&a, 0}, {&a, 1}, {&b, 0}, {&b, 1}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mSeen[i].agent, expected[i].first) << i;
        EXPECT_EQ(mSeen[i].type, expected[i].second) << i;
        EXPECT_EQ(mSeen[i].x, 0.25f);
        EXPECT_EQ(mSeen[i].y, 0.75f);
        EXPECT_EQ(mSeen[i].controller, -1);
    }
}

TEST_F(InputEventQueue, RolloverAgentThatDiedIsReplacedWithoutARelease) {
    InputMapper mapper;
    Listen(mapper, {800});
    TestAgent b("b");
    {
        TestAgent a("a");
        mWindow.under = &a;
        InputMapper::Update();
    }
    // The window still points at the destroyed agent, so this must be set before the next update
    // looks under the cursor.
    mWindow.under = &b;
    InputMapper::Update();
    // The two events are the presses for a and b. No release is sent for a, as there is no agent
    // left to name in it.
    ASSERT_EQ(mSeen.size(), 2u);
    EXPECT_EQ(mSeen[1].agent, &b);
    EXPECT_EQ(mSeen[1].type, eInputEvent_Pressed);
}

TEST_F(InputEventQueue, NewlyActiveMapperAloneLearnsTheAgentUnderTheCursor) {
    TestAgent a("a");
    InputMapper old;
    Listen(old, {800});
    mWindow.under = &a;
    InputMapper::Update();
    mSeen.clear();
    InputMapper fresh;
    fresh.AddEventCallback(800, eInputEvent_Either, QueueRecorder(), -1);
    fresh.SetActive(true);
    InputMapper::Update();
    // Both mappers listen for 800 and record into the same list, so a single event means the older
    // one was not told a second time.
    ASSERT_EQ(mSeen.size(), 1u);
    EXPECT_EQ(mSeen[0].agent, &a);
    EXPECT_EQ(mSeen[0].type, eInputEvent_Pressed);
    // Without a game window there is neither the activation event nor rollover tracking.
    mSeen.clear();
    mWindow.exists = false;
    InputMapper later;
    later.AddEventCallback(800, eInputEvent_Either, QueueRecorder(), -1);
    later.SetActive(true);
    // With a window, leaving the agent would send a release to the mappers already active.
    mWindow.under = nullptr;
    InputMapper::Update();
    EXPECT_TRUE(mSeen.empty());
}

TEST_F(InputEventQueue, MappersAreVisitedInActivationOrder) {
    InputMapper first;
    InputMapper second;
    second.SetName("second");
    first.SetName("first");
    second.SetActive(true);
    first.SetActive(true);
    first.SetActive(true); // once in the pending list
    EXPECT_TRUE(first.IsActive());
    EXPECT_TRUE(InputMapper::GetActiveMappers().empty()); // still pending
    InputMapper::Update();
    EXPECT_EQ(InputMapper::GetActiveMappers(), (std::vector<InputMapper*>{&second, &first}));
    second.SetActive(false);
    // Deactivation shows at once, without the update that activation waits for.
    EXPECT_EQ(InputMapper::GetActiveMappers(), (std::vector<InputMapper*>{&first}));
    InputMapper pending;
    pending.SetActive(true);
    // Shutdown deactivates mappers still waiting in the pending list as well as those already
    // active.
    InputMapper::Shutdown();
    EXPECT_FALSE(first.IsActive());
    EXPECT_FALSE(pending.IsActive());
    EXPECT_TRUE(InputMapper::GetActiveMappers().empty());
}

TEST_F(InputEventQueue, DestroyedMapperLeavesItsList) {
    InputMapper kept;
    {
        InputMapper gone;
        gone.SetActive(true);
        kept.SetActive(true);
        InputMapper::Update();
    }
    // The list holds plain pointers, so a destroyed mapper left in it would be visited by the next
    // update.
    EXPECT_EQ(InputMapper::GetActiveMappers(), (std::vector<InputMapper*>{&kept}));
}

} // namespace
