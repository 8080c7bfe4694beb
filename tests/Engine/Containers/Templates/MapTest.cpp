// Map: the ordered-map interface (unique insertion, subscript, erase) and copies and
// assignments with the ContainerInterface part. The ContainerInterface slots are in
// MapInterfaceTest.cpp, the class description with its object functions in
// MapDescriptionTest.cpp. Each file instantiates the map for some element families.
#include "MapTestSupport.h"

#include "Containers/Templates/List.h"

#include <gtest/gtest.h>

// Every member of the templates for these element families.
template class Map<int, int>;
template class Map<String, String>;

namespace map_test {

TEST_F(MapTest, InsertKeepsThePresentElementAndSubscriptValueInitialises) {
    Map<String, float> map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.begin(), map.end());
    EXPECT_TRUE(map.insert(String("a"), 1.5f).second);
    const auto again = map.insert(String("a"), 9.0f);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(again.first->second, 1.5f);
    EXPECT_EQ(map[String("a")], 1.5f);
    EXPECT_EQ(map[String("b")], 0.0f);
    EXPECT_EQ(map.size(), 2u);

    Map<int, String> texts;
    EXPECT_TRUE(texts[7].empty());
    Map<int, Map<int, int>> nested;
    EXPECT_TRUE(nested[3].empty());
    EXPECT_EQ(nested[3].GetModifiedCallbacks().GetNumCallbacks(), 0u);
    Map<int, Vector2> points;
    EXPECT_EQ(points[1].x, 0.0f);
    EXPECT_EQ(points[1].y, 0.0f);

    EXPECT_EQ(map.erase(String("a")), 1u);
    EXPECT_EQ(map.erase(String("a")), 0u);
    EXPECT_EQ(map.count(String("b")), 1u);
    EXPECT_FALSE(map.contains(String("a")));
}

// The text-keyed lookup never inserts: an empty map and a key that lies between two present
// ones (a proper prefix of the larger) give null; a present key gives its entry's value.
TEST_F(MapTest, FindStringKeyFindsOnlyPresentKeys) {
    Map<String, double> totals;
    EXPECT_EQ(totals.FindStringKey(String("walk")), nullptr);
    totals[String("run")] = 1.0;
    totals[String("walkcycle")] = 2.0;
    totals[String("a")] = 3.0;
    EXPECT_EQ(totals.FindStringKey(String("walk")), nullptr);
    EXPECT_EQ(totals.FindStringKey(String("")), nullptr);
    EXPECT_EQ(totals.FindStringKey(String("zzz")), nullptr);
    EXPECT_EQ(totals.size(), 3u);
    double* found = totals.FindStringKey(String("walkcycle"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &totals.find(String("walkcycle"))->second);
    EXPECT_EQ(*found, 2.0);
    const Map<String, double>& constant = totals;
    EXPECT_EQ(constant.FindStringKey(String("a")), &totals.find(String("a"))->second);
}

TEST_F(MapTest, ElementsAreCopiedAndDestroyedExactlyOnce) {
    {
        Map<Symbol, CountedElement> map;
        for (int i = 0; i < 20; ++i) {
            map.insert(Symbol(String(i)), CountedElement(i));
        }
        Map<Symbol, CountedElement> copy(map);
        EXPECT_EQ(GetElementCounters().mLive, 40);
        copy.erase(copy.begin(), copy.find(copy.begin()->first));
        map.erase(map.begin());
        copy = map;
        EXPECT_EQ(GetElementCounters().mLive, 38);
        Map<Symbol, CountedElement> moved;
        moved[Symbol("x")].mValue = 5;
        moved = std::move(copy);
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(moved.size(), 19u);
    }
    EXPECT_EQ(GetElementCounters().mLive, 0);

    // Counted pointers: a reference per stored value, released on erase and destruction.
    Ptr<CountedObject> object(new CountedObject(1));
    {
        Map<int, Ptr<CountedObject>> map;
        map[1] = object;
        map[2] = object;
        Map<int, Ptr<CountedObject>> copy(map);
        EXPECT_EQ(object->GetReferences(), 5);
        copy.erase(1);
        EXPECT_EQ(object->GetReferences(), 4);
    }
    EXPECT_EQ(object->GetReferences(), 1);
}

TEST_F(MapTest, CopiesStartFreshCopyAssignmentKeepsTheTargetsRingMovesCarryTheirs) {
    Map<int, String> source;
    source[1] = "one";
    AddCounter(source);
    ContainerInterface::MetaOperation_AttachScriptObject(&source, nullptr, nullptr, nullptr);

    Map<int, String> copy(source);
    EXPECT_EQ(copy.GetModifiedCallbacks().GetNumCallbacks(), 0u);
    EXPECT_FALSE(copy.HasScriptObject());
    EXPECT_STREQ(copy[1].c_str(), "one");

    Map<int, String> target;
    AddCounter(target);
    AddCounter(target);
    target[5] = "five";
    target = source;
    EXPECT_EQ(target.GetModifiedCallbacks().GetNumCallbacks(), 2u);
    EXPECT_FALSE(target.HasScriptObject());
    EXPECT_EQ(target.size(), 1u);
    // A move takes the source's ring along; the target's own delegates are deleted.
    Map<int, String> other;
    other[8] = "eight";
    AddCounter(other);
    target = std::move(other);
    EXPECT_EQ(target.GetModifiedCallbacks().GetNumCallbacks(), 1u);
    EXPECT_EQ(other.GetModifiedCallbacks().GetNumCallbacks(), 0u);
    EXPECT_EQ(target.begin()->first, 8);
    EXPECT_EQ(gRingCalls, 0);

    // Self-assignment changes nothing.
    Map<int, String>& self = source;
    source = self;
    source = std::move(self);
    EXPECT_STREQ(source[1].c_str(), "one");
    EXPECT_EQ(source.size(), 1u);
    ContainerInterface::MetaOperation_DetachScriptObject(&source, nullptr, nullptr, nullptr);
}

// An element set without a value is reset to a fresh one; a nested map, set or list keeps its
// own modified callbacks through the reset (an array element hands its storage back instead).
TEST_F(MapTest, ANestedContainerResetWithoutAValueKeepsItsOwnCallbacks) {
    DCArray<Map<int, int>> maps;
    Map<int, int>* map = maps.AppendDefault();
    ASSERT_NE(map, nullptr);
    AddCounter(*map);
    (*map)[1] = 2;
    DCArray<Set<int>> sets;
    Set<int>* set = sets.AppendDefault();
    ASSERT_NE(set, nullptr);
    AddCounter(*set);
    set->insert(4);
    Map<int, List<int>> lists;
    List<int>& list = lists[7];
    AddCounter(list);
    list.PushBack(5);
    const int key = 7;

    ContainerInterface& mapArray = maps;
    ContainerInterface& setArray = sets;
    ContainerInterface& listMap = lists;
    EXPECT_TRUE(mapArray.SetElement(0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(setArray.SetElement(0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(listMap.SetElement(0, &key, nullptr, nullptr));
    EXPECT_TRUE(maps[0].empty());
    EXPECT_TRUE(sets[0].empty());
    EXPECT_TRUE(lists[7].IsEmpty());
    EXPECT_EQ(maps[0].GetModifiedCallbacks().GetNumCallbacks(), 1u);
    EXPECT_EQ(sets[0].GetModifiedCallbacks().GetNumCallbacks(), 1u);
    EXPECT_EQ(lists[7].GetModifiedCallbacks().GetNumCallbacks(), 1u);
}

} // namespace map_test
