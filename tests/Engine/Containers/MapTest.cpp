// Map: the ordered-map interface (unique insertion, subscript, erase), copies and assignments
// with the ContainerInterface part, the ContainerInterface slots by index, by key and through
// iterators, and the class description with its object functions.
#include "Containers/Map.h"

#include "ContainerTestSupport.h"
#include "Containers/DCArray.h"
#include "Containers/Set.h"
#include "Core/Delegate/FunctionImpl.h"
#include "Core/Math/Vector2.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

// Force every member of the templates for the element families (plain, text, record with an
// owned part, counted pointer, nested container).
template class Map<int, int>;
// An explicit instantiation compiles every ordinary member for these types, including members that
// no test calls, so code that does not fit one of the element families fails the build here.
template class Map<String, String>;
template class Map<Symbol, CountedElement>;
template class Map<int, Ptr<CountedObject>>;
template class Map<String, Map<String, String>>;
template class Map<String, DCArray<String>, StringCompareCaseInsensitive>;

namespace map_test {

// Counts callback runs on all rings of a test together; SetUp puts it back to zero.
int gRingCalls = 0;

// Ignores its argument, so the tests count how often a ring runs and not what it was given.
void CountCall(const Ptr<PtrBase>&) {
    ++gRingCalls;
}

// Hands the ring a new delegate of its own on each call, so adding twice makes one notification
// count 2. A failed assertion leaves this helper but does not stop the calling test.
void AddCounter(ContainerInterface& container) {
    ASSERT_TRUE(container.GetModifiedCallbacks().AddCallback(
        std::unique_ptr<FunctionBase>(new FunctionImpl<void(const Ptr<PtrBase>&)>(&CountCall))));
}

// Containers local to a test body are destroyed before TearDown runs, so an element still live
// there was leaked by the map or by the test.
class MapTest : public ::testing::Test {
protected:
    void SetUp() override {
        gRingCalls = 0;
        ResetElementCounters();
    }
    void TearDown() override { ExpectNoLiveElements(); }
};

// The key text the key type's own operation 23 gives.
template <typename K>
String TextOf(K key) {
    String text;
    // The operation writes into text through the user data pointer. The key is a by-value
    // parameter, so callers can pass const keys while the operation gets a mutable address.
    Meta::PerformOperation(&key, GetMetaClassDescription<K>(), nullptr, MetaOperation_ToString, &text);
    return text;
}

TEST_F(MapTest, InsertKeepsThePresentElementAndSubscriptValueInitialises) {
    Map<String, float> map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.begin(), map.end());
    EXPECT_TRUE(map.insert(String("a"), 1.5f).second);
    // The refused insert still returns an iterator to the element already there, which is how 1.5
    // and not 9.0 is read back.
    const auto again = map.insert(String("a"), 9.0f);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(again.first->second, 1.5f);
    EXPECT_EQ(map[String("a")], 1.5f);
    // Reading through the subscript inserts the missing key with a zero value, so the size below
    // is 2 after a single successful insert.
    EXPECT_EQ(map[String("b")], 0.0f);
    EXPECT_EQ(map.size(), 2u);

    Map<int, String> texts;
    EXPECT_TRUE(texts[7].empty());
    Map<int, Map<int, int>> nested;
    EXPECT_TRUE(nested[3].empty());
    // A nested map made by the subscript starts with an empty callback ring as well as no entries.
    EXPECT_EQ(nested[3].GetModifiedCallbacks().GetNumCallbacks(), 0u);
    Map<int, Vector2> points;
    EXPECT_EQ(points[1].x, 0.0f);
    EXPECT_EQ(points[1].y, 0.0f);

    // Erasing by key returns the number of entries removed: 1 for the present key, then 0.
    EXPECT_EQ(map.erase(String("a")), 1u);
    EXPECT_EQ(map.erase(String("a")), 0u);
    EXPECT_EQ(map.count(String("b")), 1u);
    EXPECT_FALSE(map.contains(String("a")));
}

