// The bulk operations of property sets over their parents: import, pruning redundant keys, type
// adoption, localising inherited keys and comparison.
#include "PropertySetParentsTestSupport.h"

#include <gtest/gtest.h>

namespace property_set_parents_test {

TEST_F(PropertySetParentsTest, ImportCopiesKeysFiltersAndLinksParents) {
    PropertySet grand;
    PropertySet parent;
    PropertySet source;
    grand.SetKeyValue<int32_t>(kThird, 3);
    parent.SetKeyValue<int32_t>(kOther, 2);
    parent.SetKeyValue<int32_t>(kKey, 100);
    source.SetKeyValue<int32_t>(kKey, 1);
    ASSERT_TRUE(Link(parent, grand));
    ASSERT_TRUE(Link(source, parent));

    // Parent keys without links: the source's own value wins over its parents' (overwrite off
    // below the first level).
    PropertySet flat;
    flat.ImportKeyValues(source, true, false, Handle<PropertySet>(), true, false);
    EXPECT_EQ(flat.GetNumKeys(false), 3);
    EXPECT_EQ(ValueOf(flat, kKey), 1);
    EXPECT_EQ(ValueOf(flat, kThird), 3);
    EXPECT_TRUE(flat.GetParentList().IsEmpty());

    // Links only: the direct parent becomes a parent here.
    PropertySet linked;
    linked.ImportKeyValues(source, false, true, Handle<PropertySet>(), true, false);
    EXPECT_EQ(linked.GetNumKeys(false), 1);
    ASSERT_EQ(linked.GetParentList().GetSize(), 1u);
    EXPECT_EQ(PropertySet::LoadSet(linked.GetParentList().begin()->mhParent), &parent);
    EXPECT_EQ(ValueOf(linked, kThird), 3);

    // Overwrite off keeps existing (also inherited) keys.
    PropertySet existing;
    existing.SetKeyValue<int32_t>(kKey, 7);
    existing.ImportKeyValues(source, false, false, Handle<PropertySet>(), false, false);
    EXPECT_EQ(ValueOf(existing, kKey), 7);

    // A filter set selects keys by existence, or the rest when inverted.
    PropertySet filter;
    filter.SetKeyValue<int32_t>(kOther, 0);
    PropertySet selected;
    selected.ImportKeyValues(source, true, false, HandleOf(filter), true, false);
    EXPECT_FALSE(selected.ExistKey(kKey, false));
    EXPECT_TRUE(selected.ExistKey(kOther, false));
    EXPECT_FALSE(selected.ExistKey(kThird, false));
    PropertySet inverted;
    inverted.ImportKeyValues(source, false, false, HandleOf(filter), true, true);
    EXPECT_TRUE(inverted.ExistKey(kKey, false));
    EXPECT_FALSE(inverted.ExistKey(kOther, false));

    // With a filter, only a parent that is the filter set itself is linked.
    PropertySet filteredLinks;
    filteredLinks.ImportKeyValues(source, false, true, HandleOf(filter), true, false);
    EXPECT_TRUE(filteredLinks.GetParentList().IsEmpty());
    filteredLinks.ImportKeyValues(source, false, true, HandleOf(parent), true, false);
    ASSERT_EQ(filteredLinks.GetParentList().GetSize(), 1u);
    EXPECT_EQ(PropertySet::LoadSet(filteredLinks.GetParentList().begin()->mhParent), &parent);
    EXPECT_EQ(filteredLinks.GetNumKeys(false), 1) << "the source's key that the filter has";
    EXPECT_EQ(ValueOf(filteredLinks, kKey), 1);

    // A source flagged excluded gives no keys and is not linked as a parent.
    PropertySet excluded;
    excluded.SetKeyValue<int32_t>(kKey, 5);
    excluded.SetPropertyFlags(PropertySet::ePropFlag_Excluded);
    PropertySet viaExcluded;
    ASSERT_TRUE(Link(viaExcluded, excluded));
    PropertySet target;
    target.ImportKeyValues(excluded, false, false, Handle<PropertySet>(), true, false);
    EXPECT_EQ(target.GetNumKeys(false), 0);
    target.ImportKeyValues(viaExcluded, false, true, Handle<PropertySet>(), true, false);
    EXPECT_TRUE(target.GetParentList().IsEmpty());
}

TEST_F(PropertySetParentsTest, RemoveRedundantKeysComparesWithEachParentsValue) {
    PropertySet first;
    PropertySet second;
    PropertySet set;
    first.SetKeyValue<int32_t>(kKey, 1);
    second.SetKeyValue<int32_t>(kKey, 2);
    second.SetKeyValue<float>(kOther, 5.0f);
    second.SetKeyValue<int32_t>(kThird, 3);
    ASSERT_TRUE(Link(set, first));
    ASSERT_TRUE(Link(set, second));
    set.SetKeyValue<int32_t>(kKey, 2);   // equal to the second parent's value
    set.SetKeyValue<int32_t>(kOther, 5); // another class: never equal
    set.SetKeyValue<int32_t>(kThird, 3); // equal, but kept
    PropertySet::KeyInfo* kept = nullptr;
    set.GetKeyInfo(kThird, &kept, nullptr, PropertySet::eKeyMode_Own);
    ASSERT_NE(kept, nullptr);
    kept->mFlags |= PropertySet::KeyInfo::eKeyFlag_Keep;
    set.SetKeyValue<int32_t>(kMissing, 4); // in no parent

    EXPECT_EQ(set.RemoveRedundantKeys(), 1);
    EXPECT_FALSE(set.ExistKey(kKey, false));
    EXPECT_TRUE(set.ExistKey(kOther, false));
    EXPECT_TRUE(set.ExistKey(kThird, false));
    EXPECT_TRUE(set.ExistKey(kMissing, false));
    EXPECT_EQ(ValueOf(set, kKey), 1) << "the first parent's value shows now";
}

TEST_F(PropertySetParentsTest, ContainsAllKeysAndAdoptKeyTypes) {
    PropertySet parent;
    PropertySet set;
    parent.SetKeyValue<int32_t>(kKey, 1);
    ASSERT_TRUE(Link(set, parent));
    set.SetKeyValue<int32_t>(kOther, 7);
    set.SetKeyValue<int32_t>(kThird, 8);

    PropertySet wanted;
    wanted.SetKeyValue<int32_t>(kKey, 0);
    wanted.SetKeyValue<bool>(kOther, false);
    EXPECT_TRUE(set.ContainsAllKeys(wanted));
    wanted.SetKeyValue<String>(kThird, String("text"));
    wanted.SetKeyValue<int32_t>(kMissing, 42);
    EXPECT_FALSE(set.ContainsAllKeys(wanted));

    EXPECT_TRUE(set.AdoptKeyTypes(wanted));
    // Same class: untouched (still inherited).
    EXPECT_FALSE(set.ExistKey(kKey, false));
    // int32 7 converts into bool true.
    ASSERT_NE(set.GetKeyValue<bool>(kOther), nullptr);
    EXPECT_TRUE(*set.GetKeyValue<bool>(kOther));
    // A pair without a conversion keeps its value.
    EXPECT_EQ(ValueOf(set, kThird), 8);
    // A key the set lacks is copied in.
    EXPECT_EQ(ValueOf(set, kMissing), 42);
    EXPECT_TRUE(set.ContainsAllKeys(wanted));

    PropertySet empty;
    EXPECT_FALSE(set.AdoptKeyTypes(empty));
    wanted.SetPropertyFlags(PropertySet::ePropFlag_Excluded);
    EXPECT_FALSE(set.AdoptKeyTypes(wanted));
}

// The conversion that type adoption and the preferences' default merge share: a value of
// another class is stored as the asked class where that class converts it, from a parent's
// entry or from the key's own entry it replaces; otherwise the set is left unchanged.
TEST_F(PropertySetParentsTest, SetKeyValueConvertedStoresOnlyAConversion) {
    PropertySet parent;
    PropertySet set;
    parent.SetKeyValue<int32_t>(kKey, 7);
    ASSERT_TRUE(Link(set, parent));
    set.SetKeyValue<int32_t>(kOther, 0);
    MetaClassDescription* boolClass = GetMetaClassDescription<bool>();

    EXPECT_TRUE(set.SetKeyValueConverted(kKey, parent.FindOwnKeyInfo(kKey)->mValue, boolClass));
    ASSERT_NE(set.GetKeyValue<bool>(kKey, false), nullptr);
    EXPECT_TRUE(*set.GetKeyValue<bool>(kKey, false));
    EXPECT_EQ(ValueOf(parent, kKey), 7) << "the parent's entry is only read";

    EXPECT_TRUE(set.SetKeyValueConverted(kOther, set.FindOwnKeyInfo(kOther)->mValue, boolClass));
    ASSERT_NE(set.GetKeyValue<bool>(kOther, false), nullptr);
    EXPECT_FALSE(*set.GetKeyValue<bool>(kOther, false)) << "the own entry it replaces";

    EXPECT_FALSE(set.SetKeyValueConverted(kMissing, parent.FindOwnKeyInfo(kKey)->mValue,
                                          GetMetaClassDescription<String>()))
        << "no conversion from int32 to String";
    EXPECT_FALSE(set.SetKeyValueConverted(kMissing, PropertyValue(), boolClass)) << "an empty value";
    EXPECT_FALSE(set.ExistKey(kMissing, true));
}

TEST_F(PropertySetParentsTest, MakeKeyLocalCopiesInheritedValues) {
    PropertySet parent;
    PropertySet set;
    parent.SetKeyValue<int32_t>(kKey, 1);
    ASSERT_TRUE(Link(set, parent));
    set.SetKeyValue<int32_t>(kOther, 2);

    EXPECT_EQ(set.MakeKeyLocal(kMissing), nullptr);
    PropertySet::KeyInfo* own = nullptr;
    set.GetKeyInfo(kOther, &own, nullptr, PropertySet::eKeyMode_Own);
    EXPECT_EQ(set.MakeKeyLocal(kOther), own) << "an own key is returned unchanged";

    PropertySet::KeyInfo* local = set.MakeKeyLocal(kKey);
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(set.ExistKey(kKey, false));
    ASSERT_NE(local->mValue.GetPtr<int32_t>(), nullptr);
    EXPECT_EQ(*local->mValue.GetPtr<int32_t>(), 1);
    parent.SetKeyValue<int32_t>(kKey, 5);
    EXPECT_EQ(ValueOf(set, kKey), 1) << "the local copy no longer follows the parent";
}

TEST_F(PropertySetParentsTest, MakeKeyLocalOfEmbeddedSetInheritsFromIt) {
    PropertySet parent;
    PropertySet set;
    auto* inherited =
        static_cast<PropertySet*>(parent.CreateKey(kKey, GetMetaClassDescription<PropertySet>()));
    ASSERT_NE(inherited, nullptr);
    inherited->SetKeyValue<int32_t>(kOther, 3);
    inherited->SetPropertyFlags(PropertySet::ePropFlag_Immediate);
    ASSERT_TRUE(Link(set, parent));

    PropertySet::KeyInfo* local = set.MakeKeyLocal(kKey);
    ASSERT_NE(local, nullptr);
    auto* made = local->mValue.GetPtr<PropertySet>();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, inherited);
    EXPECT_EQ(made->GetNumKeys(false), 0);
    EXPECT_EQ(ValueOf(*made, kOther), 3) << "the new set inherits from the old one";
    EXPECT_NE(made->GetPropertyFlags() & PropertySet::ePropFlag_Immediate, 0u);
    EXPECT_EQ(set.FindEmbeddedSet(kKey, false), made);
    EXPECT_EQ(parent.FindEmbeddedSet(kKey, true), inherited);
    EXPECT_EQ(set.FindEmbeddedSet(kOther, true), nullptr);
    set.RemoveKey(kKey);
}

