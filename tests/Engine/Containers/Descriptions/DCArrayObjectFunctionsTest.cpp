// The object functions through which reflection creates, copies and destroys arrays and the
// value types they hold, reached only through MetaClassDescription.
#include "Containers/Templates/DCArray.h"

#include "Engine/Containers/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Drives the object functions of a MetaClassDescription on arrays of counted elements, arrays of
// int and plain value types, mostly in raw byte buffers. The fixture resets the element counters
// before each test and requires in TearDown that no element is still live. A test must therefore
// end every object it placed in a buffer with Destroy and every object from New with Delete, since
// leaving the scope runs no destructor for either.
class DCArrayObjectFunctions : public ::testing::Test {
protected:
    void SetUp() override { ResetElementCounters(); }
    void TearDown() override { ExpectNoLiveElements(); }
};

TEST_F(DCArrayObjectFunctions, NewCopyAndDeleteThroughTheDescription) {
    MetaClassDescription* description = GetMetaClassDescription<DCArray<CountedElement>>();
    auto* made = static_cast<DCArray<CountedElement>*>(MetaClassDescription::New(description));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetSize(), 0);
    EXPECT_EQ(made->GetStorage(), nullptr);
    made->Push(CountedElement(1));
    made->Push(CountedElement(2));
    // The spare room sets capacity apart from size, so the copy checked below shows that it takes
    // over the capacity of 8 and is not trimmed to its 2 elements.
    ASSERT_TRUE(made->AdjustCapacity(4)); // size 2, capacity 8

    alignas(DCArray<CountedElement>) unsigned char storage[sizeof(DCArray<CountedElement>)];
    MetaClassDescription::CopyConstruct(description, storage, made);
    auto* copy = reinterpret_cast<DCArray<CountedElement>*>(storage);
    EXPECT_EQ(copy->GetSize(), 2);
    EXPECT_EQ(copy->GetCapacity(), 8);
    EXPECT_EQ((*copy)[1].Get(), 2);

    // Destroy, then Construct on the same storage: an empty, usable array.
    MetaClassDescription::Destroy(description, copy);
    // Four elements were live while both arrays existed. Destroying the copy leaves the two of the
    // original, which shows that the copy owned its own elements.
    EXPECT_EQ(GetElementCounters().mLive, 2);
    MetaClassDescription::Construct(description, storage);
    EXPECT_EQ(copy->GetSize(), 0);
    EXPECT_EQ(copy->GetStorage(), nullptr);
    copy->Push(CountedElement(3));
    // The pushed element has to go before the live count is compared with 0 below.
    MetaClassDescription::Destroy(description, copy);

    MetaClassDescription::Delete(description, nullptr); // nothing for null
    MetaClassDescription::Delete(description, made);
    EXPECT_EQ(GetElementCounters().mLive, 0);
}

TEST_F(DCArrayObjectFunctions, CopyOfAnEmptyArrayHoldsNoStorage) {
    MetaClassDescription* description = GetMetaClassDescription<DCArray<int>>();
    DCArray<int> empty;
    alignas(DCArray<int>) unsigned char storage[sizeof(DCArray<int>)];
    MetaClassDescription::CopyConstruct(description, storage, &empty);
    auto* copy = reinterpret_cast<DCArray<int>*>(storage);
    EXPECT_EQ(copy->GetCapacity(), 0);
    EXPECT_EQ(copy->GetStorage(), nullptr);
    MetaClassDescription::Destroy(description, copy);
}

TEST_F(DCArrayObjectFunctions, ValueTypesConstructTheirDefaults) {
    alignas(16) unsigned char storage[64];
    // The fill is non-zero, so a 0.0f read back afterwards was written by Construct and was not
    // there by chance.
    std::memset(storage, 0xCD, sizeof(storage));
    MetaClassDescription::Construct(GetMetaClassDescription<Quaternion>(), storage);
    const Quaternion& rotation = *reinterpret_cast<const Quaternion*>(storage);
    EXPECT_EQ(rotation.x, 0.0f);
    EXPECT_EQ(rotation.w, 1.0f);

    // Without a second fill, zeros and the 1.0f left by the quaternion could satisfy the
    // transform's checks.
    std::memset(storage, 0xCD, sizeof(storage));
    MetaClassDescription::Construct(GetMetaClassDescription<Transform>(), storage);
    const Transform& placement = *reinterpret_cast<const Transform*>(storage);
    EXPECT_EQ(placement.mRot.w, 1.0f);
    EXPECT_EQ(placement.mTrans.x, 0.0f);

    // A plain value is freed without being touched; null is ignored.
    MetaClassDescription* vector = GetMetaClassDescription<Vector3>();
    void* made = MetaClassDescription::New(vector);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<Vector3*>(made)->z, 0.0f);
    MetaClassDescription::Delete(vector, made);
    MetaClassDescription::Delete(vector, nullptr);
}

} // namespace
