// Arrays whose elements are whole string-to-string maps (the credential records of the network
// script functions): the registered description, and every element an independent map through
// insertion, growth and copies.
#include "Containers/Descriptions/ContainerTypeRegistration.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Meta/Reflection/MetaClassDescription.h"

#include <gtest/gtest.h>

#include <string>

namespace string_map_array_test {

using StringMap = Map<String, String>;

StringMap MapOf(const char* key, const char* value) {
    StringMap map;
    map[String(key)] = String(value);
    return map;
}

std::string ValueOf(const StringMap& map, const char* key) {
    const auto found = map.find(String(key));
    return found == map.end() ? std::string("<none>") : std::string(found->second.c_str());
}

TEST(StringMapArrayTest, InsertedMapsAreIndependentCopies) {
    RegisterContainerTypes();
    EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<Map<String,String,less<String>>>")),
              nullptr)
        << "registered with the container types";
    DCArray<StringMap> records;
    EXPECT_EQ(records.GetContainerDataClassDescription(), GetMetaClassDescription<StringMap>());
    const StringMap first = MapOf("user", "first");
    const StringMap second = MapOf("user", "second");
    ASSERT_TRUE(records.AddElement(0, nullptr, &first, nullptr));
    ASSERT_TRUE(records.AddElement(1, nullptr, &second, nullptr));
    const StringMap inserted = MapOf("user", "new");
    ASSERT_TRUE(records.AddElement(0, nullptr, &inserted, nullptr));
    ASSERT_EQ(records.GetSize(), 3);
    EXPECT_EQ(ValueOf(records[0], "user"), "new");
    EXPECT_EQ(ValueOf(records[1], "user"), "first");
    EXPECT_EQ(ValueOf(records[2], "user"), "second");
    records[1][String("user")] = String("changed");
    EXPECT_EQ(ValueOf(records[0], "user"), "new");
    EXPECT_EQ(ValueOf(records[2], "user"), "second");
    EXPECT_EQ(ValueOf(first, "user"), "first");

    // Growth keeps every map's entries; a copy is independent; a null value is an empty map.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(records.AddElement(records.GetSize(), nullptr, &second, nullptr));
    }
    EXPECT_EQ(ValueOf(records[1], "user"), "changed");
    DCArray<StringMap> copy(records);
    copy[0][String("user")] = String("copied");
    EXPECT_EQ(ValueOf(records[0], "user"), "new");
    ASSERT_TRUE(records.SetElement(2, nullptr, nullptr, nullptr));
    EXPECT_TRUE(records[2].empty());
    EXPECT_EQ(ValueOf(copy[2], "user"), "second");
}

} // namespace string_map_array_test
