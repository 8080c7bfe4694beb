// Compressed keys of every value type: the hand-made key data of five float keys, the evaluation
// rules (search, ties, short segments, tangent codes, the output rule) on floats, a table over
// every value type (where the arrays live, a blend between two keys, no keys, copies), damaged
// key data and blocks too small, and the class description.
#include "Animation/Compressed/CompressedKeys.h"
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "CompressedFixtures.h"
#include "CompressedTestSupport.h"
#include "Engine/Animation/AnimationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

using namespace compressed_fixtures;
using namespace compressed_test;

namespace compressed_keys_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(CompressedKeysTest, HandMadeFloatKeys) {
    ValueBlock block;
    CompressedKeys<float> value;
    const LoadOutcome outcome = LoadValue(value, kFiveFloatKeys, block);
    ASSERT_EQ(outcome.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(outcome.mbConsumed);
    EXPECT_EQ(outcome.mBlockUsed, 20 + 20 + 4); // values, times and the two code bytes (rounded)
    ASSERT_EQ(value.mNumKeys, 5);
    EXPECT_EQ(value.mOwnedArrays, 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(value.mKeyValues), block.Data());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(value.mKeyTimes), block.Data() + 20);
    EXPECT_EQ(value.mTangentBits, block.Data() + 40);
    EXPECT_EQ(CompressedKeysCore::CodeOf(value.mTangentBits, 4), 2u); // key 4: low bits of byte 1
    struct Case {
        float mTime;
        float mValue;
    };
    const Case cases[] = {
        {-1.0f, 0.0f},   {kNaN, 0.0f},  {0.0f, 0.0f}, {0.5f, 5.0f}, // two knots
        {1.5f, 15.0f},                                              // knot, stepped: reflected outer points
        {2.0f, 20.0f},   {2.9f, 20.0f},                             // stepped
        {3.5f, 2.1875f},                                            // flat, smooth last key
        {4.0f, 5.0f},    {9.0f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mTime);
        const ComputedValue<float> out = EvaluateAt<float>(value, c.mTime, 0.5f);
        EXPECT_FLOAT_EQ(out.mValue, c.mValue);
        EXPECT_EQ(out.mContribution, 0.5f);
    }
}

// Key data of the test's writer: the count, value-time pairs through the values' serializers,
// then the codes; a whole file, so that its class table lists what the values need. Values are
// read, never changed, by their serializer.
ByteVector KeyDataFileOf(MetaClassDescription* description,
                         const std::vector<std::pair<float, const void*>>& keys, const ByteVector& codes) {
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("compressed keys"), nullptr);
    MetaStream stream;
    const bool compress = false;
    EXPECT_TRUE(stream.Attach(memory, MetaStream::eMetaStream_Write, &compress));
    uint16_t count = static_cast<uint16_t>(keys.size());
    stream.SerializeUShort(&count);
    for (const auto& [time, value] : keys) {
        EXPECT_EQ(MetaSerializeTestSupport::Serialize(const_cast<void*>(value), description, stream),
                  MetaOpResult_Succeed);
        float at = time;
        stream.SerializeFloat(&at);
    }
    if (!codes.empty()) {
        stream.SerializeBytes(const_cast<uint8_t*>(codes.data()), static_cast<uint32_t>(codes.size()));
    }
    stream.Close();
    return MetaSerializeTestSupport::ReadAll(memory);
}

template <typename T>
ByteVector KeyDataFile(const std::vector<std::pair<float, T>>& keys, const ByteVector& codes) {
    std::vector<std::pair<float, const void*>> erased;
    for (const auto& [time, value] : keys) {
        erased.emplace_back(time, &value);
    }
    return KeyDataFileOf(GetMetaClassDescription<T>(), erased, codes);
}

// Float keys from (time, value, code) rows.
struct FloatKey {
    float mTime;
    float mValue;
    uint32_t mCode;
};

