// AnimatedValueInterface<T>: the typed animated value, the base of keyframed values and of the
// procedural values that produce a T. It adds nothing to AnimationValueInterfaceBase but the
// value type and one last virtual operation, SerializeInPlace, through which packed key streams
// read their keys from a serialization context (empty here and in keyframed values).
//
// On its own it evaluates to nothing: ComputeValue writes nothing at all.
//
// Threads: as AnimationValueInterfaceBase.
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Meta/Reflection/MetaOperation.h"

template <typename T>
class AnimatedValueInterface : public AnimationValueInterfaceBase {
public:
    AnimatedValueInterface() = default;
    AnimatedValueInterface(const AnimatedValueInterface&) = default;
    AnimatedValueInterface& operator=(const AnimatedValueInterface&) = default;
    ~AnimatedValueInterface() override = default;

    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<T>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    MetaClassDescription* GetObjectMetaClassDescription() override {
        return GetMetaClassDescription<AnimatedValueInterface>();
    }
    void* GetMetaObjectPointer() override { return this; }

    // Reads packed keys from context; nothing here. MetaOpResult_Succeed.
    virtual int32_t SerializeInPlace(AnimationValueSerializeContext&) { return MetaOpResult_Succeed; }

    // One member, the base part (its name and flags).
    static void DescribeMeta(MetaClassBuilder<AnimatedValueInterface>& meta) {
        meta.DefaultObjectFunctions().template Base<AnimationValueInterfaceBase>();
    }
};

ENGINE_TEMPLATE_TYPE_NAME(AnimatedValueInterface);
