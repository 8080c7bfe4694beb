// Helpers of the container stream form tests: records that take no bytes, that hide their member
// or that fail to write or read, little-endian counts and reading a section into a container.
#pragma once

#include "Containers/Descriptions/ContainerSerialize.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Templates/DArray.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Deque.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/SArray.h"
#include "Containers/Templates/Set.h"

#include "Engine/Containers/ContainerTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Core/String.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Stream/MetaStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace container_serialize_test {

// A record with no members: it takes no bytes in a stream.
struct EmptyRecord {
    static void DescribeMeta(MetaClassBuilder<EmptyRecord>& meta) { meta.DefaultObjectFunctions(); }
};

// Holds an empty record without a block (still no bytes) and one inside a block (4 bytes).
struct UnblockedEmpty {
    EmptyRecord mInner;
    static void DescribeMeta(MetaClassBuilder<UnblockedEmpty>& meta) {
        meta.DefaultObjectFunctions().Member<&UnblockedEmpty::mInner>("mInner", MetaMemberFlag_NoBlock);
    }
};
struct BlockedEmpty {
    EmptyRecord mInner;
    static void DescribeMeta(MetaClassBuilder<BlockedEmpty>& meta) {
        meta.DefaultObjectFunctions().Member<&BlockedEmpty::mInner>("mInner");
    }
};
// Its only member is not serialized.
struct HiddenMember {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<HiddenMember>& meta) {
        meta.DefaultObjectFunctions().Member<&HiddenMember::mValue>("mValue", MetaMemberFlag_NotSerialized);
    }
};

// Writes its value as 4 bytes and then fails when the value is negative, so a failed write has
// already put bytes into the stream.
struct FailingWrite {
    int32_t mValue = 0;
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto& self = *static_cast<FailingWrite*>(object);
        static_cast<MetaStream*>(userData)->SerializeInt(&self.mValue);
        return self.mValue < 0 ? MetaOpResult_Error : MetaOpResult_Succeed;
    }
    static void DescribeMeta(MetaClassBuilder<FailingWrite>& meta) {
        meta.DefaultObjectFunctions().Operation<MetaOperation_Serialize, &Serialize>();
    }
    friend bool operator<(const FailingWrite& a, const FailingWrite& b) { return a.mValue < b.mValue; }
};

// A record left to the default serializer (blocks and a layout version of its own) whose
// second member fails.
struct FailingRecord {
    int32_t mCount = 0;
    FailingWrite mPart;
    static void DescribeMeta(MetaClassBuilder<FailingRecord>& meta) {
        meta.DefaultObjectFunctions().Member<&FailingRecord::mCount>("mCount").Member<&FailingRecord::mPart>(
            "mPart");
    }
};

} // namespace container_serialize_test

ENGINE_TYPE_NAME_AS(container_serialize_test::FailingWrite, "FailingWrite");
ENGINE_TYPE_NAME_AS(container_serialize_test::FailingRecord, "FailingRecord");
ENGINE_TYPE_NAME_AS(container_serialize_test::EmptyRecord, "EmptyRecord");
ENGINE_TYPE_NAME_AS(container_serialize_test::UnblockedEmpty, "UnblockedEmpty");
ENGINE_TYPE_NAME_AS(container_serialize_test::BlockedEmpty, "BlockedEmpty");
ENGINE_TYPE_NAME_AS(container_serialize_test::HiddenMember, "HiddenMember");

namespace container_serialize_test {

using namespace MetaSerializeTestSupport;

inline ByteVector Ints(std::initializer_list<uint32_t> values) {
    ByteVector bytes;
    for (uint32_t value : values) {
        PutU32(bytes, value);
    }
    return bytes;
}

template <typename T>
ReadResult ReadInto(const ByteVector& section, T& object) {
    return Read(MakeFile({}, section), &object, GetMetaClassDescription<T>());
}

} // namespace container_serialize_test