ByteVector FloatKeys(std::initializer_list<FloatKey> keys) {
    ByteVector content;
    PutU16(content, static_cast<uint16_t>(keys.size()));
    ByteVector codes((keys.size() + 3) / 4);
    int32_t index = 0;
    for (const FloatKey& key : keys) {
        MetaSerializeTestSupport::PutFloat(content, key.mValue);
        MetaSerializeTestSupport::PutFloat(content, key.mTime);
        codes[index / 4] = static_cast<uint8_t>(codes[index / 4] | (key.mCode << (2 * (index % 4))));
        ++index;
    }
    content.insert(content.end(), codes.begin(), codes.end());
    return content;
}

float FloatAt(std::initializer_list<FloatKey> keys, float time, float contribution = 1.0f, uint32_t flags = 0,
              float* weight = nullptr) {
    ValueBlock block;
    CompressedKeys<float> value;
    EXPECT_EQ(LoadValue(value, FloatKeys(keys), block).mResult, MetaOpResult_Succeed);
    value.mFlags = flags;
    const ComputedValue<float> out = EvaluateAt<float>(value, time, contribution);
    if (weight != nullptr) {
        *weight = out.mContribution;
    }
    return (flags & AnimationValueInterfaceBase::kFlag_Additive) != 0 ? out.mAdditiveValue : out.mValue;
}

TEST(CompressedKeysTest, EvaluationRules) {
    // Keys (0, 0) and (1, 10).
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 1}, {1, 10, 1}}, 0.25f), 2.5f);
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 1}, {1, 10, 1}}, -1.0f), 0.0f);
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 1}, {1, 10, 1}}, 1.0f), 10.0f);
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 1}, {1, 10, 1}}, 5.0f), 10.0f);
    for (const float time : {0.0f, 0.3f, 0.999f}) {
        EXPECT_EQ(FloatAt({{0, 0, 0}, {1, 10, 1}}, time), 0.0f) << time;
    }
    // Flat at both keys: the middle, and no slope at the ends.
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 3}, {1, 10, 3}}, 0.5f), 5.0f);
    EXPECT_LT(FloatAt({{0, 0, 3}, {1, 10, 3}}, 0.01f), 0.01f);
    EXPECT_GT(FloatAt({{0, 0, 3}, {1, 10, 3}}, 0.99f), 9.99f);
    // Keys closer than 1e-4: the first key's value throughout.
    EXPECT_EQ(FloatAt({{0, 0, 1}, {0.00005f, 10, 1}}, 0.00003f), 0.0f);
    // Equal times: at or after the last, the last; otherwise the segment that starts at the last
    // of the equal keys.
    EXPECT_EQ(FloatAt({{0, 0, 1}, {1, 5, 1}, {1, 7, 1}}, 1.0f), 7.0f);
    EXPECT_EQ(FloatAt({{0, 0, 1}, {1, 5, 1}, {1, 7, 1}, {2, 9, 1}}, 1.0f), 7.0f);
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 1}, {1, 5, 1}, {1, 7, 1}, {2, 9, 1}}, 1.5f), 8.0f);
    // One key: everywhere; none: 0 with weight 0.
    EXPECT_EQ(FloatAt({{3, 4, 2}}, -7.0f), 4.0f);
    EXPECT_EQ(FloatAt({{3, 4, 2}}, kNaN), 4.0f);
    float weight = -1.0f;
    EXPECT_EQ(FloatAt({}, 1.0f, 0.7f, 0, &weight), 0.0f);
    EXPECT_EQ(weight, 0.0f);
    // Additive: scaled below 0.99999, contribution 0.
    const uint32_t additive = AnimationValueInterfaceBase::kFlag_Additive;
    EXPECT_FLOAT_EQ(FloatAt({{0, 8, 1}}, 0.0f, 0.5f, additive, &weight), 4.0f);
    EXPECT_EQ(weight, 0.0f);
    EXPECT_EQ(FloatAt({{0, 8, 1}}, 0.0f, 0.99999f, additive), 8.0f);
    EXPECT_EQ(FloatAt({{0, 8, 1}}, 0.0f, 1.0f, additive), 8.0f);
    // Smooth codes take the neighbours, or the key itself at the ends: between keys 1 and 2 the
    // curve through 0, 10, 30, 30; between keys 0 and 1 through 0, 0, 10, 30.
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 2}, {1, 10, 2}, {2, 30, 2}, {3, 30, 2}}, 1.5f), 20.625f);
    EXPECT_FLOAT_EQ(FloatAt({{0, 0, 2}, {1, 10, 2}, {2, 30, 2}, {3, 30, 2}}, 0.5f), 3.75f);
}