TEST_F(MapTest, ElementsAreCopiedAndDestroyedExactlyOnce) {
    {
        Map<Symbol, CountedElement> map;
        for (int i = 0; i < 20; ++i) {
            // The temporary element dies at the end of the statement, so after the loop only the
            // 20 stored ones are live.
            map.insert(Symbol(String(i)), CountedElement(i));
        }
        Map<Symbol, CountedElement> copy(map);
        EXPECT_EQ(GetElementCounters().mLive, 40);
        // The range runs from the first entry to that same entry, so it is empty and must erase
        // nothing.
        copy.erase(copy.begin(), copy.find(copy.begin()->first));
        map.erase(map.begin());
        copy = map;
        // The map lost one entry and the assignment made the copy match it: 19 + 19 = 38. Old
        // elements of the copy that were not destroyed would raise the count.
        EXPECT_EQ(GetElementCounters().mLive, 38);
        Map<Symbol, CountedElement> moved;
        // Gives the target an element of its own, which the move assignment below has to destroy.
        moved[Symbol("x")].mValue = 5;
        moved = std::move(copy);
        // The test relies on a moved-from map being empty, which is more than a valid but
        // unspecified state.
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
        // One reference is the local pointer, two are the values of the map and two those of its
        // copy: 1 + 2 + 2 = 5.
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
    // Attached so that the checks on the copy and the assigned target mean something: the source
    // has a script object and they must not get one.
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
    // The target keeps its own two callbacks and does not gain the source's one, while its entry 5
    // is replaced by the source's entry 1.
    EXPECT_EQ(target.GetModifiedCallbacks().GetNumCallbacks(), 2u);
    EXPECT_FALSE(target.HasScriptObject());
    EXPECT_EQ(target.size(), 1u);
    // A move takes the source's ring along; the target's own delegates are deleted.
    Map<int, String> other;
    other[8] = "eight";
    AddCounter(other);
    target = std::move(other);
    // The target had two callbacks and now has the one that came from the other map, whose ring is
    // left empty.
    EXPECT_EQ(target.GetModifiedCallbacks().GetNumCallbacks(), 1u);
    EXPECT_EQ(other.GetModifiedCallbacks().GetNumCallbacks(), 0u);
    EXPECT_EQ(target.begin()->first, 8);
    // Neither copying, assigning nor moving a map runs the callbacks on its ring.
    EXPECT_EQ(gRingCalls, 0);

    // Self-assignment changes nothing.
    Map<int, String>& self = source;
    // The reference names the same object, so these are a true self-copy and self-move; an
    // assignment that cleared its target first would lose the entry.
    source = self;
    source = std::move(self);
    EXPECT_STREQ(source[1].c_str(), "one");
    EXPECT_EQ(source.size(), 1u);
    // Pairs with the attach near the top of the test, before the source is destroyed.
    ContainerInterface::MetaOperation_DetachScriptObject(&source, nullptr, nullptr, nullptr);
}

// --- ContainerInterface slots ---

TEST_F(MapTest, IndexSlotsFollowKeyOrder) {
    Map<Symbol, int> map;
    const Symbol x("x");
    const Symbol y("y");
    map[x] = 10;
    map[y] = 20;
    // Symbol keys are ordered by hash and not by text, so the test works out which one comes
    // first: a is index 0 and b is index 1.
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
    // Index -1 is answered as the first entry here and in GetElement, while an index past the end
    // gives an empty name or null.
    EXPECT_TRUE(container.GetElementName(-1) == TextOf(a));
    EXPECT_TRUE(container.GetElementName(2).empty());
    // Compares addresses: the slot returns the stored value itself, not a copy. The subscript
    // finds a present key here, so it inserts nothing.
    EXPECT_EQ(container.GetElement(0), &map[a]);
    EXPECT_EQ(container.GetElement(-1), &map[a]);
    EXPECT_EQ(container.GetElement(1), &map[b]);
    EXPECT_EQ(container.GetElement(2), nullptr);
    EXPECT_EQ(*static_cast<Symbol*>(container.GetKey(1)), b);
    EXPECT_EQ(container.GetKey(2), nullptr);
    using SymbolMap = Map<Symbol, int>;
    EXPECT_EQ(container.GetObjectMetaClassDescription(), GetMetaClassDescription<SymbolMap>());
    EXPECT_EQ(container.GetMetaObjectPointer(), &map);

    Map<int, String> numbered;
    numbered[-1] = "m";
    numbered[3] = "t";
    // Names are the keys as text, but the order is that of the numbers, so -1 comes before 3.
    EXPECT_STREQ(numbered.GetElementName(0).c_str(), "-1");
    EXPECT_STREQ(numbered.GetElementName(1).c_str(), "3");
    Map<String, int> named;
    named["b"] = 1;
    named["a"] = 2;
    EXPECT_STREQ(named.GetElementName(0).c_str(), "a");
}

TEST_F(MapTest, EmptyMapAnswersEveryIndexAsOutOfRange) {
    Map<int, String> map;
    ContainerInterface& container = map;
    EXPECT_EQ(container.GetElement(0), nullptr);
    // In a filled map -1 means the first entry; with no first entry it is out of range like any
    // other index.
    EXPECT_EQ(container.GetElement(-1), nullptr);
    EXPECT_EQ(container.GetKey(0), nullptr);
    EXPECT_TRUE(container.GetElementName(0).empty());
    EXPECT_FALSE(container.RemoveElement(0));
    const String value("v");
    // Without a key there is nothing to insert under, and index 0 names no entry to overwrite, so
    // the call fails and the map stays empty.
    EXPECT_FALSE(container.SetElement(0, nullptr, &value, nullptr));
    EXPECT_TRUE(map.empty());
    ContainerInterface::Iterator iterator;
    container.CreateIterator(iterator);
    EXPECT_TRUE(container.IteratorIsAtEnd(iterator));
    // Advancing an iterator already at the end returns false, and the element, key and name slots
    // below then answer null or empty.
    EXPECT_FALSE(container.IteratorNext(iterator));
    EXPECT_EQ(container.GetIteratorElement(iterator), nullptr);
    EXPECT_EQ(container.GetIteratorKey(iterator), nullptr);
    EXPECT_TRUE(container.GetIteratorElementName(iterator).empty());
}

TEST_F(MapTest, SetElementByKeyAndByIndex) {
    Map<int, String> map;
    ContainerInterface& container = map;
    const int k = 4;
    const String text("four");
    // One call of SetElement and the state it must leave. The rows share one map, so each starts
    // from the result of the row before it and their order matters.
    struct Case {
        const char* mpWhat;
        int32_t mIndex;
        const int* mpKey;
        const String* mpValue;
        bool mResult;
        const char* mpExpected; // the value of key 4 afterwards, null when absent
        uint64_t mSize;
    };
    // With a key the index is ignored: 7 works on an empty map. Without one the index chooses the
    // entry, so 3 fails on a map of one entry and -1 sets the first. A null value stores the
    // default, here the empty text.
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
        // The size must be checked before the subscript on the next line, which would insert key 4
        // if it were missing and hide the failure.
        EXPECT_EQ(map.size(), entry.mSize) << entry.mpWhat;
        EXPECT_STREQ(map[4].c_str(), entry.mpExpected) << entry.mpWhat;
    }
    // A value that lives in the map itself.
    map[5] = "five";
    // The value pointer leads into the same map, so the source must stay intact while the entry of
    // key 4 is written.
    EXPECT_TRUE(container.SetElement(0, &k, &map[5], nullptr));
    EXPECT_STREQ(map[4].c_str(), "five");
    // Index 1 is key 5, whose own value is passed in: the entry is assigned to itself and must
    // keep its text.
    EXPECT_TRUE(container.SetElement(1, nullptr, &map[5], nullptr));
    EXPECT_STREQ(map[5].c_str(), "five");
    EXPECT_EQ(gRingCalls, 0);

    Map<int, bool> flags;
    const int five = 5;
    const bool yes = true;
    EXPECT_TRUE(flags.SetElement(0, &five, &yes, nullptr));
    EXPECT_TRUE(flags[5]);
    // A null value resets an existing entry, so true becomes false and the key stays.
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
    lists[key].Push(9);
    AddCounter(lists[key]);
    // The list {9} becomes {1, 2}, while the callback added to the stored list survives because
    // the value is assigned into it and not put in its place.
    EXPECT_TRUE(lists.SetElement(0, &key, &value, nullptr));
    EXPECT_EQ(lists[key].GetSize(), 2);
    EXPECT_EQ(lists[key].GetModifiedCallbacks().GetNumCallbacks(), 1u);
}

