// References to script values held by the engine: LUAFunction delegates, property-key callbacks
// on a real PropertySet, LuaReference slots, and what survives a rebuild of the state.
#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/LUAPropertyKeyCallback.h"
#include "GameEngine/Script/LuaReference.h"

#include "Core/Delegate/FunctionImpl.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Resources/System/SaveLoadManager.h"

#include <functional>
#include <memory>
#include <vector>

namespace script_references_test {

using script_test::RunText;
using script_test::Value;

// The values the registry holds. Released references stay behind as the numbers of its free
// list, which later references reuse; they hold nothing.
int CountRegistryEntries(lua_State* state) {
    // The pushed nil starts the walk; popping just the value leaves the key for the next lua_next.
    // The last lua_next pops that key, so the stack ends as it began.
    int count = 0;
    lua_pushnil(state);
    while (lua_next(state, LUA_REGISTRYINDEX) != 0) {
        count += lua_type(state, -1) != LUA_TNUMBER ? 1 : 0;
        lua_pop(state, 1);
    }
    return count;
}

// The target of a delegate that is not a LUAFunction, so Equals can be tried against another kind
// of delegate.
void FreeFunction(int) {}

class ScriptReferencesTest : public script_test::ScriptFixture {
protected:
    void SetUp() override {
        // The base step shuts down an earlier state and sets the key and clock, so it has to come
        // before Initialize.
        ScriptFixture::SetUp();
        PropertySetDescriptions::RegisterPropertySetTypes();
        ScriptManager::Initialize(false, false);
        mpState = ScriptManager::GetState();
        ASSERT_NE(mpState, nullptr);
        // Record keeps the argument count in n, because a trailing nil argument would not show in
        // the table itself.
        RunText("function Record(...) received = {n = select('#', ...), ...} end "
                "function Other() end");
    }
    // Belongs to ScriptManager. It has to be fetched again after another Initialize, which
    // replaces the state.
    lua_State* mpState = nullptr;
};

TEST_F(ScriptReferencesTest, LUAFunctionsOfOneFunctionAreEqual) {
    LUAFunction byName(String("Record"));
    LUAFunction byNameAgain(String("Record"));
    lua_getglobal(mpState, "Record");
    LUAFunction byStack(-1);
    lua_settop(mpState, 0);
    LUAFunction other(String("Other"));
    LUAFunction none;
    LUAFunction alsoNone;
    auto freeFunction = std::make_unique<FunctionImpl<void(int)>>(&FreeFunction);

    // Both hold the same function under different registry numbers, so Equals has to compare the
    // functions and not the numbers.
    EXPECT_NE(byName.GetRegistryRef(), byNameAgain.GetRegistryRef());
    EXPECT_TRUE(byName.Equals(&byNameAgain));
    EXPECT_TRUE(byStack.Equals(&byName));
    EXPECT_FALSE(byName.Equals(&other));
    EXPECT_TRUE(none.Equals(&alsoNone));
    EXPECT_FALSE(none.Equals(&byName));
    EXPECT_FALSE(byName.Equals(freeFunction.get()));
    EXPECT_FALSE(byName.Equals(nullptr));
    EXPECT_EQ(byName.GetArgumentClassDescription(), LUAFunction::GetClassDescription());
    EXPECT_NE(LUAFunction::GetClassDescription(), nullptr);
}

TEST_F(ScriptReferencesTest, ALUAFunctionCallPassesItsValueAsOneArgument) {
    LUAFunction callback(String("Record"));
    // 0.75 is exact in binary, so its text in Lua is exactly "0.75".
    float number = 0.75f;
    callback.CallTyped(&number, GetMetaClassDescription<float>());
    EXPECT_EQ(RunText("return received.n, received[1]"), (std::vector<std::string>{"1", "0.75"}));
    Symbol key("Key");
    callback.CallTyped(&key, GetMetaClassDescription<Symbol>());
    EXPECT_EQ(Value("return tostring(received[1])"), "symbol: \"" + std::to_string(key.GetCRC()) + "\"");
    // A call without a value still passes one argument, nil: n is 1, not 0.
    callback.CallTyped(nullptr, nullptr);
    EXPECT_EQ(RunText("return received.n, received[1]"), (std::vector<std::string>{"1", "nil"}));
    EXPECT_EQ(lua_gettop(mpState), 0);

    // Released (as every delegate is when the state shuts down), it calls nothing.
    LUAFunction::ReleaseAll();
    EXPECT_EQ(callback.GetRegistryRef(), -1);
    // Clearing the global first means a call that still got through would leave a table here
    // instead of nil.
    RunText("received = nil");
    callback.CallTyped(&number, GetMetaClassDescription<float>());
    EXPECT_EQ(Value("return received"), "nil");
}

TEST_F(ScriptReferencesTest, RingsHoldDelegatesMadeFromNamesAndStackValues) {
    RunText("function Count(x) counted = (counted or 0) + x end");
    Callbacks ring;
    EXPECT_TRUE(ring.AddScriptCallback(String("Count")));
    lua_getglobal(mpState, "Count");
    EXPECT_TRUE(ring.AddScriptCallback(-1));
    // Finds Count at -1 again, because the call before left it on the stack.
    EXPECT_TRUE(ring.AddScriptCallback(mpState, -1));
    lua_settop(mpState, 0);
    float number = 2.0f;
    // Three delegates each add 2 to counted, which starts at 0: the call reports 3 and the sum is
    // 6.
    EXPECT_EQ(ring.Call(&number, GetMetaClassDescription<float>()), 3u);
    EXPECT_EQ(Value("return counted"), "6");
    // The three are one function: an equal probe removes them one by one.
    EXPECT_FALSE(ring.RemoveCallback(LUAFunction(String("Other"))));
    // One probe removes one delegate although all three equal it, so 3 - 1 = 2 stay in the ring.
    EXPECT_TRUE(ring.RemoveCallback(LUAFunction(String("Count"))));
    EXPECT_EQ(ring.GetNumCallbacks(), 2u);
    ring.Clear();
    EXPECT_EQ(LUAFunction::GetLiveCount(), 0);
}

TEST_F(ScriptReferencesTest, DelegatesGiveTheirReferencesBack) {
    const int entries = CountRegistryEntries(mpState);
    // Each cycle takes three references: the constructor's, replaced by the name's, replaced by
    // the stack's, which the destructor returns. Losing any one of them would leave 10000 extra
    // entries, far beyond chance.
    for (int cycle = 0; cycle < 10000; ++cycle) {
        auto callback = std::make_unique<LUAFunction>(String("Record"));
        callback->SetFromGlobalName(String("Other"));
        lua_getglobal(mpState, "Record");
        callback->SetFromStack(mpState, -1);
        // SetFromStack leaves the function on the stack; without this pop the stack would grow by
        // one value per cycle.
        lua_pop(mpState, 1);
    }
    EXPECT_EQ(CountRegistryEntries(mpState), entries);
    EXPECT_EQ(LUAFunction::GetLiveCount(), 0);
}

class PropertyKeyCallbackTest : public ScriptReferencesTest {
protected:
    // A callback on mKey of set, made as the script functions make them.
    LUAPropertyKeyCallback* AddCallback(PropertySet& set, const char* function) {
        auto callback = std::make_unique<LUAPropertyKeyCallback>();
        callback->SetFromGlobalName(String(function));
        callback->mKey = mKey;
        LUAPropertyKeyCallback::Attach(callback.get(), Ptr<PropertySet>(&set));
        // The type comes from the value the set holds now, so tests give the key a value before
        // they call this.
        callback->mpValueDescription = set.GetKeyMetaClassDescription(mKey);
        // Taken before the move, after which the set owns the callback. The returned pointer is
        // good only while the set keeps it.
        LUAPropertyKeyCallback* raw = callback.get();
        EXPECT_TRUE(set.AddKeyCallback(mKey, std::move(callback)));
        return raw;
    }

