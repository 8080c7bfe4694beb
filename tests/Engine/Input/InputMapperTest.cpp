/*
 * Drives input mappers through their public calls and checks what arrives at recording script
 * hooks. A mapper is activated, an event is queued, and Update hands the event to the active
 * mappers, whose mappings are tried in order against its code and type. A match calls the mapper's
 * handler tables or, without any, a global function whose reference is looked up once and then
 * cached. The hooks keep logs of lookups, calls and releases, so tests can check order, caching
 * and ownership, also when a script changes the mapper in the middle of a dispatch. The last tests
 * cover edits of the mapping list and the described layout of a queued event.
 */
#include "Core/Delegate/FunctionImpl.h"
#include "InputTestSupport.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperation.h"

#include <cstring>

namespace {

using input_test::InputFixture;
using input_test::ScriptCall;
using input_test::TestAgent;

class InputMapperDispatch : public InputFixture {
protected:
    // The Update after activation lets the mapper take its place before the test queues its first
    // event.
    void Activate(InputMapper& mapper) {
        mapper.SetActive(true);
        InputMapper::Update();
    }
    // Queues one event and delivers it before returning, so the logs can be checked right after
    // the call. By default the event has no agent and a controller of -1.
    void Send(int32_t code, int32_t type, InputAgent* agent = nullptr, int32_t controller = -1) {
        InputMapper::QueueEvent(code, type, 0.5f, 0.5f, agent, controller);
        InputMapper::Update();
    }
};

TEST_F(InputMapperDispatch, EventTypesMatch) {
    mScript.Define("Either");
    mScript.Define("Press");
    mScript.Define("Release");
    mScript.Define("Odd");
    InputMapper mapper;
    // All four mappings listen to code 65 and differ in type alone, so the calls show which types
    // match which events and in what order.
    mapper.AddEvent(65, eInputEvent_Either, "Either", -1);
    mapper.AddEvent(65, eInputEvent_Pressed, "Press", -1);
    mapper.AddEvent(65, eInputEvent_Released, "Release", -1);
    mapper.AddEvent(65, 2, "Odd", -1);
    Activate(mapper);
    Send(65, eInputEvent_Pressed);
    Send(65, eInputEvent_Released);
    Send(65, 2);
    Send(66, eInputEvent_Pressed);
    // The press matches Either and Press, the release matches Either and Release. Type 2 matches
    // just the mapping with the same number, so Either covers presses and releases but not other
    // types. Code 66 matches nothing.
    EXPECT_EQ(CalledFunctions(), (std::vector<std::string>{"Either", "Press", "Either", "Release", "Odd"}));
    ASSERT_FALSE(mScript.calls.empty());
    const InputEventArgs& args = mScript.calls[0].args;
    EXPECT_EQ(args.code, 65);
    // The arguments carry the type of the event, not of the mapping: this call came through the
    // Either mapping but reports the press, 0.
    EXPECT_EQ(args.type, 0);
    EXPECT_EQ(args.x, 0.5f);
    EXPECT_EQ(args.controller, -1);
    EXPECT_EQ(args.agent, nullptr);
}

TEST_F(InputMapperDispatch, AgentTokenExpandsInTheLookedUpName) {
    // Just the expanded name exists as a global, so the first event, which leaves the token in
    // place, finds nothing.
    mScript.Define("OnClickdoor");
    TestAgent door("door");
    TestAgent chair("chair");
    InputMapper mapper;
    mapper.AddEvent(816, eInputEvent_Pressed, "OnClick<AGENT>", -1);
    Activate(mapper);
    Send(816, eInputEvent_Pressed); // no agent: the text is looked up as it is
    Send(816, eInputEvent_Pressed, &door);
    // Once found, the reference stays cached, also for an event about another agent.
    Send(816, eInputEvent_Pressed, &chair);
    // Three events need two lookups. The first fails and is not cached, the second finds
    // OnClickdoor, and the third uses the stored reference without asking again.
    EXPECT_EQ(mScript.lookups, (std::vector<std::string>{"OnClick<AGENT>", "OnClickdoor"}));
    ASSERT_EQ(mScript.calls.size(), 2u);
    EXPECT_EQ(mScript.calls[0].args.agent, &door);
    // The cached function is still the one found for the door, but the arguments name the agent of
    // the current event.
    EXPECT_EQ(mScript.calls[1].args.agent, &chair);
    // Reactivation releases the cached reference and looks the name up again.
    const int32_t cached = mapper.GetEvent(0)->mScriptRef;
    mapper.SetActive(false);
    // Deactivation gives back the one reference the mapping held and sets it to 0, so it cannot be
    // released a second time.
    EXPECT_EQ(mScript.released, (std::vector<int32_t>{cached}));
    EXPECT_EQ(mapper.GetEvent(0)->mScriptRef, 0);
    // The token alone (7 characters) is replaced by the name.
    mScript.Define("chair");
    mapper.SetCallback(0, "<AGENT>");
    Activate(mapper);
    Send(816, eInputEvent_Pressed, &chair);
    // The log still holds the earlier lookups, so the newest entry is the one to check.
    EXPECT_EQ(mScript.lookups.back(), "chair");
    EXPECT_EQ(mScript.calls.back().function, "chair");
}

TEST_F(InputMapperDispatch, HandlerTablesReplaceTheGlobalFunction) {
    // The global is defined on purpose: that it is not called later shows the handlers take its
    // place.
    mScript.Define("OnKey");
    InputMapper mapper;
    mapper.AddEvent(65, eInputEvent_Pressed, "OnKey", 7);
    EXPECT_FALSE(mapper.IsActive());
    // Adding a handler to an inactive mapper activates it, with no call to SetActive.
    mapper.AddHandler(11);
    EXPECT_TRUE(mapper.IsActive());
    mapper.AddHandler(10);
    InputMapper::Update();
    Send(65, eInputEvent_Pressed, nullptr, 2);
    ASSERT_EQ(mScript.calls.size(), 2u);
    // Handlers run in ascending order of their reference, not in the order they were added: 11
    // came first, yet 10 is called first.
    EXPECT_EQ(mScript.calls[0].handler, 10);
    EXPECT_EQ(mScript.calls[1].handler, 11);
    for (const ScriptCall& call : mScript.calls) {
        EXPECT_EQ(call.function, "OnKey");
        EXPECT_EQ(call.args.controller, 7); // the override wins over the event's controller
    }
    EXPECT_TRUE(mScript.lookups.empty()); // handlers need no global
    mapper.RemoveHandler(10);
    EXPECT_TRUE(mapper.IsActive());
    // Removing one of two handlers leaves the mapper active; removing the last one deactivates it
    // and takes it off the active list.
    mapper.RemoveHandler(11);
    EXPECT_FALSE(mapper.IsActive());
    EXPECT_TRUE(InputMapper::GetActiveMappers().empty());
    // Without handlers the global is called.
    mScript.calls.clear();
    // With an override of -1 the event's own controller, 2, goes through to the script.
    mapper.SetControllerOverride(0, -1);
    Activate(mapper);
    Send(65, eInputEvent_Pressed, nullptr, 2);
    ASSERT_EQ(mScript.calls.size(), 1u);
    // The hooks record handler 0 for a call of a global function.
    EXPECT_EQ(mScript.calls[0].handler, 0);
    EXPECT_EQ(mScript.calls[0].args.controller, 2);
}

TEST_F(InputMapperDispatch, MissingFunctionIsLookedUpAgainAndCallbacksStillRun) {
    // The callback is a lambda without captures, so it needs a static counter. The reset on the
    // next line keeps a repeated run in the same process from starting at the old count.
    static int nativeCalls = 0;
    nativeCalls = 0;
    InputMapper mapper;
    // AddEvent returns the index of the new mapping, which is how the native callback is attached
    // to it.
    const int32_t index = mapper.AddEvent(65, eInputEvent_Pressed, "Later", -1);
    mapper.AddNativeCallback(index, std::make_unique<FunctionImpl<void(const InputMapper::RawEvent&)>>(
                                        [](const InputMapper::RawEvent&) { ++nativeCalls; }));
    Activate(mapper);
    Send(65, eInputEvent_Pressed);
    // The native callback runs although the script function was not found.
    EXPECT_EQ(nativeCalls, 1);
    EXPECT_TRUE(mScript.calls.empty());
    mScript.Define("Later");
    Send(65, eInputEvent_Pressed);
    EXPECT_EQ(CalledFunctions(), (std::vector<std::string>{"Later"}));
    // A failed lookup is not remembered. The first event asks and gets 0, the second asks again
    // and finds the function defined in between.
    EXPECT_EQ(mScript.lookups.size(), 2u);
    EXPECT_EQ(nativeCalls, 2);
}

TEST_F(InputMapperDispatch, SelfDeactivationStopsTheEvent) {
    mScript.Define("Stop");
    mScript.Define("After");
    InputMapper first;
    InputMapper second;
    first.AddEvent(65, eInputEvent_Pressed, "Stop", -1);
    first.AddEvent(65, eInputEvent_Pressed, "After", -1);
    second.AddEvent(65, eInputEvent_Pressed, "After", -1);
    first.SetActive(true);
    second.SetActive(true);
    InputMapper::Update();
    // This hook runs inside the dispatch, so the mapper is deactivated while its own mappings are
    // still being tried.
    mScript.onCall = [&](const ScriptCall& call) {
        if (call.function == "Stop") {
            first.SetActive(false);
        }
    };
    Send(65, eInputEvent_Pressed);
    // The event ends with that call: neither the second mapping of the first mapper nor the second
    // mapper gets to see it.
    EXPECT_EQ(CalledFunctions(), (std::vector<std::string>{"Stop"}));
    // The next event reaches the mapper that is still active.
    Send(65, eInputEvent_Pressed);
    EXPECT_EQ(CalledFunctions(), (std::vector<std::string>{"Stop", "After"}));
}

TEST_F(InputMapperDispatch, HandlersThatRemoveHandlersOrClearMappings) {
    InputMapper mapper;
    mapper.AddEvent(65, eInputEvent_Pressed, "OnKey", -1);
    mapper.AddEvent(65, eInputEvent_Pressed, "Second", -1);
    // Adding handlers activates the mapper, so the test needs no Activate, just the Update below.
    // The functions need no globals either.
    mapper.AddHandler(1);
    mapper.AddHandler(2);
    mapper.AddHandler(3);
    InputMapper::Update();
    // Handler 1 removes handler 2: handler 2 is not called, handler 3 still is.
    mScript.onCall = [&](const ScriptCall& call) {
        // Limited to the first mapping, so the removal happens once and the second mapping runs
        // with the set already reduced.
        if (call.handler == 1 && call.function == "OnKey") {
            mapper.RemoveHandler(2);
        }
    };
    Send(65, eInputEvent_Pressed);
    std::vector<int32_t> handlers;
    for (const ScriptCall& call : mScript.calls) {
        handlers.push_back(call.handler);
    }
    // Handlers 1 and 3 for OnKey, then 1 and 3 again for Second. The walk has to survive the loss
    // of an element just ahead of it.
    EXPECT_EQ(handlers, (std::vector<int32_t>{1, 3, 1, 3}));
    // A handler that deactivates the mapper (emptying the set) ends the walk at once.
    mScript.calls.clear();
    mScript.onCall = [&](const ScriptCall&) { mapper.SetActive(false); };
    Send(65, eInputEvent_Pressed);
    // One call in all: the other handler is skipped, and so is the second mapping.
    EXPECT_EQ(mScript.calls.size(), 1u);
    // A handler that clears the mappings while they are being tried.
    mScript.calls.clear();
    // The deactivation above emptied the handler set, so a handler is added again, which also
    // makes the mapper active again.
    mapper.AddHandler(1);
    InputMapper::Update();
    mScript.onCall = [&](const ScriptCall&) { mapper.Clear(); };
    Send(65, eInputEvent_Pressed);
    // The call for the first mapping is the last one, because neither mapping exists any more when
    // the walk goes on.
    EXPECT_EQ(mScript.calls.size(), 1u);
    EXPECT_EQ(mapper.GetEventCount(), 0);
}

TEST_F(InputMapperDispatch, ClearAllHandlersKeepsMappersActive) {
    InputMapper active;
    InputMapper pending;
    active.AddHandler(1);
    InputMapper::Update();
    // This mapper has not been through an Update yet, while the other one has. ClearAllHandlers
    // has to reach mappers in both states.
    pending.AddHandler(2);
    InputMapper::ClearAllHandlers();
    EXPECT_TRUE(active.GetHandlers().empty());
    EXPECT_TRUE(pending.GetHandlers().empty());
    // Unlike removing the last handler one by one, clearing all of them at once does not
    // deactivate the mapper.
    EXPECT_TRUE(active.IsActive());
    EXPECT_TRUE(pending.IsActive());
}

TEST_F(InputMapperDispatch, DeleteEventKeepsEachMappingsOwnReference) {
    mScript.Define("Zero");
    mScript.Define("One");
    mScript.Define("Two");
    InputMapper mapper;
    mapper.AddEvent(65, eInputEvent_Pressed, "Zero", -1);
    mapper.AddEvent(65, eInputEvent_Pressed, "One", -1);
    mapper.AddEvent(65, eInputEvent_Pressed, "Two", -1);
    Activate(mapper);
    // One event makes all three mappings look up and cache their references, which gives the
    // deletions below something to release.
    Send(65, eInputEvent_Pressed);
    const int32_t zeroRef = mScript.globals["Zero"];
    mapper.DeleteEvent(0);
    // Just the reference of the deleted mapping is released; the two mappings that move down keep
    // theirs.
    EXPECT_EQ(mScript.released, (std::vector<int32_t>{zeroRef}));
    // A negative index deletes nothing, so two mappings remain.
    mapper.DeleteEvent(-1);
    ASSERT_EQ(mapper.GetEventCount(), 2);
    mScript.calls.clear();
    Send(65, eInputEvent_Pressed);
    EXPECT_EQ(CalledFunctions(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(mScript.lookups.size(), 3u); // the moved mappings kept their references
    // An index past the last mapping removes the last one.
    const int32_t twoRef = mScript.globals["Two"];
    // Two mappings are left, so index 5 falls back to index 1, which is Two.
    mapper.DeleteEvent(5);
    ASSERT_EQ(mapper.GetEventCount(), 1);
    EXPECT_EQ(mScript.released, (std::vector<int32_t>{zeroRef, twoRef}));
}

TEST_F(InputMapperDispatch, CopiesNeverShareReferences) {
    mScript.Define("OnKey");
    auto mapper = std::make_unique<InputMapper>();
    mapper->SetName("menu");
    mapper->AddEvent(65, eInputEvent_Pressed, "OnKey", 4);
    Activate(*mapper);
    // The event makes the original cache a reference, so there is something that a copy could
    // wrongly share.
    Send(65, eInputEvent_Pressed);
    auto copy = std::make_unique<InputMapper>(*mapper);
    EXPECT_EQ(copy->GetName(), mapper->GetName());
    EXPECT_FALSE(copy->IsActive());
    ASSERT_EQ(copy->GetEventCount(), 1);
    // The copy takes the mapping's settings, such as the override of 4, but starts without a
    // reference and would look the function up itself.
    EXPECT_EQ(copy->GetEvent(0)->mScriptRef, 0);
    EXPECT_EQ(copy->GetEvent(0)->mControllerIndexOverride, 4);
    mapper.reset();
    copy.reset();
    // Both mappers are gone, yet the reference was released once, by the original. A shared one
    // would appear twice here.
    EXPECT_EQ(mScript.released, (std::vector<int32_t>{mScript.globals["OnKey"]}));
    EXPECT_TRUE(InputMapper::GetActiveMappers().empty());
}

TEST_F(InputMapperDispatch, MappingEdits) {
    InputMapper mapper;
    mapper.AddEvent(65, eInputEvent_Pressed, "A", -1);
    const struct {
        const char* text;
        const char* stored;
    } callbackCases[] = {
        {"OnClick(self)", "OnClick"}, {"Plain", "Plain"}, {"Nested(a(b))", "Nested(a"}, {"(", ""}, {"", ""},
    };
    // The stored name ends before the last opening parenthesis. In Nested(a(b)) that is the one
    // after a, which leaves Nested(a, and a lone parenthesis leaves an empty name. Text without
    // one is stored unchanged.
    for (const auto& c : callbackCases) {
        mapper.SetCallback(0, c.text);
        EXPECT_EQ(std::string(mapper.GetEvent(0)->mScriptFunction.c_str()), c.stored) << c.text;
    }
    // Sets the text together with a reference the caller already has, so no lookup is needed.
    mapper.SetCallbackReference(0, "Given(x)", 55);
    EXPECT_EQ(mapper.GetEvent(0)->mScriptRef, 55);
    mapper.SetCallback(0, "Other");
    // Changing the callback releases the reference that went with the old text. The earlier edits
    // had a reference of 0 and released nothing.
    EXPECT_EQ(mScript.released, (std::vector<int32_t>{55}));
    mapper.SetInput(0, 66);
    mapper.SetEvent(0, eInputEvent_Released);
    mapper.SetControllerOverride(0, 2);
    const InputMapper::EventMapping& mapping = *mapper.GetEvent(0);
    EXPECT_EQ(mapping.mInputCode, 66);
    EXPECT_EQ(mapping.mEvent, eInputEvent_Released);
    EXPECT_EQ(mapping.mControllerIndexOverride, 2);
    // Indexes out of range change nothing.
    mapper.SetInput(1, 1);
    // One mapping exists, so 0 is the one valid index; the edits with 1, -1, 7 and 3 are ignored.
    mapper.SetEvent(-1, 1);
    mapper.SetCallback(7, "X");
    mapper.AddNativeCallback(3, nullptr);
    EXPECT_EQ(mapper.GetEventCount(), 1);
    EXPECT_EQ(mapper.GetEvent(1), nullptr);

    // The list grows by max(10, capacity) mappings when full: 10, 20, 40.
    InputMapper batch;
    // The rows build on the same list. The first mapping reserves 10 places and the tenth still
    // fits; the eleventh adds 10 more and the twenty-first adds 20.
    for (const auto& [count, capacity] : {std::pair{1, 10}, {10, 10}, {11, 20}, {21, 40}}) {
        while (batch.GetEventCount() < count) {
            batch.AddEvent(65, eInputEvent_Pressed, "A", -1);
        }
        EXPECT_EQ(batch.GetMappedEvents().GetCapacity(), capacity) << count << " mappings";
    }
}

// A queued event's description names its members in order (the key and the event type are
// enumerations without value names), the target filter among them, as a plain growable array
// of mapper pointers: size and capacity, and the array operations 74, 75, 15.
TEST_F(InputMapperDispatch, AQueuedEventDescribesItsTargetFilterAsAPlainArray) {
    MetaClassDescription* event = GetMetaClassDescription<InputMapper::RawEvent>();
    // The registered bit tells the state of the registry and not of the type, so it is masked out
    // before the flags are compared with 0.
    EXPECT_EQ(event->GetFlags() & ~uint32_t{MetaFlag_Registered}, 0u);
    struct ExpectedMember {
        const char* mpName;
        uint32_t mFlags;
    };
    const ExpectedMember expected[] = {{"mKey", MetaMemberFlag_EnumValues},
                                       {"mType", MetaMemberFlag_EnumValues},
                                       {"mX", 0},
                                       {"mY", 0},
                                       {"mController", 0},
                                       {"mIMAPFilter", 0}};
    const MetaMemberDescription* member = event->mpFirstMember;
    for (const ExpectedMember& row : expected) {
        ASSERT_NE(member, nullptr) << row.mpName;
        EXPECT_STREQ(member->mpName, row.mpName);
        EXPECT_EQ(member->mFlags, row.mFlags) << row.mpName;
        // The key and type members are flagged as enumerations, but no list of value names hangs
        // on them.
        EXPECT_EQ(member->mpEnumDescriptions, nullptr) << row.mpName;
        member = member->mpNext;
    }
    EXPECT_EQ(member, nullptr);

    const MetaMemberDescription* filter = MetaClassDescription::FindMember(event, "mIMAPFilter");
    ASSERT_NE(filter, nullptr);
    MetaClassDescription* array = filter->mpMemberType;
    ASSERT_NE(array, nullptr);
    EXPECT_STREQ(array->mpTypeName, "DArray<InputMapper*__ptr64>");
    // The array is described as a plain class with a size and a capacity member, not as a
    // container type.
    EXPECT_EQ(array->GetFlags() & MetaFlag_ContainerType, 0u);
    ASSERT_NE(array->mpFirstMember, nullptr);
    EXPECT_STREQ(array->mpFirstMember->mpName, "mSize");
    ASSERT_NE(array->mpFirstMember->mpNext, nullptr);
    EXPECT_STREQ(array->mpFirstMember->mpNext->mpName, "mCapacity");
    for (const int32_t id :
         {MetaOperation_Serialize, MetaOperation_SerializeSecondPass, MetaOperation_ObjectState}) {
        EXPECT_NE(MetaClassDescription::GetOperationSpecialization(array, id), nullptr) << id;
    }
    // Equivalence has no function of its own for this array, in contrast to the three operations
    // above.
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(array, MetaOperation_Equivalence), nullptr);

    // The member reads the live filter of an event queued for one mapper.
    InputMapper target;
    // No Update follows, so the event stays in the queue, where its filter can be examined.
    InputMapper::QueueEvent(65, eInputEvent_Pressed, 0.0f, 0.0f, nullptr, -1, &target);
    ASSERT_EQ(InputMapper::GetQueuedEvents().size(), 1u);
    const auto* queued = reinterpret_cast<const char*>(&InputMapper::GetQueuedEvents()[0]);
    const MetaMemberDescription* size = MetaClassDescription::FindMember(array, "mSize");
    ASSERT_NE(size, nullptr);
    int32_t count = 0;
    // The two offsets add up: the filter's place in the event, then the size's place in the array.
    // The bytes are copied out instead of being read through a cast pointer.
    std::memcpy(&count, queued + filter->mOffset + size->mOffset, sizeof(count));
    // Naming one target mapper gives a filter with one entry.
    EXPECT_EQ(count, 1);
}

} // namespace
