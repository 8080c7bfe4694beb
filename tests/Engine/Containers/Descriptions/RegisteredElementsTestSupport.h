// Helpers of the registered element record tests: member types of a description, the stream
// form of a value checked against hand-made bytes and read back, and the fixture with a fresh
// registry and the handle-object cache.
#pragma once

#include "Containers/Descriptions/RegisteredElements.h"

#include "Containers/Descriptions/ContainerTypeRegistration.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace registered_elements_test {

using namespace MetaSerializeTestSupport;

using test::MemberNames;

inline std::vector<const MetaClassDescription*> MemberTypes(const MetaClassDescription* description) {
    std::vector<const MetaClassDescription*> types;
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        EXPECT_EQ(member->mFlags, 0u) << member->mpName;
        types.push_back(member->mpMemberType);
    }
    return types;
}

// Writes value, checks section 1 against the hand-made bytes, reads them into a fresh value
// and checks that it writes the same file again.
template <typename T>
T ExpectStreamForm(T& value, const ByteVector& expected) {
    MetaClassDescription* description = GetMetaClassDescription<T>();
    const WriteResult written = Write(&value, description);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), expected);
    T read{};
    const ReadResult result = Read(written.mFile, &read, description);
    EXPECT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    EXPECT_EQ(Write(&read, description).mFile, written.mFile);
    return read;
}

inline bool SameRegion(const K4ToonGradientRegion& left, const K4ToonGradientRegion& right) {
    return left.mColor.r == right.mColor.r && left.mColor.g == right.mColor.g &&
           left.mColor.b == right.mColor.b && left.mColor.a == right.mColor.a && left.mSize == right.mSize &&
           left.mGradientSize == right.mGradientSize;
}

class RegisteredElementsTest : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        handle_test::CacheFixture::SetUp();
    }
    void TearDown() override {
        handle_test::CacheFixture::TearDown();
        MetaClassDescription::ShutdownRegistry();
    }
};

} // namespace registered_elements_test
