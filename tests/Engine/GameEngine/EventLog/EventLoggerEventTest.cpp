// Event records on their own, in a heap of the test: how values join groups by mode, the order
// of keys and values, the readers' conversions, copying into another heap and the filter.
#include "GameEngine/EventLog/EventLoggerEvent.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/EventLog/EventFilter.h"
#include "GameEngine/EventLog/EventLogRegistry.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Events are made directly in the fixture's heap, without the channel, so nothing here depends on
// a thread's stack. The heap owns all the records, which is why the tests never delete an event.
class EventRecordTest : public ::testing::Test {
protected:
    void SetUp() override { mpEvent = EventLoggerEvent::Create(mHeap); }

    // The values of the group under key, as (type, level, bits).
    std::vector<EventValue> Values(Symbol key) const {
        std::vector<EventValue> values;
        const EventKeyGroup* group = mpEvent->FindGroup(key);
        for (const EventValue* value = group != nullptr ? group->mpFirstValue : nullptr; value != nullptr;
             value = value->mpNext) {
            values.push_back(*value);
        }
        return values;
    }

    LinearHeap mHeap{0x1000};
    EventLoggerEvent* mpEvent = nullptr;
    const Symbol mKey{"Key"};
};

// Ids go to the unnumbered run from the event upwards, outermost first; a numbered ancestor
// and everything above it keep theirs, and a second call changes nothing.
TEST_F(EventRecordTest, AssigningIdsNumbersTheUnnumberedAncestorsOutermostFirst) {
    // A registry of this test's own, used purely as a source of ids. It starts at 0, so the first
    // id it gives out is 1.
    EventLogRegistry registry;
    EventLoggerEvent* top = EventLoggerEvent::Create(mHeap);
    EventLoggerEvent* middle = EventLoggerEvent::Create(mHeap);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(middle, nullptr);
    // Set by hand to stand for an ancestor numbered earlier. The walk upwards from the event stops
    // here, so the registry hands out just two ids: 1 to the middle event and 2 to the innermost.
    top->mEventID = 40;
    middle->SetParent(top);
    mpEvent->SetParent(middle);
    mpEvent->AssignEventIds(registry);
    EXPECT_EQ(top->mEventID, 40u);
    EXPECT_EQ(middle->mEventID, 1u);
    EXPECT_EQ(mpEvent->mEventID, 2u);
    mpEvent->AssignEventIds(registry);
    EXPECT_EQ(mpEvent->mEventID, 2u);
    EXPECT_EQ(registry.GetLastEventId(), 2u);

    // A lone event takes the next id.
    EventLoggerEvent* lone = EventLoggerEvent::Create(mHeap);
    ASSERT_NE(lone, nullptr);
    lone->AssignEventIds(registry);
    EXPECT_EQ(lone->mEventID, 3u);
    // Each parent link holds a counted reference, so the links are taken apart from the innermost
    // event upwards before the test ends.
    mpEvent->SetParent(nullptr);
    middle->SetParent(nullptr);
}

// An id of 0 means not numbered yet. The severity starts at -1, below level 0, so that even a
// value of level 0 raises it and an event without values can be told apart.
TEST_F(EventRecordTest, NewEventIsEmpty) {
    ASSERT_NE(mpEvent, nullptr);
    EXPECT_EQ(mpEvent->mEventID, 0u);
    EXPECT_EQ(mpEvent->mMaxSeverity, -1);
    EXPECT_EQ(mpEvent->GetGroupCount(), 0);
    EXPECT_EQ(mpEvent->GetFirstGroup(), nullptr);
    EXPECT_EQ(mpEvent->GetParent(), nullptr);
    EXPECT_EQ(mpEvent->GetRefCount(), 0);
    EXPECT_FALSE(mpEvent->IsSuppressed());
    EXPECT_EQ(mpEvent->GetHeap(), &mHeap);
}

// Two values added under one key, one after the other: what the group holds afterwards.
struct MergeCase {
    const char* mName;
    EventValue mFirst;
    EventValue mSecond;
    // Used for both values. The first finds no group to join, so the mode makes a difference only
    // for the second.
    int32_t mMode;
    std::vector<EventValue> mExpected; // links unused
    // The highest level the event has seen, which is kept apart from the levels of its values. It
    // starts at -1, so values with negative levels leave it there.
    int32_t mMaxSeverity;
};

