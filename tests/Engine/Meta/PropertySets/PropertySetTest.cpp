// PropertySet keys and values: creating, reading, changing and removing keys; excluded sets; values
// inline and on the heap; the equality short cut; own keys through random changes. Key-creation
// targets and look-ups are in PropertySetKeyTargetsTest.cpp; handles, runtime sets, callbacks and
// copies in PropertySetHandleTest.cpp; cache bookkeeping in PropertySetCachedTest.cpp.
#include "PropertySetModelTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace PropertySetModelTest {

TEST_F(PropertySetModel, KeysAreCreatedReadChangedAndRemoved) {
    PropertySet set;
    EXPECT_EQ(set.GetKeyValuePtr(mA, true), nullptr);
    EXPECT_EQ(set.GetKeyMetaClassDescription(mA), nullptr);
    EXPECT_FALSE(set.RemoveKey(mA));

    set.SetKeyValue<int32_t>(mA, 5);
    ASSERT_NE(set.GetKeyValue<int32_t>(mA), nullptr);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(mA), 5);
    EXPECT_EQ(set.GetKeyMetaClassDescription(mA), GetMetaClassDescription<int32_t>());

    // Overwrite off leaves an existing key alone; on, it changes it.
    set.SetKeyValue<int32_t>(mA, 6, false);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(mA), 5);
    set.SetKeyValue<int32_t>(mA, 7, true);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(mA), 7);

    // A value of another class replaces value and class; nothing is converted.
    set.SetKeyValue<String>(mA, String("x"));
    EXPECT_EQ(set.GetKeyValue<int32_t>(mA), nullptr);
    ASSERT_NE(set.GetKeyValue<String>(mA), nullptr);
    EXPECT_EQ(*set.GetKeyValue<String>(mA), String("x"));
    EXPECT_EQ(CountKeys(set), 1);

    EXPECT_TRUE(set.RemoveKey(mA));
    EXPECT_FALSE(set.RemoveKey(mA));
    EXPECT_EQ(set.GetKeyValuePtr(mA, false), nullptr);
    EXPECT_EQ(CountKeys(set), 0);
}

TEST_F(PropertySetModel, CreateKeyReusesThePresentKey) {
    PropertySet set;
    set.SetKeyValue<int32_t>(mA, 5);
    auto* created = static_cast<int32_t*>(set.CreateKey(mA, GetMetaClassDescription<int32_t>()));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(*created, 0) << "the value becomes a default value";
    EXPECT_EQ(created, set.GetKeyValuePtr(mA, false));
    EXPECT_EQ(CountKeys(set), 1) << "never a second entry for one key";

    EXPECT_EQ(set.CreateKey(mB, nullptr), nullptr);

    // CreateKeyIfAbsent keeps a present key, whatever class is asked for.
    *created = 9;
    EXPECT_EQ(set.CreateKeyIfAbsent(mA, GetMetaClassDescription<String>()), created);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(mA), 9);
    EXPECT_NE(set.CreateKeyIfAbsent(mC, GetMetaClassDescription<String>()), nullptr);
    EXPECT_NE(set.GetKeyValue<String>(mC), nullptr);

    // AddKeyInfo is unique too.
    PropertySet::KeyInfo* first = set.AddKeyInfo(mB);
    EXPECT_EQ(set.AddKeyInfo(mB), first);
    EXPECT_TRUE(first->mValue.IsEmpty());
}

TEST_F(PropertySetModel, ExcludedSetsMarkTheirKeys) {
    PropertySet set;
    set.SetPropertyFlags(PropertySet::ePropFlag_Excluded);
    set.SetKeyValue<int32_t>(mA, 1);
    EXPECT_EQ(set.GetKeyMap().find(mA)->mFlags, uint32_t{PropertySet::KeyInfo::eKeyFlag_FromExcludedSet});
}

