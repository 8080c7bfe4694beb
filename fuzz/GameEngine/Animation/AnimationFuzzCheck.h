// The checks the animation fuzz target runs on every input, shared with the test that replays
// the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is an Animation (an ".anm" file). It is read
// through the class's serialize operation; whatever the bytes, the read must end inside the
// section and never keep more values than the section has bytes, and whatever was
// read must be destroyable (the animation is cleared). An animation that was read completely is
// written, read back and written again: both writes must succeed and give the same bytes; one
// holding a value without a writer (read from shared key data) must fail to write.
// Out-of-bounds accesses, leaks and huge allocations are left to the sanitizers.
#pragma once

#include "Animation/AnimatedValueTypeRegistration.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/SingleValueForms.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/PropertySets/PropertySetFuzzCheck.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace AnimationFuzz {

using PropertySetFuzz::StreamOf;

inline int32_t Serialize(Animation& animation, MetaStream& meta) {
    MetaClassDescription* type = GetMetaClassDescription<Animation>();
    return Meta::PerformOperation(&animation, type, nullptr, MetaOperation_Serialize, &meta);
}

// Reads one animation from the file; the serialize result, or -1 when the header was refused.
inline int32_t Read(const Ptr<DataStream>& file, Animation& animation, const char*& failure) {
    MetaStream meta;
    if (!meta.Attach(file, MetaStream::eMetaStream_Read, nullptr)) {
        meta.Close();
        return -1;
    }
    int32_t result = Serialize(animation, meta);
    if (result == MetaOpResult_Succeed && meta.HasReadError()) {
        result = MetaOpResult_Error;
    }
    if (meta.GetPos() > meta.GetSize()) {
        failure = "the read ran past the section";
    } else if (static_cast<uint64_t>(animation.mValues.GetSize()) > meta.GetSize()) {
        failure = "more values were kept than the section holds";
    }
    meta.Close();
    return result;
}

// The file of one written animation; empty when the write failed.
inline std::vector<uint8_t> Write(Animation& animation) {
    MetaClassDescription* type = GetMetaClassDescription<Animation>();
    return serialized_object_fuzz::WriteObject(&animation, type,
                                               Meta::GetOperation(type, MetaOperation_Serialize));
}

} // namespace AnimationFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* AnimationFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    PropertySetDescriptions::RegisterPropertySetTypes();
    // The value classes a type list may name, as start-up registers them: every value type's
    // keyframed, compressed and single values, and the packed and stepped text keys.
    RegisterKeyframedValueTypes();
    RegisterAnimatedValueClasses();
    SingleValueForms::InstallSingleValueForms();
    Ptr<DataStream> input = AnimationFuzz::StreamOf(data, size);
    if (!input) {
        return "the input could not be stored";
    }
    const char* failure = nullptr;
    Animation animation;
    const int32_t result = AnimationFuzz::Read(input, animation, failure);
    if (failure != nullptr) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        animation.Clear();
        return nullptr;
    }
    // A value read from shared key data has no writer: the write must then fail, not drop it.
    for (const Ptr<AnimationValueInterfaceBase>& value : animation.mValues) {
        if (!value->CanWriteSelf()) {
            return AnimationFuzz::Write(animation).empty() ? nullptr : "a value without a writer was written";
        }
    }
    return serialized_object_fuzz::CheckRewrite(animation, &AnimationFuzz::Read, &AnimationFuzz::Write);
}