TEST_F(EventRecordTest, SecondValueJoinsGroupByMode) {
    const Symbol a("A");
    const Symbol b("B");
    // The surviving record takes the higher of the two levels in each merging case, even when the
    // value is replaced: setting 7 at level 3 over 5 at level 10 leaves 7 at level 10. Append
    // merges equal symbols but not equal integers. Add and max let a new symbol replace the old
    // one, since symbols have no sum or order here. Mixed number types and the unknown mode 9 keep
    // the old value. An integer sum past the maximum wraps to the minimum.
    const std::vector<MergeCase> cases = {
        {"equal symbols append into one, level raised",
         EventValue::MakeSymbol(a, 10),
         EventValue::MakeSymbol(a, 30),
         eEventDataAppend,
         {EventValue::MakeSymbol(a, 30)},
         30},
        {"equal symbol at lower level keeps higher",
         EventValue::MakeSymbol(a, 30),
         EventValue::MakeSymbol(a, 5),
         eEventDataAppend,
         {EventValue::MakeSymbol(a, 30)},
         30},
        {"different symbols append",
         EventValue::MakeSymbol(a, 10),
         EventValue::MakeSymbol(b, 10),
         eEventDataAppend,
         {EventValue::MakeSymbol(a, 10), EventValue::MakeSymbol(b, 10)},
         10},
        {"integers append in order",
         EventValue::MakeInt(5, 10),
         EventValue::MakeInt(7, 10),
         eEventDataAppend,
         {EventValue::MakeInt(5, 10), EventValue::MakeInt(7, 10)},
         10},
        {"equal integers still append",
         EventValue::MakeInt(5, 10),
         EventValue::MakeInt(5, 10),
         eEventDataAppend,
         {EventValue::MakeInt(5, 10), EventValue::MakeInt(5, 10)},
         10},
        {"set replaces",
         EventValue::MakeInt(5, 10),
         EventValue::MakeInt(7, 3),
         eEventDataSet,
         {EventValue::MakeInt(7, 10)},
         10},
        {"set symbol replaces",
         EventValue::MakeSymbol(a, 1),
         EventValue::MakeSymbol(b, 2),
         eEventDataSet,
         {EventValue::MakeSymbol(b, 2)},
         2},
        {"add integers",
         EventValue::MakeInt(5, 10),
         EventValue::MakeInt(7, 10),
         eEventDataAdd,
         {EventValue::MakeInt(12, 10)},
         10},
        {"add integers wraps",
         EventValue::MakeInt(std::numeric_limits<int64_t>::max(), 1),
         EventValue::MakeInt(1, 1),
         eEventDataAdd,
         {EventValue::MakeInt(std::numeric_limits<int64_t>::min(), 1)},
         1},
        {"add reals",
         EventValue::MakeReal(0.5, 10),
         EventValue::MakeReal(0.25, 20),
         eEventDataAdd,
         {EventValue::MakeReal(0.75, 20)},
         20},
        {"add symbol replaces",
         EventValue::MakeSymbol(a, 10),
         EventValue::MakeSymbol(b, 10),
         eEventDataAdd,
         {EventValue::MakeSymbol(b, 10)},
         10},
        {"add integer to real changes only level",
         EventValue::MakeReal(1.5, 10),
         EventValue::MakeInt(2, 40),
         eEventDataAdd,
         {EventValue::MakeReal(1.5, 40)},
         40},
        {"max keeps larger integer",
         EventValue::MakeInt(-3, 10),
         EventValue::MakeInt(2, 10),
         eEventDataMax,
         {EventValue::MakeInt(2, 10)},
         10},
        {"max keeps larger negative integer",
         EventValue::MakeInt(-3, 10),
         EventValue::MakeInt(-5, 10),
         eEventDataMax,
         {EventValue::MakeInt(-3, 10)},
         10},
        {"max reals",
         EventValue::MakeReal(-1.0, 10),
         EventValue::MakeReal(-0.5, 10),
         eEventDataMax,
         {EventValue::MakeReal(-0.5, 10)},
         10},
        {"max symbol replaces",
         EventValue::MakeSymbol(a, 10),
         EventValue::MakeSymbol(b, 10),
         eEventDataMax,
         {EventValue::MakeSymbol(b, 10)},
         10},
        {"unknown mode keeps value, raises level",
         EventValue::MakeInt(5, 10),
         EventValue::MakeInt(7, 50),
         9,
         {EventValue::MakeInt(5, 50)},
         50},
        {"negative levels",
         EventValue::MakeInt(1, -5),
         EventValue::MakeInt(1, -100),
         eEventDataAdd,
         {EventValue::MakeInt(2, -5)},
         -1},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // Resetting the heap releases the event of the previous case, so a new one has to be made
        // before mpEvent is used again.
        mHeap.Reset();
        mpEvent = EventLoggerEvent::Create(mHeap);
        EventValue* first = mpEvent->AddValue(mKey, c.mFirst, c.mMode);
        ASSERT_NE(first, nullptr);
        EventValue* second = mpEvent->AddValue(mKey, c.mSecond, c.mMode);
        ASSERT_NE(second, nullptr);
        const std::vector<EventValue> values = Values(mKey);
        ASSERT_EQ(values.size(), c.mExpected.size());
        EXPECT_EQ(mpEvent->FindGroup(mKey)->mValueCount, static_cast<int32_t>(c.mExpected.size()));
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i].mType, c.mExpected[i].mType) << i;
            EXPECT_EQ(values[i].mLevel, c.mExpected[i].mLevel) << i;
            EXPECT_EQ(values[i].mBits, c.mExpected[i].mBits) << i;
        }
        // The returned record is the one holding the second value.
        if (c.mExpected.size() == 1) {
            // A merge must give back the existing record and not a temporary one, because the
            // caller passes the returned record on to the logs.
            EXPECT_EQ(second, first);
        } else {
            EXPECT_EQ(second, mpEvent->FindGroup(mKey)->mpLastValue);
        }
        EXPECT_EQ(mpEvent->mMaxSeverity, c.mMaxSeverity);
        EXPECT_EQ(mpEvent->GetGroupCount(), 1);
    }
}

