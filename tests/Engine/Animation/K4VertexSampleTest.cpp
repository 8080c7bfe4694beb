// Vertex samples: shared records, copy on write, the array operations, blends that never change
// a key's record, the stored form with its damaged inputs, and counts kept right on 8 threads.
#include "Animation/K4VertexSample.h"
#include "AnimationTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace anim_test;
using namespace MetaSerializeTestSupport;

namespace {

// A sample of count vertices (i, 2i, 3i).
K4PositionSample MakeSample(int32_t count, float scale = 1.0f) {
    K4PositionSample sample;
    K4VertexSampleDataBase* record = sample.GetData();
    EXPECT_TRUE(record->Resize(count));
    for (int32_t i = 0; i < count; ++i) {
        float* v = record->GetVertex(i);
        v[0] = scale * static_cast<float>(i);
        v[1] = scale * 2.0f * static_cast<float>(i);
        v[2] = scale * 3.0f * static_cast<float>(i);
    }
    return sample;
}

TEST(K4VertexSampleTest, RecordOperations) {
    K4PositionSample sample = MakeSample(2);
    K4VertexSampleDataBase& record = *sample.Get();
    EXPECT_EQ(record.GetRefCount(), 1);
    EXPECT_EQ(record.mVertSize, 12);
    EXPECT_EQ(sizeof(K4VertexSampleDataBase), 32u);
    // Growing keeps the vertices and zero-fills the new ones; the same count changes nothing.
    uint8_t* bytes = record.mpVerts;
    EXPECT_TRUE(record.Resize(2));
    EXPECT_EQ(record.mpVerts, bytes);
    EXPECT_TRUE(record.Resize(4));
    EXPECT_EQ(record.GetVertex(1)[2], 3.0f);
    EXPECT_EQ(record.GetVertex(3)[0], 0.0f);
    EXPECT_EQ(record.GetVertex(4), nullptr);
    EXPECT_EQ(record.GetVertex(-1), nullptr);
    EXPECT_FALSE(record.Resize(-1));
    EXPECT_TRUE(record.Resize(1));
    EXPECT_EQ(record.mNumVerts, 1);
    // AddScaled and Lerp grow to the other's count.
    K4PositionSample other = MakeSample(3);
    record.AddScaled(*other.Get(), 0.5f);
    EXPECT_EQ(record.mNumVerts, 3);
    EXPECT_EQ(record.GetVertex(2)[1], 2.0f);
    record.Lerp(*other.Get(), 1.0f);
    EXPECT_EQ(record.GetVertex(2)[2], 6.0f);
    // Normalise: unit length, a zero vertex left zero.
    record.Normalize();
    EXPECT_EQ(record.GetVertex(0)[0], 0.0f);
    const float* v = record.GetVertex(1);
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-6f);
}

TEST(K4VertexSampleTest, SharingAndCopyOnWrite) {
    K4PositionSample first = MakeSample(2);
    K4PositionSample second = first;
    K4VertexSampleDataBase* shared = first.Get();
    EXPECT_EQ(second.Get(), shared);
    EXPECT_EQ(shared->GetRefCount(), 2);
    K4VertexSampleDataBase* own = second.GetWritableData();
    EXPECT_NE(own, shared);
    EXPECT_EQ(shared->GetRefCount(), 1);
    EXPECT_EQ(own->GetRefCount(), 1);
    EXPECT_EQ(std::memcmp(own->mpVerts, shared->mpVerts, 24), 0);
    own->GetVertex(1)[0] = 100.0f;
    EXPECT_EQ(shared->GetVertex(1)[0], 1.0f);
    // Assigning a sample its own record keeps the count (up before down).
    second = second;
    EXPECT_EQ(own->GetRefCount(), 1);
    second.Reset(nullptr);
    EXPECT_EQ(second.Get(), nullptr);
    EXPECT_NE(second.GetData(), nullptr); // an empty record is made on demand
    EXPECT_EQ(second.Get()->mNumVerts, 0);
}

