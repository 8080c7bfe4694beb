// PropertyValue: values inline and in heap blocks (large and over-aligned types), copies,
// moves and destruction through the type's object functions (counted), a source inside the
// held value, refused types, the typed getter's type test and the holder's own description.
#include "Meta/PropertySets/PropertyValue.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace PropValueTest {

// Checks a holder of one typed value by counting the objects it makes and ends. The counted type's
// constructors and destructor drive these two counters, which the fixture zeroes before a test.
// One shared template walks a holder through set, copy, move, self-sourced set and clear for each
// size and alignment, comparing the live count along the way. After the test body the fixture
// expects no live object and the engine heap back at its starting size, so a leak fails a test
// whose own checks all passed.
int gLive = 0;
int gCopies = 0;

// A counted value of a given size and alignment; its first word points at itself, so a value
// moved by its bytes instead of through its type is caught.
template <std::size_t Size, std::size_t Alignment>
struct alignas(Alignment) Counted {
    // The copy constructor does not list this member, so a copy also gets its own address here;
    // only a raw byte copy would carry over the old one.
    Counted* mpSelf = this;
    int64_t mPayload = 0;
    unsigned char mRest[Size - 16] = {};
    Counted() { ++gLive; }
    // Declaring this suppresses the implicit move constructor, so even a move of the object runs
    // through here and raises gCopies.
    Counted(const Counted& other) : mPayload(other.mPayload) {
        std::memcpy(mRest, other.mRest, sizeof(mRest));
        ++gLive;
        ++gCopies;
    }
    // With assignment deleted, a held value can only be replaced by ending it and constructing
    // another.
    Counted& operator=(const Counted&) = delete;
    ~Counted() {
        // A relocated object is caught here even if no test looked at it while it lived.
        EXPECT_EQ(mpSelf, this);
        --gLive;
    }
    static void DescribeMeta(MetaClassBuilder<Counted>& meta) { meta.DefaultObjectFunctions(); }
};
using Small = Counted<24, 8>;
using Full = Counted<40, 8>;
using Large = Counted<64, 8>;
using Aligned16 = Counted<16, 16>;
using Aligned32 = Counted<32, 32>;
using Aligned64 = Counted<128, 64>;

struct NotCopyable {
    NotCopyable() = default;
    NotCopyable(const NotCopyable&) = delete;
    int32_t mValue = 0;
    // The default object functions can be described without a copy constructor; such a type can be
    // constructed in a holder but not filled from a source.
    static void DescribeMeta(MetaClassBuilder<NotCopyable>& meta) { meta.DefaultObjectFunctions(); }
};

// Two distinct script enumerations, which count as one type for the typed getter.
struct ScriptEnumA {
    int32_t mVal = 0;
    static void DescribeMeta(MetaClassBuilder<ScriptEnumA>& meta) {
        // This flag is what lets the typed getter hand out one such type as another, so both
        // structs must keep the same layout.
        meta.Flags(MetaFlag_ScriptEnum).DefaultObjectFunctions();
    }
};
struct ScriptEnumB {
    int32_t mVal = 0;
    static void DescribeMeta(MetaClassBuilder<ScriptEnumB>& meta) {
        meta.Flags(MetaFlag_ScriptEnum).DefaultObjectFunctions();
    }
};

} // namespace PropValueTest

ENGINE_TYPE_NAME_AS(PropValueTest::Small, "Small");
ENGINE_TYPE_NAME_AS(PropValueTest::Full, "Full");
ENGINE_TYPE_NAME_AS(PropValueTest::Large, "Large");
ENGINE_TYPE_NAME_AS(PropValueTest::Aligned16, "Aligned16");
ENGINE_TYPE_NAME_AS(PropValueTest::Aligned32, "Aligned32");
ENGINE_TYPE_NAME_AS(PropValueTest::Aligned64, "Aligned64");
ENGINE_TYPE_NAME_AS(PropValueTest::NotCopyable, "NotCopyable");
ENGINE_TYPE_NAME_AS(PropValueTest::ScriptEnumA, "ScriptEnumA");
ENGINE_TYPE_NAME_AS(PropValueTest::ScriptEnumB, "ScriptEnumB");

namespace property_value_test {

using namespace PropValueTest;

class PropertyValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        gLive = 0;
        gCopies = 0;
        { String warm("the string heap takes its first block from the engine heap and keeps it"); }
        // Taken after the throwaway String: measured earlier, the block that the string heap keeps
        // would look like a leak in TearDown.
        mBytesBefore = EngineHeap::GetBytesInUse();
    }
    void TearDown() override {
        // Locals of the test body are already destroyed here, so a count above zero means a holder
        // lost track of its value.
        EXPECT_EQ(gLive, 0);
        EXPECT_EQ(EngineHeap::GetBytesInUse(), mBytesBefore);
        MetaClassDescription::ShutdownRegistry();
    }
    int64_t mBytesBefore = 0;
};