// A mode that merges has nothing to work on when its key is new, so the value must be stored as it
// is. Keys 100 to 103 keep the four modes apart, so each one meets an empty place.
TEST_F(EventRecordTest, FirstValueWithAnyModeIsAppended) {
    for (int32_t mode = 0; mode < 4; ++mode) {
        const Symbol key(static_cast<uint64_t>(100 + mode));
        mpEvent->AddValue(key, EventValue::MakeInt(mode, 1), mode);
        ASSERT_EQ(Values(key).size(), 1u);
        EXPECT_EQ(Values(key)[0].GetInt(), mode);
    }
}

// New groups go to the front of the list, while new values go to the end of their group. Adding to
// K1 again leaves its group in last place, so the keys read K3, K2, K1 and the values under K1
// read 1, 4.
TEST_F(EventRecordTest, NewestKeyComesFirstAndValuesKeepArrivalOrder) {
    const Symbol k1("K1"), k2("K2"), k3("K3");
    mpEvent->AddValue(k1, EventValue::MakeInt(1, 0), eEventDataAppend);
    mpEvent->AddValue(k2, EventValue::MakeInt(2, 0), eEventDataAppend);
    mpEvent->AddValue(k3, EventValue::MakeInt(3, 0), eEventDataAppend);
    mpEvent->AddValue(k1, EventValue::MakeInt(4, 0), eEventDataAppend);

    std::vector<Symbol> forward, backward;
    for (const EventKeyGroup* g = mpEvent->GetFirstGroup(); g != nullptr; g = g->mpNext) {
        forward.push_back(g->mKey);
    }
    // Walking from the last group checks the backward links on their own. A wrong one would not
    // show in the forward walk.
    for (const EventKeyGroup* g = mpEvent->GetLastGroup(); g != nullptr; g = g->mpPrev) {
        backward.push_back(g->mKey);
    }
    EXPECT_EQ(forward, (std::vector<Symbol>{k3, k2, k1}));
    EXPECT_EQ(backward, (std::vector<Symbol>{k1, k2, k3}));
    EXPECT_EQ(mpEvent->GetGroupCount(), 3);
    ASSERT_EQ(Values(k1).size(), 2u);
    EXPECT_EQ(Values(k1)[0].GetInt(), 1);
    EXPECT_EQ(Values(k1)[1].GetInt(), 4);
    EXPECT_EQ(mpEvent->FindGroup(Symbol("K4")), nullptr);
    // Key comparison is that of Symbols: case does not matter.
    EXPECT_EQ(mpEvent->FindGroup(Symbol("k2")), mpEvent->FindGroup(k2));
}

