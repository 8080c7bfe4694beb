// SingleValue<T>: the animated value that is the same at every time, one held value of type T
// behind AnimationValueInterfaceBase. It reports at most one key and no time range (10000 .. 0),
// is not cloned, has no rate of change, and evaluates by the output rule of its type at any
// time (AnimatedValueTraits<T>::Store).
//
// Stored form: the held value alone, as T's serializer (or the default member walk) writes it;
// the name and flags belong to the value's owner. A value that fails to read fails the read.
//
// Threads: read-only after loading; evaluation touches only the caller's record (and the
// reference counts of the handles and vertex samples it stores).
#pragma once

#include "Animation/AnimatedValueTraits.h"
#include "Animation/AnimationValueInterfaceBase.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"

template <typename T>
class SingleValue : public AnimationValueInterfaceBase {
public:
    using Traits = AnimatedValueTraits<T>;

    SingleValue() : mValue(Traits::Default()) {}
    explicit SingleValue(const T& value) : mValue(value) {}
    SingleValue(const SingleValue&) = default;
    SingleValue& operator=(const SingleValue&) = default;
    ~SingleValue() override = default;

    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<T>(); }
    // The time and the controller are not read.
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        RefreshIfNeeded();
        Traits::Store(*static_cast<ComputedValue<T>*>(out), mValue,
                      contribution != nullptr ? *contribution : 0.0f, IsAdditive());
    }
    bool HasAtMostOneKey() override { return true; }
    MetaClassDescription* GetObjectMetaClassDescription() override {
        return GetMetaClassDescription<SingleValue>();
    }
    void* GetMetaObjectPointer() override { return this; }

    // The Serialize operation (74): the held value through T's serializer (or the default member
    // walk), whose result it passes on.
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData) {
        if (object == nullptr || userData == nullptr) {
            return MetaOpResult_Error;
        }
        MetaClassDescription* type = GetMetaClassDescription<T>();
        MetaOperation serialize =
            MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Serialize);
        if (serialize == nullptr) {
            serialize = &Meta::DefaultSerialize;
        }
        return serialize(&static_cast<SingleValue*>(object)->mValue, type, nullptr, userData);
    }

    static void DescribeMeta(MetaClassBuilder<SingleValue>& meta) {
        meta.DefaultObjectFunctions()
            .template Base<AnimationValueInterfaceBase>()
            .template Operation<MetaOperation_Serialize, &SingleValue::MetaOp_Serialize>();
    }

    T mValue;
};

ENGINE_TEMPLATE_TYPE_NAME(SingleValue);
