// Computed-value holders reached through the base, and the sound-event name records' object
// functions (kind set by each instantiation, byte copies, nothing to destroy).
#include "Meta/ComputedValue.h"
#include "Meta/SoundEventName.h"

#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/String.h"
#include "Core/Symbol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

TEST(ComputedValueTest, DerivedHolderThroughTheBase) {
    { String warm("the string heap takes its first block from the engine heap and keeps it"); }
    // Measured after the warm-up string, so the block that the string heap keeps is already part
    // of the starting value.
    const int64_t before = EngineHeap::GetBytesInUse();
    {
        // The holder is owned through its base, so destroying it has to reach the derived
        // destructor and free the string. The text is long on purpose: it needs a heap buffer
        // whose loss the byte count would show.
        std::unique_ptr<ComputedValueBase> holder = std::make_unique<ComputedValueDerived<String>>(
            String("a value long enough for a heap buffer"), 0.25f);
        EXPECT_EQ(holder->GetWeight(), 0.25f);
        // The base returns an untyped pointer; the caller has to cast it to the type the holder
        // was made with.
        EXPECT_STREQ(static_cast<const String*>(holder->GetValuePtrConst())->c_str(),
                     "a value long enough for a heap buffer");
        *static_cast<String*>(holder->GetValuePtr()) = "changed";
        String out("old");
        // The target already holds a string, so the copy has to replace a live value and not build
        // a new one over it.
        holder->CopyValueTo(&out);
        EXPECT_STREQ(out.c_str(), "changed");

        std::unique_ptr<ComputedValueBase> vector =
            std::make_unique<ComputedValueDerived<Vector3>>(Vector3(1.0f, 2.0f, 3.0f), 1.0f);
        Vector3 result;
        vector->CopyValueTo(&result);
        EXPECT_EQ(result.y, 2.0f);
    }
    // Checked after the inner scope, when both holders and the copied values are gone.
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

// One-word values report their weight as a flag; other values report the weight they hold.
TEST(ComputedValueTest, OneWordValuesReportTheirWeightAsAFlag) {
    struct Case {
        float mWeight;
        float mFlag;
    };
    // A weight below or above zero gives 1. Negative zero equals zero and gives 0. NaN also gives
    // 0, which a plain comparison for inequality with zero would not do, as NaN is unequal to
    // everything.
    const Case cases[] = {{-0.5f, 1.0f}, {0.25f, 1.0f}, {0.0f, 0.0f}, {-0.0f, 0.0f}, {std::nanf(""), 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWeight);
        EXPECT_EQ(ComputedValueDerived<Symbol>(Symbol("x"), c.mWeight).GetWeight(), c.mFlag);
        EXPECT_EQ(ComputedValueDerived<Vector2>(Vector2(1.0f, 2.0f), c.mWeight).GetWeight(), c.mFlag);
    }
    // A float holder returns its weight as it is, sign included.
    EXPECT_EQ(ComputedValueDerived<float>(1.0f, -0.5f).GetWeight(), -0.5f);
}

// Starts and ends each test with an empty type registry, so the descriptions are built anew.
class SoundEventNameTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

// Constructs a T through its description in raw, aligned storage and checks the result against the
// expected kind.
template <typename T>
void ExpectConstructsKind(int32_t kind) {
    MetaClassDescription* description = GetMetaClassDescription<T>();
    alignas(T) unsigned char storage[sizeof(T)];
    // The storage is filled with a non-zero pattern first, so a field that the constructor leaves
    // unset cannot pass for an empty symbol or a kind of 0.
    std::memset(storage, 0xAB, sizeof(storage));
    MetaClassDescription::Construct(description, storage);
    const T* name = reinterpret_cast<const T*>(storage);
    EXPECT_EQ(name->mEventGuid, Symbol());
    EXPECT_EQ(name->mEventDisplayName, Symbol());
    EXPECT_EQ(name->GetKind(), kind);
    // The destroy entry is the shared function that does nothing, which fits records that own no
    // memory.
    EXPECT_EQ(description->mpObjectFunctions->mpDestroy, &MetaDetail::DestroyNothing);
    MetaClassDescription::Destroy(description, storage);
}

TEST_F(SoundEventNameTest, ConstructSetsTheKindAndCopyCopiesEverything) {
    // The base and the instantiation for 0 share a kind; the other two take theirs from the
    // template argument.
    ExpectConstructsKind<SoundEventNameBase>(0);
    ExpectConstructsKind<SoundEventName<0>>(0);
    ExpectConstructsKind<SoundEventName<1>>(1);
    ExpectConstructsKind<SoundEventName<2>>(2);
    EXPECT_STREQ(GetMetaClassDescription<SoundEventName<2>>()->mpTypeName, "SoundEventName<2>");

    SoundEventName<2> source(Symbol("event-guid"));
    // The constructor was given just the guid, so the display name is set separately to have both
    // symbols filled before the copy.
    source.mEventDisplayName = Symbol("Footstep");
    alignas(SoundEventName<2>) unsigned char storage[sizeof(SoundEventName<2>)];
    // The copy is built straight into uninitialized storage, so both symbols and the kind have to
    // be written by this one call.
    MetaClassDescription::CopyConstruct(GetMetaClassDescription<SoundEventName<2>>(), storage, &source);
    const auto* copy = reinterpret_cast<const SoundEventName<2>*>(storage);
    EXPECT_EQ(copy->mEventGuid, Symbol("event-guid"));
    EXPECT_EQ(copy->mEventDisplayName, Symbol("Footstep"));
    EXPECT_EQ(copy->GetKind(), 2);

    // The base can also be given its kind as a second argument; without it the kind is 0, as the
    // last check shows.
    const SoundEventNameBase withKind(Symbol("guid"), 1);
    EXPECT_EQ(withKind.GetKind(), 1);
    EXPECT_EQ(withKind.mEventDisplayName, Symbol());
    EXPECT_EQ(SoundEventNameBase(Symbol("guid")).GetKind(), 0);
}

} // namespace