// Each row gives one stored value and what the three readers must make of it: the text form as a
// symbol, a double and an integer.
TEST(EventValueTest, Conversions) {
    struct Case {
        EventValue mValue;
        Symbol mSymbol;
        double mDouble;
        int64_t mInt;
    };
    // Reals are cut towards zero, so -2.7 gives -2 and not -3. Those beyond the 64-bit range are
    // held at its ends: 1e20 is larger than about 9.22e18 and gives the maximum. A plain cast
    // would be undefined for them in C++. A symbol that is not a number reads as 0.
    const Case cases[] = {
        {EventValue::MakeInt(42, 0), Symbol("42"), 42.0, 42},
        {EventValue::MakeInt(-7, 0), Symbol("-7"), -7.0, -7},
        {EventValue::MakeInt(std::numeric_limits<int64_t>::min(), 0), Symbol("-9223372036854775808"),
         -9223372036854775808.0, std::numeric_limits<int64_t>::min()},
        {EventValue::MakeReal(0.5, 0), Symbol("0.5"), 0.5, 0},
        {EventValue::MakeReal(-2.7, 0), Symbol("-2.7"), -2.7, -2},
        {EventValue::MakeReal(2.7, 0), Symbol("2.7"), 2.7, 2},
        {EventValue::MakeReal(1e20, 0), Symbol("1e+20"), 1e20, std::numeric_limits<int64_t>::max()},
        {EventValue::MakeReal(-1e20, 0), Symbol("-1e+20"), -1e20, std::numeric_limits<int64_t>::min()},
        {EventValue::MakeSymbol(Symbol("Name"), 0), Symbol("Name"), 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mSymbol.GetCRC());
        EXPECT_EQ(c.mValue.AsSymbol(), c.mSymbol);
        EXPECT_EQ(c.mValue.AsDouble(), c.mDouble);
        EXPECT_EQ(c.mValue.AsInt64(), c.mInt);
    }
    // NaN is neither above nor below a limit, so range checks alone don't catch it. It has to come
    // out as 0.
    EXPECT_EQ(EventValue::MakeReal(std::nan(""), 0).AsInt64(), 0);

    EventValue unknown = EventValue::MakeInt(5, 0);
    // 7 is none of the known types. Such a value must read as empty or 0, must not equal even
    // itself, and must keep its bits of 5 through a merge.
    unknown.mType = 7;
    EXPECT_EQ(unknown.AsSymbol(), Symbol::EmptySymbol);
    EXPECT_EQ(unknown.AsDouble(), 0.0);
    EXPECT_EQ(unknown.AsInt64(), 0);
    EXPECT_FALSE(unknown.Equals(unknown));
    unknown.Merge(unknown, eEventDataAdd);
    EXPECT_EQ(unknown.mBits, 5u);
}

// Equality looks at type and value and ignores the level. Reals are compared as numbers and not as
// bits, so 0.0 equals -0.0 although their bits differ, and NaN does not equal itself. Integer 1
// and real 1.0 differ because their types do.
TEST(EventValueTest, Equality) {
    EXPECT_TRUE(EventValue::MakeInt(3, 0).Equals(EventValue::MakeInt(3, 20)));
    EXPECT_FALSE(EventValue::MakeInt(3, 0).Equals(EventValue::MakeInt(4, 0)));
    EXPECT_FALSE(EventValue::MakeInt(0, 0).Equals(EventValue::MakeSymbol(Symbol::EmptySymbol, 0)));
    EXPECT_FALSE(EventValue::MakeInt(1, 0).Equals(EventValue::MakeReal(1.0, 0)));
    EXPECT_TRUE(EventValue::MakeReal(0.0, 0).Equals(EventValue::MakeReal(-0.0, 0)));
    EXPECT_FALSE(EventValue::MakeReal(std::nan(""), 0).Equals(EventValue::MakeReal(std::nan(""), 0)));
    EXPECT_TRUE(EventValue::MakeSymbol(Symbol("abc"), 0).Equals(EventValue::MakeSymbol(Symbol("ABC"), 1)));
}