    const Symbol mKey{"Volume"};
};

TEST_F(PropertyKeyCallbackTest, ACallbackGetsTheKeyAndItsValueAtCallTime) {
    PropertySet set;
    // Makes the key a float, which is the type AddCallback then records and the check on the
    // argument description expects.
    set.SetKeyValue(mKey, 0.5f);
    LUAPropertyKeyCallback* callback = AddCallback(set, "Record");
    EXPECT_NE(set.GetPropertyFlags() & PropertySet::ePropFlag_ScriptCallbacks, 0u);
    EXPECT_EQ(callback->GetArgumentClassDescription(), GetMetaClassDescription<float>());

    set.SetKeyValue(mKey, 0.25f);
    // The change is delivered here, so received is looked at after this call and not straight
    // after SetKeyValue.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(RunText("return received.n, tostring(received[1]), received[2]"),
              (std::vector<std::string>{"2", "symbol: \"" + std::to_string(mKey.GetCRC()) + "\"", "0.25"}));

    // The value reported is not used: the script reads the key as it is now.
    float reported = 9.0f;
    callback->CallTyped(&reported, GetMetaClassDescription<float>());
    EXPECT_EQ(Value("return received[2]"), "0.25");

    // Equality needs the same key, set and function.
    LUAPropertyKeyCallback probe;
    probe.SetFromGlobalName(String("Record"));
    probe.mKey = mKey;
    probe.mpPropertySet = &set;
    // The probe is a separate object that was not added to the set; it is found by equality, not
    // by address.
    EXPECT_TRUE(set.HasKeyCallback(mKey, &probe));
    probe.mKey = Symbol("Other");
    EXPECT_FALSE(callback->Equals(&probe));
    // The probe was filled in by hand and not attached, so its link to the set is taken away
    // before it is destroyed.
    probe.mpPropertySet = nullptr;
}

