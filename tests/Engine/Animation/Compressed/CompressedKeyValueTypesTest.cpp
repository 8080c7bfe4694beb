// Compressed keys of every value type: a table over every value type (where the arrays live, a
// blend between two keys, no keys, copies), the rules where compressed keys differ from keyframed
// keys, and the object and its class description. Key data is written through the values'
// serializers, as the engine stores it.
#include "Animation/Compressed/CompressedKeys.h"
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "CompressedTestSupport.h"
#include "Engine/Animation/AnimationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

using namespace compressed_test;

namespace compressed_key_value_types_test {

// Key data of the test's writer: the count, value-time pairs through the values' serializers,
// then the codes; a whole file, so that its class table lists what the values need. Values are
// read, never changed, by their serializer.
ByteVector KeyDataFileOf(MetaClassDescription* description,
                         const std::vector<std::pair<float, const void*>>& keys, const ByteVector& codes) {
    // Layout written here: a 16-bit count, then for each key its value followed by its time, then
    // the packed codes as raw bytes. The value comes before the time although the pair holds the
    // time first.
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("compressed keys"), nullptr);
    MetaStream stream;
    const bool compress = false;
    EXPECT_TRUE(stream.Attach(memory, MetaStream::eMetaStream_Write, &compress));
    uint16_t count = static_cast<uint16_t>(keys.size());
    stream.SerializeUShort(&count);
    for (const auto& [time, value] : keys) {
        // The serializer takes a mutable pointer because the same operation also loads. The stream
        // is attached for writing, so casting away const here changes no key.
        EXPECT_EQ(MetaSerializeTestSupport::Serialize(const_cast<void*>(value), description, stream),
                  MetaOpResult_Succeed);
        float at = time;
        stream.SerializeFloat(&at);
    }
    // An empty list of codes writes nothing after the last time.
    if (!codes.empty()) {
        stream.SerializeBytes(const_cast<uint8_t*>(codes.data()), static_cast<uint32_t>(codes.size()));
    }
    // The bytes are taken from the memory stream after the MetaStream is closed, so they are those
    // of a finished file.
    stream.Close();
    return MetaSerializeTestSupport::ReadAll(memory);
}

// Erases the value type so that KeyDataFileOf is compiled once. The pointers refer to elements of
// keys, which outlive the call; the loop binds by reference, because the address of a loop copy
// would dangle.
template <typename T>
ByteVector KeyDataFile(const std::vector<std::pair<float, T>>& keys, const ByteVector& codes) {
    std::vector<std::pair<float, const void*>> erased;
    for (const auto& [time, value] : keys) {
        erased.emplace_back(time, &value);
    }
    return KeyDataFileOf(GetMetaClassDescription<T>(), erased, codes);
}

// Equal by the value type's own equivalence.
bool SameByDescription(MetaClassDescription* description, const void* a, const void* b) {
    // A type that registers its own equivalence is compared with it; the others fall back to
    // Meta::DefaultEquivalence.
    MetaOperation equivalence =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Equivalence);
    if (equivalence == nullptr) {
        equivalence = &Meta::DefaultEquivalence;
    }
    MetaEquivalence record;
    // The operation returns its answer in the record: mpOther goes in, mbEqual comes out.
    record.mpOther = b;
    equivalence(const_cast<void*>(a), description, nullptr, &record);
    return record.mbEqual;
}

// Vertex samples are equal by their vertices.
bool SameVertices(const K4VertexBufferSampleBase& a, const K4VertexBufferSampleBase& b) {
    // A sample without a record counts as one with no vertices, so an empty sample equals another
    // empty one whether or not either has a record.
    const K4VertexSampleDataBase* x = a.Get();
    const K4VertexSampleDataBase* y = b.Get();
    const int32_t count = x != nullptr ? x->mNumVerts : 0;
    if (count != (y != nullptr ? y->mNumVerts : 0)) {
        return false;
    }
    // The count test comes first because x and y may both be null when there are no vertices. A
    // vertex is three floats, 12 bytes, and the comparison is by bits: 0.0f and -0.0f differ.
    // PositionSample(0) stores -0.0f as its third float, so that key must come back with its sign
    // kept.
    return count == 0 || std::memcmp(x->mpVerts, y->mpVerts, static_cast<size_t>(count) * 12) == 0;
}

template <typename T>
bool SameKeyValue(const T& a, const T& b) {
    // Chosen at compile time: types derived from K4VertexBufferSampleBase are compared by
    // vertices, the rest through their description.
    if constexpr (std::is_base_of_v<K4VertexBufferSampleBase, T>) {
        return SameVertices(a, b);
    } else {
        return SameByDescription(GetMetaClassDescription<T>(), &a, &b);
    }
}

