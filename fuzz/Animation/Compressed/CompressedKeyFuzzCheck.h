// The checks the CompressedKey fuzz target runs on every input, shared with the test that replays
// the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input's first byte chooses a compressed key class (the six stream codecs and the
// compressed keys of every value type); the second sets the size of the value-data block the
// read may take memory from (256 bytes per unit, so 0 is no room at all); the rest is the content
// of section 1 of a file whose class table lists the value type's classes at their current
// versions. The value is read through SerializeSelf, which must stay inside the section and the
// block. A value that failed to read must evaluate with weight 0 (it was left without keys).
// Every value is then evaluated at times forward, back, before, past and at a time that is not a
// number, plainly and additively; the codecs evaluate each time twice and must give the same
// result twice (their decoders keep state between evaluations); the lip-sync codec hands out its
// keys; compressed keys are copied through their description and the copy evaluated.
// Out-of-bounds accesses, undefined conversions, leaks and huge allocations are left to the
// sanitizers.
#pragma once

#include "Animation/Compressed/CompressedKeys.h"
#include "Animation/Compressed/CompressedPhonemeKeys.h"
#include "Animation/Compressed/CompressedTransformKeys.h"
#include "Animation/Compressed/CompressedVectorKeys.h"
#include "Animation/Compressed/CompressedVertexKeys.h"
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "SectionWrapFuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace CompressedKeyFuzz {

inline constexpr float kTimes[] = {-1.0f, 0.0f, 0.02f, 0.1f,  0.5f,
                                   1.0f,  3.0f, 1e9f,  0.25f, 0.05f,
                                   -5.0f, 2.0f, 2.0f,  0.0f,  std::numeric_limits<float>::quiet_NaN()};

// Evaluates at every time, plainly and additively; false when a value without keys gave weight.
template <typename T, typename Compare>
const char* EvaluateAll(AnimationValueInterfaceBase& value, bool loaded, Compare same) {
    const uint32_t flags = value.mFlags;
    for (const uint32_t additive :
         {0u, static_cast<uint32_t>(AnimationValueInterfaceBase::eValueFlag_Additive)}) {
        value.mFlags = flags | additive;
        for (const float time : kTimes) {
            const float contribution = 0.5f;
            ComputedValue<T> first;
            value.ComputeValue(&first, nullptr, time, &contribution);
            if (!loaded && first.GetWeight() != 0.0f) {
                return "a value that failed to read gave a result";
            }
            ComputedValue<T> second;
            value.ComputeValue(&second, nullptr, time, &contribution);
            if (!same(first, second)) {
                return "the same time twice gave two results";
            }
        }
    }
    value.mFlags = flags;
    return nullptr;
}