TEST_F(MapTest, AddElementStoresByKeyAndTheNotifyingMemberCallsTheRingOnce) {
    Map<int, String> map;
    AddCounter(map);
    AddCounter(map);
    const int key = 1;
    const String first("first");
    const String second("second");
    // The key decides where the value goes, so index 99 does not matter on this empty map. Plain
    // AddElement leaves the ring alone.
    EXPECT_TRUE(map.AddElement(99, &key, &first, nullptr));
    EXPECT_EQ(gRingCalls, 0);
    // The return value is the number of callbacks called, 2 here. Key 1 is present, so its value
    // is replaced and the size stays 1.
    EXPECT_EQ(map.AddElementAndNotify(0, &key, &second, nullptr), 2u);
    EXPECT_EQ(gRingCalls, 2); // each callback once
    EXPECT_EQ(map.size(), 1u);
    EXPECT_STREQ(map[1].c_str(), "second");
    // With no key, index 0 picks the only entry; the two callbacks run again, which brings the
    // total to 4.
    EXPECT_EQ(map.SetElementAndNotify(0, nullptr, &first, nullptr), 2u);
    EXPECT_EQ(gRingCalls, 4);
    EXPECT_STREQ(map[1].c_str(), "first");
}

TEST_F(MapTest, RemoveClearAndResize) {
    Map<int, CountedElement> map;
    for (int i = 0; i < 3; ++i) {
        map.insert(i, CountedElement(i));
    }
    AddCounter(map);
    ContainerInterface& container = map;
    // Unlike the get and set slots, removal does not take -1 as the first entry: it refuses it, as
    // it does 3 on a map of three.
    EXPECT_FALSE(container.RemoveElement(-1));
    EXPECT_FALSE(container.RemoveElement(3));
    EXPECT_EQ(map.size(), 3u);
    // A map cannot be resized by count: the call returns false and all three entries stay.
    EXPECT_FALSE(container.Resize(0));
    EXPECT_EQ(map.size(), 3u);
    // Indexes follow key order, so index 1 of keys 0, 1, 2 is key 1, and keys 0 and 2 remain.
    EXPECT_TRUE(container.RemoveElement(1));
    EXPECT_EQ(map.begin()->first, 0);
    EXPECT_EQ((++map.begin())->first, 2);
    // Inserts a default element, so the clear below works on the three entries 0, 2 and 7.
    map[7];
    container.ClearElements();
    // The total covers everything since the counter was added: the refused calls, the one removal
    // and the clear of three entries.
    EXPECT_EQ(gRingCalls, 3);
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(map.CheckInvariants());
    // Checked while the map still exists, so the elements were destroyed by the removal and the
    // clear and not by the map's destructor.
    EXPECT_EQ(GetElementCounters().mLive, 0);
}