// Returns void because the ASSERT macros leave by a plain return. They leave only this helper, so
// the caller goes on with the next type, and the type name in the messages tells which one failed.
template <typename T>
void ExercisePlacement(bool expectInline) {
    const char* const name = GetTypeName<T>();
    MetaClassDescription* type = GetMetaClassDescription<T>();
    EXPECT_EQ(PropertyValue::IsStoredInline(type), expectInline) << name;
    {
        PropertyValue value;
        T source;
        source.mPayload = 42;
        ASSERT_TRUE(value.SetValue(&source, type));
        T* held = value.GetPtr<T>();
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(held) % alignof(T), 0u);
        // Holds only if the value was constructed at this address, not copied there as bytes.
        EXPECT_EQ(held->mpSelf, held);
        EXPECT_EQ(held->mPayload, 42);
        // The holder's own address range decides whether the value is inline, independently of
        // what IsStoredInline answered.
        const bool inside =
            reinterpret_cast<unsigned char*>(held) >= reinterpret_cast<unsigned char*>(&value) &&
            reinterpret_cast<unsigned char*>(held) < reinterpret_cast<unsigned char*>(&value + 1);
        EXPECT_EQ(inside, expectInline) << name;

        // A copy holds a value of its own, equal to the source's.
        PropertyValue copy(value);
        T* copied = copy.GetPtr<T>();
        ASSERT_NE(copied, nullptr);
        EXPECT_NE(copied, held);
        EXPECT_EQ(copied->mPayload, 42);

        // A move leaves the source empty; a heap block changes owner without a copy.
        const int copiesBefore = gCopies;
        PropertyValue moved(std::move(copy));
        EXPECT_TRUE(copy.IsEmpty());
        EXPECT_EQ(copy.GetPtr<T>(), nullptr);
        ASSERT_NE(moved.GetPtr<T>(), nullptr);
        EXPECT_EQ(moved.GetPtr<T>()->mPayload, 42);
        // An inline value cannot change address, so moving it costs one copy and ends the
        // original; for a heap block only the pointer passes on.
        EXPECT_EQ(gCopies - copiesBefore, expectInline ? 1 : 0);
        if (!expectInline) {
            EXPECT_EQ(moved.GetPtr<T>(), copied);
        }

        // Assignments over a held value end the old one.
        value = moved;
        // Three objects are alive before this line: source, value's and moved's. The one moved
        // held is ended and value gives its own up, which leaves two.
        moved = std::move(value);
        EXPECT_TRUE(value.IsEmpty());
        EXPECT_EQ(moved.GetPtr<T>()->mPayload, 42);

        // A source inside the held value.
        ASSERT_TRUE(moved.SetValue(moved.GetValuePtr(), type));
        // The source was the very object being replaced, so it has to be copied before the old one
        // is ended.
        EXPECT_EQ(moved.GetPtr<T>()->mPayload, 42);
        EXPECT_EQ(gLive, 2); // source and moved

        // No value: value-initialised.
        ASSERT_TRUE(moved.SetValue(nullptr, type));
        // Zero instead of 42 shows that a null source builds a fresh value and does not keep the
        // held one.
        EXPECT_EQ(moved.GetPtr<T>()->mPayload, 0);
        moved.Clear();
        EXPECT_TRUE(moved.IsEmpty());
        EXPECT_EQ(gLive, 1);
    }
    EXPECT_EQ(gLive, 0);
}

// Full sits exactly on the 40-byte limit. Aligned16 and Aligned32 would fit by size, at 16 and 32
// bytes, and go to the heap for their alignment alone.
TEST_F(PropertyValueTest, InlineAndHeapPlacement) {
    ExercisePlacement<Small>(true);
    ExercisePlacement<Full>(true);
    ExercisePlacement<Large>(false);
    ExercisePlacement<Aligned16>(false);
    ExercisePlacement<Aligned32>(false);
    ExercisePlacement<Aligned64>(false);
}

TEST_F(PropertyValueTest, StringValueAndSourceInsideIt) {
    PropertyValue value;
    const String text("a string long enough to need its own heap buffer");
    ASSERT_TRUE(value.SetValue(&text, GetMetaClassDescription<String>()));
    ASSERT_NE(value.GetPtr<String>(), nullptr);
    // Asking for another type gives null, never a reinterpreted pointer.
    EXPECT_EQ(value.GetPtr<bool>(), nullptr);
    EXPECT_STREQ(value.GetPtr<String>()->c_str(), text.c_str());
    ASSERT_TRUE(value.SetValue(value.GetValuePtr(), value.GetType()));
    EXPECT_STREQ(value.GetPtr<String>()->c_str(), text.c_str());

    // Replacing by another type ends the string.
    const bool flag = true;
    ASSERT_TRUE(value.SetValue(&flag, GetMetaClassDescription<bool>()));
    EXPECT_EQ(value.GetPtr<String>(), nullptr);
    ASSERT_NE(value.GetPtr<bool>(), nullptr);
    EXPECT_TRUE(*value.GetPtr<bool>());
    // Without a type the call empties the holder and still succeeds; a null source with a type
    // would build a default value instead.
    ASSERT_TRUE(value.SetValue(nullptr, nullptr));
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(value.GetValuePtr(), nullptr);
}

