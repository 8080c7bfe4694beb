// Helpers of the type-registration tests: perform one operation on an object, check an
// enumeration wrapper against its table (shape, lookup by name hash, every name both ways), and
// write or read one object's bytes through a MetaStream.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace TypeDescriptionTestSupport {

using MetaSerializeTestSupport::ByteVector;

inline int32_t Perform(MetaClassDescription* description, int32_t id, void* object, void* userData) {
    MetaOperation operation = MetaClassDescription::GetOperationSpecialization(description, id);
    if (operation == nullptr) {
        ADD_FAILURE() << description->mpTypeName << " has no operation " << id;
        return -1;
    }
    return operation(object, description, nullptr, userData);
}

// The value of a wrapper after reading text into it (starting from start), and the result.
struct TextRead {
    int32_t mResult;
    int32_t mValue;
};
// What FromText does with object, a wrapper of description whose value is value (compiled once
// in TypeDescriptionTestSupport.cpp, for the tests of the reflection program).
TextRead FromTextOf(MetaClassDescription* description, void* object, int32_t& value, const char* text,
                    int32_t start);
template <typename T>
TextRead FromText(const char* text, int32_t start = 12345) {
    T object;
    return FromTextOf(GetMetaClassDescription<T>(), &object, object.mVal, text, start);
}

// The text of a wrapper holding value, or "<none>" with result 0.
String ToTextOf(MetaClassDescription* description, void* object, int32_t& value, int32_t held,
                int32_t* result);
template <typename T>
String ToText(int32_t value, int32_t* result = nullptr) {
    T object;
    return ToTextOf(GetMetaClassDescription<T>(), &object, object.mVal, value, result);
}

// The stream bytes (section 1) of one object written alone.
inline ByteVector WrittenBytes(void* object, MetaClassDescription* description) {
    MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(object, description);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed) << description->mpTypeName;
    return MetaSerializeTestSupport::Section1(written.mFile);
}

// Reads object from section bytes in a file that lists description (and extra classes) at
// their current versions; the read must consume the section exactly.
inline int32_t ReadBytes(const ByteVector& section, void* object, MetaClassDescription* description,
                         std::vector<MetaClassDescription*> listed = {}) {
    std::vector<MetaSerializeTestSupport::ClassEntry> classes{MetaSerializeTestSupport::Current(description)};
    for (MetaClassDescription* extra : listed) {
        classes.push_back(MetaSerializeTestSupport::Current(extra));
    }
    MetaSerializeTestSupport::ReadResult read = MetaSerializeTestSupport::Read(
        MetaSerializeTestSupport::MakeFile(classes, section), object, description);
    EXPECT_TRUE(read.mbConsumedSection) << description->mpTypeName;
    return read.mResult;
}

// Checks a wrapper's description against its table: registered under name (found by the
// name's hash), flags 0x8008, size 4, members mVal (0x40) and Baseclass_EnumBase (0x10), every
// value name read and written back (where two names share a value the later names it), a bare
// object serialized as its 4 bytes and read back from them. The check is compiled once
// (CheckWrapperOf); object and back are two wrappers of the type, value and backValue their
// values.
void CheckWrapperOf(const char* name, MetaClassDescription* description, const MetaEnumValue* table,
                    std::size_t rows, void* object, int32_t& value, void* back, int32_t& backValue);
template <typename T>
void CheckWrapper(const char* name) {
    T object;
    T back;
    CheckWrapperOf(name, GetMetaClassDescription<T>(), T::kMetaEnumValues, std::size(T::kMetaEnumValues),
                   &object, object.mVal, &back, back.mVal);
}

} // namespace TypeDescriptionTestSupport
