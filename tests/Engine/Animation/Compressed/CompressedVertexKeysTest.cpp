// The packed vertex channels: hand-made position and normal streams decoded to the vertices
// worked out from the bit tables (repeat flags, a later key with shared vertices, coded and raw
// run ranges), the two decoded keys kept between evaluations and shared with outputs without
// being changed under them, one key and none, and runs that do not add up to the vertex count.
#include "Animation/Compressed/CompressedVertexKeys.h"
#include "CompressedFixtures.h"
#include "CompressedTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace compressed_fixtures;
using namespace compressed_test;

namespace vertex_keys_test {

constexpr float kSqrtHalf = 0.70710677f;

using Vertices = std::vector<Vector3>;

Vertices VerticesOf(const K4VertexBufferSampleBase& sample) {
    Vertices vertices;
    const K4VertexSampleDataBase* record = sample.Get();
    for (int32_t i = 0; record != nullptr && i < record->mNumVerts; ++i) {
        const float* v = record->GetVertex(i);
        vertices.emplace_back(v[0], v[1], v[2]);
    }
    return vertices;
}

void ExpectVerticesNear(const Vertices& actual, const Vertices& expected, float tolerance = 1e-5f) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i].x, expected[i].x, tolerance);
        EXPECT_NEAR(actual[i].y, expected[i].y, tolerance);
        EXPECT_NEAR(actual[i].z, expected[i].z, tolerance);
    }
}

template <typename Value, typename Sample>
Vertices EvaluateVertices(Value& value, float time, float contribution = 1.0f, float* weight = nullptr) {
    ComputedValue<Sample> out;
    value.ComputeValue(&out, nullptr, time, &contribution);
    if (weight != nullptr) {
        *weight = out.mContribution;
    }
    return VerticesOf(out.mValue);
}

