// The checks of TypeDescriptionTestSupport.h that would otherwise be compiled once per wrapper
// type: they reach a wrapper only through its description and its value member.
#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"

namespace TypeDescriptionTestSupport {

// The value argument must refer to the member inside object. It is preset here, changed by the
// operation through object, and then read back through the reference.
TextRead FromTextOf(MetaClassDescription* description, void* object, int32_t& value, const char* text,
                    int32_t start) {
    // The preset is what a caller sees in mValue when the operation fails without storing
    // anything.
    value = start;
    String source(text);
    const int32_t result = Perform(description, MetaOperation_FromString, object, &source);
    return {result, value};
}

String ToTextOf(MetaClassDescription* description, void* object, int32_t& value, int32_t held,
                int32_t* result) {
    value = held;
    // The placeholder stays in place if the operation writes no text, which lets callers tell a
    // missing name from an empty one.
    String text("<none>");
    const int32_t got = Perform(description, MetaOperation_ToString, object, &text);
    if (result != nullptr) {
        *result = got;
    }
    return text;
}

void CheckWrapperOf(const char* name, MetaClassDescription* description, const MetaEnumValue* table,
                    std::size_t rows, void* object, int32_t& value, void* back, int32_t& backValue) {
    // The trace adds the wrapper's name to each failure below, since all wrapper types run through
    // these same lines.
    SCOPED_TRACE(name);
    EXPECT_STREQ(description->mpTypeName, name);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(name)), description);
    EXPECT_EQ(description->GetFlags(), 0x8008u | MetaFlag_Registered);
    EXPECT_EQ(description->mClassSize, 4u);
    const MetaMemberDescription* member = description->mpFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mpName, "mVal");
    EXPECT_EQ(member->mFlags, 0x40u);
    ASSERT_NE(member->mpNext, nullptr);
    EXPECT_STREQ(member->mpNext->mpName, "Baseclass_EnumBase");
    EXPECT_EQ(member->mpNext->mFlags, 0x10u);

    std::size_t names = 0;
    // Reading the names one by one would not notice a surplus record, so the list is counted
    // against the table as well.
    for (const MetaEnumDescription* record = member->mpEnumDescriptions; record != nullptr;
         record = record->mpNext) {
        ++names;
    }
    EXPECT_EQ(names, rows);

    for (std::size_t i = 0; i < rows; ++i) {
        const MetaEnumValue& row = table[i];
        const TextRead read = FromTextOf(description, object, value, row.mpName, 12345);
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed) << row.mpName;
        EXPECT_EQ(read.mValue, row.mValue) << row.mpName;
        const char* expected = row.mpName;
        // Where rows share a value, the last one names it. With rows A = 1 and B = 1, reading "A"
        // gives 1, but writing 1 gives "B".
        for (std::size_t j = i + 1; j < rows; ++j) {
            if (table[j].mValue == row.mValue) {
                expected = table[j].mpName;
            }
        }
        EXPECT_EQ(ToTextOf(description, object, value, row.mValue, nullptr), expected);

        value = row.mValue;
        ByteVector four;
        MetaSerializeTestSupport::PutU32(four, static_cast<uint32_t>(row.mValue));
        EXPECT_EQ(WrittenBytes(object, description), four);
        // Starting one off the expected value makes sure that a read which stores nothing fails
        // the comparison.
        backValue = row.mValue + 1;
        EXPECT_EQ(ReadBytes(four, back, description), MetaOpResult_Succeed);
        EXPECT_EQ(backValue, row.mValue);
    }
}

} // namespace TypeDescriptionTestSupport