TEST_F(PropertyValueTest, RefusedTypesLeaveTheHolderAsItWas) {
    PropertyValue value;
    const int32_t number = 9;
    ASSERT_TRUE(value.SetValue(&number, GetMetaClassDescription<int32_t>()));

    NotCopyable notCopyable;
    // A source requires a copy, which this type lacks. The refusal must come before the held 9 is
    // ended, or the holder could not keep it.
    EXPECT_FALSE(value.SetValue(&notCopyable, GetMetaClassDescription<NotCopyable>()));
    MetaClassDescription bare; // no object functions at all
    // Even a null source needs a constructor, and this description has none.
    EXPECT_FALSE(value.SetValue(nullptr, &bare));
    ASSERT_NE(value.GetPtr<int32_t>(), nullptr);
    EXPECT_EQ(*value.GetPtr<int32_t>(), 9);

    // A value that cannot be copied is constructed, and stays put when the holder moves.
    PropertyValue other;
    // The type refused above is accepted here, since a null source asks only for construction.
    ASSERT_TRUE(other.SetValue(nullptr, GetMetaClassDescription<NotCopyable>()));
    // A constructor has no result to report failure with, so an uncopyable value leaves the new
    // holder empty.
    PropertyValue copy(other);
    EXPECT_TRUE(copy.IsEmpty());
}

TEST_F(PropertyValueTest, ScriptEnumerationsShareTheTypeTest) {
    PropertyValue value;
    ScriptEnumA a;
    a.mVal = 3;
    ASSERT_TRUE(value.SetValue(&a, GetMetaClassDescription<ScriptEnumA>()));
    ASSERT_NE(value.GetPtr<ScriptEnumB>(), nullptr);
    EXPECT_EQ(value.GetPtr<ScriptEnumB>()->mVal, 3);
    // int32_t matches the enumeration's size and content but is still refused: the exception
    // covers flagged types only.
    EXPECT_EQ(value.GetPtr<int32_t>(), nullptr);
}

TEST_F(PropertyValueTest, OwnObjectFunctions) {
    MetaClassDescription* holderType = GetMetaClassDescription<PropertyValue>();
    // 40 bytes of inline room plus 8 for everything else; a new member in the holder would show up
    // here.
    EXPECT_EQ(holderType->mClassSize, 48u);

    alignas(PropertyValue) unsigned char storage[sizeof(PropertyValue)];
    // Non-zero filler, so a Construct that left the holder's members unset would not pass for
    // empty.
    std::memset(storage, 0xAB, sizeof(storage));
    MetaClassDescription::Construct(holderType, storage);
    auto* holder = reinterpret_cast<PropertyValue*>(storage);
    EXPECT_TRUE(holder->IsEmpty());
    Large large;
    large.mPayload = 7;
    ASSERT_TRUE(holder->SetValue(&large, GetMetaClassDescription<Large>()));

    alignas(PropertyValue) unsigned char copyStorage[sizeof(PropertyValue)];
    MetaClassDescription::CopyConstruct(holderType, copyStorage, storage);
    auto* copy = reinterpret_cast<PropertyValue*>(copyStorage);
    ASSERT_NE(copy->GetPtr<Large>(), nullptr);
    // Large lives on the heap, so a bytewise copy of the holder would share one block and end it
    // twice.
    EXPECT_NE(copy->GetPtr<Large>(), holder->GetPtr<Large>());
    EXPECT_EQ(copy->GetPtr<Large>()->mPayload, 7);
    // Raw storage runs no destructor of its own; without these two calls both held values would
    // stay alive and the count would be 3.
    MetaClassDescription::Destroy(holderType, storage);
    MetaClassDescription::Destroy(holderType, copyStorage);
    EXPECT_EQ(gLive, 1); // large

    void* made = MetaClassDescription::New(holderType);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<PropertyValue*>(made)->IsEmpty());
    static_cast<PropertyValue*>(made)->SetValue(&large, GetMetaClassDescription<Large>());
    // Delete has to end the held Large as well as the holder; nothing is checked here, but
    // TearDown's live count and heap size would expose a miss.
    MetaClassDescription::Delete(holderType, made);
}

} // namespace property_value_test
