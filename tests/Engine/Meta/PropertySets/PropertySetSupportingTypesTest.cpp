// The reflected types that property sets are made of and read through: each one's size, its
// operations and its object functions, row by row; and what the set's own operations are.
#include "PropertySetSerializeTestSupport.h"

#include "Support/DescriptionInspection.h"

#include "Containers/Descriptions/RegisteredHolderContainers.h"
#include "Containers/Templates/Deque.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Resources/Locations/ResourceAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace property_set_supporting_types_test {

using property_set_serialize_test::PropertySetSerializeTest;

// The ids a description lists, sorted (each row names a set of operations, not an order).
std::vector<int32_t> OperationIds(const MetaClassDescription* description) {
    std::vector<int32_t> ids = test::InstallationOrder(description);
    std::sort(ids.begin(), ids.end());
    return ids;
}

struct TypeRow {
    MetaClassDescription* (*mpType)();
    uint32_t mSize; // 0: not fixed by the row
    std::vector<int32_t> mOperations;
    // The set's own types list exactly these; a container instance may carry more of its
    // template's operations (a list's serialize, say).
    bool mbExact;
};

TEST_F(PropertySetSerializeTest, SupportingTypesCarryTheirOperations) {
    PropertySetDescriptions::RegisterPropertySetTypes();
    const std::vector<TypeRow> rows = {
        {&GetMetaClassDescription<PropertySet>,
         sizeof(PropertySet),
         {9, 25, 54, 68, 70, 71, 72, 73, 74, 75},
         true},
        {&GetMetaClassDescription<PropertySet::ParentInfo>, 24, {}, true},
        {&GetMetaClassDescription<PropertySet::KeyMap>, 24, {15}, true},
        {&GetMetaClassDescription<PropertySet::KeyInfo>, 88, {15}, true},
        {&GetMetaClassDescription<List<PropertySet::ParentInfo>>, 0, {9, 15, 75}, false},
        {&GetMetaClassDescription<List<Handle<PropertySet>>>, 0, {9, 15, 74, 75}, false},
        {&GetMetaClassDescription<Deque<int>>, 0, {9, 74, 75}, false},
        {&GetMetaClassDescription<Deque<PropertySet*>>, 0, {9, 74, 75}, false},
        {&GetMetaClassDescription<DCArray<String>>, 0, {9, 10, 15, 23, 54, 74, 75}, false},
        {&GetMetaClassDescription<Map<Symbol, ResourceAddress>>, 0, {9, 15, 74, 75}, false},
    };
    for (const TypeRow& row : rows) {
        MetaClassDescription* type = row.mpType();
        ASSERT_NE(type, nullptr);
        SCOPED_TRACE(type->mpTypeName);
        if (row.mSize != 0) {
            EXPECT_EQ(type->mClassSize, row.mSize);
        }
        std::vector<int32_t> present = OperationIds(type);
        if (row.mbExact) {
            EXPECT_EQ(present, row.mOperations);
        }
        for (int32_t id : row.mOperations) {
            EXPECT_TRUE(std::find(present.begin(), present.end(), id) != present.end()) << "missing " << id;
        }
        // Object functions: a new object is made and given back through the description.
        void* made = MetaClassDescription::New(type);
        ASSERT_NE(made, nullptr);
        MetaClassDescription::Delete(type, made);
    }
}

} // namespace property_set_supporting_types_test
