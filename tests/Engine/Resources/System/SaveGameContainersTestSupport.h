// Helpers of the save-record container tests: the container types, the fixture with a fresh
// registry, description names and rows, and section writing and reading.
#pragma once

#include "Resources/System/SaveGame.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Support/DescriptionInspection.h"

#include "Containers/Descriptions/RegisteredMaps.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Ptr.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Resources/System/ResourcePatchSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace save_game_containers_test {

using namespace MetaSerializeTestSupport;

using PatchSetMap = Map<Symbol, Ptr<ResourcePatchSet>>;
using AgentArray = DCArray<SaveGame::AgentInfo>;

// Containers are written and read through the real serializer, but tests see only the bytes of
// section 1 or a result code, which lets them compare against bytes made by hand. The registry is
// shut down before and after each test, so no registration carries over.
class SaveGameContainersTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

using test::InstallationOrder;

using test::MemberNames;

// Null gives "(none)", so a missing description fails a name comparison instead of crashing.
inline std::string NameOf(const MetaClassDescription* description) {
    return description == nullptr ? std::string("(none)")
                                  : std::string(MetaClassDescription::GetTypeNameString(description).c_str());
}

struct Row {
    const char* mpName;
    // Operation ids in installation order; the same ids in another order do not match.
    std::vector<int32_t> mOperations;
    std::vector<std::string> mMembers;
    // The element description a container of the type answers.
    const char* mpElement;
    // The caller owns the container and deletes it through the interface pointer.
    ContainerInterface* (*mpMake)();
};

template <typename C>
ContainerInterface* Make() {
    return new C();
}

template <typename T>
ByteVector WriteSection(T& object) {
    // EXPECT is used because ASSERT cannot return from a function with a result.
    const WriteResult written = Write(&object, GetMetaClassDescription<T>());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    return Section1(written.mFile);
}

template <typename T>
int32_t ReadSection(const ByteVector& section, T& object) {
    // Only the result code is returned, so tests can also expect a refusal.
    return Read(MakeFile({}, section), &object, GetMetaClassDescription<T>()).mResult;
}

} // namespace save_game_containers_test
