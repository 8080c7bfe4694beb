// Copies and deletion of a property set through its description, its object state, the
// descriptions of the set and its supporting types, and containers of sets.
#include "PropertySetSerializeTestSupport.h"

#include <gtest/gtest.h>

namespace property_set_serialize_test {

// Copying a set to another location reads it again from its bytes and writes it there;
// deleting it removes the resource.
TEST_F(PropertySetSerializeTest, CopyAndDeleteASet) {
    JobServices jobs;
    // The copy goes to the same location (locations must outlive the cache's records).
    handle_test::MemoryLocation& target = Location();
    target.Put("to.prop", {});
    Location().Put("from.prop", File(SetBytes(2, 0, {}, {{TypeHash(mpIntType), "", {{"k", IntBytes(6)}}}})));
    {
        Handle<PropertySet> handle("from.prop");
        ASSERT_NE(handle.GetObject(), nullptr);
        const ResourceAddressString to(eResourceScheme_File, String("to.prop"),
                                       target.GetAddress().MakeChild(Symbol("x")).mpParent);
        ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to));
        Handle<PropertySet> copy;
        copy.SetObjectFromAddress(target.GetAddress().MakeChild(Symbol("to.prop")), mpSetType);
        ASSERT_NE(copy.GetObject(), nullptr);
        ASSERT_NE(copy.GetObject()->GetKeyValue<int32_t>(Symbol("k")), nullptr);
        EXPECT_EQ(*copy.GetObject()->GetKeyValue<int32_t>(Symbol("k")), 6);

        EXPECT_TRUE(HandleObjectCache::DeleteResource(handle));
        EXPECT_EQ(Location().Deletes(), 1);
        EXPECT_FALSE(Location().HasResource(Symbol("from.prop")));
    }
}

// A copy or a delete of a set whose save is still running first waits for that save: the copy
// reads what the save wrote, and the delete is not undone by a late write. The save's
// completion runs on the main queue, which nothing here drains, so only the wait lets it go.
TEST_F(PropertySetSerializeTest, CopyAndDeleteWaitForARunningSave) {
    JobServices jobs;
    handle_test::MemoryLocation& target = Location();
    target.Put("copy.prop", {});
    Location().Put("saved.prop", File(SetBytes(2, 0, {}, {{TypeHash(mpIntType), "", {{"k", IntBytes(1)}}}})));
    Handle<PropertySet> handle("saved.prop");
    PropertySet* set = handle.GetObject();
    ASSERT_NE(set, nullptr);
    set->SetKeyValue(Symbol("k"), int32_t{2});

    ASSERT_TRUE(handle.Save());
    ASSERT_TRUE(set->IsSaving());
    const ResourceAddressString to(eResourceScheme_File, String("copy.prop"),
                                   target.GetAddress().MakeChild(Symbol("x")).mpParent);
    ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to));
    EXPECT_FALSE(set->IsSaving());
    {
        Handle<PropertySet> copy;
        copy.SetObjectFromAddress(target.GetAddress().MakeChild(Symbol("copy.prop")), mpSetType);
        ASSERT_NE(copy.GetObject(), nullptr);
        ASSERT_NE(copy.GetObject()->GetKeyValue<int32_t>(Symbol("k")), nullptr);
        EXPECT_EQ(*copy.GetObject()->GetKeyValue<int32_t>(Symbol("k")), 2) << "the saved value";
    }

    set->SetKeyValue(Symbol("k"), int32_t{3});
    ASSERT_TRUE(handle.Save());
    ASSERT_TRUE(set->IsSaving());
    // The delete unloads the set, which is not to be touched afterwards.
    EXPECT_TRUE(HandleObjectCache::DeleteResource(handle));
    EXPECT_FALSE(Location().HasResource(Symbol("saved.prop")));
}

TEST_F(PropertySetSerializeTest, ObjectStateFollowsKeyValues) {
    auto checksum = [&](PropertySet& set) {
        MetaObjectStateChecksum crc = 0;
        EXPECT_EQ(Meta::PerformOperation(&set, mpSetType, nullptr, MetaOperation_ObjectState, &crc),
                  MetaOpResult_Succeed);
        return crc;
    };
    PropertySet first;
    PropertySet second;
    first.SetKeyValue(Symbol("a"), int32_t{1});
    second.SetKeyValue(Symbol("a"), int32_t{1});
    EXPECT_EQ(checksum(first), checksum(second));
    second.SetKeyValue(Symbol("a"), int32_t{2});
    EXPECT_NE(checksum(first), checksum(second));
    // A key without a value adds nothing and does not fail the walk.
    const MetaObjectStateChecksum before = checksum(first);
    first.AddKeyInfo(Symbol("empty"));
    EXPECT_EQ(checksum(first), before);
}