TEST_F(PropertyKeyCallbackTest, ACallbackThatWaitsReturnsToTheEngineAtItsFirstWait) {
    // The globals before and after show how far the function got; value is a local that must
    // outlive the wait inside the coroutine.
    RunText("function Waits(key, value) before = value; coroutine.yield(); after = value end");
    PropertySet set;
    set.SetKeyValue(mKey, 1.0f);
    AddCallback(set, "Waits");
    set.SetKeyValue(mKey, 2.0f);
    PropertySet::ProcessPendingCallbacks();
    // The callback ran inside ProcessPendingCallbacks up to the yield: before has the new value 2,
    // and after is still unset.
    EXPECT_EQ(RunText("return before, after"), (std::vector<std::string>{"2", "nil"}));
    EXPECT_EQ(ScriptManager::CountRunningThreads(), 1);
    // The rest runs as a script thread in a later frame.
    ScriptManager::Update(0.0f);
    EXPECT_EQ(RunText("return before, after"), (std::vector<std::string>{"2", "2"}));
    EXPECT_EQ(ScriptManager::CountRunningThreads(), 0);
    EXPECT_EQ(lua_gettop(mpState), 0);
}

TEST_F(PropertyKeyCallbackTest, SetsCutTheirCallbacksLooseWhenClearedOrDestroyed) {
    {
        PropertySet set;
        set.SetKeyValue(mKey, 1.0f);
        AddCallback(set, "Record");
        AddCallback(set, "Other");
        // Two callbacks on one key count as two; the count goes by callback, not by set or key.
        EXPECT_EQ(LUAPropertyKeyCallback::GetAttachedCount(), 2);
        set.Clear(0);
        EXPECT_EQ(LUAPropertyKeyCallback::GetAttachedCount(), 0);
        EXPECT_EQ(set.GetPropertyFlags() & PropertySet::ePropFlag_ScriptCallbacks, 0u);
        // Property-key callbacks count as live LUAFunctions too, so this shows that Clear
        // destroyed them and did not merely detach them.
        EXPECT_EQ(LUAFunction::GetLiveCount(), 0);

        // The key gets a value again before AddCallback asks for its type. This time the end of
        // the scope, not Clear, has to let the callback go.
        set.SetKeyValue(mKey, 2.0f);
        AddCallback(set, "Record");
    }
    EXPECT_EQ(LUAPropertyKeyCallback::GetAttachedCount(), 0);
    EXPECT_EQ(LUAFunction::GetLiveCount(), 0);
}

