// The ContainerInterface slots of Map by index, by key and through iterators.
#include "MapTestSupport.h"

#include <gtest/gtest.h>

// Every member of the templates for these element families.
template class Map<Symbol, CountedElement>;
template class Map<int, Ptr<CountedObject>>;

namespace map_test {

// --- ContainerInterface slots ---

TEST_F(MapTest, IndexSlotsFollowKeyOrder) {
    // A Symbol map is ordered by the CRC of its keys, not by text or insertion, so a and b are
    // picked by comparing CRCs: a is the entry at index 0.
    Map<Symbol, int> map;
    const Symbol x("x");
    const Symbol y("y");
    map[x] = 10;
    map[y] = 20;
    const Symbol& a = x.GetCRC() < y.GetCRC() ? x : y;
    const Symbol& b = x.GetCRC() < y.GetCRC() ? y : x;
    ContainerInterface& container = map;

    EXPECT_EQ(container.GetNumberOfElements(), 2);
    EXPECT_TRUE(container.IsKeyed());
    EXPECT_TRUE(container.IsModifiable());
    EXPECT_EQ(container.GetContainerDataClassDescription(), GetMetaClassDescription<int>());
    EXPECT_EQ(container.GetContainerKeyClassDescription(), GetMetaClassDescription<Symbol>());
    EXPECT_TRUE(container.GetElementName(0) == TextOf(a));
    EXPECT_TRUE(container.GetElementName(1) == TextOf(b));
    // A negative index means the first entry, as in GetElement below; one at the count gives an
    // empty name or null.
    EXPECT_TRUE(container.GetElementName(-1) == TextOf(a));
    EXPECT_TRUE(container.GetElementName(2).empty());
    // The slot returns the address of the stored value, not of a copy. Both keys are present, so
    // operator[] only looks them up here.
    EXPECT_EQ(container.GetElement(0), &map[a]);
    EXPECT_EQ(container.GetElement(-1), &map[a]);
    EXPECT_EQ(container.GetElement(1), &map[b]);
    EXPECT_EQ(container.GetElement(2), nullptr);
    EXPECT_EQ(*static_cast<Symbol*>(container.GetKey(1)), b);
    EXPECT_EQ(container.GetKey(2), nullptr);
    using SymbolMap = Map<Symbol, int>;
    EXPECT_EQ(container.GetObjectMetaClassDescription(), GetMetaClassDescription<SymbolMap>());
    EXPECT_EQ(container.GetMetaObjectPointer(), &map);

    // Integer keys are named by their decimal text and sorted by value, so -1 comes before 3.
    Map<int, String> numbered;
    numbered[-1] = "m";
    numbered[3] = "t";
    EXPECT_STREQ(numbered.GetElementName(0).c_str(), "-1");
    EXPECT_STREQ(numbered.GetElementName(1).c_str(), "3");
    Map<String, int> named;
    // Inserted first but sorted second: index 0 is "a".
    named["b"] = 1;
    named["a"] = 2;
    EXPECT_STREQ(named.GetElementName(0).c_str(), "a");
}

TEST_F(MapTest, EmptyMapAnswersEveryIndexAsOutOfRange) {
    Map<int, String> map;
    ContainerInterface& container = map;
    EXPECT_EQ(container.GetElement(0), nullptr);
    // Index -1 stands for the first entry only when there is one; here it gives null like any
    // other index.
    EXPECT_EQ(container.GetElement(-1), nullptr);
    EXPECT_EQ(container.GetKey(0), nullptr);
    EXPECT_TRUE(container.GetElementName(0).empty());
    EXPECT_FALSE(container.RemoveElement(0));
    const String value("v");
    // Without a key there is no entry to replace and nothing to insert under, so the call fails
    // and the map stays empty.
    EXPECT_FALSE(container.SetElement(0, nullptr, &value, nullptr));
    EXPECT_TRUE(map.empty());
    ContainerInterface::Iterator iterator;
    container.CreateIterator(iterator);
    EXPECT_TRUE(container.IteratorIsAtEnd(iterator));
    EXPECT_FALSE(container.IteratorNext(iterator));
    EXPECT_EQ(container.GetIteratorElement(iterator), nullptr);
    EXPECT_EQ(container.GetIteratorKey(iterator), nullptr);
    EXPECT_TRUE(container.GetIteratorElementName(iterator).empty());
}

// A given key decides the entry and the index is ignored; without a key the index picks an
// existing entry and never creates one.
TEST_F(MapTest, SetElementByKeyAndByIndex) {
    Map<int, String> map;
    ContainerInterface& container = map;
    const int k = 4;
    const String text("four");
    struct Case {
        const char* mpWhat;
        int32_t mIndex;
        const int* mpKey;
        const String* mpValue;
        bool mResult;
        const char* mpExpected; // the value of key 4 afterwards, null when absent
        uint64_t mSize;
    };
    // The rows share one map and depend on their order, each starting from what the one before
    // left. Index 7 in the first row is far past the end of an empty map, yet the key 4 is
    // inserted.
    const Case cases[] = {
        {"absent key, null value inserts the empty text", 7, &k, nullptr, true, "", 1},
        {"present key takes the value", 7, &k, &text, true, "four", 1},
        {"present key, null value empties it", 0, &k, nullptr, true, "", 1},
        {"no key, past the end: nothing", 3, nullptr, &text, false, "", 1},
        {"no key, index -1 sets the first", -1, nullptr, &text, true, "four", 1},
        {"no key, null value: the default", 0, nullptr, nullptr, true, "", 1},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(container.SetElement(entry.mIndex, entry.mpKey, entry.mpValue, nullptr), entry.mResult)
            << entry.mpWhat;
        // The size is read before map[4], because operator[] inserts a missing key and would hide
        // that the call stored nothing.
        EXPECT_EQ(map.size(), entry.mSize) << entry.mpWhat;
        EXPECT_STREQ(map[4].c_str(), entry.mpExpected) << entry.mpWhat;
    }
    // A value that lives in the map itself.
    map[5] = "five";
    // The source value sits in another entry of the same map and must stay valid while key 4 is
    // set.
    EXPECT_TRUE(container.SetElement(0, &k, &map[5], nullptr));
    EXPECT_STREQ(map[4].c_str(), "five");
    // With the keys 4 and 5, index 1 is key 5, so this entry is assigned from itself and must keep
    // its text.
    EXPECT_TRUE(container.SetElement(1, nullptr, &map[5], nullptr));
    EXPECT_STREQ(map[5].c_str(), "five");
    EXPECT_EQ(gRingCalls, 0);

    Map<int, bool> flags;
    const int five = 5;
    const bool yes = true;
    EXPECT_TRUE(flags.SetElement(0, &five, &yes, nullptr));
    EXPECT_TRUE(flags[5]);
    // A null value resets an existing entry to the type's default: false here, and a zero y for
    // the vector below.
    EXPECT_TRUE(flags.SetElement(0, &five, nullptr, nullptr));
    EXPECT_FALSE(flags[5]);

    Map<Symbol, Vector2> points;
    const Symbol name("somewhere");
    const Vector2 point(1.0f, 2.0f);
    EXPECT_TRUE(points.SetElement(0, &name, &point, nullptr));
    EXPECT_EQ(points[name].y, 2.0f);
    EXPECT_TRUE(points.SetElement(0, &name, nullptr, nullptr));
    EXPECT_EQ(points[name].y, 0.0f);

    // A nested container is assigned as a whole and keeps its own ring.
    Map<String, DCArray<int>> lists;
    const String key("k");
    DCArray<int> value;
    value.Push(1);
    value.Push(2);
    // The entry starts with one element and gets a callback on its own ring, while value has two
    // elements and no callback. Afterwards the elements come from value, two of them, and the
    // callback is still there.
    lists[key].Push(9);
    AddCounter(lists[key]);
    EXPECT_TRUE(lists.SetElement(0, &key, &value, nullptr));
    EXPECT_EQ(lists[key].GetSize(), 2);
    EXPECT_EQ(lists[key].GetModifiedCallbacks().GetNumCallbacks(), 1u);
}

TEST_F(MapTest, AddElementStoresByKeyAndCallsTheRingItself) {
    Map<int, String> map;
    AddCounter(map);
    AddCounter(map);
    const int key = 1;
    const String first("first");
    const String second("second");
    // The key places the entry; index 99 plays no part.
    EXPECT_TRUE(map.AddElement(99, &key, &first, nullptr));
    EXPECT_EQ(gRingCalls, 2); // each callback once
    // AddElement calls the ring itself and the notifying wrapper calls it again, so two callbacks
    // add four calls to the earlier two. The result is 2, the number of callbacks and not of
    // calls.
    EXPECT_EQ(map.AddElementAndNotify(0, &key, &second, nullptr), 2u);
    EXPECT_EQ(gRingCalls, 6); // each callback twice: the map's own call and the member's
    // Adding under a key already present replaces its value, so the map still has one entry.
    EXPECT_EQ(map.size(), 1u);
    EXPECT_STREQ(map[1].c_str(), "second");
    // SetElement does not call the ring itself, so only the wrapper's round counts: 6 + 2 = 8.
    // Without a key, index 0 picks the entry of key 1.
    EXPECT_EQ(map.SetElementAndNotify(0, nullptr, &first, nullptr), 2u);
    EXPECT_EQ(gRingCalls, 8);
    EXPECT_STREQ(map[1].c_str(), "first");
}

TEST_F(MapTest, RemoveClearAndResize) {
    Map<int, CountedElement> map;
    for (int i = 0; i < 3; ++i) {
        map.insert(i, CountedElement(i));
    }
    // Registered after the insertions, so those cannot add to the count checked below.
    AddCounter(map);
    ContainerInterface& container = map;
    // Removal does not take a negative index for the first entry, unlike GetElement and
    // SetElement; it changes nothing.
    EXPECT_FALSE(container.RemoveElement(-1));
    EXPECT_FALSE(container.RemoveElement(3));
    EXPECT_EQ(map.size(), 3u);
    // A map cannot be resized: even 0 is refused and does not empty it.
    EXPECT_FALSE(container.Resize(0));
    EXPECT_EQ(map.size(), 3u);
    // Index 1 is key 1, which leaves the keys 0 and 2.
    EXPECT_TRUE(container.RemoveElement(1));
    EXPECT_EQ(map.begin()->first, 0);
    EXPECT_EQ((++map.begin())->first, 2);
    // operator[] alone inserts a default element, so the map has three entries again: 0, 2 and 7.
    map[7];
    container.ClearElements();
    // The total since the callback was added, over the removal, the insertion of key 7 and the
    // clearing of three entries.
    EXPECT_EQ(gRingCalls, 3);
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(map.CheckInvariants());
    static_cast<const ContainerInterface&>(map).Validate(); // through the interface: tree and ring
    // The map is still in scope here, so its elements must have been destroyed by the clearing
    // itself and not by its destructor.
    EXPECT_EQ(GetElementCounters().mLive, 0);
}

TEST_F(MapTest, IteratorSlotsWalkEveryEntryOnce) {
    Map<int, String> map;
    // Inserted out of order, so that the walk shows key order and not insertion order.
    for (int i : {30, 10, 20}) {
        map[i] = String(i);
    }
    ContainerInterface& container = map;
    ContainerInterface::Iterator iterator;
    container.CreateIterator(iterator);
    std::vector<int> keys;
    std::vector<std::string> names;
    // A new iterator already stands on the first entry, so the body runs before the first step.
    // IteratorNext returns false when it steps past the last entry, which ends the loop; an empty
    // map would fail the check at the top.
    do {
        ASSERT_FALSE(container.IteratorIsAtEnd(iterator));
        keys.push_back(*static_cast<int*>(container.GetIteratorKey(iterator)));
        names.push_back(container.GetIteratorElementName(iterator).c_str());
        // Each value is the decimal text of its key, and so is the entry's name, so the two must
        // match if both come from the same entry.
        EXPECT_TRUE(*static_cast<String*>(container.GetIteratorElement(iterator)) ==
                    container.GetIteratorElementName(iterator));
    } while (container.IteratorNext(iterator));
    EXPECT_TRUE(container.IteratorIsAtEnd(iterator));
    // Stepping again at the end is allowed and stays at the end.
    EXPECT_FALSE(container.IteratorNext(iterator));
    EXPECT_EQ(container.GetIteratorElement(iterator), nullptr);
    EXPECT_EQ(keys, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(names, (std::vector<std::string>{"10", "20", "30"}));
    container.ResetIterator(iterator);
    EXPECT_EQ(*static_cast<int*>(container.GetIteratorKey(iterator)), 10);
    // A record this map did not fill stands at the end.
    ContainerInterface::Iterator blank;
    EXPECT_TRUE(container.IteratorIsAtEnd(blank));
    EXPECT_FALSE(container.IteratorNext(blank));
}

} // namespace map_test