// Equal by the value type's own equivalence.
bool SameByDescription(MetaClassDescription* description, const void* a, const void* b) {
    MetaOperation equivalence =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Equivalence);
    if (equivalence == nullptr) {
        equivalence = &Meta::DefaultEquivalence;
    }
    MetaEquivalence record;
    record.mpOther = b;
    equivalence(const_cast<void*>(a), description, nullptr, &record);
    return record.mbEqual;
}

// Vertex samples are equal by their vertices.
bool SameVertices(const K4VertexBufferSampleBase& a, const K4VertexBufferSampleBase& b) {
    const K4VertexSampleDataBase* x = a.Get();
    const K4VertexSampleDataBase* y = b.Get();
    const int32_t count = x != nullptr ? x->mNumVerts : 0;
    if (count != (y != nullptr ? y->mNumVerts : 0)) {
        return false;
    }
    return count == 0 || std::memcmp(x->mpVerts, y->mpVerts, static_cast<size_t>(count) * 12) == 0;
}

template <typename T>
bool SameKeyValue(const T& a, const T& b) {
    if constexpr (std::is_base_of_v<K4VertexBufferSampleBase, T>) {
        return SameVertices(a, b);
    } else {
        return SameByDescription(GetMetaClassDescription<T>(), &a, &b);
    }
}

K4PositionSample PositionSample(float x) {
    K4PositionSample sample;
    K4VertexSampleDataBase* record = sample.GetData();
    record->Resize(1);
    float* v = record->GetVertex(0);
    v[0] = x;
    v[1] = 2 * x;
    v[2] = -x;
    return sample;
}

K4NormalSample NormalSample(float x) {
    K4NormalSample sample;
    static_cast<K4VertexBufferSampleBase&>(sample) = PositionSample(x);
    return sample;
}

// What the value-type check needs of CompressedKeys<T>, so that its body is compiled once rather
// than once per type: the descriptions, where the values live, the key arrays of an object, and
// its value at a time compared with an expected value.
struct KeysOfType {
    MetaClassDescription* mpKeys;
    MetaClassDescription* mpValue;
    size_t mValueSize;
    bool mbInBlock;
    struct Arrays {
        void* mValues;
        float* mTimes;
        uint8_t* mCodes;
        uint16_t mCount;
        uint16_t mOwned;
    };
    Arrays (*mpArrays)(void* object);
    AnimationValueInterfaceBase& (*mpInterface)(void* object);
    // Whether the value at time equals expected; the result's weight in weight.
    bool (*mpValueIs)(AnimationValueInterfaceBase& value, float time, float contribution,
                      const void* expected, float& weight);
};

template <typename T>
KeysOfType KeysOf() {
    return {
        GetMetaClassDescription<CompressedKeys<T>>(),
        GetMetaClassDescription<T>(),
        sizeof(T),
        kCompressedKeysInBlock<T>,
        [](void* object) {
            const auto& keys = *static_cast<CompressedKeys<T>*>(object);
            return KeysOfType::Arrays{keys.mKeyValues, keys.mKeyTimes, keys.mTangentBits, keys.mNumKeys,
                                      keys.mOwnedArrays};
        },
        [](void* object) -> AnimationValueInterfaceBase& { return *static_cast<CompressedKeys<T>*>(object); },
        [](AnimationValueInterfaceBase& value, float time, float contribution, const void* expected,
           float& weight) {
            const ComputedValue<T> out = EvaluateAt<T>(value, time, contribution);
            weight = out.GetWeight();
            return SameKeyValue(out.mValue, *static_cast<const T*>(expected));
        }};
}