TEST_F(PropertyKeyCallbackTest, ReleasingAllTakesTheCallbacksOffTheirSets) {
    PropertySet set;
    set.SetKeyValue(mKey, 1.0f);
    AddCallback(set, "Record");
    AddCallback(set, "Other");
    LUAFunction plain(String("Record"));
    LUAFunction::ReleaseAll();
    EXPECT_FALSE(set.HasKeyCallback(mKey));
    // The callbacks in the set are destroyed, but plain belongs to this test and stays alive with
    // its reference gone. The live count is of objects, not of references held.
    EXPECT_EQ(LUAFunction::GetLiveCount(), 1);
    EXPECT_EQ(plain.GetRegistryRef(), -1);
}

TEST_F(PropertyKeyCallbackTest, RegisteringAndRemovingDoesNotGrowTheRegistry) {
    PropertySet set;
    set.SetKeyValue(mKey, 1.0f);
    // Taken after the set has its key, so that whatever the setup added is already in the
    // baseline.
    const int entries = CountRegistryEntries(mpState);
    for (int cycle = 0; cycle < 10000; ++cycle) {
        AddCallback(set, "Record");
        LUAPropertyKeyCallback probe;
        probe.SetFromGlobalName(String("Record"));
        probe.mKey = mKey;
        probe.mpPropertySet = &set;
        // Two references exist at this point, the registered callback's and the probe's. Removal
        // returns the first and the end of the cycle the second. The assert stops the loop at the
        // first failure instead of reporting it thousands of times.
        ASSERT_TRUE(set.RemoveKeyCallback(mKey, probe));
        probe.mpPropertySet = nullptr;
    }
    EXPECT_EQ(CountRegistryEntries(mpState), entries);
    EXPECT_EQ(LUAPropertyKeyCallback::GetAttachedCount(), 0);
}