TEST_F(PropertySetModel, ValuesUpTo40BytesLiveInTheKey) {
    PropertySet set;
    auto insideKey = [&](const Symbol& key) {
        const PropertySet::KeyInfo& info = *set.GetKeyMap().find(key);
        const auto* value = static_cast<const unsigned char*>(info.mValue.GetValuePtr());
        const auto* begin = reinterpret_cast<const unsigned char*>(&info);
        return value >= begin && value < begin + sizeof(info);
    };
    set.SetKeyValue(mA, Blob40());
    EXPECT_TRUE(insideKey(mA));
    EXPECT_EQ(gLiveBlobs, 1);
    set.SetKeyValue(mA, Blob41());
    EXPECT_FALSE(insideKey(mA)) << "a 41-byte class goes to the heap";
    EXPECT_EQ(gLiveBlobs, 1) << "the replaced value was destroyed";
    set.SetKeyValue(mA, Blob40());
    EXPECT_TRUE(insideKey(mA));
    EXPECT_EQ(gLiveBlobs, 1);
    set.SetKeyValue(mB, Blob41());
    EXPECT_EQ(gLiveBlobs, 2);
    set.ClearKeys(false);
    EXPECT_EQ(gLiveBlobs, 0);
    EXPECT_EQ(CountKeys(set), 0);
}

TEST_F(PropertySetModel, EqualValuesAreNotStoredAgain) {
    PropertySet set;
    int intCalls = 0;
    int plainCalls = 0;
    int32_t last = -1;
    ASSERT_TRUE(set.AddKeyCallback(mA, Counter(&intCalls, &last)));
    ASSERT_TRUE(set.AddKeyCallback(mB, Counter(&plainCalls)));

    set.SetKeyValue<int32_t>(mA, 5);
    set.SetKeyValue(mB, NoEquivalence{5});
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(intCalls, 1);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(plainCalls, 1);

    // int32 compares itself: an equal value queues nothing. The other class cannot compare
    // and is stored and reported every time.
    set.SetKeyValue<int32_t>(mA, 5);
    set.SetKeyValue(mB, NoEquivalence{5});
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(intCalls, 1);
    EXPECT_EQ(plainCalls, 2);
    EXPECT_EQ(set.GetNotifyFlags() & PropertySet::eNotify_Queued, 0u);

    // The always-store switch turns the short cut off.
    PropertySet::SetAlwaysStoreValues(true);
    set.SetKeyValue<int32_t>(mA, 5);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(intCalls, 2);
}

// Keys added, changed, removed (also the empty key) and cleared in random order: the set finds
// exactly the keys its map holds, with their values, after every step.
TEST_F(PropertySetModel, OwnKeysStayFindableThroughRandomChanges) {
    std::mt19937 random(9);
    PropertySet set;
    std::map<uint64_t, int32_t> model;
    std::vector<Symbol> keys{Symbol()};
    for (int k = 0; k < 40; ++k) {
        keys.push_back(Symbol(("own" + std::to_string(k)).c_str()));
    }
    for (int step = 0; step < 2000; ++step) {
        const Symbol& key = keys[random() % keys.size()];
        const uint32_t action = random() % 10;
        if (action < 6) {
            set.SetKeyValue<int32_t>(key, step);
            model[key.GetCRC()] = step;
        } else if (action < 9) {
            EXPECT_EQ(set.RemoveKey(key), model.erase(key.GetCRC()) != 0);
        } else if (step % 7 == 0) {
            set.ClearKeys(false);
            model.clear();
        }
        for (const Symbol& each : keys) {
            const auto found = model.find(each.GetCRC());
            int32_t* value = set.GetKeyValue<int32_t>(each, false);
            if (found == model.end()) {
                ASSERT_EQ(value, nullptr) << step;
                ASSERT_FALSE(HasOwnKey(set, each)) << step;
            } else {
                ASSERT_NE(value, nullptr) << step;
                ASSERT_EQ(*value, found->second) << step;
            }
        }
        ASSERT_EQ(CountKeys(set), static_cast<int>(model.size()));
    }
}

} // namespace PropertySetModelTest
