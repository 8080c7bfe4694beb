// The checks the AnimatedValue fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input's first byte chooses an animated-value class (keyframed values of several value
// types, single values); bit 0 of the second byte chooses the form of the rest: 0, the content
// of section 1 of a file whose class table lists every class involved at its current version
// (so keyframed values take their fast read); 1, a whole serialized file (any class table, so
// also the member-by-member read and compressed sections). The value is read through its
// class's serialize operation; whatever the bytes, the read must end inside the section, and
// the value is then evaluated (values, rates, additive) at times before, between and after its
// keys and at a time that is not a number. A value that was read completely is written, read
// back and written again: both writes must succeed and give the same bytes. Content of form 0
// is also read from a section 1 stored as a container around it, deflated and stored, whose
// size claims more than it holds (SectionWrapFuzz.h): the engine heap's high-water mark during
// that read must stay within a small multiple of the bytes the container can deliver plus the
// readers' allowance. A keyframed value's fast read and its member-by-member read (the default
// member walk of its description) must agree on content of form 0, plain and in containers:
// the same outcome, and values that write the same bytes. Out-of-bounds
// accesses, undefined conversions, leaks and huge allocations are left to the sanitizers.
//
// The caller provides the thread registry and the job scheduler (container sections decode
// their chunks as jobs). Handles in the input resolve to nothing unless the caller made a
// handle-object cache.
#pragma once

#include "Animation/CompressedPathInfoKey.h"
#include "Animation/K4VertexSample.h"
#include "Animation/KeyframedValue.h"
#include "Animation/LocationInfoBlend.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "Animation/SingleValue.h"
#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "SectionWrapFuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace AnimatedValueFuzz {

// The value classes the first byte chooses from.
struct ValueClass {
    MetaClassDescription* (*mpDescription)();
    // Evaluates the value of that class at several times.
    void (*mpEvaluate)(void* object);
    // The class reads its current stored form through a fast read of its own beside the
    // member-by-member read of its description (keyframed values).
    bool mbFastRead;
};

template <typename Value, typename T>
void Evaluate(void* object) {
    auto& value = *static_cast<Value*>(object);
    const float times[] = {-1.0f, 0.0f, 0.25f, 0.5f,
                           1.0f,  2.5f, 1e9f,  std::numeric_limits<float>::quiet_NaN()};
    const uint32_t flags = value.mFlags;
    for (const uint32_t additive :
         {0u, static_cast<uint32_t>(AnimationValueInterfaceBase::eValueFlag_Additive)}) {
        value.mFlags =
            (flags & ~static_cast<uint32_t>(AnimationValueInterfaceBase::eValueFlag_Additive)) | additive;
        for (const float time : times) {
            const float contribution = 0.5f;
            ComputedValue<T> out;
            value.ComputeValue(&out, nullptr, time, &contribution);
            value.ComputeDerivativeValue(&out, nullptr, time, &contribution);
        }
    }
    value.mFlags = flags;
}

template <typename T>
constexpr ValueClass Keyframed() {
    return {&GetMetaClassDescription<KeyframedValue<T>>, &Evaluate<KeyframedValue<T>, T>, true};
}

template <typename T>
constexpr ValueClass Single() {
    return {&GetMetaClassDescription<SingleValue<T>>, &Evaluate<SingleValue<T>, T>, false};
}

inline constexpr ValueClass kClasses[] = {
    Keyframed<float>(),
    Keyframed<Vector3>(),
    Keyframed<Quaternion>(),
    Keyframed<Transform>(),
    Keyframed<String>(),
    Keyframed<int32_t>(),
    Keyframed<uint64_t>(),
    Keyframed<bool>(),
    Keyframed<Symbol>(),
    Keyframed<Color>(),
    Keyframed<ScriptEnum>(),
    Keyframed<PhonemeKey>(),
    Keyframed<LocationInfo>(),
    Keyframed<CompressedPathInfoKey>(),
    Keyframed<K4PositionSample>(),
    Keyframed<K4NormalSample>(),
    Keyframed<Handle<PropertySet>>(),
    Single<int32_t>(),
    Single<String>(),
    Single<Transform>(),
    Single<K4NormalSample>(),
};
inline constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