// Three keys a, b, b at times 0, 1, 2, all knots; where their arrays live, values around and
// between keys, no keys, and copies. empty is the type's empty value.
void CheckKeysOfType(const KeysOfType& type, const void* a, const void* b, const void* middle,
                     const void* empty) {
    const ByteVector file = KeyDataFileOf(type.mpValue, {{0.0f, a}, {1.0f, b}, {2.0f, b}}, {0x15});
    ValueBlock block;
    void* value = MetaClassDescription::New(type.mpKeys);
    ASSERT_NE(value, nullptr);
    const LoadOutcome outcome = LoadValueFromFile(type.mpInterface(value), file, block);
    ASSERT_EQ(outcome.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(outcome.mbConsumed);
    const KeysOfType::Arrays loaded = type.mpArrays(value);
    ASSERT_EQ(loaded.mCount, 3);
    const bool inBlock = type.mbInBlock;
    const int32_t valueBytes = inBlock ? static_cast<int32_t>((3 * type.mValueSize + 3) & ~size_t{3}) : 0;
    EXPECT_EQ(outcome.mBlockUsed, valueBytes + 12 + 4);
    EXPECT_EQ(loaded.mOwned, inBlock ? 0 : 1);
    EXPECT_EQ(static_cast<uint8_t*>(loaded.mValues) == block.Data(), inBlock);
    if (!inBlock) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded.mValues) % 32, 0u);
    }
    EXPECT_EQ(reinterpret_cast<uint8_t*>(loaded.mTimes), block.Data() + valueBytes);
    float weight = 0.0f;
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(value), -1.0f, 1.0f, a, weight));
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(value), 0.5f, 1.0f, middle, weight));
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(value), 1.0f, 1.0f, b, weight));
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(value), 8.0f, 1.0f, b, weight));
    type.mpValueIs(type.mpInterface(value), 8.0f, 0.25f, b, weight);
    EXPECT_GT(weight, 0.0f);
    // A copy: arrays of the block shared, the heap's duplicated; each freed once.
    void* copy = ::operator new(type.mpKeys->mClassSize);
    MetaClassDescription::CopyConstruct(type.mpKeys, copy, value);
    const KeysOfType::Arrays copied = type.mpArrays(copy);
    EXPECT_EQ(copied.mTimes, loaded.mTimes);
    EXPECT_EQ(copied.mCodes, loaded.mCodes);
    EXPECT_EQ(copied.mValues == loaded.mValues, inBlock);
    EXPECT_EQ(copied.mOwned, loaded.mOwned);
    MetaClassDescription::Delete(type.mpKeys, value);
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(copy), 0.5f, 1.0f, middle, weight));
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(copy), 1.0f, 1.0f, b, weight));
    MetaClassDescription::Destroy(type.mpKeys, copy);
    ::operator delete(copy);
    // No keys: the type's empty value with weight 0.
    void* none = MetaClassDescription::New(type.mpKeys);
    ASSERT_NE(none, nullptr);
    weight = -1.0f;
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(none), 0.5f, 0.5f, empty, weight));
    EXPECT_EQ(weight, 0.0f);
    MetaClassDescription::Delete(type.mpKeys, none);
}

template <typename T>
struct TypeCase {
    T mA;
    T mB;
    T mMiddle; // between a and b at u = 0.5, both keys knots
};

template <typename T>
void CheckValueType(const char* name, const TypeCase<T>& c) {
    SCOPED_TRACE(name);
    const T empty = AnimatedValueTraits<T>::Empty();
    CheckKeysOfType(KeysOf<T>(), &c.mA, &c.mB, &c.mMiddle, &empty);
}

Quaternion TurnZ(float angle) {
    return Quaternion(0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2));
}

LocationInfo Location(const char* agent, float x) {
    LocationInfo location;
    location.mAttachmentAgent = agent;
    location.mAttachmentNode = Symbol("root");
    location.mInitialLocalTransform.mTrans = Vector3(x, 0, 0);
    return location;
}

PhonemeKey Phoneme(const char* name, float fade) {
    PhonemeKey key;
    key.mPhoneme = Symbol(name);
    key.mFadeInTime = fade;
    return key;
}

CompressedPathInfoKey PathKey(const char* agent, float x, float damping) {
    CompressedPathInfoKey key;
    key.mFocusAgentName = Symbol(agent);
    key.mFocusAgentOffset = Vector3(x, 0, 0);
    key.mfDampingFactor = damping;
    return key;
}