// One vertex (x, 2x, -x). It is linear in x, so halfway between PositionSample(0) and
// PositionSample(2), which is (2, 4, -2), lies exactly PositionSample(1), (1, 2, -1).
K4PositionSample PositionSample(float x) {
    K4PositionSample sample;
    K4VertexSampleDataBase* record = sample.GetData();
    // The record needs room for the vertex before GetVertex(0) can be written through.
    record->Resize(1);
    float* v = record->GetVertex(0);
    v[0] = x;
    v[1] = 2 * x;
    v[2] = -x;
    return sample;
}

// The same vertices under the normals' type, assigned through the shared base. They are
// deliberately far from unit length: NormalSample(1) is (1, 2, -1), so a result that had been
// normalised would not compare equal.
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
    // Needed to work out how many bytes the values take in the block, since the check itself sees
    // them as void pointers.
    size_t mValueSize;
    bool mbInBlock;
    // A snapshot of the object's array pointers, taken to compare a copy with its source. It owns
    // nothing. mOwned is 0 when the values lie in the block and 1 when they are on the heap.
    struct Arrays {
        void* mValues;
        float* mTimes;
        uint8_t* mCodes;
        uint16_t mCount;
        uint16_t mOwned;
    };
    // object is the address of the whole CompressedKeys<T>, as MetaClassDescription::New returns
    // it, and not of its interface base; the casts in KeysOf rely on that.
    Arrays (*mpArrays)(void* object);
    AnimationValueInterfaceBase& (*mpInterface)(void* object);
    // Whether the value at time equals expected; the result's weight in weight.
    bool (*mpValueIs)(AnimationValueInterfaceBase& value, float time, float contribution,
                      const void* expected, float& weight);
};

// The lambdas capture nothing, so they convert to the plain function pointers of KeysOfType. Each
// one casts the void pointer back to T, which is right only while the object passed in was made
// from mpKeys of the same KeysOfType.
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
    // 0x15 is 01 01 01 in binary, two bits per key with the first key lowest: code 1, a knot, for
    // all three. The last two keys are equal, so every time from 1 on must give b.
    const ByteVector file = KeyDataFileOf(type.mpValue, {{0.0f, a}, {1.0f, b}, {2.0f, b}}, {0x15});
    ValueBlock block;
    void* value = MetaClassDescription::New(type.mpKeys);
    // A fatal assertion leaves just this function, so the test goes on with the next value type.
    ASSERT_NE(value, nullptr);
    const LoadOutcome outcome = LoadValueFromFile(type.mpInterface(value), file, block);
    ASSERT_EQ(outcome.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(outcome.mbConsumed);
    const KeysOfType::Arrays loaded = type.mpArrays(value);
    ASSERT_EQ(loaded.mCount, 3);
    const bool inBlock = type.mbInBlock;
    // Values in the block are padded to a multiple of 4 so that the float times after them are
    // aligned: three values of one byte take 4 bytes, three floats stay at 12. Values on the heap
    // take nothing from the block.
    const int32_t valueBytes = inBlock ? static_cast<int32_t>((3 * type.mValueSize + 3) & ~size_t{3}) : 0;
    // 12 bytes are the three times; 4 are the single code byte, rounded up. For float keys the sum
    // is 12 + 12 + 4 = 28.
    EXPECT_EQ(outcome.mBlockUsed, valueBytes + 12 + 4);
    EXPECT_EQ(loaded.mOwned, inBlock ? 0 : 1);
    EXPECT_EQ(static_cast<uint8_t*>(loaded.mValues) == block.Data(), inBlock);
    if (!inBlock) {
        // Values on the heap are aligned to 32 bytes, whatever their type.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded.mValues) % 32, 0u);
    }
    // The times follow the values, or start the block when the values are on the heap.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(loaded.mTimes), block.Data() + valueBytes);
    float weight = 0.0f;
    // Before the first key its value holds; 0.5 is the middle of the first segment, and 8 lies
    // past the last key, whose value holds from there on.
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(value), -1.0f, 1.0f, a, weight));
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(value), 0.5f, 1.0f, middle, weight));
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(value), 1.0f, 1.0f, b, weight));
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(value), 8.0f, 1.0f, b, weight));
    // The comparison's result is dropped here: this call is made for the weight, which must stay
    // positive at a partial contribution.
    type.mpValueIs(type.mpInterface(value), 8.0f, 0.25f, b, weight);
    EXPECT_GT(weight, 0.0f);
    // A copy: arrays of the block shared, the heap's duplicated; each freed once.
    void* copy = ::operator new(type.mpKeys->mClassSize);
    // CopyConstruct builds into raw memory the caller supplies, hence the allocation of mClassSize
    // bytes above it.
    MetaClassDescription::CopyConstruct(type.mpKeys, copy, value);
    const KeysOfType::Arrays copied = type.mpArrays(copy);
    EXPECT_EQ(copied.mTimes, loaded.mTimes);
    EXPECT_EQ(copied.mCodes, loaded.mCodes);
    // Equal pointers are required for values in the block and forbidden for values on the heap,
    // where two owners would free the same array.
    EXPECT_EQ(copied.mValues == loaded.mValues, inBlock);
    EXPECT_EQ(copied.mOwned, loaded.mOwned);
    // The source goes first, so the evaluations below would read freed values if the copy still
    // leaned on its heap array. The block outlives both objects.
    MetaClassDescription::Delete(type.mpKeys, value);
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(copy), 0.5f, 1.0f, middle, weight));
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(copy), 1.0f, 1.0f, b, weight));
    // Destroy ends the object without releasing its memory, so the operator delete that follows
    // pairs with the operator new above. Objects from New go through Delete, which does both.
    MetaClassDescription::Destroy(type.mpKeys, copy);
    ::operator delete(copy);
    // No keys: the type's empty value with weight 0.
    void* none = MetaClassDescription::New(type.mpKeys);
    ASSERT_NE(none, nullptr);
    // Starts at a value that no evaluation should give, so that the 0 below proves the weight was
    // written.
    weight = -1.0f;
    EXPECT_TRUE(type.mpValueIs(type.mpInterface(none), 0.5f, 0.5f, empty, weight));
    EXPECT_EQ(weight, 0.0f);
    MetaClassDescription::Delete(type.mpKeys, none);
}

