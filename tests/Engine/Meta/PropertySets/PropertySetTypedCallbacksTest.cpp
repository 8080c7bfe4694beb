// Key callbacks bound to typed setters: a key's value reaches a setter only when its type may be
// read as the setter's argument. Values come from files and scripts, so a key holding a String
// where a Color setter is bound must not be read as a Color.
#include "PropertySetCallbacksTestSupport.h"

#include "Core/Math/Color.h"
#include "Core/String.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace property_set_typed_callbacks_test {

using handle_test::DirectResource;
using handle_test::TestResource;
using property_set_callbacks_test::PropertySetCallbacksTest;

enum class Mode : int32_t { eOff = 0, eOn = 1, eAuto = 2 };

// One setter per argument form the engine's key setters use; each records what it was given.
struct Setters {
    void OnColor(const Color& value) { mLog.push_back("color " + std::to_string(value.g)); }
    void OnString(const String& value) { mLog.push_back("string " + std::string(value.c_str())); }
    void OnHandle(const Handle<TestResource>& value) {
        mLog.push_back(std::string("handle ") + (value.GetHandleObjectInfo() != nullptr ? "set" : "empty"));
    }
    void OnAnyHandle(const HandleBase& value) {
        mLog.push_back(std::string("any handle ") +
                       (value.GetHandleObjectInfo() != nullptr ? "set" : "empty"));
    }
    void OnFloat(float value) { mLog.push_back("float " + std::to_string(value)); }
    void OnMode(Mode value) { mLog.push_back("mode " + std::to_string(static_cast<int32_t>(value))); }
    void OnBool(bool value) { mLog.push_back(value ? "bool true" : "bool false"); }

    std::vector<std::string> mLog;
};

class PropertySetTypedCallbacksTest : public PropertySetCallbacksTest {
protected:
    void SetUp() override {
        PropertySetCallbacksTest::SetUp();
        MetaFillers::RegisterValueTypes();
        GetMetaClassDescription<Handle<TestResource>>();
        GetMetaClassDescription<Handle<DirectResource>>();
        GetMetaClassDescription<HandleLock<TestResource>>();
        GetMetaClassDescription<TestResource>();
        GetMetaClassDescription<DirectResource>();
    }

    // Binds one setter to a key, stores value under it and returns what the setters logged.
    template <class Value, class Setter>
    std::vector<std::string> Deliver(Setter setter, const Value& value) {
        PropertySet set;
        Setters target;
        EXPECT_TRUE(set.AddKeyCallback(kKey, MakeMethodDelegate(&target, setter)));
        set.SetKeyValue<Value>(kKey, value);
        PropertySet::ProcessPendingCallbacks();
        set.RemoveAllCallbacks(&target);
        return target.mLog;
    }

    static inline const Symbol kKey{"typed setter key"};
};

using Log = std::vector<std::string>;

TEST_F(PropertySetTypedCallbacksTest, ValuesOfTheArgumentTypeReachTheSetter) {
    EXPECT_EQ(Deliver(&Setters::OnColor, Color(0.0f, 0.5f, 0.0f, 1.0f)), Log{"color 0.500000"});
    EXPECT_EQ(Deliver(&Setters::OnString, String("glow")), Log{"string glow"});
    EXPECT_EQ(Deliver(&Setters::OnHandle, Handle<TestResource>("a.testres")), Log{"handle set"});
    EXPECT_EQ(Deliver(&Setters::OnFloat, 2.5f), Log{"float 2.500000"});
    EXPECT_EQ(Deliver(&Setters::OnBool, true), Log{"bool true"});
}

// Forms that read safely as the argument keep working: an enumeration stored as a 4-byte
// integer, a locking handle or any typed handle for an untyped handle argument.
TEST_F(PropertySetTypedCallbacksTest, CompatibleValuesStillReachTheSetter) {
    EXPECT_EQ(Deliver(&Setters::OnMode, int32_t{2}), Log{"mode 2"});
    EXPECT_EQ(Deliver(&Setters::OnMode, uint32_t{1}), Log{"mode 1"});
    EXPECT_EQ(Deliver(&Setters::OnHandle, HandleLock<TestResource>(Handle<TestResource>("b.testres"))),
              Log{"handle set"});
    EXPECT_EQ(Deliver(&Setters::OnAnyHandle, Handle<DirectResource>("c.directres")), Log{"any handle set"});
}

// Wrongly typed values (a String under a Color key, a bool under a String or handle key, a handle
// of another resource class) are not read as the argument: the setter is not called.
TEST_F(PropertySetTypedCallbacksTest, WronglyTypedValuesDoNotReachTheSetter) {
    EXPECT_EQ(Deliver(&Setters::OnColor, String("not a colour")), Log{});
    EXPECT_EQ(Deliver(&Setters::OnColor, 1.0f), Log{});
    EXPECT_EQ(Deliver(&Setters::OnString, true), Log{});
    EXPECT_EQ(Deliver(&Setters::OnString, Symbol("name")), Log{});
    EXPECT_EQ(Deliver(&Setters::OnHandle, true), Log{});
    EXPECT_EQ(Deliver(&Setters::OnHandle, String("a.testres")), Log{});
    EXPECT_EQ(Deliver(&Setters::OnHandle, Handle<DirectResource>("d.directres")), Log{});
    EXPECT_EQ(Deliver(&Setters::OnHandle, HandleLock<DirectResource>(Handle<DirectResource>("e.directres"))),
              Log{});
    EXPECT_EQ(Deliver(&Setters::OnAnyHandle, int32_t{5}), Log{});
    EXPECT_EQ(Deliver(&Setters::OnFloat, String("1.5")), Log{});
    EXPECT_EQ(Deliver(&Setters::OnFloat, int32_t{3}), Log{});
    EXPECT_EQ(Deliver(&Setters::OnBool, int32_t{1}), Log{});
    EXPECT_EQ(Deliver(&Setters::OnMode, true), Log{}) << "an integer of another size";
    EXPECT_EQ(Deliver(&Setters::OnMode, 2.0f), Log{});
}

// A free-function delegate checks the value as a member delegate does; a call without a
// description is the caller's word and still reads the value.
inline std::vector<float> gFreeFloats;
void FreeFloat(float value) {
    gFreeFloats.push_back(value);
}

TEST_F(PropertySetTypedCallbacksTest, FreeFunctionsAndUndescribedCalls) {
    gFreeFloats.clear();
    FunctionImpl<void(float)> delegate(&FreeFloat);
    String text("text");
    float number = 4.0f;
    delegate.CallTyped(&text, GetMetaClassDescription<String>());
    delegate.CallTyped(&number, GetMetaClassDescription<float>());
    delegate.CallTyped(&number, nullptr);
    EXPECT_EQ(gFreeFloats, (std::vector<float>{4.0f, 4.0f}));
}

} // namespace property_set_typed_callbacks_test