TEST(CompressedKeysTest, EveryValueType) {
    anim_test::HandleCacheScope cache;
    const Quaternion quarter = TurnZ(1.5707964f);
    const Quaternion eighth = Quaternion::Slerp(Quaternion::Identity, quarter, 0.5f);
    const LocationInfo fromA = Location("A", 0.0f);
    const LocationInfo toB = Location("B", 4.0f);
    LocationInfo between;
    LocationInfoBlend::Interpolate(fromA, toB, 0.5f, between);
    EXPECT_EQ(between.mAttachmentAgent, String("A"));

    CheckValueType<float>("float", {1.0f, 3.0f, 2.0f});
    CheckValueType<int32_t>("int", {0, 3, 1});
    CheckValueType<bool>("bool", {false, true, true});
    CheckValueType<uint64_t>("uint64", {10, 20, 15});
    CheckValueType<Vector2>("Vector2", {Vector2(0, 0), Vector2(2, 4), Vector2(1, 2)});
    CheckValueType<Vector3>("Vector3", {Vector3(0, 0, 0), Vector3(2, 4, 6), Vector3(1, 2, 3)});
    CheckValueType<Vector4>("Vector4", {Vector4(0, 0, 0, 0), Vector4(2, 4, 6, 8), Vector4(1, 2, 3, 4)});
    CheckValueType<Color>("Color", {Color(0, 0, 0, 1), Color(1, 1, 1, 1), Color(0.5f, 0.5f, 0.5f, 1)});
    CheckValueType<Polar>("Polar", {Polar(1, 0, 0), Polar(3, 2, 0), Polar(2, 1, 0)});
    CheckValueType<Quaternion>("Quaternion", {Quaternion::Identity, quarter, eighth});
    CheckValueType<Transform>("Transform", {Transform(), Transform(quarter, Vector3(2, 0, 0)),
                                            Transform(eighth, Vector3(1, 0, 0))});
    CheckValueType<Symbol>("Symbol", {Symbol("a"), Symbol("b"), Symbol("b")});
    CheckValueType<String>("String", {String("a"), String("b"), String("b")});
    CheckValueType<ScriptEnum>("ScriptEnum", {{String("one")}, {String("two")}, {String("two")}});
    CheckValueType<LocationInfo>("LocationInfo", {fromA, toB, between});
    CheckValueType<PhonemeKey>("PhonemeKey", {Phoneme("AA", 1), Phoneme("EE", 2), Phoneme("AA", 1)});
    CheckValueType<SoundEventName<0>>(
        "SoundEventName<0>",
        {SoundEventName<0>(Symbol("g1")), SoundEventName<0>(Symbol("g2")), SoundEventName<0>(Symbol("g2"))});
    CheckValueType<SoundEventName<1>>(
        "SoundEventName<1>",
        {SoundEventName<1>(Symbol("g1")), SoundEventName<1>(Symbol("g2")), SoundEventName<1>(Symbol("g2"))});
    CheckValueType<SoundEventName<2>>(
        "SoundEventName<2>",
        {SoundEventName<2>(Symbol("g1")), SoundEventName<2>(Symbol("g2")), SoundEventName<2>(Symbol("g2"))});
    CheckValueType<CompressedPathInfoKey>("CompressedPathInfoKey",
                                          {PathKey("a", 0, 10), PathKey("b", 2, 20), PathKey("a", 1, 15)});
    CheckValueType<K4PositionSample>("positions", {PositionSample(0), PositionSample(2), PositionSample(1)});
    CheckValueType<K4NormalSample>("normals", {NormalSample(0), NormalSample(2), NormalSample(1)});
    CheckValueType<Handle<PropertySet>>(
        "Handle<PropertySet>",
        {Handle<PropertySet>("a.prop"), Handle<PropertySet>("b.prop"), Handle<PropertySet>("b.prop")});
}

