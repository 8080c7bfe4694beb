// Pointer element descriptions, Color's object functions and the ordering of String keys.
#include "Meta/Types/ElementDescriptions.h"

#include "Containers/Templates/KeyOrdering.h"
#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace element_descriptions_test {

using namespace TypeDescriptionTestSupport;

// Checks how pointer types are described, how Color objects are made and copied through a table of
// functions, and how String keys are ordered. The registry is shared state behind static
// functions, so the fixture empties it and registers the element descriptions before a test, then
// empties it again afterwards. The first two tests ask for a description by C++ type and work
// through its fields, the generic operations or its object functions. The ordering test needs no
// description and compares String values directly.
class ElementDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterElementDescriptions();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

// Name and pointer size only; the default operations then store nothing and compare bits.
TEST_F(ElementDescriptionsTest, PointerElements) {
    MetaClassDescription* const descriptions[] = {
        GetMetaClassDescription<InputMapper*>(),  GetMetaClassDescription<LuaCallback*>(),
        GetMetaClassDescription<ScriptObject*>(), GetMetaClassDescription<void*>(),
        GetMetaClassDescription<Agent*>(),        GetMetaClassDescription<Node*>(),
    };
    const char* const names[] = {"InputMapper*__ptr64", "LuaCallback*__ptr64", "ScriptObject*__ptr64",
                                 "void*__ptr64",        "Agent*__ptr64",       "Node*__ptr64"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        MetaClassDescription* description = descriptions[i];
        EXPECT_STREQ(description->mpTypeName, names[i]);
        // The lookup must give the same object, not merely an equal one, so a second description
        // under this name would show up here.
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(names[i])), description);
        EXPECT_EQ(description->mClassSize, sizeof(void*));
        EXPECT_EQ(description->mpFirstMember, nullptr);
        EXPECT_EQ(description->mpOperations, nullptr);
        EXPECT_EQ(description->mpObjectFunctions, nullptr);
        // With no object functions there is nothing to construct with, so New answers null instead
        // of an object.
        EXPECT_EQ(MetaClassDescription::New(description), nullptr);
    }

    MetaClassDescription* description = GetMetaClassDescription<void*>();
    int target = 0;
    // The pointer holds a real address, so the empty output below cannot be put down to a null
    // value.
    void* pointer = &target;
    EXPECT_TRUE(WrittenBytes(&pointer, description).empty());

    struct Case {
        void* mpOther;
        bool mbEqual;
    };
    int other = 0;
    for (const Case& c : {Case{&target, true}, Case{&other, false}, Case{nullptr, false}}) {
        MetaEquivalence equivalence;
        // mpOther takes the address of the other pointer, not the pointer itself: the operation
        // compares two void* slots. Two slots that both hold &target are therefore equal, while
        // &other or null differs.
        equivalence.mpOther = &c.mpOther;
        EXPECT_EQ(
            Meta::PerformOperation(&pointer, description, nullptr, MetaOperation_Equivalence, &equivalence),
            MetaOpResult_Succeed);
        EXPECT_EQ(equivalence.mbEqual, c.mbEqual);
    }
}

// A new colour is opaque black, unlike a value-initialised one.
TEST_F(ElementDescriptionsTest, ColorObjectFunctions) {
    const MetaObjectFunctions& functions = ElementDescriptions::kColorObjectFunctions;
    auto* made = static_cast<Color*>(functions.mpNew());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->r, 0.0f);
    EXPECT_EQ(made->g, 0.0f);
    EXPECT_EQ(made->b, 0.0f);
    EXPECT_EQ(made->a, 1.0f);
    functions.mpDelete(made);

    alignas(Color) unsigned char storage[sizeof(Color)];
    // Filling the storage with 0x5A first means that the 0.0 and 1.0 read back must have been
    // written by mpConstruct and were not there by chance.
    std::memset(storage, 0x5A, sizeof(storage));
    functions.mpConstruct(storage);
    Color constructed;
    std::memcpy(&constructed, storage, sizeof(Color));
    EXPECT_EQ(constructed.r, 0.0f);
    EXPECT_EQ(constructed.a, 1.0f);
    // mpConstruct and mpDestroy work on memory the caller owns, so they pair with each other here,
    // as mpNew pairs with mpDelete above.
    functions.mpDestroy(storage);

    // Four different values make a swapped or skipped channel visible in the byte comparison.
    const Color source{0.25f, 0.5f, 0.75f, 0.125f};
    alignas(Color) unsigned char copy[sizeof(Color)];
    functions.mpCopyConstruct(copy, &source);
    EXPECT_EQ(std::memcmp(copy, &source, sizeof(Color)), 0);
    EXPECT_EQ(functions.mpCastToConcreteObject, nullptr);

    // Colour's description makes its objects through these functions.
    MetaClassDescription* type = GetMetaClassDescription<Color>();
    auto* described = static_cast<Color*>(MetaClassDescription::New(type));
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->a, 1.0f);
    MetaClassDescription::Delete(type, described);
}

// Unsigned bytes over the common length decide; then the shorter text orders first.
TEST_F(ElementDescriptionsTest, StringKeyOrdering) {
    struct Case {
        std::string_view mLeft;
        std::string_view mRight;
        bool mbLess;
    };
    using namespace std::string_view_literals;
    // The "\xff" rows tell unsigned from signed bytes: unsigned, 0xff is 255 and sorts after "a"
    // at 97, but as a signed char it would be -1 and sort before it.
    const Case cases[] = {
        {"ab", "abc", true},   {"abc", "ab", false},
        {"b", "abc", false},   {"abc", "b", true},
        {"abc", "abc", false}, {"", "a", true},
        {"", "", false},       {"a", "\xff", true},
        {"\xff", "a", false},  {"a\0b"sv, "a\0c"sv, true},
    };
    const std::less<String> less;
    for (const Case& c : cases) {
        // The length is passed along so that the zero byte inside "a\0b" stays part of the text.
        // Cut at that byte, both sides would be "a" and neither would be less.
        const String left(c.mLeft.data(), c.mLeft.size());
        const String right(c.mRight.data(), c.mRight.size());
        EXPECT_EQ(less(left, right), c.mbLess) << c.mLeft << " < " << c.mRight;
    }
}

} // namespace element_descriptions_test
