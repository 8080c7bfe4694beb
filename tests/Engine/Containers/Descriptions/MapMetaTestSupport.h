// Helpers of the Map and Set meta-operation tests: probe key and value types that record every
// operation and can be made to fail, section writing and reading through the serialize
// operation, equivalence, and the fixture that checks the counted elements.
#pragma once

#include "Containers/Descriptions/MapMetaOperations.h"

#include "Containers/Descriptions/ContainerSerialize.h"
#include "Containers/Descriptions/RegisteredMaps.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"

#include "Engine/Containers/ContainerTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace map_meta_test {

// Every call the probe types saw, in order ("k3" = key 3, "v3" = value 3, by operation).
inline std::vector<std::string> gCalls;
// The probe value that makes a probe operation fail.
constexpr int32_t kFailingValue = -1;

// A value that reads and writes its int as 4 bytes, records every operation and fails (result
// MetaOpResult_Error, bytes still consumed) when its value is kFailingValue.
struct ProbeValue {
    int32_t mValue = 0;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto& value = static_cast<ProbeValue*>(object)->mValue;
        static_cast<MetaStream*>(userData)->SerializeInt(&value);
        gCalls.push_back("s" + std::to_string(value));
        return value == kFailingValue ? MetaOpResult_Error : MetaOpResult_Succeed;
    }
    static int32_t SecondPass(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        const int32_t value = static_cast<ProbeValue*>(object)->mValue;
        gCalls.push_back("v" + std::to_string(value));
        return value == kFailingValue ? MetaOpResult_Error : MetaOpResult_Succeed;
    }
    static int32_t ObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        const int32_t value = static_cast<ProbeValue*>(object)->mValue;
        gCalls.push_back("v" + std::to_string(value));
        *static_cast<MetaObjectStateChecksum*>(userData) += static_cast<uint32_t>(value);
        return value == kFailingValue ? MetaOpResult_Error : MetaOpResult_Succeed;
    }
    static int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto& record = *static_cast<MetaEquivalence*>(userData);
        gCalls.push_back("e" + std::to_string(static_cast<ProbeValue*>(object)->mValue));
        record.mbEqual = static_cast<ProbeValue*>(object)->mValue ==
                         static_cast<const ProbeValue*>(record.mpOther)->mValue;
        return MetaOpResult_Succeed;
    }
    static void DescribeMeta(MetaClassBuilder<ProbeValue>& meta) {
        meta.DefaultObjectFunctions()
            .Operation<MetaOperation_Serialize, &Serialize>()
            .Operation<MetaOperation_SerializeSecondPass, &SecondPass>()
            .Operation<MetaOperation_ObjectState, &ObjectState>()
            .Operation<MetaOperation_Equivalence, &Equivalence>();
    }
};

// A key that records its second pass and object state.
struct ProbeKey {
    int32_t mValue = 0;

    friend bool operator<(const ProbeKey& a, const ProbeKey& b) { return a.mValue < b.mValue; }

    static int32_t Record(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        gCalls.push_back("k" + std::to_string(static_cast<ProbeKey*>(object)->mValue));
        return MetaOpResult_Succeed;
    }
    static void DescribeMeta(MetaClassBuilder<ProbeKey>& meta) {
        meta.DefaultObjectFunctions()
            .Operation<MetaOperation_SerializeSecondPass, &Record>()
            .Operation<MetaOperation_ObjectState, &Record>();
    }
};

} // namespace map_meta_test

ENGINE_TYPE_NAME_AS(map_meta_test::ProbeValue, "ProbeValue");
ENGINE_TYPE_NAME_AS(map_meta_test::ProbeKey, "ProbeKey");

namespace map_meta_test {

using namespace MetaSerializeTestSupport;

inline ByteVector Ints(std::initializer_list<uint32_t> values) {
    ByteVector bytes;
    for (uint32_t value : values) {
        PutU32(bytes, value);
    }
    return bytes;
}

// Out of line, so that the compiler does not follow the object from its allocation.
[[gnu::noinline]] inline Ptr<CountedObject> MakeObject(int value) {
    return Ptr<CountedObject>(new CountedObject(value));
}

template <typename T>
ByteVector WriteSection(T& object) {
    const WriteResult written = Write(&object, GetMetaClassDescription<T>());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    return Section1(written.mFile);
}

template <typename T>
int32_t ReadSection(const ByteVector& section, T& object) {
    return Read(MakeFile({}, section), &object, GetMetaClassDescription<T>()).mResult;
}

template <typename T>
int32_t Perform(T& object, int32_t id, void* userData) {
    return Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, id, userData);
}

template <typename T>
bool Equivalent(T& left, const T& right) {
    MetaEquivalence record{false, &right};
    EXPECT_EQ(Perform(left, MetaOperation_Equivalence, &record), MetaOpResult_Succeed);
    return record.mbEqual;
}

// The object-state record: the running checksum, then a flag.
struct ObjectStateRecord {
    MetaObjectStateChecksum mChecksum = 0;
    bool mbFlag = false;
};

class MapMetaTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        ResetElementCounters();
    }
    void TearDown() override { ExpectNoLiveElements(); }
};

} // namespace map_meta_test