// The copy takes over the id, the severity, the suppression and all the groups, but not the
// parent. It therefore adds no reference to the parent, whose count stays at 1.
TEST_F(EventRecordTest, CopyKeepsOrderAndDropsParent) {
    LinearHeap parentHeap(0x1000);
    EventLoggerEvent* parent = EventLoggerEvent::Create(parentHeap);
    mpEvent->SetParent(parent);
    mpEvent->mEventID = 17;
    mpEvent->Suppress(true);
    const Symbol k1("K1"), k2("K2");
    mpEvent->AddValue(k1, EventValue::MakeInt(1, 10), eEventDataAppend);
    mpEvent->AddValue(k1, EventValue::MakeReal(2.5, 12), eEventDataAppend);
    mpEvent->AddValue(k2, EventValue::MakeSymbol(Symbol("S"), 3), eEventDataAppend);

    LinearHeap copyHeap(0x1000);
    EventLoggerEvent* copy = EventLoggerEvent::Create(copyHeap);
    ASSERT_TRUE(copy->CopyFrom(*mpEvent));
    EXPECT_EQ(copy->mEventID, 17u);
    EXPECT_EQ(copy->mMaxSeverity, 12);
    EXPECT_TRUE(copy->IsSuppressed());
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(parent->GetRefCount(), 1); // only the original's link
    ASSERT_EQ(copy->GetGroupCount(), 2);
    // The order must come out the same as in the source, K2 before K1. New keys go to the front,
    // so adding the groups again from first to last would turn the order round.
    const EventKeyGroup* g = copy->GetFirstGroup();
    EXPECT_EQ(g->mKey, k2);
    EXPECT_EQ(g->mpNext->mKey, k1);
    EXPECT_EQ(copy->GetLastGroup(), g->mpNext);
    EXPECT_EQ(g->mpNext->mValueCount, 2);
    EXPECT_EQ(g->mpNext->mpFirstValue->GetInt(), 1);
    EXPECT_EQ(g->mpNext->mpLastValue->GetReal(), 2.5);
    EXPECT_EQ(g->mpNext->mpLastValue->mLevel, 12);
    // Every record of the copy lives in the copy's heap.
    EXPECT_GE(copyHeap.FindPageNumber(g->mpNext->mpLastValue), 0);
    // -1 means that the address lies in none of that heap's pages. The copy thus shares no value
    // record with its source and can outlive a reset of the source's heap.
    EXPECT_EQ(mHeap.FindPageNumber(g->mpNext->mpLastValue), -1);
    // The parent lives in a heap local to this test, which is destroyed before the fixture's heap.
    // The link is dropped while the parent still exists.
    mpEvent->SetParent(nullptr);
    EXPECT_EQ(parent->GetRefCount(), 0);
}

// Suppression is a counter and not a flag, so nested holders don't cancel each other: two on and
// one off leaves 1, which still suppresses.
TEST_F(EventRecordTest, SuppressCounterNests) {
    mpEvent->Suppress(true);
    mpEvent->Suppress(true);
    mpEvent->Suppress(false);
    EXPECT_TRUE(mpEvent->IsSuppressed());
    mpEvent->Suppress(false);
    EXPECT_FALSE(mpEvent->IsSuppressed());
}

// An empty include set lets through each key that is not excluded, while a filled one admits just
// its members. An event passes as soon as one of its keys does: with K1 excluded, an event holding
// K1 alone fails, and adding K2 makes it pass.
TEST_F(EventRecordTest, Filter) {
    const Symbol k1("K1"), k2("K2"), k3("K3");
    EventFilter filter;
    EXPECT_TRUE(filter.KeyPasses(k1));
    EXPECT_FALSE(filter.EventPasses(*mpEvent)) << "an event without keys never passes";

    filter.mExclude.insert(k1);
    EXPECT_FALSE(filter.KeyPasses(k1));
    EXPECT_TRUE(filter.KeyPasses(k2));
    mpEvent->AddValue(k1, EventValue::MakeInt(1, 0), eEventDataAppend);
    EXPECT_FALSE(filter.EventPasses(*mpEvent));
    mpEvent->AddValue(k2, EventValue::MakeInt(1, 0), eEventDataAppend);
    EXPECT_TRUE(filter.EventPasses(*mpEvent));

    filter.mInclude.insert(k3);
    EXPECT_FALSE(filter.KeyPasses(k2));
    EXPECT_FALSE(filter.EventPasses(*mpEvent));
    // K1 is now in both sets. The event holds K1 and K2, the first excluded and the second not
    // included, so it fails until K3 is added.
    filter.mInclude.insert(k1);
    EXPECT_FALSE(filter.KeyPasses(k1)) << "exclusion wins over inclusion";
    EXPECT_FALSE(filter.EventPasses(*mpEvent));
    mpEvent->AddValue(k3, EventValue::MakeInt(1, 0), eEventDataAppend);
    EXPECT_TRUE(filter.EventPasses(*mpEvent));
}