TEST_F(ScriptReferencesTest, LuaReferenceSlotsAreSharedCountedAndReused) {
    lua_pushnil(mpState);
    const LuaReference none = LuaReference::Create(mpState, -1);
    EXPECT_FALSE(none.IsSet());
    // Read before first takes a slot, to tell below whether the slots had to grow.
    const int32_t slotsBefore = LuaReference::GetSlotCount();
    lua_pop(mpState, 1);

    lua_getglobal(mpState, "Record");
    LuaReference first = LuaReference::Create(mpState, -1);
    lua_pop(mpState, 1);
    ASSERT_TRUE(first.IsSet());
    const int32_t slot = first.GetSlot();
    {
        LuaReference copy = first;
        LuaReference assigned;
        assigned = copy;
        // The element of a slot in use is its count of holders: first, copy and assigned make 3,
        // and leaving the scope brings it back to 1.
        EXPECT_EQ(LuaReference::GetSlotElement(slot), 3);
    }
    EXPECT_EQ(LuaReference::GetSlotElement(slot), 1);
    // A slot from the free list leaves the count alone, while a new one extends it. With 5 slots
    // before, reusing slot 3 gives max(5, 4) = 5 and a new slot 5 gives max(5, 6) = 6.
    EXPECT_EQ(LuaReference::GetSlotCount(), std::max(slotsBefore, slot + 1));

    // Calls with values, as script threads.
    float number = 4.0f;
    const String text("text");
    EXPECT_TRUE(first.Call(mpState, &number, GetMetaClassDescription<float>(), &text,
                           GetMetaClassDescription<String>()));
    EXPECT_EQ(RunText("return received.n, received[1], received[2]"),
              (std::vector<std::string>{"2", "4", "text"}));

    // The last copy's release puts the slot first on the free list; the next reference takes it.
    first.Reset();
    // Element 0 heads the free list and stores the first free slot negated, which keeps free links
    // apart from the positive holder counts.
    EXPECT_EQ(LuaReference::GetSlotElement(0), -slot);
    lua_pushstring(mpState, "Other");
    LuaReference byName = LuaReference::FromFunctionOrGlobalName(mpState, -1);
    // The name stays on the stack, so the caller has to pop it.
    EXPECT_EQ(lua_gettop(mpState), 1);
    lua_pushstring(mpState, "NotAFunction");
    EXPECT_FALSE(LuaReference::FromFunctionOrGlobalName(mpState, -1).IsSet());
    lua_settop(mpState, 0);
    // A number names the global of its text, and stays a number in its slot.
    RunText("_G['12'] = function() end; _G[12] = 'not the one'");
    lua_pushnumber(mpState, 12);
    LuaReference byNumber = LuaReference::FromFunctionOrGlobalName(mpState, -1);
    EXPECT_TRUE(byNumber.IsSet());
    // lua_tolstring turns a number on the stack into a string in place, which would confuse a
    // caller that is walking a table with lua_next. The type shows that this did not happen to the
    // caller's value.
    EXPECT_EQ(lua_type(mpState, -1), LUA_TNUMBER);
    lua_settop(mpState, 0);
    byNumber.Reset();
    // byName took the slot first gave up, and releasing byNumber afterwards does not disturb it.
    EXPECT_EQ(byName.GetSlot(), slot);
    EXPECT_FALSE(byName.IsNil(mpState));
    EXPECT_FALSE(LuaReference().Call(mpState));

    // A rebuild keeps the slot, but the new state's table holds nothing: nil, and calls do nothing.
    ScriptManager::Initialize(false, false);
    // The old pointer belongs to the state that was replaced, so the checks below need the new
    // one.
    mpState = ScriptManager::GetState();
    // IsSet speaks of the slot and IsNil of the value behind it, so after a rebuild both are true
    // until ResetIfNil gives the slot up.
    EXPECT_TRUE(byName.IsSet());
    EXPECT_TRUE(byName.IsNil(mpState));
    EXPECT_FALSE(byName.Call(mpState));
    EXPECT_TRUE(byName.ResetIfNil(mpState));
    EXPECT_FALSE(byName.IsSet());
}

// The bytes Lua counts as allocated; a stack that grows shows here.
int CountedBytes(lua_State* state) {
    // Lua reports whole kilobytes and the remaining bytes separately: 23 and 512 give 23 * 1024 +
    // 512 = 24064.
    return lua_gc(state, LUA_GCCOUNT, 0) * 1024 + lua_gc(state, LUA_GCCOUNTB, 0);
}

// A fresh coroutine whose stack holds `fill` values that a check made room for, as a C function
// that has used the room it asked for; it is left on the main state's stack.
lua_State* FilledThread(lua_State* state, int fill) {
    lua_State* thread = lua_newthread(state);
    // A new thread guarantees only LUA_MINSTACK free slots, and the fills used here go beyond
    // that.
    EXPECT_TRUE(lua_checkstack(thread, fill));
    for (int i = 0; i < fill; ++i) {
        lua_pushnil(thread);
    }
    return thread;
}

