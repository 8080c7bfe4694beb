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
template <typename T>
TextRead FromText(const char* text, int32_t start = 12345) {
    T object;
    object.mVal = start;
    String source(text);
    const int32_t result = Perform(GetMetaClassDescription<T>(), MetaOperation_FromString, &object, &source);
    return {result, object.mVal};
}

// The text of a wrapper holding value, or "<none>" with result 0.
template <typename T>
String ToText(int32_t value, int32_t* result = nullptr) {
    T object;
    object.mVal = value;
    String text("<none>");
    const int32_t got = Perform(GetMetaClassDescription<T>(), MetaOperation_ToString, &object, &text);
    if (result != nullptr) {
        *result = got;
    }
    return text;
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
// object serialized as its 4 bytes and read back from them.
template <typename T>
void CheckWrapper(const char* name) {
    SCOPED_TRACE(name);
    MetaClassDescription* description = GetMetaClassDescription<T>();
    EXPECT_STREQ(description->mpTypeName, name);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(name)), description);
    EXPECT_EQ(description->GetFlags(), 0x8008u | MetaFlag_Registered);
    EXPECT_EQ(description->mClassSize, 4u);
    const MetaMemberDescription* value = description->mpFirstMember;
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->mpName, "mVal");
    EXPECT_EQ(value->mFlags, 0x40u);
    ASSERT_NE(value->mpNext, nullptr);
    EXPECT_STREQ(value->mpNext->mpName, "Baseclass_EnumBase");
    EXPECT_EQ(value->mpNext->mFlags, 0x10u);

    std::size_t names = 0;
    for (const MetaEnumDescription* record = value->mpEnumDescriptions; record != nullptr;
         record = record->mpNext) {
        ++names;
    }
    EXPECT_EQ(names, std::size(T::kMetaEnumValues));

    for (std::size_t i = 0; i < std::size(T::kMetaEnumValues); ++i) {
        const MetaEnumValue& row = T::kMetaEnumValues[i];
        const TextRead read = FromText<T>(row.mpName);
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed) << row.mpName;
        EXPECT_EQ(read.mValue, row.mValue) << row.mpName;
        const char* expected = row.mpName;
        for (std::size_t j = i + 1; j < std::size(T::kMetaEnumValues); ++j) {
            if (T::kMetaEnumValues[j].mValue == row.mValue) {
                expected = T::kMetaEnumValues[j].mpName;
            }
        }
        EXPECT_EQ(ToText<T>(row.mValue), expected);

        T object;
        object.mVal = row.mValue;
        ByteVector four;
        MetaSerializeTestSupport::PutU32(four, static_cast<uint32_t>(row.mValue));
        EXPECT_EQ(WrittenBytes(&object, description), four);
        T back;
        back.mVal = row.mValue + 1;
        EXPECT_EQ(ReadBytes(four, &back, description), MetaOpResult_Succeed);
        EXPECT_EQ(back.mVal, row.mValue);
    }
}

} // namespace TypeDescriptionTestSupport