TEST_F(PropertySetSerializeTest, Descriptions) {
    EXPECT_STREQ(mpSetType->mpExtension, "prop");
    EXPECT_EQ(mpSetType->mClassSize, sizeof(PropertySet));
    EXPECT_EQ(MetaClassDescription::FindByExtension("prop"), mpSetType);
    std::vector<std::string> members;
    for (MetaMemberDescription* member = mpSetType->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        members.push_back(member->mpName);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"mPropVersion", "mPropertyFlags", "mKeyMap"}));
    MetaMemberDescription* keyMap = MetaClassDescription::FindMember(mpSetType, "mKeyMap");
    ASSERT_NE(keyMap, nullptr);
    EXPECT_EQ(keyMap->mFlags & MetaMemberFlag_NotSerialized, MetaMemberFlag_NotSerialized);
    EXPECT_EQ(keyMap->mpMemberType->mClassSize, 24u);
    EXPECT_NE(keyMap->mpMemberType->GetFlags() & MetaFlag_NotSerialized, 0u);

    MetaClassDescription* keyType = GetMetaClassDescription<PropertySet::KeyInfo>();
    EXPECT_EQ(keyType->mClassSize, 88u);
    EXPECT_STREQ(keyType->mpFirstMember->mpName, "mKeyName");
    MetaClassDescription* parentType = GetMetaClassDescription<PropertySet::ParentInfo>();
    EXPECT_EQ(parentType->mClassSize, 24u);
    EXPECT_EQ(parentType->mpFirstMember, nullptr);

    // A handle to a set from a bare name takes the set's extension.
    Handle<PropertySet> fromText;
    String text("settings");
    EXPECT_EQ(Meta::PerformOperation(&fromText, GetMetaClassDescription<Handle<PropertySet>>(), nullptr,
                                     MetaOperation_FromString, &text),
              MetaOpResult_Succeed);
    ASSERT_NE(fromText.GetObjectName(), nullptr);
    EXPECT_EQ(*fromText.GetObjectName(), Symbol("settings.prop"));

    // Every registered type is found by its type Symbol, as a stream naming it would.
    for (MetaClassDescription* type :
         {mpSetType, keyType, parentType, GetMetaClassDescription<Handle<PropertySet>>(),
          GetMetaClassDescription<List<Handle<PropertySet>>>(), GetMetaClassDescription<DCArray<String>>(),
          GetMetaClassDescription<Map<Symbol, PropertySet>>(), GetMetaClassDescription<Map<String, int>>()}) {
        EXPECT_EQ(MetaClassDescription::FindByTypeCrc(type->mHash), type) << type->mpTypeName;
    }
}

// The containers of sets: their value class is PropertySet; element sets are copied in,
// assigned and destroyed through the set's own functions.
TEST_F(PropertySetSerializeTest, ContainersOfSets) {
    Map<Symbol, PropertySet> bySymbol;
    Map<int, PropertySet> byInt;
    List<PropertySet> list;
    DCArray<PropertySet> array;
    for (ContainerInterface* container :
         std::initializer_list<ContainerInterface*>{&bySymbol, &byInt, &list, &array}) {
        EXPECT_EQ(container->GetContainerDataClassDescription(), mpSetType);
    }

    PropertySet value;
    value.SetKeyValue(Symbol("k"), int32_t{3});
    const Symbol key("entry");
    ASSERT_TRUE(bySymbol.AddElement(0, &key, &value, mpSetType));
    ASSERT_EQ(bySymbol.GetNumberOfElements(), 1);
    PropertySet& stored = bySymbol.begin()->second;
    EXPECT_EQ(stored.GetNumKeys(false), 1);
    ASSERT_TRUE(bySymbol.SetElement(0, &key, nullptr, mpSetType));
    EXPECT_TRUE(bySymbol.RemoveElement(0));
    EXPECT_EQ(bySymbol.GetNumberOfElements(), 0);

    // The maps from String to 4-byte numbers store 0 for an element set without a value.
    Map<String, int> ints;
    Map<String, float> floats;
    const String name("n");
    const int one = 1;
    const float half = 0.5f;
    ASSERT_TRUE(ints.AddElement(0, &name, &one, GetMetaClassDescription<int>()));
    ASSERT_TRUE(floats.AddElement(0, &name, &half, GetMetaClassDescription<float>()));
    ASSERT_TRUE(ints.SetElement(0, &name, nullptr, GetMetaClassDescription<int>()));
    ASSERT_TRUE(floats.SetElement(0, &name, nullptr, GetMetaClassDescription<float>()));
    EXPECT_EQ(ints.begin()->second, 0);
    EXPECT_EQ(floats.begin()->second, 0.0f);

    const int intKey = 4;
    ASSERT_TRUE(byInt.AddElement(0, &intKey, &value, mpSetType));
    EXPECT_TRUE(byInt.RemoveElement(0));
    EXPECT_EQ(byInt.GetNumberOfElements(), 0);
}

} // namespace property_set_serialize_test