// Every class a value of kClasses may walk by the default member walk, listed at its current
// version in made files.
inline std::vector<MetaClassDescription*> ListedClasses(MetaClassDescription* chosen) {
    std::vector<MetaClassDescription*> listed = {
        chosen,
        GetMetaClassDescription<AnimationValueInterfaceBase>(),
        GetMetaClassDescription<LocationInfo>(),
        GetMetaClassDescription<Transform>(),
        GetMetaClassDescription<ScriptEnum>(),
        GetMetaClassDescription<PhonemeKey>(),
        GetMetaClassDescription<CompressedPathInfoKey>(),
        GetMetaClassDescription<K4VertexSampleDataBase>(),
    };
    for (const MetaMemberDescription* member = chosen->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        listed.push_back(member->mpMemberType);
    }
    // The key record of a keyframed value's key array.
    if (const MetaMemberDescription* samples = MetaClassDescription::FindMember(chosen, "mSamples")) {
        auto* probe = static_cast<ContainerInterface*>(MetaClassDescription::New(samples->mpMemberType));
        if (probe != nullptr) {
            listed.push_back(probe->GetContainerDataClassDescription());
            MetaClassDescription::Delete(samples->mpMemberType, probe);
        }
    }
    return listed;
}

inline void PutU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A version-6 file, uncompressed, whose class table lists classes at their current versions
// and whose section 1 is content.
inline std::vector<uint8_t> MakeFile(const std::vector<MetaClassDescription*>& classes,
                                     const uint8_t* content, size_t size) {
    std::vector<uint8_t> file = {'6', 'V', 'S', 'M'};
    PutU32(file, static_cast<uint32_t>(size));
    PutU32(file, 0);
    PutU32(file, 0);
    PutU32(file, static_cast<uint32_t>(classes.size()));
    for (MetaClassDescription* description : classes) {
        const uint64_t key = description->mHash;
        PutU32(file, static_cast<uint32_t>(key));
        PutU32(file, static_cast<uint32_t>(key >> 32));
        PutU32(file, MetaClassDescription::GetSerializedVersionInfo(description)->mVersionCrc);
    }
    file.insert(file.end(), content, content + size);
    return file;
}

using serialized_object_fuzz::StreamOf;

// Reads one value from the file; the serialize result, or -1 when the header was refused.
inline int32_t ReadValue(const Ptr<DataStream>& file, void* object, MetaClassDescription* description,
                         const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, object, description,
                                              Meta::GetOperation(description, MetaOperation_Serialize),
                                              nullptr, failure);
}

// The same, member by member through the class's description (a keyframed value's fast read
// off).
inline int32_t ReadValueByMembers(const Ptr<DataStream>& file, void* object,
                                  MetaClassDescription* description, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, object, description, &Meta::DefaultSerialize, nullptr,
                                              failure);
}

