// Helpers of the reflected array description tests: a probe element that records the
// operations run on it and can be made to fail, a counted heap object for pointer elements,
// section writing and reading, and the fixture that checks nothing is left alive.
#pragma once

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/RegisteredArrays.h"
#include "Containers/Templates/DCArray.h"

#include "Engine/Containers/ContainerTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Core/Math/Color.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaValueAccess.h"
#include "Meta/Stream/MetaStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace array_meta_test {

// What the probe element's operations saw, and which call should fail.
struct ProbeLog {
    int32_t mSerializeCalls = 0;
    int32_t mFailSerializeAt = -1; // index of the call that fails
    int32_t mFailResult = MetaOpResult_Failed;
    int32_t mSecondPassCalls = 0;
    int32_t mFailSecondPassAt = -1;
    int32_t mObjectStateCalls = 0;
    int32_t mPreloadCalls = 0;
    void* mpPreloadArgument = nullptr;
    int32_t mEquivalenceCalls = 0;
};

inline ProbeLog gProbe;

// An element that writes its value as 4 bytes and records every operation run on it; its
// object state folds nothing in.
struct ProbeElement {
    int32_t mValue = 0;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        if (gProbe.mSerializeCalls++ == gProbe.mFailSerializeAt) {
            return gProbe.mFailResult;
        }
        static_cast<MetaStream*>(userData)->SerializeInt(&static_cast<ProbeElement*>(object)->mValue);
        return MetaOpResult_Succeed;
    }
    static int32_t SecondPass(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
        return gProbe.mSecondPassCalls++ == gProbe.mFailSecondPassAt ? MetaOpResult_Error
                                                                     : MetaOpResult_Succeed;
    }
    static int32_t ObjectState(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
        ++gProbe.mObjectStateCalls;
        return MetaOpResult_Succeed;
    }
    static int32_t Preload(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        ++gProbe.mPreloadCalls;
        gProbe.mpPreloadArgument = userData;
        return MetaOpResult_Succeed;
    }
    static int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        ++gProbe.mEquivalenceCalls;
        auto* record = static_cast<MetaEquivalence*>(userData);
        record->mbEqual = static_cast<ProbeElement*>(object)->mValue ==
                          static_cast<const ProbeElement*>(record->mpOther)->mValue;
        return MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<ProbeElement>& meta) {
        meta.DefaultObjectFunctions()
            .Operation<MetaOperation_Serialize, &Serialize>()
            .Operation<MetaOperation_SerializeSecondPass, &SecondPass>()
            .Operation<MetaOperation_ObjectState, &ObjectState>()
            .Operation<MetaOperation_VisitResourceHandles, &Preload>()
            .Operation<MetaOperation_Equivalence, &Equivalence>();
    }
};

// A counted heap object for the pointer-element arrays.
class ArrayMetaTarget {
public:
    explicit ArrayMetaTarget(int value = 0) : mValue(value) { ++LiveCount(); }
    ~ArrayMetaTarget() { --LiveCount(); }
    static int64_t& LiveCount() {
        static int64_t live = 0;
        return live;
    }
    int mValue;
    AtomicRefCount mRefs;
};

} // namespace array_meta_test

template <>
struct PtrTraits<array_meta_test::ArrayMetaTarget>
    : PtrHookCountedDeleting<array_meta_test::ArrayMetaTarget, &array_meta_test::ArrayMetaTarget::mRefs> {};

ENGINE_TYPE_NAME_AS(array_meta_test::ProbeElement, "ProbeElement");
ENGINE_TYPE_NAME_AS(array_meta_test::ArrayMetaTarget, "ArrayMetaTarget");

namespace array_meta_test {

using namespace MetaSerializeTestSupport;

class ArrayMetaTest : public ::testing::Test {
protected:
    void SetUp() override {
        gProbe = ProbeLog{};
        ResetElementCounters();
    }
    void TearDown() override {
        ExpectNoLiveElements();
        EXPECT_EQ(ArrayMetaTarget::LiveCount(), 0);
    }
};

template <typename Array>
MetaClassDescription* DescriptionOf() {
    return GetMetaClassDescription<Array>();
}

// Section 1 of a file holding one object written through its description.
template <typename T>
ByteVector WriteSection(T& object, int32_t expectedResult = MetaOpResult_Succeed) {
    WriteResult written = Write(&object, GetMetaClassDescription<T>());
    EXPECT_EQ(written.mResult, expectedResult);
    return Section1(written.mFile);
}

// Reads section (in a file listing classes) into object; returns the result.
template <typename T>
int32_t ReadSection(const ByteVector& section, T& object, const std::vector<ClassEntry>& classes = {}) {
    return Read(MakeFile(classes, section), &object, GetMetaClassDescription<T>()).mResult;
}

inline ByteVector Ints(std::initializer_list<uint32_t> values) {
    ByteVector bytes;
    for (uint32_t value : values) {
        PutU32(bytes, value);
    }
    return bytes;
}

inline int32_t Perform(void* object, MetaClassDescription* description, int32_t id, void* userData) {
    MetaOperation function = MetaClassDescription::GetOperationSpecialization(description, id);
    EXPECT_NE(function, nullptr) << "id " << id;
    return function != nullptr ? function(object, description, nullptr, userData) : -1;
}

inline std::vector<int> Values(const DCArray<int>& array) {
    return std::vector<int>(array.begin(), array.end());
}

inline DCArray<ProbeElement> Probes(std::initializer_list<int32_t> values) {
    DCArray<ProbeElement> array;
    for (int32_t value : values) {
        array.Push(ProbeElement{value});
    }
    return array;
}

} // namespace array_meta_test