TEST_F(ScriptReferencesTest, PushingAReferenceFirstMakesRoomForItsTwoSlots) {
    lua_getglobal(mpState, "Record");
    const LuaReference reference = LuaReference::Create(mpState, -1);
    lua_settop(mpState, 0);
    // With the collector stopped, the byte count can only change through allocation, so a
    // difference means that the stack grew.
    lua_gc(mpState, LUA_GCSTOP, 0);

    // At every fill the push must grow the stack exactly when a check for two slots would: the
    // table and the value are on it together. Without the check it writes past the room.
    const std::vector<std::function<void(lua_State*)>> pushes = {
        [&](lua_State* thread) { reference.Push(thread); },
        [&](lua_State* thread) { EXPECT_FALSE(reference.IsNil(thread)); },
    };
    for (size_t which = 0; which < pushes.size(); ++which) {
        // 0 stands for "not yet", which is unambiguous because the fills start at 1.
        int grownAt = 0;
        for (int fill = 1; fill <= 64; ++fill) {
            FilledThread(mpState, fill);
            int before = CountedBytes(mpState);
            // This first thread is a twin used to learn whether a check for two slots grows a
            // stack of this fill.
            lua_checkstack(lua_tothread(mpState, -1), 2);
            const bool checkGrows = CountedBytes(mpState) != before;

            // The push needs a second thread with the same fill, since the check may already have
            // grown the first.
            lua_State* thread = FilledThread(mpState, fill);
            // Read again here, because creating and filling the thread allocates memory as well.
            before = CountedBytes(mpState);
            pushes[which](thread);
            EXPECT_EQ(CountedBytes(mpState) != before, checkGrows) << "push " << which << ", fill " << fill;
            grownAt = checkGrows && grownAt == 0 ? fill : grownAt;
            lua_settop(mpState, 0);
        }
        // If no check had grown a stack, every comparison above would be false against false and
        // would prove nothing about the push.
        EXPECT_NE(grownAt, 0) << "no fill reached the end of a stack";
    }
    lua_gc(mpState, LUA_GCRESTART, 0);
}

TEST_F(ScriptReferencesTest, TheEngineLayersReachScriptsThroughTheirHooks) {
    // Has to come first: the calls below go through the hook pointers that it installs.
    ScriptManager::InstallEngineHooks();
    RunText("function Saved() saved = (saved or 0) + 1 end function Loaded() loadedBatch = true end");

    const SaveLoadManager::Hooks& saves = SaveLoadManager::GetHooks();
    saves.mpCallScriptFunction(String("Saved"));
    EXPECT_EQ(Value("return saved"), "1");
    ScriptManager::SetCurrentScriptName(String("game.lua"));
    EXPECT_EQ(saves.mpGetCurrentScriptName(), "game.lua");
    saves.mpSetBootScript(String("restored.lua"), 1);
    EXPECT_EQ(ScriptManager::GetBootScript(), "restored.lua");
    ScriptManager::SetBootScript(String(), false);

    lua_getglobal(mpState, "Loaded");
    // Lives on the heap because the hooks take it by pointer; after the release hook has had it,
    // the test neither uses nor deletes it.
    auto* reference = new LuaReference(LuaReference::Create(mpState, -1));
    lua_pop(mpState, 1);
    const AsyncLoadManager::Hooks& loader = AsyncLoadManager::GetHooks();
    loader.mpCallScriptFunction(reference);
    loader.mpReleaseScriptReference(reference);
    EXPECT_EQ(Value("return loadedBatch"), "true");

    // Moving the clock first makes the expected time a new one, so an earlier collection cannot
    // satisfy the check.
    AdvanceSeconds(1.0);
    HandleObjectCachePolicy::CollectGarbage();
    EXPECT_EQ(ScriptManager::GetLastCollectTime(), mClock.GetCounter());
    AdvanceSeconds(1.0);
    saves.mpCollectScriptGarbage();
    EXPECT_EQ(ScriptManager::GetLastCollectTime(), mClock.GetCounter());

    // The hooks are held outside the script state, so they are put back here rather than left for
    // later tests in the same program.
    HandleObjectCachePolicy::ResetHooks();
    AsyncLoadManager::ResetHooks();
    SaveLoadManager::SetHooks(SaveLoadManager::Hooks());
}

} // namespace script_references_test