// The include and exclude sets are the engine's Set<Symbol>: unique, ordered by the keys'
// unsigned 64-bit hashes (a hash with the top bit set sorts last), insert telling whether it
// inserted.
TEST_F(EventRecordTest, FilterSetsAreTheEnginesSymbolSets) {
    // Checked at compile time, so a change of the set type breaks the build and not just this
    // test.
    static_assert(std::is_same_v<EventFilter::KeySet, Set<Symbol>>);
    EventFilter filter;
    // The two large hashes lie on either side of the top bit. Compared as signed numbers, the one
    // with the top bit set would be negative and come first, so the order below shows whether the
    // comparison is unsigned.
    const Symbol high(0x8000000000000001ull), low(0x7FFFFFFFFFFFFFFFull), small(1ull);
    EXPECT_TRUE(filter.mInclude.insert(high).second);
    EXPECT_TRUE(filter.mInclude.insert(low).second);
    EXPECT_TRUE(filter.mInclude.insert(small).second);
    EXPECT_FALSE(filter.mInclude.insert(low).second);
    std::vector<uint64_t> order;
    for (const Symbol& key : filter.mInclude) {
        order.push_back(key.GetCRC());
    }
    EXPECT_EQ(order, (std::vector<uint64_t>{1ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000001ull}));
    EXPECT_TRUE(filter.KeyPasses(high));
    EXPECT_FALSE(filter.KeyPasses(Symbol(2ull)));
}

// The description must list exactly these two members in this order. Parent, groups and the
// suppress counter are not described, so code that works from the description does not see them.
TEST_F(EventRecordTest, ClassDescription) {
    MetaClassDescription* description = GetMetaClassDescription<EventLoggerEvent>();
    ASSERT_NE(description, nullptr);
    std::vector<std::pair<std::string, int64_t>> members;
    for (const MetaMemberDescription* m = description->mpFirstMember; m != nullptr; m = m->mpNext) {
        members.emplace_back(m->mpName, m->mOffset);
    }
    // Measures a member's offset as a distance in bytes within a live event, so the expected
    // numbers follow the real layout and need no update when fields move.
    const auto offset = [this](const void* member) {
        return static_cast<int64_t>(static_cast<const char*>(member) -
                                    reinterpret_cast<const char*>(mpEvent));
    };
    EXPECT_EQ(members, (std::vector<std::pair<std::string, int64_t>>{
                           {"mEventID", offset(&mpEvent->mEventID)},
                           {"mMaxSeverity", offset(&mpEvent->mMaxSeverity)}}));

    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    ASSERT_NE(functions, nullptr);
    // An event needs a heap to live in, and this function gets none, so it returns null. Code that
    // creates objects through the description has to expect that.
    EXPECT_EQ(functions->mpNew(), nullptr);
    // Destroy drops the parent reference and nothing else.
    LinearHeap parentHeap(0x1000);
    EventLoggerEvent* parent = EventLoggerEvent::Create(parentHeap);
    mpEvent->SetParent(parent);
    mpEvent->AddValue(mKey, EventValue::MakeInt(1, 3), eEventDataAppend);
    EXPECT_EQ(parent->GetRefCount(), 1);
    // The event's memory belongs to the heap and is not freed here, so it can still be read
    // afterwards to check that the parent link is cleared.
    functions->mpDestroy(mpEvent);
    EXPECT_EQ(parent->GetRefCount(), 0);
    EXPECT_EQ(mpEvent->GetParent(), nullptr);
}

} // namespace