TEST_F(PropertySetParentsTest, EqualsComparesParentsAndOwnKeys) {
    PropertySet parent;
    PropertySet left;
    PropertySet right;
    ASSERT_TRUE(Link(left, parent));
    ASSERT_TRUE(Link(right, parent));
    left.SetKeyValue<int32_t>(kKey, 1);
    right.SetKeyValue<int32_t>(kKey, 1);
    EXPECT_TRUE(left.Equals(right));

    right.SetKeyValue<int32_t>(kKey, 2);
    EXPECT_FALSE(left.Equals(right)) << "values differ";
    right.SetKeyValue<float>(kKey, 1.0f);
    EXPECT_FALSE(left.Equals(right)) << "classes differ";
    right.SetKeyValue<int32_t>(kKey, 1);
    right.SetKeyValue<int32_t>(kOther, 1);
    EXPECT_FALSE(left.Equals(right)) << "key counts differ";
    right.RemoveKey(kOther);
    EXPECT_TRUE(left.Equals(right));
    right.RemoveParent(HandleOf(parent), 0, false);
    EXPECT_FALSE(left.Equals(right)) << "parent counts differ";
    PropertySet otherParent;
    ASSERT_TRUE(Link(right, otherParent));
    EXPECT_FALSE(left.Equals(right)) << "parent entries differ";
}

} // namespace property_set_parents_test