TEST_F(MapTest, IteratorSlotsWalkEveryEntryOnce) {
    Map<int, String> map;
    // Inserted out of order, so that the walk giving 10, 20, 30 proves key order and not insertion
    // order.
    for (int i : {30, 10, 20}) {
        map[i] = String(i);
    }
    ContainerInterface& container = map;
    ContainerInterface::Iterator iterator;
    container.CreateIterator(iterator);
    std::vector<int> keys;
    std::vector<std::string> names;
    // Testing at the bottom fits because the map is not empty: a new iterator already stands on
    // the first entry, and IteratorNext returns false on stepping past the last.
    do {
        ASSERT_FALSE(container.IteratorIsAtEnd(iterator));
        keys.push_back(*static_cast<int*>(container.GetIteratorKey(iterator)));
        names.push_back(container.GetIteratorElementName(iterator).c_str());
        // Each value was made from its own key, so comparing it with the entry's name shows that
        // element and key belong to the same entry.
        EXPECT_TRUE(*static_cast<String*>(container.GetIteratorElement(iterator)) ==
                    container.GetIteratorElementName(iterator));
    } while (container.IteratorNext(iterator));
    EXPECT_TRUE(container.IteratorIsAtEnd(iterator));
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

// --- Description ---

TEST_F(MapTest, DescriptionHasTheContainerShape) {
    // A description with the exact type name and object size it must report.
    struct Case {
        MetaClassDescription* mpDescription;
        const char* mpName;
        uint32_t mSize;
    };
    // The expected names drop all spaces, spell out the comparison type even when it is the
    // default, and nest in full. Two sizes are taken from the same map with the default order, so
    // the comparison type must not change the object size.
    const Case cases[] = {
        {GetMetaClassDescription<Map<int, String>>(), "Map<int,String,less<int>>", sizeof(Map<int, String>)},
        {GetMetaClassDescription<Map<Symbol, int, Symbol::CompareCRC>>(),
         "Map<Symbol,int,Symbol::CompareCRC>", sizeof(Map<Symbol, int>)},
        {GetMetaClassDescription<Map<void*, int>>(), "Map<void*__ptr64,int,less<void*__ptr64>>",
         sizeof(Map<void*, int>)},
        {GetMetaClassDescription<Map<String, Set<Symbol>, StringCompareCaseInsensitive>>(),
         "Map<String,Set<Symbol,less<Symbol>>,StringCompareCaseInsensitive>",
         sizeof(Map<String, Set<Symbol>>)},
    };
    for (const Case& entry : cases) {
        MetaClassDescription* description = entry.mpDescription;
        EXPECT_STREQ(description->mpTypeName, entry.mpName);
        // The hash is that of the type name, and the registry finds the description by it, so a
        // change in spelling also changes how the type is looked up.
        EXPECT_EQ(description->mHash, Symbol(entry.mpName).GetCRC());
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(entry.mpName)), description);
        EXPECT_EQ(description->GetFlags(), MetaFlag_ContainerType | MetaFlag_Registered);
        EXPECT_EQ(description->mClassSize, entry.mSize);
        const MetaMemberDescription* member = description->mpFirstMember;
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, "Baseclass_ContainerInterface");
        EXPECT_EQ(member->mOffset, 0);
        EXPECT_EQ(member->mFlags, static_cast<uint32_t>(MetaMemberFlag_BaseClass));
        EXPECT_EQ(member->mpMemberType, GetMetaClassDescription<ContainerInterface>());
        EXPECT_EQ(member->mpOwner, description);
        // The base class entry is the only member: the map's own contents are not described as
        // members.
        EXPECT_EQ(member->mpNext, nullptr);
        EXPECT_TRUE(
            MetaClassDescription::IsDerivedFrom(description, GetMetaClassDescription<ContainerInterface>()));
        // Walks the whole table, so an extra operation fails the test just as a missing one does.
        for (int32_t id = 0; id < kMetaOperationTableSize; ++id) {
            const bool installed = id == 74 || id == 75 || id == 15 || id == 9;
            EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, id) != nullptr, installed)
                << entry.mpName << " id " << id;
        }
    }
    // The ContainerInterface part lies at the object's start.
    Map<int, String> map;
    // Code that holds the object as a void pointer may treat it as either type only while both
    // addresses agree, so the base has to stay first.
    EXPECT_EQ(static_cast<void*>(static_cast<ContainerInterface*>(&map)), static_cast<void*>(&map));
    EXPECT_EQ(MetaClassDescription::CastToBaseClass(GetMetaClassDescription<Map<int, String>>(), &map,
                                                    GetMetaClassDescription<ContainerInterface>()),
              static_cast<void*>(static_cast<ContainerInterface*>(&map)));
}

