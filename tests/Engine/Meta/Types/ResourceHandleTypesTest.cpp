// Start-up registration of the resource classes and their handles: lookups by name hash and by
// extension, repeated runs, and an engine restart.
#include "Meta/Types/ResourceHandleTypes.h"

#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/ResourceClassDescriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace resource_handle_types_test {

struct HandleRow {
    const char* mpClass;
    const char* mpHandle;
    const char* mpExtension; // null: the class has none
};

const HandleRow kRows[] = {
    {"ActorAgentMapper", "Handle<ActorAgentMapper>", "aam"},
    {"AudioData", "Handle<AudioData>", nullptr},
    {"LocomotionDB", "Handle<LocomotionDB>", "ldb"},
    {"PropertySet", "Handle<PropertySet>", "prop"},
    {"ResourceGroupInfo", "Handle<ResourceGroupInfo>", nullptr},
};

std::vector<int32_t> OperationIds(const MetaClassDescription* description) {
    std::vector<int32_t> ids;
    for (const MetaOperationDescription* record = description->mpOperations.load(); record != nullptr;
         record = record->mpNext) {
        ids.push_back(record->mId);
    }
    return ids;
}

class ResourceHandleTypesTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }

    // Every class and handle of the table is registered: found by name hash; the class by its
    // extension (in any letter case), the handle never, since it carries none.
    static void ExpectRegistered() {
        for (const HandleRow& row : kRows) {
            SCOPED_TRACE(row.mpClass);
            MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpClass));
            MetaClassDescription* handle = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpHandle));
            ASSERT_NE(type, nullptr);
            ASSERT_NE(handle, nullptr);
            EXPECT_TRUE(type->IsRegistered());
            EXPECT_EQ(handle->GetFlags(), 0x20004u | MetaFlag_Registered);
            EXPECT_EQ(handle->mpExtension, nullptr);
            ASSERT_NE(handle->mpFirstMember, nullptr);
            EXPECT_STREQ(handle->mpFirstMember->mpName, "Baseclass_HandleBase");
            // The class is registered before its handle: the registry runs in registration order.
            const MetaClassDescription* later = type->mpRegistryNext;
            while (later != nullptr && later != handle) {
                later = later->mpRegistryNext;
            }
            EXPECT_EQ(later, handle);
            if (row.mpExtension != nullptr) {
                EXPECT_STREQ(type->mpExtension, row.mpExtension);
                EXPECT_EQ(MetaClassDescription::FindByExtension(row.mpExtension), type);
                std::string upper(row.mpExtension);
                std::transform(upper.begin(), upper.end(), upper.begin(),
                               [](char c) { return static_cast<char>(c - 'a' + 'A'); });
                EXPECT_EQ(MetaClassDescription::FindByExtension(upper.c_str()), type);
            } else {
                EXPECT_EQ(type->mpExtension, nullptr);
            }
        }
    }
};

TEST_F(ResourceHandleTypesTest, RegistersEachClassWithItsHandle) {
    RegisterResourceHandleTypes();
    ExpectRegistered();
    // The handle's nine operations, each once.
    std::vector<int32_t> ids = OperationIds(GetMetaClassDescription<Handle<LocomotionDB>>());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{6, 9, 10, 13, 15, 24, 48, 54, 74}));
}

TEST_F(ResourceHandleTypesTest, SecondRunChangesNothing) {
    RegisterResourceHandleTypes();
    std::vector<std::vector<int32_t>> before;
    for (const HandleRow& row : kRows) {
        before.push_back(OperationIds(MetaClassDescription::FindByTypeSymbol(Symbol(row.mpHandle))));
        before.push_back(OperationIds(MetaClassDescription::FindByTypeSymbol(Symbol(row.mpClass))));
    }
    RegisterResourceHandleTypes();
    std::size_t i = 0;
    for (const HandleRow& row : kRows) {
        EXPECT_EQ(OperationIds(MetaClassDescription::FindByTypeSymbol(Symbol(row.mpHandle))), before[i++])
            << row.mpHandle;
        EXPECT_EQ(OperationIds(MetaClassDescription::FindByTypeSymbol(Symbol(row.mpClass))), before[i++])
            << row.mpClass;
    }
}

TEST_F(ResourceHandleTypesTest, RestartTearsDownAndRegistersAgain) {
    RegisterResourceHandleTypes();
    MetaClassDescription::ShutdownRegistry();
    for (const HandleRow& row : kRows) {
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(row.mpHandle)), nullptr) << row.mpHandle;
        if (row.mpExtension != nullptr) {
            EXPECT_EQ(MetaClassDescription::FindByExtension(row.mpExtension), nullptr) << row.mpExtension;
        }
    }
    RegisterResourceHandleTypes();
    ExpectRegistered();
}

// A handle member is reached through its one base part: a HandleBase at offset 0.
TEST_F(ResourceHandleTypesTest, HandleMemberIsOneHandleBase) {
    RegisterResourceHandleTypes();
    const MetaMemberDescription* base = GetMetaClassDescription<Handle<LocomotionDB>>()->mpFirstMember;
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->mOffset, 0);
    EXPECT_EQ(base->mFlags, 0x10u);
    EXPECT_EQ(base->mpMemberType, GetMetaClassDescription<HandleBase>());
    EXPECT_EQ(base->mpNext, nullptr);
}

// A handle without a mixer factory of its own falls back to the default, which makes no mixer.
TEST_F(ResourceHandleTypesTest, HandleWithoutMixerFactoryReportsError) {
    RegisterResourceHandleTypes();
    MetaClassDescription* description = GetMetaClassDescription<Handle<AudioData>>();
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, MetaOperation_CreateAnimMixer),
              nullptr);
    Handle<AudioData> handle;
    int32_t record = 0;
    EXPECT_EQ(Meta::PerformOperation(&handle, description, nullptr, MetaOperation_CreateAnimMixer, &record),
              MetaOpResult_Error);
}

} // namespace resource_handle_types_test