// The file of one written value; empty when the write failed.
inline std::vector<uint8_t> WriteValue(void* object, MetaClassDescription* description) {
    return serialized_object_fuzz::WriteObject(object, description,
                                               Meta::GetOperation(description, MetaOperation_Serialize));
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

// Null when file read member by member gives what the fast read gave: the same outcome
// (result), and a value that writes the same bytes (written, empty when the read failed).
inline const char* CheckMemberRead(const Ptr<DataStream>& file, MetaClassDescription* description,
                                   int32_t result, const std::vector<uint8_t>& written) {
    const char* failure = nullptr;
    Object byMembers(description);
    if (byMembers.Get() == nullptr) {
        return "the value could not be made";
    }
    const int32_t memberResult = ReadValueByMembers(file, byMembers.Get(), description, failure);
    if (failure != nullptr) {
        return failure;
    }
    if ((memberResult == MetaOpResult_Succeed) != (result == MetaOpResult_Succeed)) {
        return "the fast read and the member-by-member read disagree on whether the input reads";
    }
    if (result == MetaOpResult_Succeed && WriteValue(byMembers.Get(), description) != written) {
        return "the fast read and the member-by-member read read different values";
    }
    return nullptr;
}

// Reads a value of description from content as section 1 of files whose section is a
// container around it (see the top); null when the reader behaved. With fastRead, the read
// member by member must agree with it there too.
inline const char* ReadFromContainerSections(MetaClassDescription* description, const uint8_t* content,
                                             size_t size, bool fastRead) {
    section_wrap_fuzz::Section section;
    for (MetaClassDescription* listed : ListedClasses(description)) {
        section.mClasses.push_back(
            {listed->mHash, MetaClassDescription::GetSerializedVersionInfo(listed)->mVersionCrc});
    }
    section.mBytes.assign(content, content + size);
    return section_wrap_fuzz::CheckWrappedReads(
        section, false, "reading a container section held more memory than its bytes allow",
        [description, fastRead](const Ptr<DataStream>& stream) -> const char* {
            const char* failure = nullptr;
            std::vector<uint8_t> written;
            int32_t result = 0;
            {
                Object value(description);
                result = value.Get() != nullptr ? ReadValue(stream, value.Get(), description, failure) : 0;
                if (failure == nullptr && result == -1) {
                    return "a container section around the input was refused";
                }
                if (failure != nullptr || !fastRead) {
                    return failure;
                }
                if (result == MetaOpResult_Succeed) {
                    written = WriteValue(value.Get(), description);
                }
            }
            return CheckMemberRead(stream, description, result, written);
        });
}

} // namespace AnimatedValueFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* AnimatedValueFuzzCheck(const uint8_t* data, size_t size) {
    using namespace AnimatedValueFuzz;
    if (size < 2 || size > 0xFFFFFFFFu) {
        return nullptr;
    }
    PropertySetDescriptions::RegisterPropertySetTypes();
    const ValueClass& chosen = kClasses[data[0] % kClassCount];
    MetaClassDescription* description = chosen.mpDescription();
    const bool wholeFile = (data[1] & 1) != 0;
    const std::vector<uint8_t> made = wholeFile ? std::vector<uint8_t>(data + 2, data + size)
                                                : MakeFile(ListedClasses(description), data + 2, size - 2);
    Ptr<DataStream> input = StreamOf(made.data(), made.size());
    if (!input) {
        return "the input could not be stored";
    }
    const char* failure = nullptr;
    Object value(description);
    if (value.Get() == nullptr) {
        return "the value could not be made";
    }
    const int32_t result = ReadValue(input, value.Get(), description, failure);
    if (failure != nullptr) {
        return failure;
    }
    if (!wholeFile) {
        if (chosen.mbFastRead) {
            const std::vector<uint8_t> written = result == MetaOpResult_Succeed
                                                     ? WriteValue(value.Get(), description)
                                                     : std::vector<uint8_t>();
            if (const char* differ =
                    CheckMemberRead(StreamOf(made.data(), made.size()), description, result, written)) {
                return differ;
            }
        }
        if (const char* wrappedFailure =
                ReadFromContainerSections(description, data + 2, size - 2, chosen.mbFastRead)) {
            return wrappedFailure;
        }
    }
    chosen.mpEvaluate(value.Get());
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    const std::vector<uint8_t> first = WriteValue(value.Get(), description);
    if (first.empty()) {
        return "a value that was read could not be written";
    }
    Object again(description);
    if (ReadValue(StreamOf(first.data(), first.size()), again.Get(), description, failure) !=
        MetaOpResult_Succeed) {
        return failure != nullptr ? failure : "a written value could not be read back";
    }
    if (WriteValue(again.Get(), description) != first) {
        return "writing a value read back gave other bytes";
    }
    return nullptr;
}