// Where compressed keys differ from keyframed keys: texts switch at the middle; curves of normals
// are not normalised; curves of locations give the default location; handles take the later key.
TEST(CompressedKeysTest, RulesOfTheirOwn) {
    anim_test::HandleCacheScope cache;
    ValueBlock block;
    CompressedKeys<String> texts;
    ASSERT_EQ(LoadValueFromFile(
                  texts, KeyDataFile<String>({{0.0f, String("a")}, {1.0f, String("b")}}, {0x05}), block)
                  .mResult,
              MetaOpResult_Succeed);
    EXPECT_EQ(EvaluateAt<String>(texts, 0.49f).mValue, String("a"));
    EXPECT_EQ(EvaluateAt<String>(texts, 0.5f).mValue, String("b"));

    CompressedKeys<Handle<PropertySet>> handles;
    const Handle<PropertySet> a("a.prop");
    const Handle<PropertySet> b("b.prop");
    ASSERT_EQ(
        LoadValueFromFile(handles, KeyDataFile<Handle<PropertySet>>({{0.0f, a}, {1.0f, b}}, {0x05}), block)
            .mResult,
        MetaOpResult_Succeed);
    EXPECT_EQ(EvaluateAt<Handle<PropertySet>>(handles, -0.5f).mValue, a);
    for (const float time : {0.0f, 0.2f, 0.99f, 3.0f}) {
        EXPECT_EQ(EvaluateAt<Handle<PropertySet>>(handles, time).mValue, b) << time;
    }

    // A flat key before a smooth one: the curve's outer point is the second key, whose vertices
    // come out as a private copy, not normalised.
    CompressedKeys<K4NormalSample> normals;
    ASSERT_EQ(LoadValueFromFile(
                  normals,
                  KeyDataFile<K4NormalSample>({{0.0f, NormalSample(1)}, {1.0f, NormalSample(3)}}, {0x0B}),
                  block)
                  .mResult,
              MetaOpResult_Succeed);
    const ComputedValue<K4NormalSample> curved = EvaluateAt<K4NormalSample>(normals, 0.5f);
    EXPECT_TRUE(SameKeyValue(curved.mValue, NormalSample(3)));
    EXPECT_NE(curved.mValue.Get(), normals.mKeyValues[1].Get());

    CompressedKeys<LocationInfo> locations;
    ASSERT_EQ(LoadValueFromFile(
                  locations,
                  KeyDataFile<LocationInfo>({{0.0f, Location("A", 1)}, {1.0f, Location("A", 3)}}, {0x0A}),
                  block)
                  .mResult,
              MetaOpResult_Succeed);
    EXPECT_TRUE(SameKeyValue(EvaluateAt<LocationInfo>(locations, 0.5f).mValue, LocationInfo()));
}