// One row of the table. mMiddle is whatever the type's own rule gives halfway: a mixture for
// numbers, one of the two keys for types that switch.
template <typename T>
struct TypeCase {
    T mA;
    T mB;
    T mMiddle; // between a and b at u = 0.5, both keys knots
};

template <typename T>
void CheckValueType(const char* name, const TypeCase<T>& c) {
    SCOPED_TRACE(name);
    // The expected result without keys comes from the type's traits, so a row need not state it.
    const T empty = AnimatedValueTraits<T>::Empty();
    CheckKeysOfType(KeysOf<T>(), &c.mA, &c.mB, &c.mMiddle, &empty);
}

// A rotation about z as (x, y, z, w), built from the half angle: a quarter turn gives about (0, 0,
// 0.7071, 0.7071).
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
    // Declared first and so destroyed last, after the handles made in this test.
    anim_test::HandleCacheScope cache;
    const Quaternion quarter = TurnZ(1.5707964f);
    const Quaternion eighth = Quaternion::Slerp(Quaternion::Identity, quarter, 0.5f);
    const LocationInfo fromA = Location("A", 0.0f);
    const LocationInfo toB = Location("B", 4.0f);
    LocationInfo between;
    // The expected location comes from the blend function itself; the check on the agent below
    // pins the part that does not mix, which stays with the first key.
    LocationInfoBlend::Interpolate(fromA, toB, 0.5f, between);
    EXPECT_EQ(between.mAttachmentAgent, String("A"));

    CheckValueType<float>("float", {1.0f, 3.0f, 2.0f});
    // Halfway between 0 and 3 is 1.5, and the fraction is dropped.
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
    // Symbols, like the texts and sound event names below, cannot be mixed: at exactly u = 0.5 the
    // later key is already in force.
    CheckValueType<Symbol>("Symbol", {Symbol("a"), Symbol("b"), Symbol("b")});
    CheckValueType<String>("String", {String("a"), String("b"), String("b")});
    CheckValueType<ScriptEnum>("ScriptEnum", {{String("one")}, {String("two")}, {String("two")}});
    CheckValueType<LocationInfo>("LocationInfo", {fromA, toB, between});
    // Phoneme keys are not mixed either, but here the first key holds at the middle: its fade time
    // stays 1 instead of becoming 1.5.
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
    // A mixed case: the agent's name stays with the first key, while the offset goes from 0 and 2
    // to 1 and the damping from 10 and 20 to 15.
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
    // 0x05 is 01 01 in binary, a knot at both keys, so the switch below comes from the value type
    // and not from a stepped code.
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
    // From the first key's own time on, the second handle is given; the first one shows only
    // before time 0.
    for (const float time : {0.0f, 0.2f, 0.99f, 3.0f}) {
        EXPECT_EQ(EvaluateAt<Handle<PropertySet>>(handles, time).mValue, b) << time;
    }

    // A flat key before a smooth one: the curve's outer point is the second key, whose vertices
    // come out as a private copy, not normalised.
    CompressedKeys<K4NormalSample> normals;
    // 0x0B is 10 11 in binary: the low pair, 3, makes the first key flat, and the next, 2, makes
    // the second smooth.
    ASSERT_EQ(LoadValueFromFile(
                  normals,
                  KeyDataFile<K4NormalSample>({{0.0f, NormalSample(1)}, {1.0f, NormalSample(3)}}, {0x0B}),
                  block)
                  .mResult,
              MetaOpResult_Succeed);
    const ComputedValue<K4NormalSample> curved = EvaluateAt<K4NormalSample>(normals, 0.5f);
    // The result is (3, 6, -3), of length about 7.35, so it has clearly not been normalised.
    EXPECT_TRUE(SameKeyValue(curved.mValue, NormalSample(3)));
    // A different record from the key's own, so changing the result cannot change the stored key.
    EXPECT_NE(curved.mValue.Get(), normals.mKeyValues[1].Get());

    CompressedKeys<LocationInfo> locations;
    // 0x0A gives both keys the smooth code. They share an agent and differ in x, 1 and 3, so a
    // mixture would have x = 2; the default location expected below cannot be mistaken for it.
    ASSERT_EQ(LoadValueFromFile(
                  locations,
                  KeyDataFile<LocationInfo>({{0.0f, Location("A", 1)}, {1.0f, Location("A", 3)}}, {0x0A}),
                  block)
                  .mResult,
              MetaOpResult_Succeed);
    EXPECT_TRUE(SameKeyValue(EvaluateAt<LocationInfo>(locations, 0.5f).mValue, LocationInfo()));
}