TEST_F(MapTest, ObjectFunctionsMakeCopyAndDestroyMaps) {
    using CountedMap = Map<int, CountedElement>;
    MetaClassDescription* description = GetMetaClassDescription<CountedMap>();
    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    ASSERT_NE(functions, nullptr);
    EXPECT_EQ(functions->mpCastToConcreteObject, nullptr);
    // Deleting null must do nothing.
    MetaClassDescription::Delete(description, nullptr);

    void* made = MetaClassDescription::New(description);
    ASSERT_NE(made, nullptr);
    static_cast<CountedMap*>(made)->insert(1, CountedElement(1));
    // Must destroy the map and with it the element inserted through the typed pointer, or the live
    // count below stays at 1.
    MetaClassDescription::Delete(description, made);
    EXPECT_EQ(GetElementCounters().mLive, 0);

    // Construct over garbage gives an empty, usable map.
    alignas(CountedMap) unsigned char storage[sizeof(CountedMap)];
    // Fills the storage with non-zero bytes, so a field the constructor leaves unset does not pass
    // for an empty map by luck.
    std::memset(storage, 0xA5, sizeof(storage));
    MetaClassDescription::Construct(description, storage);
    auto* built = reinterpret_cast<CountedMap*>(storage);
    EXPECT_TRUE(built->empty());
    built->insert(2, CountedElement(2));
    // The storage is used again below, so this map has to end first; otherwise its element 2 would
    // stay live.
    MetaClassDescription::Destroy(description, storage);

    CountedMap source;
    source.insert(3, CountedElement(3));
    AddCounter(source);
    MetaClassDescription::CopyConstruct(description, storage, &source);
    EXPECT_EQ(built->size(), 1u);
    EXPECT_EQ(built->begin()->second.Get(), 3);
    // The source has a callback, but a copy made through the description starts with an empty
    // ring, as with the copy constructor.
    EXPECT_EQ(built->GetModifiedCallbacks().GetNumCallbacks(), 0u);
    // The raw array does not run the map's destructor, so without this call the copied element
    // would still be live in TearDown.
    MetaClassDescription::Destroy(description, storage);
}