// Evaluating between keys never changes a key's record, and the counts come back.
TEST(K4VertexSampleTest, BlendsLeaveTheKeysAlone) {
    K4PositionSample a = MakeSample(2, 1.0f);
    K4PositionSample b = MakeSample(2, 3.0f);
    KeyframedValue<K4PositionSample> value;
    SetKeys<K4PositionSample>(value, {{0.0f, a}, {1.0f, b}});
    EXPECT_EQ(a.Get()->GetRefCount(), 2);
    {
        const ComputedValue<K4PositionSample> out = Evaluate<K4PositionSample>(value, 0.5f);
        ASSERT_NE(out.mValue.Get(), nullptr);
        EXPECT_NE(out.mValue.Get(), a.Get());
        EXPECT_EQ(out.mValue.Get()->GetVertex(1)[0], 2.0f);
        EXPECT_EQ(a.Get()->GetVertex(1)[0], 1.0f);
        EXPECT_EQ(b.Get()->GetVertex(1)[0], 3.0f);
        const ComputedValue<K4PositionSample> held = Evaluate<K4PositionSample>(value, 2.0f);
        EXPECT_EQ(held.mValue.Get(), b.Get()); // held keys are shared, not copied
        EXPECT_EQ(b.Get()->GetRefCount(), 3);
        // A curve takes p0, made the output's own; normals are normalised.
        value.mSamples[0].mTangentMode = eTangentFlat;
        const ComputedValue<K4PositionSample> curve = Evaluate<K4PositionSample>(value, 0.5f);
        EXPECT_EQ(curve.mValue.Get()->GetVertex(1)[0], 3.0f);
        EXPECT_NE(curve.mValue.Get(), b.Get());
    }
    EXPECT_EQ(a.Get()->GetRefCount(), 2);
    EXPECT_EQ(b.Get()->GetRefCount(), 2);
    {
        // Copies and clones share the records, one reference each.
        KeyframedValue<K4PositionSample> copy(value);
        std::unique_ptr<AnimationValueInterfaceBase> clone(value.Clone());
        EXPECT_EQ(a.Get()->GetRefCount(), 4);
        Evaluate<K4PositionSample>(*clone, 0.25f);
        Rate<K4PositionSample>(*clone, 0.25f);
        EXPECT_EQ(a.Get()->GetRefCount(), 4);
    }
    EXPECT_EQ(a.Get()->GetRefCount(), 2);

    K4NormalSample n;
    ASSERT_TRUE(n.GetData()->Resize(1));
    n.Get()->GetVertex(0)[0] = 3.0f;
    n.Get()->GetVertex(0)[1] = 4.0f;
    KeyframedValue<K4NormalSample> normals;
    SetKeys<K4NormalSample>(normals, {{0.0f, n, eTangentSmooth}, {1.0f, n, eTangentSmooth}});
    const ComputedValue<K4NormalSample> curved = Evaluate<K4NormalSample>(normals, 0.5f);
    EXPECT_FLOAT_EQ(curved.mValue.Get()->GetVertex(0)[0], 0.6f);
    EXPECT_EQ(n.Get()->GetVertex(0)[0], 3.0f);

    // x = 1 from an empty first sample: a further reference to the second's record.
    K4PositionSample empty;
    K4PositionSample result;
    K4VertexSampleRules::Interpolate(empty, b, 1.0f, result);
    EXPECT_EQ(result.Get(), b.Get());
    EXPECT_EQ(b.Get()->GetRefCount(), 3);
    // x = 0.5 from a shared first sample: a fresh copy; the shared record is unchanged.
    K4VertexSampleRules::Interpolate(a, b, 0.5f, result);
    EXPECT_NE(result.Get(), a.Get());
    EXPECT_EQ(a.Get()->GetVertex(1)[0], 1.0f);
    EXPECT_EQ(result.Get()->GetVertex(1)[0], 2.0f);
    EXPECT_EQ(b.Get()->GetRefCount(), 2);
}

// Written and read back byte for byte; a sample whose record is shared gets its own before the
// read, so the other holder never sees the bytes read.
TEST(K4VertexSampleTest, StoredFormAndDamagedRecords) {
    MetaClassDescription* description = GetMetaClassDescription<K4PositionSample>();
    K4PositionSample sample = MakeSample(2);
    const WriteResult written = Write(&sample, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    ByteVector expected;
    PutU32(expected, 2);
    PutU32(expected, 12);
    for (const float f : {0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f}) {
        PutFloat(expected, f);
    }
    EXPECT_EQ(Section1(written.mFile), expected);

    K4PositionSample other = MakeSample(1, 7.0f);
    K4PositionSample sharing = other;
    EXPECT_EQ(Read(written.mFile, &sharing, description).mResult, MetaOpResult_Succeed);
    EXPECT_NE(sharing.Get(), other.Get());
    EXPECT_EQ(sharing.Get()->mNumVerts, 2);
    EXPECT_EQ(sharing.Get()->GetVertex(1)[2], 3.0f);
    EXPECT_EQ(other.Get()->mNumVerts, 1);
    EXPECT_EQ(Section1(Write(&sharing, description).mFile), expected);

    const std::vector<ClassEntry> classes = {Current(GetMetaClassDescription<K4VertexSampleDataBase>())};
    struct Damage {
        const char* mName;
        int32_t mCount;
        int32_t mSize;
        uint32_t mBytes;
    };
    const Damage damages[] = {
        {"negative count", -1, 12, 0},
        {"vertex size 16", 1, 16, 16},
        {"vertex size 0", 1, 0, 0},
        {"more bytes than the stream holds", 3, 12, 24},
        {"a count whose bytes overflow", 0x7FFFFFFF, 12, 0},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.mName);
        ByteVector section;
        PutU32(section, static_cast<uint32_t>(d.mCount));
        PutU32(section, static_cast<uint32_t>(d.mSize));
        section.resize(section.size() + d.mBytes, 0);
        K4PositionSample target = MakeSample(1);
        EXPECT_NE(Read(MakeFile(classes, section), &target, description).mResult, MetaOpResult_Succeed);
        ASSERT_NE(target.Get(), nullptr);
        EXPECT_EQ(target.Get()->mNumVerts, 0);
        EXPECT_EQ(target.Get()->mpVerts, nullptr);
    }
    // An empty record reads as no bytes.
    ByteVector emptySection;
    PutU32(emptySection, 0);
    PutU32(emptySection, 12);
    K4PositionSample target = MakeSample(3);
    EXPECT_EQ(Read(MakeFile(classes, emptySection), &target, description).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(target.Get()->mNumVerts, 0);
    EXPECT_EQ(target.Get()->mpVerts, nullptr);
}

// Eight threads copy, release and privatise samples of one record at once; the count ends
// where it started and the record is freed exactly once.
TEST(K4VertexSampleTest, CountsStayRightOnEightThreads) {
    K4PositionSample shared = MakeSample(16);
    K4VertexSampleDataBase* record = shared.Get();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire)) {
            }
            for (int round = 0; round < 2000; ++round) {
                K4PositionSample copy = shared;
                K4PositionSample another;
                another = copy;
                if ((round + t) % 16 == 0) {
                    K4VertexSampleDataBase* own = another.GetWritableData();
                    own->GetVertex(0)[0] = static_cast<float>(t);
                }
                K4PositionSample moved(std::move(copy));
            }
        });
    }
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(record->GetRefCount(), 1);
    EXPECT_EQ(record->GetVertex(0)[0], 0.0f);
}

} // namespace