// Damaged key data fails the read and leaves no keys; so does a block or heap that cannot
// supply the arrays. Nothing is read past the key data.
TEST(CompressedKeysTest, DamagedKeyDataFails) {
    struct Case {
        const char* mName;
        ByteVector mContent;
        int32_t mBlockSize;
        int32_t mResult;
    };
    ByteVector countOnly = {0x02, 0x00};
    ByteVector noCodes(kFiveFloatKeys.begin(), kFiveFloatKeys.end() - 2);
    ByteVector huge = kFiveFloatKeys;
    huge[0] = 0xFF;
    huge[1] = 0xFF;
    ByteVector empty = {0x00, 0x00, 0x77};
    const Case cases[] = {
        {"sound", kFiveFloatKeys, 64, MetaOpResult_Succeed},
        {"no count", {0x05}, 64, MetaOpResult_Error},
        {"count without keys", countOnly, 64, MetaOpResult_Error},
        {"no codes", noCodes, 64, MetaOpResult_Error},
        {"a count the bytes cannot hold", huge, 1 << 20, MetaOpResult_Error},
        {"block too small for the codes", kFiveFloatKeys, 40, MetaOpResult_Failed},
        {"block too small for the values", kFiveFloatKeys, 16, MetaOpResult_Failed},
        {"no keys", empty, 0, MetaOpResult_Succeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ValueBlock block(static_cast<size_t>(c.mBlockSize));
        CompressedKeys<float> value;
        const LoadOutcome outcome = LoadValue(value, c.mContent, block);
        EXPECT_EQ(outcome.mResult, c.mResult);
        if (c.mResult != MetaOpResult_Succeed) {
            EXPECT_EQ(value.mNumKeys, 0);
            EXPECT_EQ(value.mKeyValues, nullptr);
            EXPECT_EQ(EvaluateAt<float>(value, 1.0f).mContribution, 0.0f);
        }
    }
    // A value that fails to read (a text longer than the data) fails the keys; heap values are
    // freed (the sanitizer build checks).
    ByteVector content;
    PutU16(content, 2);
    MetaSerializeTestSupport::PutString(content, "ok");
    MetaSerializeTestSupport::PutFloat(content, 0.0f);
    MetaSerializeTestSupport::PutU32(content, 1000);
    MetaSerializeTestSupport::PutFloat(content, 1.0f);
    content.push_back(0x05);
    ValueBlock block;
    CompressedKeys<String> texts;
    EXPECT_EQ(LoadValue(texts, content, block).mResult, MetaOpResult_Error);
    EXPECT_EQ(texts.mNumKeys, 0);
    // No stream at all.
    AnimationValueSerializeContext context;
    EXPECT_EQ(texts.SerializeSelf(context), MetaOpResult_Error);
}

TEST(CompressedKeysTest, ObjectAndDescription) {
    MetaClassDescription* description = GetMetaClassDescription<CompressedKeys<float>>();
    EXPECT_STREQ(description->mpTypeName, "CompressedKeys<float>");
    EXPECT_STREQ(GetMetaClassDescription<CompressedKeys<Handle<PropertySet>>>()->mpTypeName,
                 "CompressedKeys<Handle<PropertySet>>");
    ASSERT_NE(description->mpFirstMember, nullptr);
    EXPECT_STREQ(description->mpFirstMember->mpName, "Baseclass_AnimationValueInterfaceBase");
    EXPECT_EQ(description->mpFirstMember->mpNext, nullptr);
    EXPECT_EQ(description->mpOperations.load(), nullptr);
    EXPECT_EQ(description->mClassSize, sizeof(CompressedKeys<float>));

    // Made through the description: no keys, nothing to free.
    auto* made = static_cast<CompressedKeys<String>*>(
        MetaClassDescription::New(GetMetaClassDescription<CompressedKeys<String>>()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mNumKeys, 0);
    EXPECT_EQ(made->mKeyValues, nullptr);
    EXPECT_EQ(made->mKeyTimes, nullptr);
    EXPECT_EQ(made->mTangentBits, nullptr);
    EXPECT_EQ(made->mOwnedArrays, 0);
    EXPECT_EQ(made->GetMinTime(), 10000.0f);
    EXPECT_EQ(made->GetMaxTime(), 0.0f);
    EXPECT_EQ(made->Clone(), nullptr);
    EXPECT_FALSE(made->HasNoKeys());
    EXPECT_EQ(made->GetKeyData(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(made->GetValueClassDescription(), GetMetaClassDescription<String>());

    // A copy through the description duplicates the texts it owns.
    ValueBlock block;
    ASSERT_EQ(LoadValueFromFile(
                  *made, KeyDataFile<String>({{0.0f, String("a long text, not inline")}}, {0x01}), block)
                  .mResult,
              MetaOpResult_Succeed);
    made->mName = Symbol("channel");
    alignas(CompressedKeys<String>) unsigned char storage[sizeof(CompressedKeys<String>)];
    MetaClassDescription::CopyConstruct(GetMetaClassDescription<CompressedKeys<String>>(), storage, made);
    auto* copy = reinterpret_cast<CompressedKeys<String>*>(storage);
    EXPECT_EQ(copy->mName, Symbol("channel"));
    EXPECT_NE(copy->mKeyValues, made->mKeyValues);
    MetaClassDescription::Delete(GetMetaClassDescription<CompressedKeys<String>>(), made);
    EXPECT_EQ(EvaluateAt<String>(*copy, 0.0f).mValue, String("a long text, not inline"));
    MetaClassDescription::Destroy(GetMetaClassDescription<CompressedKeys<String>>(), copy);
}

} // namespace compressed_keys_test
