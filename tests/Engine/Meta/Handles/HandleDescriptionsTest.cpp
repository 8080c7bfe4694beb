// The shapes of the handle descriptions (untyped, typed and locking handles) and of the
// container instantiations beside handles. Object functions and arrays of handles through the
// cache are in HandleDescriptionsCacheTest.cpp.
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaStreamTestSupport.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/SArray.h"
#include "Containers/Templates/Set.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using handle_test::CacheFixture;
using handle_test::TestResource;
using metastream_test::StreamOf;
using metastream_test::WriteFile;

using TestHandle = Handle<TestResource>;
using TestLock = HandleLock<TestResource>;

// Descriptions are compared by their operation ids in installation order.
using test::InstallationOrder;

// Needs no cache fixture, because it only inspects descriptions and creates no handle. Each row of
// the table is checked by the same loop, then the member lists are compared separately.
TEST(HandleDescriptionsTest, ShapesOfTheUntypedTypedAndLockingHandles) {
    struct Shape {
        MetaClassDescription* mpDescription;
        const char* mpName;
        uint32_t mFlags;
        std::vector<int32_t> mIds;
        MetaClassDescription* mpResource; // the class the handle's resources are of
    };
    // Resource classes are compared by description address, so this one pointer serves both the
    // typed and the locking row.
    MetaClassDescription* resource = GetMetaClassDescription<TestResource>();
    // The id lists differ in order as well as content. The typed handle has 48, which the untyped
    // one lacks, and installs 15 and 9 before 6. The locking handle has just five ids, without 13,
    // 24, 48 and 54. The flags differ too: 0x20004 contains the locking handle's 0x4 plus one more
    // bit.
    const Shape shapes[] = {
        {GetMetaClassDescription<HandleBase>(), "HandleBase", 0, {74, 6, 15, 13, 24, 9, 10, 54}, nullptr},
        {GetMetaClassDescription<TestHandle>(),
         "Handle<TestResource>",
         0x20004,
         {74, 15, 9, 6, 13, 24, 48, 10, 54},
         resource},
        {GetMetaClassDescription<TestLock>(), "HandleLock<TestResource>", 0x4, {74, 15, 10, 9, 6}, resource},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.mpName);
        const MetaClassDescription* description = shape.mpDescription;
        EXPECT_STREQ(description->mpTypeName, shape.mpName);
        // The registered bit is masked out, so the expected flags hold only what the description
        // itself sets.
        EXPECT_EQ(description->GetFlags() & ~static_cast<uint32_t>(MetaFlag_Registered), shape.mFlags);
        // All three kinds are one pointer wide, so typing or locking a handle adds no data to it.
        EXPECT_EQ(description->mClassSize, sizeof(void*));
        EXPECT_EQ(description->mpExtension, nullptr);
        // Vector equality makes order count: the same ids installed in another sequence fail here.
        EXPECT_EQ(InstallationOrder(description), shape.mIds);
        EXPECT_EQ(description->mpObjectFunctions->mpNew != nullptr, true);
        // The getter is optional. A missing getter and one that returns null both give null here,
        // which is what the untyped row expects.
        const MetaClassDescription* named =
            description->mpHandleResourceGetter != nullptr ? description->mpHandleResourceGetter() : nullptr;
        EXPECT_EQ(named, shape.mpResource);
    }
    const MetaMemberDescription* base = GetMetaClassDescription<TestHandle>()->mpFirstMember;
    // A fatal check, since the lines after it dereference the member.
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->mpName, "Baseclass_HandleBase");
    // The base starts at offset 0 and is the sole member, so the typed handle's address is also
    // that of its HandleBase part.
    EXPECT_EQ(base->mOffset, 0);
    EXPECT_EQ(base->mFlags, static_cast<uint32_t>(MetaMemberFlag_BaseClass));
    EXPECT_EQ(base->mpMemberType, GetMetaClassDescription<HandleBase>());
    EXPECT_EQ(base->mpNext, nullptr);
    // Unlike the typed handle, the locking handle's description lists no base member, so a walk
    // over its members finds nothing.
    EXPECT_EQ(GetMetaClassDescription<TestLock>()->mpFirstMember, nullptr);
    EXPECT_EQ(GetMetaClassDescription<HandleBase>()->mpFirstMember, nullptr);
}

// The container instantiations that resources hold beside their handles. Sets also install
// object state (15): they fold each element's own checksum rather than the bytes at an
// element's address, so that equal sets checksum alike.
TEST(HandleDescriptionsTest, ShapesOfTheContainerInstantiationsBesideHandles) {
    struct Shape {
        MetaClassDescription* mpDescription;
        uint32_t mFlags;
        const char* mpFirstMember; // null: no members
        std::vector<int32_t> mIds; // in installation order
    };
    // Key, value and element types vary, including a map nested as a value and a set of handles,
    // yet the maps and sets all expect one shape. The fixed arrays expect no flags, no base member
    // and neither 15 nor 9, whether they hold 3 or 4 elements.
    const Shape shapes[] = {
        {GetMetaClassDescription<Map<String, String>>(),
         0x100,
         "Baseclass_ContainerInterface",
         {74, 75, 15, 9}},
        {GetMetaClassDescription<Map<String, Map<String, String>>>(),
         0x100,
         "Baseclass_ContainerInterface",
         {74, 75, 15, 9}},
        {GetMetaClassDescription<Map<Symbol, float>>(),
         0x100,
         "Baseclass_ContainerInterface",
         {74, 75, 15, 9}},
        {GetMetaClassDescription<Map<Symbol, Symbol>>(),
         0x100,
         "Baseclass_ContainerInterface",
         {74, 75, 15, 9}},
        {GetMetaClassDescription<Set<int>>(), 0x100, "Baseclass_ContainerInterface", {74, 75, 15, 9}},
        {GetMetaClassDescription<Set<String>>(), 0x100, "Baseclass_ContainerInterface", {74, 75, 15, 9}},
        {GetMetaClassDescription<Set<Symbol>>(), 0x100, "Baseclass_ContainerInterface", {74, 75, 15, 9}},
        {GetMetaClassDescription<Set<Handle<TestResource>>>(),
         0x100,
         "Baseclass_ContainerInterface",
         {74, 75, 15, 9}},
        {GetMetaClassDescription<SArray<int, 3>>(), 0, nullptr, {74, 75}},
        {GetMetaClassDescription<SArray<int, 4>>(), 0, nullptr, {74, 75}},
    };
    for (const Shape& shape : shapes) {
        const MetaClassDescription* description = shape.mpDescription;
        // Rows carry no expected name, so the description's own name labels a failure and is not
        // itself checked.
        SCOPED_TRACE(description->mpTypeName);
        EXPECT_EQ(description->GetFlags() & ~static_cast<uint32_t>(MetaFlag_Registered), shape.mFlags);
        if (shape.mpFirstMember == nullptr) {
            EXPECT_EQ(description->mpFirstMember, nullptr);
        } else {
            // Stops the whole test on a null member, because the next checks read through it; rows
            // after the failing one are then not examined.
            ASSERT_NE(description->mpFirstMember, nullptr);
            EXPECT_STREQ(description->mpFirstMember->mpName, shape.mpFirstMember);
            // The container base must be the only member, so contents are not exposed as described
            // members.
            EXPECT_EQ(description->mpFirstMember->mpNext, nullptr);
        }
        EXPECT_EQ(InstallationOrder(description), shape.mIds);
    }
}

} // namespace
