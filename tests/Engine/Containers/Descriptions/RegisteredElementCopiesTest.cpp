// What the registered container instantiations do with their elements: reference-counted copies
// of mesh property entries and array edits, and the interface edge cases (null values reset to
// the default, out-of-range removal, deep copies of nested containers).
#include "RegisteredElementsTestSupport.h"

#include <gtest/gtest.h>

namespace registered_elements_test {

TEST_F(RegisteredElementsTest, MeshPropertyEntryCopiesAndArrayEdits) {
    HandleObjectInfo* record = nullptr;
    {
        K4MeshPropertyEntry entry;
        entry.mIncludeFilter = String("body");
        entry.mhProperties = Handle<PropertySet>("body.prop");
        entry.mPriority = 7;
        record = entry.mhProperties.GetHandleObjectInfo();
        ASSERT_NE(record, nullptr);
        const int32_t references = record->GetRefCount();

        // Self-assignment keeps the texts and the one reference.
        K4MeshPropertyEntry& self = entry;
        entry = self;
        EXPECT_STREQ(entry.mIncludeFilter.c_str(), "body");
        EXPECT_EQ(record->GetRefCount(), references);

        // Through the description: a copy takes its own reference, destroying it gives it back.
        MetaClassDescription* description = GetMetaClassDescription<K4MeshPropertyEntry>();
        void* copy = MetaClassDescription::New(description);
        ASSERT_NE(copy, nullptr);
        MetaClassDescription::Destroy(description, copy);
        MetaClassDescription::CopyConstruct(description, copy, &entry);
        EXPECT_EQ(record->GetRefCount(), references + 1);
        EXPECT_EQ(static_cast<K4MeshPropertyEntry*>(copy)->mPriority, 7);
        MetaClassDescription::Delete(description, copy);
        EXPECT_EQ(record->GetRefCount(), references);

        // An array of six full entries grows to twelve when one more goes in at the front;
        // every entry moves up by one, and a null value resets an entry to the defaults.
        DCArray<K4MeshPropertyEntry> array;
        for (int i = 0; i < 6; ++i) {
            entry.mPriority = i;
            array.Push(entry);
        }
        ASSERT_EQ(array.GetCapacity(), 8);
        array.Push(entry);
        array.Push(entry);
        array.RemoveElement(7);
        array.RemoveElement(6);
        ASSERT_EQ(array.GetNumberOfElements(), 6);
        DCArray<K4MeshPropertyEntry> full;
        full.Reserve(6);
        for (int i = 0; i < 6; ++i) {
            full.Push(array[i]);
        }
        ASSERT_EQ(full.GetCapacity(), 6);
        K4MeshPropertyEntry front;
        front.mPriority = 100;
        ASSERT_TRUE(full.AddElement(0, nullptr, &front, description));
        EXPECT_EQ(full.GetCapacity(), 12);
        ASSERT_EQ(full.GetNumberOfElements(), 7);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(full[i + 1].mPriority, i);
        }
        ASSERT_TRUE(full.SetElement(2, nullptr, nullptr, description));
        EXPECT_TRUE(full[2].mIncludeFilter.empty());
        EXPECT_EQ(full[2].mhProperties.GetHandleObjectInfo(), nullptr);
        EXPECT_EQ(full[2].mPriority, 0);

        // A copy of the array has at least the source's capacity and its own references (five
        // entries hold the handle: the new front has none and entry 2 was reset).
        const int32_t before = record->GetRefCount();
        DCArray<K4MeshPropertyEntry> copied(full);
        EXPECT_GE(copied.GetCapacity(), full.GetNumberOfElements());
        EXPECT_EQ(record->GetRefCount(), before + 5);
    }
}

// The registered instantiations' interface edge cases, over element and value types that need
// a reset, a release or a deep copy.
TEST_F(RegisteredElementsTest, InstantiationEdgeCases) {
    // A null value for an absent key inserts the key with the value's default.
    Map<String, Vector3> positions;
    const String key("hand");
    positions[String("foot")] = Vector3(1, 2, 3);
    ASSERT_TRUE(positions.SetElement(0, &key, nullptr, nullptr));
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[key].x, 0.0f);
    EXPECT_EQ(positions[String("foot")].y, 2.0f);

    // Removal out of range changes nothing.
    for (int32_t index : {-1, 2}) {
        EXPECT_FALSE(positions.RemoveElement(index)) << index;
        EXPECT_EQ(positions.size(), 2u) << index;
    }

    // Removing index 1 of three property sets leaves the first and a copy of the third.
    DCArray<PropertySet> sets;
    for (int i = 0; i < 3; ++i) {
        sets.Push(PropertySet());
    }
    sets[2].SetKeyValue(Symbol("k"), 5, true);
    ASSERT_TRUE(sets.RemoveElement(1));
    ASSERT_EQ(sets.GetNumberOfElements(), 2);
    EXPECT_TRUE(sets[1].ExistKey(Symbol("k"), false));
    EXPECT_FALSE(sets[0].ExistKey(Symbol("k"), false));
    const int32_t capacity = sets.GetCapacity();
    sets.ClearElements();
    EXPECT_EQ(sets.GetNumberOfElements(), 0);
    EXPECT_EQ(sets.GetCapacity(), capacity);
    DCArray<PropertySet> empty;
    EXPECT_FALSE(empty.RemoveElement(0));

    // A colour element made without a value is opaque black, in arrays and lists alike.
    DCArray<Color> colorArray;
    List<Color> colorList;
    for (ContainerInterface* colors :
         {static_cast<ContainerInterface*>(&colorArray), static_cast<ContainerInterface*>(&colorList)}) {
        ASSERT_TRUE(colors->AddElement(0, nullptr, nullptr, nullptr));
        const auto* made = static_cast<const Color*>(colors->GetElement(0));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(*made, Color(0.0f, 0.0f, 0.0f, 1.0f));
    }

    // A null value replaces an inner list by an empty one.
    List<List<Symbol>> lists;
    List<Symbol> inner;
    inner.PushBack(Symbol("a"));
    lists.PushBack(inner);
    ASSERT_TRUE(lists.SetElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(lists.Front().GetSize(), 0u);

    // Copies of nested containers share nothing with their sources.
    DCArray<DCArray<String>> texts;
    DCArray<String> row;
    row.Push(String("one"));
    texts.Push(row);
    DCArray<DCArray<String>> textsCopy(texts);
    textsCopy[0][0] = String("changed");
    EXPECT_STREQ(texts[0][0].c_str(), "one");

    List<Map<String, String>> maps;
    maps.PushBack(Map<String, String>());
    List<Map<String, String>> mapsCopy(maps);
    mapsCopy.Front()[String("new")] = String("v");
    EXPECT_EQ(maps.Front().size(), 0u);

    Map<Symbol, Map<Symbol, Set<Symbol>>> deep;
    deep[Symbol("a")][Symbol("b")].insert(Symbol("c"));
    Map<Symbol, Map<Symbol, Set<Symbol>>> deepCopy(deep);
    deepCopy[Symbol("a")][Symbol("b")].insert(Symbol("d"));
    deepCopy[Symbol("a")][Symbol("e")];
    EXPECT_EQ(deep[Symbol("a")].size(), 1u);
    EXPECT_EQ(deep[Symbol("a")][Symbol("b")].size(), 1u);
}

} // namespace registered_elements_test
