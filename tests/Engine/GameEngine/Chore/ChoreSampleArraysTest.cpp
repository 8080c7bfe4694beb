// The key arrays of keyed chore handles, texts, transforms, path focus keys and vertex samples
// through the container interface (new keys, removal releasing what a key holds, growth keeping
// references balanced), and the object functions of the records a chore and its neighbours
// hold (chores are never copied by description; walk paths in their map; text proxies; polar
// values).
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/K4VertexSample.h"
#include "Animation/KeyframedValue.h"
#include "Core/Math/Polar.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "GameEngine/Dialog/Model/DlgNotes.h"
#include "GameEngine/Walk/WalkPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace chore_sample_arrays_test {
namespace {

using chore_test::ChoreFixture;

template <typename T>
using Samples = DCArray<typename KeyframedValue<T>::Sample>;

template <typename T>
void ExpectNewKeyHeader(Samples<T>& keys, int32_t index) {
    const auto& key = keys[index];
    EXPECT_EQ(key.mTime, 0.0f);
    EXPECT_EQ(key.mRecipTimeToNextSample, 1.0f);
    EXPECT_TRUE(key.mbInterpolateToNextKey);
    EXPECT_EQ(key.mTangentMode, eTangentUnknown);
}

class ChoreSampleArraysTest : public ChoreFixture {};

TEST_F(ChoreSampleArraysTest, NewKeysHoldTheDefaultValue) {
    Samples<CompressedPathInfoKey> focus;
    ASSERT_TRUE(focus.AddElement(0, nullptr, nullptr, nullptr));
    ExpectNewKeyHeader<CompressedPathInfoKey>(focus, 0);
    EXPECT_EQ(focus[0].mValue.mfDampingFactor, 12.5f);
    EXPECT_TRUE(focus[0].mValue.mFocusAgentName.IsEmpty());
    EXPECT_TRUE(focus[0].mValue.mFocusAgentBoneName.IsEmpty());
    EXPECT_EQ(focus[0].mValue.mFocusAgentOffset, Vector3());

    Samples<Transform> placements;
    ASSERT_TRUE(placements.AddElement(0, nullptr, nullptr, nullptr));
    ExpectNewKeyHeader<Transform>(placements, 0);
    EXPECT_EQ(placements[0].mValue, Transform());
    EXPECT_EQ(placements[0].mValue.mRot, Quaternion::Identity);

    // A key set from null becomes a new one again.
    Samples<String> texts;
    KeyframedValue<String>::Sample line;
    line.mTime = 2.0f;
    line.mValue = String("a line long enough to live on the heap, not inside the string");
    ASSERT_TRUE(texts.AddElement(0, nullptr, &line, nullptr));
    EXPECT_EQ(texts[0].mValue, line.mValue);
    ASSERT_TRUE(texts.SetElement(0, nullptr, nullptr, nullptr));
    ExpectNewKeyHeader<String>(texts, 0);
    EXPECT_TRUE(texts[0].mValue.empty());

    Samples<Handle<Chore>> chores;
    ASSERT_TRUE(chores.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(chores[0].mValue.IsEmpty());
}

// Each key holding a chore handle holds one reference on its record: inserting, growing past
// the capacity, removing and clearing keep the count at one per key.
TEST_F(ChoreSampleArraysTest, ChoreHandleKeysHoldOneReferenceEach) {
    auto* chore = new Chore();
    HandleBase handle =
        HandleObjectCache::AddCachedObject(AddressOf("key.chore"), chore, chore_test::Type<Chore>());
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    const int32_t base = info->GetRefCount();
    KeyframedValue<Handle<Chore>>::Sample key;
    key.mValue = Handle<Chore>(handle);
    const int32_t held = base + 1;
    ASSERT_EQ(info->GetRefCount(), held);
    {
        Samples<Handle<Chore>> keys;
        ASSERT_TRUE(keys.AddElement(0, nullptr, &key, nullptr));
        EXPECT_EQ(info->GetRefCount(), held + 1);
        ASSERT_TRUE(keys.RemoveElement(0));
        EXPECT_EQ(info->GetRefCount(), held) << "removing the only key releases its handle once";
        for (int32_t i = 0; i < 9; ++i) {
            ASSERT_TRUE(keys.AddElement(0, nullptr, &key, nullptr));
        }
        EXPECT_GE(keys.GetCapacity(), 9);
        EXPECT_EQ(info->GetRefCount(), held + 9) << "growth copies each key's reference once";
        ASSERT_TRUE(keys.RemoveElement(4));
        EXPECT_EQ(info->GetRefCount(), held + 8);
        Samples<Handle<Chore>> copy;
        copy = keys;
        EXPECT_EQ(info->GetRefCount(), held + 16);
        copy.ClearElements();
        EXPECT_EQ(info->GetRefCount(), held + 8);
    }
    EXPECT_EQ(info->GetRefCount(), held) << "the array's end releases what is left";
}

// Growing a vertex-sample key array from four keys to eight moves the references: every
// record's count stays one per key that holds it.
TEST_F(ChoreSampleArraysTest, GrowingVertexSampleKeysLeavesEachRecordsCount) {
    using Positions = K4VertexBufferSample<K4PositionSampleData, K4HeapAllocator>;
    KeyframedValue<Positions>::Sample key;
    K4VertexSampleDataBase* record = key.mValue.GetData();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->Resize(3));
    Samples<Positions> keys;
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(keys.AddElement(i, nullptr, &key, nullptr));
    }
    EXPECT_EQ(keys.GetCapacity(), 4);
    EXPECT_EQ(record->GetRefCount(), 5);
    for (int32_t i = 4; i < 8; ++i) {
        ASSERT_TRUE(keys.AddElement(i, nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(keys.GetCapacity(), 8);
    EXPECT_EQ(record->GetRefCount(), 5) << "growth moved the four references";
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(keys[i].mValue.Get(), record);
    }
    EXPECT_EQ(keys[4].mValue.Get(), nullptr) << "a new key holds no data";
    keys.ClearElements();
    EXPECT_EQ(record->GetRefCount(), 1);
}

// The object functions the descriptions give. A chore owns its roles and resources and is never
// copied through its description (two copies would delete them twice).
TEST_F(ChoreSampleArraysTest, ObjectFunctionsOfChoresAndTheirNeighbours) {
    const MetaObjectFunctions* choreFunctions = chore_test::Type<Chore>()->mpObjectFunctions;
    ASSERT_NE(choreFunctions, nullptr);
    EXPECT_EQ(choreFunctions->mpCopyConstruct, nullptr);
    void* made = choreFunctions->mpNew();
    ASSERT_NE(made, nullptr);
    static_cast<Chore*>(made)->AddAgent(String("Ann"));
    choreFunctions->mpDelete(made);
    choreFunctions->mpDelete(nullptr);

    const MetaObjectFunctions* proxy = chore_test::Type<LanguageResProxy>()->mpObjectFunctions;
    alignas(LanguageResProxy) unsigned char storage[sizeof(LanguageResProxy)];
    std::memset(storage, 0xAB, sizeof storage);
    proxy->mpConstruct(storage);
    EXPECT_EQ(reinterpret_cast<LanguageResProxy*>(storage)->mID, 0u);
    LanguageResProxy source;
    source.mID = 77;
    proxy->mpCopyConstruct(storage, &source);
    EXPECT_EQ(reinterpret_cast<LanguageResProxy*>(storage)->mID, 77u);
    proxy->mpDestroy(storage);

    alignas(Polar) unsigned char polar[sizeof(Polar)];
    chore_test::Type<Polar>()->mpObjectFunctions->mpConstruct(polar);
    EXPECT_EQ(reinterpret_cast<Polar*>(polar)->mR, 1.0f);
    EXPECT_EQ(reinterpret_cast<Polar*>(polar)->mTheta, 0.0f);
    EXPECT_EQ(reinterpret_cast<Polar*>(polar)->mPhi, 0.0f);

    // The chore's walk paths: a key set from null holds a new path.
    Map<Symbol, WalkPath> paths;
    WalkPath named;
    named.mName = String("to the door");
    const Symbol door("door");
    ASSERT_TRUE(paths.SetElement(0, &door, &named, nullptr));
    EXPECT_EQ(paths[door].mName, String("to the door"));
    ASSERT_TRUE(paths.SetElement(0, &door, nullptr, nullptr));
    EXPECT_TRUE(paths[door].mName.empty());
    EXPECT_EQ(paths.size(), 1u);
}

} // namespace
} // namespace chore_sample_arrays_test