TEST(CompressedKeysTest, ObjectAndDescription) {
    MetaClassDescription* description = GetMetaClassDescription<CompressedKeys<float>>();
    EXPECT_STREQ(description->mpTypeName, "CompressedKeys<float>");
    EXPECT_STREQ(GetMetaClassDescription<CompressedKeys<Handle<PropertySet>>>()->mpTypeName,
                 "CompressedKeys<Handle<PropertySet>>");
    ASSERT_NE(description->mpFirstMember, nullptr);
    EXPECT_STREQ(description->mpFirstMember->mpName, "Baseclass_AnimationValueInterfaceBase");
    // The base class is the sole member described; the key arrays do not appear in the
    // description.
    EXPECT_EQ(description->mpFirstMember->mpNext, nullptr);
    EXPECT_EQ(description->mpOperations.load(), nullptr);
    // CheckKeysOfType allocates room for its copies from mClassSize, so it has to match the real
    // size.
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
    // Without keys the smallest time lies above the largest, an inverted range that callers must
    // expect.
    EXPECT_EQ(made->GetMinTime(), 10000.0f);
    EXPECT_EQ(made->GetMaxTime(), 0.0f);
    // Clone gives null for these keys; copies are made through the class description, as below.
    EXPECT_EQ(made->Clone(), nullptr);
    // False even with mNumKeys at 0, so an empty channel cannot be recognised by this call.
    EXPECT_FALSE(made->HasNoKeys());
    EXPECT_EQ(made->GetKeyData(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(made->GetValueClassDescription(), GetMetaClassDescription<String>());

    // A copy through the description duplicates the texts it owns.
    ValueBlock block;
    ASSERT_EQ(LoadValueFromFile(
                  *made, KeyDataFile<String>({{0.0f, String("a long text, not inline")}}, {0x01}), block)
                  .mResult,
              MetaOpResult_Succeed);
    // Set after loading, to show that the copy carries the interface's own fields along with the
    // keys.
    made->mName = Symbol("channel");
    // Stack memory for the copy, aligned for the type because CopyConstruct builds the object in
    // place.
    alignas(CompressedKeys<String>) unsigned char storage[sizeof(CompressedKeys<String>)];
    MetaClassDescription::CopyConstruct(GetMetaClassDescription<CompressedKeys<String>>(), storage, made);
    auto* copy = reinterpret_cast<CompressedKeys<String>*>(storage);
    EXPECT_EQ(copy->mName, Symbol("channel"));
    EXPECT_NE(copy->mKeyValues, made->mKeyValues);
    // The source is deleted before the copy is read: a copy sharing the array or the text's buffer
    // would now read freed memory.
    MetaClassDescription::Delete(GetMetaClassDescription<CompressedKeys<String>>(), made);
    EXPECT_EQ(EvaluateAt<String>(*copy, 0.0f).mValue, String("a long text, not inline"));
    // Ends the copy and frees the texts it owns; the storage itself is on the stack, so Delete
    // would be wrong here.
    MetaClassDescription::Destroy(GetMetaClassDescription<CompressedKeys<String>>(), copy);
}

} // namespace compressed_key_value_types_test
