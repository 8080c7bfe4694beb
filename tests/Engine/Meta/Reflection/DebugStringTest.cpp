// DebugString's description: a 32-byte text whose stream form is an empty String in its place,
// converted from String, checksummed by its bytes and given as text as itself.
#include "Meta/Reflection/DebugString.h"

#include "Core/String.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Stream/MetaStream.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <string>

namespace debug_string_test {

using namespace MetaSerializeTestSupport;

class DebugStringTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

int32_t PerformOn(int32_t id, DebugString& value, void* userData) {
    MetaClassDescription* description = GetMetaClassDescription<DebugString>();
    MetaOperation operation = MetaClassDescription::GetOperationSpecialization(description, id);
    EXPECT_NE(operation, nullptr) << "id " << id;
    return operation != nullptr ? operation(&value, description, nullptr, userData) : -1;
}

TEST_F(DebugStringTest, DescriptionIsRegisteredAtStartUpWithItsOperationsInOrder) {
    MetaIntrinsic::RegisterIntrinsicTypes();
    MetaClassDescription* description = MetaClassDescription::FindByTypeCrc(Symbol("DebugString").GetCRC());
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description, GetMetaClassDescription<DebugString>());
    EXPECT_STREQ(description->mpTypeName, "DebugString");
    EXPECT_EQ(description->mClassSize, 32u);
    EXPECT_EQ(description->GetFlags(), MetaFlag_Registered);
    EXPECT_EQ(description->mpFirstMember, nullptr);
    EXPECT_EQ(test::InstallationOrder(description), (std::vector<int32_t>{74, 6, 15, 23, 10}));

    // The object functions are the string's own: a copy holds its own heap text.
    DebugString source(std::string(40, 'x'));
    void* copy = MetaClassDescription::New(description);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(static_cast<DebugString*>(copy)->empty());
    MetaClassDescription::Destroy(description, copy);
    MetaClassDescription::CopyConstruct(description, copy, &source);
    source.assign("changed");
    EXPECT_EQ(*static_cast<DebugString*>(copy), std::string(40, 'x'));
    MetaClassDescription::Delete(description, copy);
}

TEST_F(DebugStringTest, IsWrittenAsAnEmptyStringAndAReadDropsTheStoredText) {
    MetaClassDescription* description = GetMetaClassDescription<DebugString>();
    DebugString text("abc");
    const WriteResult written = Write(&text, description);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), (ByteVector{0, 0, 0, 0})) << Hex(Section1(written.mFile));
    EXPECT_EQ(text, "abc");

    // A stored text is read in full (the section is used up) and the value keeps its own.
    ByteVector section;
    PutString(section, "stored text");
    DebugString target("kept");
    const ReadResult read = Read(MakeFile({}, section), &target, description);
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(target, "kept");
}

// A stored text that the section cuts short fails the value, as it fails a String: a length
// word with too few bytes behind it, a length word itself cut short, and no bytes at all.
TEST_F(DebugStringTest, AStoredTextCutShortFails) {
    MetaClassDescription* description = GetMetaClassDescription<DebugString>();
    ByteVector whole;
    PutString(whole, "stored text");
    const struct {
        const char* mpCase;
        size_t mBytes;
    } cases[] = {{"length and 3 of 11 bytes", 7}, {"2 bytes of the length", 2}, {"nothing", 0}};
    for (const auto& row : cases) {
        const ByteVector section(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(row.mBytes));
        DebugString target("kept");
        const ReadResult read = Read(MakeFile({}, section), &target, description);
        EXPECT_EQ(read.mResult, MetaOpResult_Error) << row.mpCase;
        EXPECT_EQ(target, "kept") << row.mpCase;
    }
}

// A stream that is neither reading nor writing (closed) passes nothing through: the operation
// still succeeds and the text stays.
TEST_F(DebugStringTest, AClosedStreamChangesNothingAndSucceeds) {
    MetaStream closed;
    ASSERT_EQ(closed.GetMode(), MetaStream::eMetaStream_Closed);
    DebugString text("abc");
    EXPECT_EQ(PerformOn(MetaOperation_Serialize, text, &closed), MetaOpResult_Succeed);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(closed.GetMode(), MetaStream::eMetaStream_Closed);
}

TEST_F(DebugStringTest, ConvertsFromAStringOnlyAndChecksumsItsBytes) {
    String from("from a String");
    DebugString value("old");
    MetaConvertFromInfo info{&from, GetMetaClassDescription<String>()};
    EXPECT_EQ(PerformOn(MetaOperation_ConvertFrom, value, &info), MetaOpResult_Succeed);
    EXPECT_EQ(value, "from a String");

    // Another source goes to the default conversion, which knows none: the value is kept.
    int32_t number = 5;
    MetaConvertFromInfo other{&number, GetMetaClassDescription<int32_t>()};
    EXPECT_NE(PerformOn(MetaOperation_ConvertFrom, value, &other), MetaOpResult_Succeed);
    EXPECT_EQ(value, "from a String");

    // The CRC-32 check value, taken whole and continued in two pieces.
    DebugString check("123456789");
    MetaObjectStateChecksum crc = 0;
    EXPECT_EQ(PerformOn(MetaOperation_ObjectState, check, &crc), MetaOpResult_Succeed);
    EXPECT_EQ(crc, 0xCBF43926u);
    DebugString first("1234");
    DebugString rest("56789");
    crc = 0;
    PerformOn(MetaOperation_ObjectState, first, &crc);
    PerformOn(MetaOperation_ObjectState, rest, &crc);
    EXPECT_EQ(crc, 0xCBF43926u);
}

TEST_F(DebugStringTest, TextFormIsTheTextItself) {
    DebugString value(std::string("with\0zero", 9));
    String text("untouched");
    EXPECT_EQ(PerformOn(MetaOperation_ToString, value, &text), MetaOpResult_Succeed);
    EXPECT_EQ(text.length(), 9u);
    String source("parsed");
    EXPECT_EQ(PerformOn(MetaOperation_FromString, value, &source), MetaOpResult_Succeed);
    EXPECT_EQ(value, "parsed");
}

} // namespace debug_string_test