// The race is exercised only if nothing earlier in the process has asked for this type's
// description.
TEST_F(MapTest, ConcurrentRequestsBuildOneDescription) {
    using Target = Map<unsigned int, Vector2>;
    constexpr int kThreads = 8;
    // Sized before the threads start, so each one writes its own slot without a lock and the
    // vector never reallocates.
    std::vector<MetaClassDescription*> seen(kThreads, nullptr);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Threads spin here until all have been created, so that their requests fall as close
            // together as possible.
            while (!go.load()) {
            }
            seen[i] = GetMetaClassDescription<Target>();
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        // Joining makes each thread's write visible to the checks below.
        thread.join();
    }
    for (MetaClassDescription* description : seen) {
        EXPECT_EQ(description, seen[0]);
    }
    int members = 0;
    for (MetaMemberDescription* member = seen[0]->mpFirstMember; member != nullptr; member = member->mpNext) {
        ++members;
    }
    // Comparing pointers would not show a description filled in twice; a second base class entry
    // in the member list would.
    EXPECT_EQ(members, 1);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("Map<unsignedint,Vector2,less<unsignedint>>")),
              seen[0]);
}

TEST_F(MapTest, DescriptionsAreBuiltAgainAfterRegistryShutdown) {
    MetaClassDescription* before = GetMetaClassDescription<Map<int, int>>();
    // This empties the registry for the whole process and not just for this type, so later
    // requests depend on descriptions being built again.
    MetaClassDescription::ShutdownRegistry();
    MetaClassDescription* after = GetMetaClassDescription<Map<int, int>>();
    // The description keeps its address across a shutdown; the old pointer is only compared here,
    // not read through.
    EXPECT_EQ(after, before);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("Map<int,int,less<int>>")), after);
    ASSERT_NE(after->mpFirstMember, nullptr);
    // The rebuild must start a new member list; appending to the old one would leave a second
    // entry here.
    EXPECT_EQ(after->mpFirstMember->mpNext, nullptr);
    // The same four operations the description test expects must be installed again by the
    // rebuild.
    for (int32_t id : {74, 75, 15, 9}) {
        EXPECT_NE(MetaClassDescription::GetOperationSpecialization(after, id), nullptr) << id;
    }
}

} // namespace map_test