// Records of plain values compare by their bytes (a not-a-number equals itself).
template <typename T>
bool SameBytes(const ComputedValue<T>& a, const ComputedValue<T>& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

template <typename Sample>
bool SameVertices(const ComputedValue<Sample>& a, const ComputedValue<Sample>& b) {
    const K4VertexSampleDataBase* x = a.mValue.Get();
    const K4VertexSampleDataBase* y = b.mValue.Get();
    const int32_t count = x != nullptr ? x->mNumVerts : 0;
    if (count != (y != nullptr ? y->mNumVerts : 0) || a.mContribution != b.mContribution) {
        return false;
    }
    return count == 0 || std::memcmp(x->mpVerts, y->mpVerts, static_cast<size_t>(count) * 12) == 0;
}

template <typename Value, typename T>
const char* ExerciseCodec(void* object, bool loaded) {
    return EvaluateAll<T>(*static_cast<Value*>(object), loaded, &SameBytes<T>);
}

template <typename Value, typename Sample>
const char* ExerciseVertices(void* object, bool loaded) {
    return EvaluateAll<Sample>(*static_cast<Value*>(object), loaded, &SameVertices<Sample>);
}

inline const char* ExercisePhonemes(void* object, bool loaded) {
    auto& value = *static_cast<CompressedPhonemeKeys*>(object);
    if (const char* failure = EvaluateAll<PhonemeKey>(value, loaded, &SameBytes<PhonemeKey>)) {
        return failure;
    }
    const int32_t count = value.GetKeyData(nullptr, nullptr, nullptr);
    std::vector<float> times(static_cast<size_t>(count));
    std::vector<int32_t> modes(static_cast<size_t>(count));
    std::vector<PhonemeKey> keys(static_cast<size_t>(count));
    PhonemeKey* storage = keys.data();
    for (int32_t i = 0; i < count; ++i) {
        storage[i].~PhonemeKey(); // GetKeyData constructs into raw storage
    }
    if (value.GetKeyData(times.data(), modes.data(), storage) != count) {
        return "the key count changed";
    }
    return EvaluateAll<PhonemeKey>(value, loaded, &SameBytes<PhonemeKey>);
}

template <typename T>
const char* ExerciseKeys(void* object, bool loaded) {
    auto& value = *static_cast<CompressedKeys<T>*>(object);
    auto any = [](const ComputedValue<T>&, const ComputedValue<T>&) { return true; };
    if (const char* failure = EvaluateAll<T>(value, loaded, any)) {
        return failure;
    }
    MetaClassDescription* description = GetMetaClassDescription<CompressedKeys<T>>();
    alignas(CompressedKeys<T>) unsigned char storage[sizeof(CompressedKeys<T>)];
    MetaClassDescription::CopyConstruct(description, storage, &value);
    auto* copy = reinterpret_cast<CompressedKeys<T>*>(storage);
    const char* failure = EvaluateAll<T>(*copy, loaded, any);
    MetaClassDescription::Destroy(description, copy);
    return failure;
}

struct CompressedClass {
    MetaClassDescription* (*mpDescription)();
    const char* (*mpExercise)(void* object, bool loaded);
    // The class of the key values, whose members the content may walk.
    MetaClassDescription* (*mpValueDescription)();
};

template <typename Value, typename T>
constexpr CompressedClass Codec() {
    return {&GetMetaClassDescription<Value>, &ExerciseCodec<Value, T>, &GetMetaClassDescription<T>};
}

template <typename T>
constexpr CompressedClass Keys() {
    return {&GetMetaClassDescription<CompressedKeys<T>>, &ExerciseKeys<T>, &GetMetaClassDescription<T>};
}

inline constexpr CompressedClass kClasses[] = {
    Codec<CompressedVector3Keys2, Vector3>(),
    Codec<CompressedQuaternionKeys2, Quaternion>(),
    Codec<CompressedTransformKeys, Transform>(),
    {&GetMetaClassDescription<CompressedPhonemeKeys>, &ExercisePhonemes,
     &GetMetaClassDescription<PhonemeKey>},
    {&GetMetaClassDescription<CompressedVertexPositionKeys>,
     &ExerciseVertices<CompressedVertexPositionKeys, K4PositionSample>,
     &GetMetaClassDescription<K4PositionSample>},
    {&GetMetaClassDescription<CompressedVertexNormalKeys>,
     &ExerciseVertices<CompressedVertexNormalKeys, K4NormalSample>, &GetMetaClassDescription<K4NormalSample>},
    Keys<float>(),
    Keys<int32_t>(),
    Keys<bool>(),
    Keys<uint64_t>(),
    Keys<Vector2>(),
    Keys<Vector3>(),
    Keys<Vector4>(),
    Keys<Color>(),
    Keys<Polar>(),
    Keys<Quaternion>(),
    Keys<Transform>(),
    Keys<Symbol>(),
    Keys<String>(),
    Keys<ScriptEnum>(),
    Keys<LocationInfo>(),
    Keys<PhonemeKey>(),
    Keys<SoundEventName<0>>(),
    Keys<SoundEventName<1>>(),
    Keys<SoundEventName<2>>(),
    Keys<CompressedPathInfoKey>(),
    Keys<K4PositionSample>(),
    Keys<K4NormalSample>(),
    Keys<Handle<PropertySet>>(),
};
inline constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

inline void PutU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The value class, the classes of its members and the value classes they reach.
inline std::vector<MetaClassDescription*> ListedClasses(MetaClassDescription* value) {
    std::vector<MetaClassDescription*> classes = {
        value, GetMetaClassDescription<Transform>(), GetMetaClassDescription<Quaternion>(),
        GetMetaClassDescription<Vector3>(), GetMetaClassDescription<K4VertexSampleDataBase>()};
    for (const MetaMemberDescription* member = value->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        classes.push_back(member->mpMemberType);
    }
    return classes;
}

// A version-6 file, uncompressed, listing the classes of value at their current versions, with
// content as section 1.
inline std::vector<uint8_t> MakeFile(MetaClassDescription* value, const uint8_t* content, size_t size) {
    const std::vector<MetaClassDescription*> classes = ListedClasses(value);
    std::vector<uint8_t> file = {'6', 'V', 'S', 'M'};
    PutU32(file, static_cast<uint32_t>(size));
    PutU32(file, 0);
    PutU32(file, 0);
    PutU32(file, static_cast<uint32_t>(classes.size()));
    for (MetaClassDescription* description : classes) {
        PutU32(file, static_cast<uint32_t>(description->mHash));
        PutU32(file, static_cast<uint32_t>(description->mHash >> 32));
        PutU32(file, MetaClassDescription::GetSerializedVersionInfo(description)->mVersionCrc);
    }
    file.insert(file.end(), content, content + size);
    return file;
}

// A value of description, destroyed with its scope.
class Object {
public:
    explicit Object(MetaClassDescription* description)
        : mpDescription(description), mpObject(MetaClassDescription::New(description)) {}
    ~Object() { MetaClassDescription::Delete(mpDescription, mpObject); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    void* Get() const { return mpObject; }

private:
    MetaClassDescription* mpDescription;
    void* mpObject;
};

// Reads a value of description from content as section 1 of files whose section is a container
// around it (see the top), with a block of blockWords words; null when the reader behaved.
inline const char* ReadFromContainerSections(MetaClassDescription* description, MetaClassDescription* value,
                                             const uint8_t* content, size_t size, size_t blockWords) {
    std::vector<section_wrap_fuzz::ClassEntry> classes;
    for (MetaClassDescription* listed : ListedClasses(value)) {
        classes.push_back(
            {listed->mHash, MetaClassDescription::GetSerializedVersionInfo(listed)->mVersionCrc});
    }
    std::vector<uint32_t> block(blockWords);
    for (const section_wrap_fuzz::Wrap wrap :
         {section_wrap_fuzz::Wrap::eDeflated, section_wrap_fuzz::Wrap::eStored}) {
        std::vector<uint8_t> file = section_wrap_fuzz::FileWithWrappedSections(content, size, wrap, classes);
        const Ptr<DataStream> input = CreateBufferStream(
            Symbol("compressed key fuzz input, container section"), file.data(), file.size());
        MetaStream stream;
        if (!input || !stream.Attach(input, MetaStream::eMetaStream_Read, nullptr)) {
            return "a container section around the input was refused";
        }
        AnimationValueSerializeContext context;
        context.mpStream = &stream;
        context.mpBuffer = reinterpret_cast<uint8_t*>(block.data());
        context.mBufferSize = static_cast<int32_t>(block.size() * 4);
        const int64_t peak = section_wrap_fuzz::HeapPeakOf([&] {
            Object object(description);
            if (object.Get() != nullptr) {
                static_cast<AnimationValueInterfaceBase*>(object.Get())->SerializeSelf(context);
            }
        });
        const bool inside = stream.GetPos() <= stream.GetSize();
        stream.Close();
        if (!inside) {
            return "the read from a container section ran past the section";
        }
        if (context.mBufferUsed < 0 || context.mBufferUsed > context.mBufferSize) {
            return "the read from a container section took more than the block";
        }
        if (peak > section_wrap_fuzz::WrappedBytesLimit(size, file.size())) {
            return "reading a container section held more memory than its bytes allow";
        }
    }
    return nullptr;
}

} // namespace CompressedKeyFuzz

// Null when the reader behaved; otherwise what went wrong. loaded tells whether the value read.
inline const char* CompressedKeyFuzzRun(const uint8_t* data, size_t size, bool& loaded) {
    using namespace CompressedKeyFuzz;
    loaded = false;
    if (size < 2 || size > 0xFFFFFFFu) {
        return nullptr;
    }
    PropertySetDescriptions::RegisterPropertySetTypes();
    const CompressedClass& chosen = kClasses[data[0] % kClassCount];
    MetaClassDescription* description = chosen.mpDescription();
    std::vector<uint8_t> file = MakeFile(chosen.mpValueDescription(), data + 2, size - 2);
    Ptr<DataStream> input = CreateBufferStream(Symbol("compressed key fuzz input"), file.data(), file.size());
    MetaStream stream;
    if (!input || !stream.Attach(input, MetaStream::eMetaStream_Read, nullptr)) {
        return "the made file was refused";
    }
    std::vector<uint32_t> block(static_cast<size_t>(data[1]) * 64);
    AnimationValueSerializeContext context;
    context.mpStream = &stream;
    context.mpBuffer = reinterpret_cast<uint8_t*>(block.data());
    context.mBufferSize = static_cast<int32_t>(block.size() * 4);
    Object value(description);
    if (value.Get() == nullptr) {
        return "the value could not be made";
    }
    auto* animated = static_cast<AnimationValueInterfaceBase*>(value.Get());
    loaded = animated->SerializeSelf(context) == MetaOpResult_Succeed;
    const bool inside = stream.GetPos() <= stream.GetSize();
    stream.Close();
    if (!inside) {
        return "the read ran past the section";
    }
    if (context.mBufferUsed < 0 || context.mBufferUsed > context.mBufferSize) {
        return "the read took more than the block";
    }
    return chosen.mpExercise(value.Get(), loaded);
}

inline const char* CompressedKeyFuzzCheck(const uint8_t* data, size_t size) {
    bool loaded = false;
    if (const char* failure = CompressedKeyFuzzRun(data, size, loaded)) {
        return failure;
    }
    if (size < 2 || size > 0xFFFFFFFu) {
        return nullptr;
    }
    const CompressedKeyFuzz::CompressedClass& chosen =
        CompressedKeyFuzz::kClasses[data[0] % CompressedKeyFuzz::kClassCount];
    return CompressedKeyFuzz::ReadFromContainerSections(chosen.mpDescription(), chosen.mpValueDescription(),
                                                        data + 2, size - 2,
                                                        static_cast<size_t>(data[1]) * 64);
}