TEST(CompressedVertexKeysTest, HandMadePositionStream) {
    ValueBlock block;
    CompressedVertexPositionKeys value;
    const LoadOutcome outcome = LoadValue(value, VertexForm(kPositionStream, 2, 3, kFiveEvenTimes), block);
    ASSERT_EQ(outcome.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(outcome.mbConsumed);
    EXPECT_EQ(value.GetKeyCount(), 2);
    EXPECT_EQ(value.GetVertexCount(), 3);
    const Vertices key0 = {Vector3(2, -2, 0), Vector3(2, -2, 0), Vector3(2, -2, 1)};
    const Vertices key1 = {Vector3(2.5f, -2, 0), Vector3(2.5f, -2, 0), Vector3(1.5f, -2, 1)};
    float weight = 0.0f;
    ExpectVerticesNear(
        EvaluateVertices<CompressedVertexPositionKeys, K4PositionSample>(value, 0.0f, 0.5f, &weight), key0,
        0.0f);
    EXPECT_EQ(weight, 0.5f);
    ExpectVerticesNear(EvaluateVertices<CompressedVertexPositionKeys, K4PositionSample>(value, 1.0f / 60.0f),
                       {Vector3(2.25f, -2, 0), Vector3(2.25f, -2, 0), Vector3(1.75f, -2, 1)});
    // Past the last key: the last key exactly.
    ExpectVerticesNear(EvaluateVertices<CompressedVertexPositionKeys, K4PositionSample>(value, 3.0f), key1,
                       0.0f);
    ExpectVerticesNear(EvaluateVertices<CompressedVertexPositionKeys, K4PositionSample>(value, -1.0f), key0,
                       0.0f);
    EXPECT_EQ(value.GetValueClassDescription(), GetMetaClassDescription<K4PositionSample>());
}

TEST(CompressedVertexKeysTest, HandMadeNormalStream) {
    ValueBlock block;
    CompressedVertexNormalKeys value;
    ASSERT_EQ(LoadValue(value, VertexForm(kNormalStream, 2, 2, kFiveEvenTimes), block).mResult,
              MetaOpResult_Succeed);
    ExpectVerticesNear(EvaluateVertices<CompressedVertexNormalKeys, K4NormalSample>(value, 0.0f),
                       {Vector3(0, 1, 0), Vector3(0, 0, -1)});
    ExpectVerticesNear(EvaluateVertices<CompressedVertexNormalKeys, K4NormalSample>(value, 1.0f),
                       {Vector3(kSqrtHalf, kSqrtHalf, 0), Vector3(-kSqrtHalf, 0, -kSqrtHalf)});
    // Blended normals are not renormalised here.
    ExpectVerticesNear(EvaluateVertices<CompressedVertexNormalKeys, K4NormalSample>(value, 1.0f / 60.0f),
                       {Vector3(kSqrtHalf * 0.5f, 0.5f + kSqrtHalf * 0.5f, 0),
                        Vector3(-kSqrtHalf * 0.5f, 0, -0.5f - kSqrtHalf * 0.5f)});
    EXPECT_EQ(value.GetValueClassDescription(), GetMetaClassDescription<K4NormalSample>());
}

// A position stream of the test's own: every vertex of every key reads codes of 3 bits against a
// raw range 3.5 (deltas code - 3.5) in one run per key, unless it lies where the last coded
// vertex of the previous key lay, as the format says. Gives the bytes and the keys.
struct WrittenVertices {
    ByteVector mBytes;
    std::vector<Vertices> mKeys;
};

WrittenVertices PositionKeys(const std::vector<std::vector<std::array<uint32_t, 3>>>& codes) {
    WrittenVertices written;
    TestBitWriter writer;
    const size_t count = codes[0].size();
    for (size_t key = 0; key < codes.size(); ++key) {
        writer.Put(0, 4).Put(3, 3).Put(3, 3).Put(3, 3).Put(4, 4).PutFloat(0.0f).PutFloat(1.0f);
        writer.Put(0, 1).PutFloat(3.5f).Put(3, 3).Put(3, 3).Put(3, 3).Put(static_cast<uint32_t>(count), 4);
        Vertices vertices;
        Vector3 chain;
        Vector3 coded;
        Vector3 output;
        for (size_t i = 0; i < count; ++i) {
            const std::array<uint32_t, 3>& c = codes[key][i];
            const Vector3 delta(c[0] - 3.5f, c[1] - 3.5f, c[2] - 3.5f);
            if (key == 0) {
                writer.Put(0, 1).Put(c[0], 3).Put(c[1], 3).Put(c[2], 3);
                chain += delta;
                vertices.push_back(chain);
                continue;
            }
            const Vector3 source = written.mKeys[key - 1][i];
            const Vector3 d = source - coded;
            if (d.x * d.x + d.y * d.y + d.z * d.z >= 1e-8f) {
                writer.Put(c[0], 3).Put(c[1], 3).Put(c[2], 3);
                output = source + delta;
                coded = source;
            }
            vertices.push_back(output);
        }
        written.mKeys.push_back(vertices);
    }
    written.mBytes = writer.Bytes();
    return written;
}

TEST(CompressedVertexKeysTest, DecodedKeysKeptBetweenEvaluations) {
    std::vector<std::vector<std::array<uint32_t, 3>>> codes;
    for (uint32_t key = 0; key < 8; ++key) {
        codes.push_back(
            {{{(key + 1) % 8, 7 - key % 8, 5}}, {{key % 3, 4, (key * 3) % 8}}, {{6, key % 5, 1}}});
    }
    const WrittenVertices written = PositionKeys(codes);
    const std::vector<float> times = EvenTimeValues(8);
    const ByteVector content = VertexForm(written.mBytes, 8, 3, EvenTimes(8));
    ValueBlock block;
    CompressedVertexPositionKeys value;
    ASSERT_EQ(LoadValue(value, content, block).mResult, MetaOpResult_Succeed);
    auto at = [&](float time) {
        return EvaluateVertices<CompressedVertexPositionKeys, K4PositionSample>(value, time);
    };
    auto blend = [&](int key, float u) {
        Vertices expected;
        for (size_t i = 0; i < 3; ++i) {
            const Vector3& a = written.mKeys[key][i];
            expected.push_back(a + (written.mKeys[key + 1][i] - a) * u);
        }
        return expected;
    };
    // Forward: each key decoded once into the two records, which swap.
    for (int key = 0; key < 7; ++key) {
        ExpectVerticesNear(at(times[key] + (times[key + 1] - times[key]) * 0.25f), blend(key, 0.25f), 1e-4f);
        EXPECT_EQ(value.mLastIndex, key);
    }
    // The last key, shared with the output; the same time again changes nothing.
    ComputedValue<K4PositionSample> held;
    const float one = 1.0f;
    value.ComputeValue(&held, nullptr, 5.0f, &one);
    EXPECT_EQ(held.mValue.Get(), value.mSecond.Get());
    ExpectVerticesNear(VerticesOf(held.mValue), written.mKeys[7], 0.0f);
    const int32_t index = value.mLastIndex;
    ExpectVerticesNear(at(5.0f), written.mKeys[7], 0.0f);
    EXPECT_EQ(value.mLastIndex, index);
    // Back to the start: re-decoded from key 0, and the held output keeps its vertices (its record
    // is copied before the decoder writes).
    ExpectVerticesNear(at(times[1] + 0.01f), blend(1, 0.3f), 1e-4f);
    EXPECT_EQ(value.mLastIndex, 1);
    ExpectVerticesNear(VerticesOf(held.mValue), written.mKeys[7], 0.0f);
    EXPECT_NE(held.mValue.Get(), value.mSecond.Get());
    // An output that already has its own record keeps it (no allocation on the way).
    ComputedValue<K4PositionSample> own;
    value.ComputeValue(&own, nullptr, times[2], &one);
    const K4VertexSampleDataBase* record = own.mValue.Get();
    value.ComputeValue(&own, nullptr, times[3] + 0.01f, &one);
    EXPECT_EQ(own.mValue.Get(), record);
}

TEST(CompressedVertexKeysTest, OneKeyAndNone) {
    const WrittenVertices written = PositionKeys({{{{1, 2, 3}}, {{7, 7, 7}}}});
    ValueBlock block;
    CompressedVertexPositionKeys single;
    ASSERT_EQ(LoadValue(single, VertexForm(written.mBytes, 1, 2, EvenTimes(1)), block).mResult,
              MetaOpResult_Succeed);
    for (const float time : {-1.0f, 0.0f, 0.5f, 10.0f}) {
        ExpectVerticesNear(EvaluateVertices<CompressedVertexPositionKeys, K4PositionSample>(single, time),
                           written.mKeys[0], 0.0f);
    }
    CompressedVertexNormalKeys none;
    ASSERT_EQ(LoadValue(none, VertexForm({}, 0, 5, {}), block).mResult, MetaOpResult_Succeed);
    ComputedValue<K4NormalSample> out;
    out.mValue.GetData();
    const float contribution = 1.0f;
    none.ComputeValue(&out, nullptr, 0.5f, &contribution);
    EXPECT_EQ(out.mValue.Get(), nullptr);
    EXPECT_EQ(out.mContribution, 0.0f);
}

// Runs must add up to the vertex count exactly; a run of no vertices, one past the count, a bit
// count above 31 and streams cut short fail the read, leaving no keys.
TEST(CompressedVertexKeysTest, DamagedRunsFail) {
    auto keyHeader = [](TestBitWriter& writer, uint32_t runWidth) {
        writer.Put(0, 4).Put(6, 3).Put(0, 3).Put(0, 3).Put(runWidth, 4).PutFloat(0.0f).PutFloat(1.0f);
    };
    auto run = [](TestBitWriter& writer, uint32_t bits, uint32_t length, uint32_t runWidth) {
        writer.Put(0, 1).PutFloat(1.0f).Put(bits, 6).Put(length, runWidth);
    };
    struct Case {
        const char* mName;
        ByteVector mStream;
        int32_t mResult;
    };
    std::vector<Case> cases;
    {
        TestBitWriter writer; // 4 vertices in runs of 3 and 1: sound
        keyHeader(writer, 2);
        run(writer, 1, 3, 2);
        writer.Put(0, 1).Put(1, 1).Put(1, 1).Put(0, 1).Put(1, 1);
        run(writer, 0, 1, 2);
        writer.Put(1, 1);
        cases.push_back({"runs of 3 and 1", writer.Bytes(), MetaOpResult_Succeed});
    }
    {
        TestBitWriter writer; // a run of 3, then a run of 3 that passes the count
        keyHeader(writer, 2);
        run(writer, 0, 3, 2);
        writer.Put(1, 1).Put(1, 1).Put(1, 1);
        run(writer, 0, 3, 2);
        writer.Put(0, 8);
        cases.push_back({"run past the count", writer.Bytes(), MetaOpResult_Error});
    }
    {
        TestBitWriter writer; // a run of no vertices
        keyHeader(writer, 2);
        run(writer, 0, 0, 2);
        writer.Put(0, 64);
        cases.push_back({"empty run", writer.Bytes(), MetaOpResult_Error});
    }
    {
        TestBitWriter writer; // a run of 3 and then nothing: the runs miss the count
        keyHeader(writer, 2);
        run(writer, 0, 3, 2);
        writer.Put(1, 1).Put(1, 1).Put(1, 1);
        cases.push_back({"runs short of the count", writer.Bytes(), MetaOpResult_Error});
    }
    {
        TestBitWriter writer; // a bit count of 32
        keyHeader(writer, 3);
        run(writer, 32, 4, 3);
        writer.Put(0, 32).Put(0, 32);
        cases.push_back({"bit count 32", writer.Bytes(), MetaOpResult_Error});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ValueBlock block;
        CompressedVertexPositionKeys value;
        EXPECT_EQ(LoadValue(value, VertexForm(c.mStream, 1, 4, EvenTimes(1)), block).mResult, c.mResult);
        if (c.mResult != MetaOpResult_Succeed) {
            EXPECT_EQ(value.GetKeyCount(), 0);
            EXPECT_EQ(value.mFirst.Get(), nullptr);
            const Vertices none =
                EvaluateVertices<CompressedVertexPositionKeys, K4PositionSample>(value, 0.0f);
            EXPECT_TRUE(none.empty());
        }
    }
    // The hand-made streams cut short, with a key more than they hold, or a block too small.
    const ByteVector cut(kPositionStream.begin(), kPositionStream.end() - 4);
    const std::pair<ByteVector, int32_t> damaged[] = {
        {VertexForm(cut, 2, 3, kFiveEvenTimes), MetaOpResult_Error},
        {VertexForm(kPositionStream, 3, 3, kFiveEvenTimes), MetaOpResult_Error},
        {VertexForm(kPositionStream, 2, 3, {}), MetaOpResult_Error},
        {ByteVector(3, 0), MetaOpResult_Error},
    };
    for (const auto& [content, result] : damaged) {
        ValueBlock block;
        CompressedVertexPositionKeys value;
        EXPECT_EQ(LoadValue(value, content, block).mResult, result);
    }
    ValueBlock small(16);
    CompressedVertexNormalKeys normals;
    EXPECT_EQ(LoadValue(normals, VertexForm(kNormalStream, 2, 2, kFiveEvenTimes), small).mResult,
              MetaOpResult_Error);
}

} // namespace vertex_keys_test
