// Helpers of the List and Deque description tests: little-endian counts, texts, elements of a
// list, reading into and writing sections of a container, and equivalence.
#pragma once

#include "Containers/Descriptions/ListDescriptions.h"
#include "Containers/Descriptions/RegisteredLists.h"
#include "Containers/Templates/Deque.h"
#include "Containers/Templates/List.h"

#include "Containers/Descriptions/ContainerSerialize.h"
#include "Containers/Templates/DCArray.h"
#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include "Engine/Containers/ContainerTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace list_meta_test {

using namespace MetaSerializeTestSupport;

inline ByteVector Ints(std::initializer_list<uint32_t> values) {
    ByteVector bytes;
    for (uint32_t value : values) {
        PutU32(bytes, value);
    }
    return bytes;
}

inline String Text(const std::string& text) {
    return String(text.c_str());
}

template <typename T>
std::vector<T> Elements(const List<T>& list) {
    return std::vector<T>(list.begin(), list.end());
}

template <typename C>
ReadResult ReadInto(const ByteVector& section, C& object, std::vector<ClassEntry> classes = {}) {
    return Read(MakeFile(classes, section), &object, GetMetaClassDescription<C>());
}

template <typename C>
ByteVector Section(C& object, int32_t expectedResult = MetaOpResult_Succeed) {
    const WriteResult written = Write(&object, GetMetaClassDescription<C>());
    EXPECT_EQ(written.mResult, expectedResult);
    return Section1(written.mFile);
}

template <typename C>
bool Equal(C& a, C& b) {
    MetaEquivalence record{false, &b};
    EXPECT_EQ(
        Meta::PerformOperation(&a, GetMetaClassDescription<C>(), nullptr, MetaOperation_Equivalence, &record),
        MetaOpResult_Succeed);
    return record.mbEqual;
}

} // namespace list_meta_test
