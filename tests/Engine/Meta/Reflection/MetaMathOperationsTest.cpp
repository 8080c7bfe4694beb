// The math and intrinsic value types as the serializer and the text and equality operations see
// them: their text forms and parsers (a table of texts), their equality tests (thresholds and
// NaN), and their stream forms as hand-made bytes, each read back and written again identically.
#include "Meta/Reflection/MetaMathOperations.h"

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Reflection/MetaOperations.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace meta_math_operations_test {

using namespace MetaSerializeTestSupport;

class MetaMathOperationsTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }

    static int32_t Perform(MetaClassDescription* description, int32_t id, void* object, void* userData) {
        return Meta::PerformOperation(object, description, nullptr, id, userData);
    }
    template <typename T>
    static String ToText(T value) {
        String text("unchanged");
        EXPECT_EQ(Perform(GetMetaClassDescription<T>(), MetaOperation_ToString, &value, &text),
                  MetaOpResult_Succeed);
        return text;
    }
    template <typename T>
    static T FromText(T value, const char* text) {
        String source(text);
        EXPECT_EQ(Perform(GetMetaClassDescription<T>(), MetaOperation_FromString, &value, &source),
                  MetaOpResult_Succeed);
        return value;
    }
    template <typename T>
    static bool Equivalent(T left, T right) {
        MetaEquivalence record{false, &right};
        EXPECT_EQ(Perform(GetMetaClassDescription<T>(), MetaOperation_Equivalence, &left, &record),
                  MetaOpResult_Succeed);
        return record.mbEqual;
    }
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST_F(MetaMathOperationsTest, FourFloatTextRoundTrips) {
    EXPECT_EQ(ToText(Color(1.0f, 0.5f, 0.25f, 1.0f)), "1.000000,0.500000,0.250000,1.000000");
    EXPECT_EQ(FromText(Color(), "1.000000,0.500000,0.250000,1.000000"), Color(1.0f, 0.5f, 0.25f, 1.0f));
    EXPECT_EQ(ToText(Quaternion(0.0f, -1.5f, 2.0f, 1.0f)), "0.000000,-1.500000,2.000000,1.000000");
    EXPECT_EQ(ToText(Vector4(1e6f, 0.0f, -0.125f, 3.0f)), "1000000.000000,0.000000,-0.125000,3.000000");
    EXPECT_EQ(ToText(Vector2(0.5f, -2.0f)), "0.500000,-2.000000");
    // The widest float still fits the text buffer.
    const float widest = -std::numeric_limits<float>::max();
    const String wide = ToText(Color(widest, widest, widest, widest));
    EXPECT_EQ(wide.length(), 4 * 47 + 3);
    EXPECT_EQ(FromText(Color(), wide.c_str()), Color(widest, widest, widest, widest));
}

// Parsing never fails: a missing value repeats the last one, text without digits gives 0,
// blanks after commas are skipped, and values without commas are one value.
TEST_F(MetaMathOperationsTest, FourFloatParsingTable) {
    struct Row {
        const char* mpText;
        std::array<float, 4> mExpected;
    };
    const Row rows[] = {
        {"0.5", {0.5f, 0.5f, 0.5f, 0.5f}},
        {"1,2", {1, 2, 2, 2}},
        {"abc", {0, 0, 0, 0}},
        {"1 2 3 4", {1, 1, 1, 1}},
        {"1, 2, 3, 4", {1, 2, 3, 4}},
        {"", {0, 0, 0, 0}},
        {"1,,3,4", {1, 0, 3, 4}},
        {"-1e2,x,3", {-100, 0, 3, 3}},
        {"1,2,3,4,5", {1, 2, 3, 4}},
        {"1e39,-1e39", {INFINITY, -INFINITY, -INFINITY, -INFINITY}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpText);
        const Color color = FromText(Color(9, 9, 9, 9), row.mpText);
        EXPECT_EQ(color, Color(row.mExpected[0], row.mExpected[1], row.mExpected[2], row.mExpected[3]));
        const Quaternion quaternion = FromText(Quaternion(9, 9, 9, 9), row.mpText);
        EXPECT_EQ(quaternion,
                  Quaternion(row.mExpected[0], row.mExpected[1], row.mExpected[2], row.mExpected[3]));
        const Vector4 vector = FromText(Vector4(9, 9, 9, 9), row.mpText);
        EXPECT_EQ(vector, Vector4(row.mExpected[0], row.mExpected[1], row.mExpected[2], row.mExpected[3]));
        EXPECT_EQ(FromText(Vector2(9, 9), row.mpText), Vector2(row.mExpected[0], row.mExpected[1]));
    }
}

TEST_F(MetaMathOperationsTest, EqualityTests) {
    // Color and Quaternion: pairwise under the unordered test, so NaN never makes them differ.
    EXPECT_TRUE(Equivalent(Color(1, 2, 3, 4), Color(1, 2, 3, 4)));
    EXPECT_FALSE(Equivalent(Color(1, 2, 3, 4), Color(1, 2, 3, 4.0001f)));
    EXPECT_TRUE(Equivalent(Color(1, 2, kNaN, 4), Color(1, 2, 3, 4)));
    EXPECT_TRUE(Equivalent(Color(1, 2, 3, 4), Color(1, 2, 3, kNaN)));
    EXPECT_TRUE(Equivalent(Color(0.0f, 0, 0, 0), Color(-0.0f, 0, 0, 0)));
    EXPECT_TRUE(Equivalent(Quaternion(0, 0, kNaN, 1), Quaternion(0, 0, 0, 1)));
    EXPECT_FALSE(Equivalent(Quaternion(0, 0, 0, 1), Quaternion(0, 0, 0, -1)));

    // Polar: each component within 1e-6; NaN differs.
    EXPECT_TRUE(Equivalent(Polar(1, 0.5f, 0.25f), Polar(1, 0.5000005f, 0.25f)));
    EXPECT_FALSE(Equivalent(Polar(1, 0.5f, 0.25f), Polar(1, 0.500002f, 0.25f)));
    EXPECT_FALSE(Equivalent(Polar(1, 0.500002f, 0.25f), Polar(1, 0.5f, 0.25f)));
    EXPECT_FALSE(Equivalent(Polar(kNaN, 0.5f, 0.25f), Polar(kNaN, 0.5f, 0.25f)));

    // Vector2: squared distance below 1e-6; NaN differs.
    EXPECT_TRUE(Equivalent(Vector2(0, 0), Vector2(0.0005f, 0.0005f)));
    EXPECT_FALSE(Equivalent(Vector2(0, 0), Vector2(0.0011f, 0)));
    EXPECT_FALSE(Equivalent(Vector2(kNaN, 0), Vector2(0, 0)));
}

TEST_F(MetaMathOperationsTest, ThreeFloatTypesKeepTheirFourthField) {
    EXPECT_EQ(ToText(Polar(1, 0.5f, 0.25f)), "1.000000,0.500000,0.250000");
    Polar polar = FromText(Polar(7, 7, 7), "2");
    EXPECT_EQ(polar, Polar(2, 2, 2));
}

TEST_F(MetaMathOperationsTest, TransformTextJoinsRotationAndTranslation) {
    const Transform transform(Quaternion(0, 0.5f, 0, 1), Vector3(1, 2, 3));
    const String text = ToText(transform);
    EXPECT_EQ(text, "0.000000,0.500000,0.000000,1.000000|1.000000,2.000000,3.000000");
    EXPECT_EQ(FromText(Transform(), text.c_str()), transform);
    // Without '|' nothing changes; each half goes to its own parser.
    EXPECT_EQ(FromText(transform, "1,2,3,4"), transform);
    EXPECT_EQ(FromText(transform, ""), transform);
    EXPECT_EQ(FromText(transform, "|5"), Transform(Quaternion(0, 0, 0, 0), Vector3(5, 5, 5)));
    EXPECT_EQ(FromText(transform, "1,1,1,1|2|3"), Transform(Quaternion(1, 1, 1, 1), Vector3(2, 2, 2)));
}

// --- Stream forms ---------------------------------------------------------------------------

ByteVector LE(std::initializer_list<float> values) {
    ByteVector bytes;
    for (float value : values) {
        PutFloat(bytes, value);
    }
    return bytes;
}

template <typename T>
ByteVector ObjectBytes(const T& value) {
    ByteVector bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

struct StreamRow {
    const char* mpName;
    MetaClassDescription* (*mpGetter)();
    ByteVector mObject;   // the value in memory
    ByteVector mSection1; // its stream form
};

std::vector<StreamRow> StreamRows() {
    Matrix4 matrix;
    for (int i = 0; i < 16; ++i) {
        matrix.mData[i] = static_cast<float>(i) + 0.5f;
    }
    ByteVector matrixBytes;
    for (int i = 0; i < 16; ++i) {
        PutFloat(matrixBytes, static_cast<float>(i) + 0.5f);
    }
    return {
        {"Matrix4: sixteen floats row by row", &GetMetaClassDescription<Matrix4>, ObjectBytes(matrix),
         matrixBytes},
        {"Quaternion", &GetMetaClassDescription<Quaternion>, ObjectBytes(Quaternion(1, 2, 3, 4)),
         LE({1, 2, 3, 4})},
        {"Vector4", &GetMetaClassDescription<Vector4>, ObjectBytes(Vector4(-1, 0, 1, 2)), LE({-1, 0, 1, 2})},
        {"Vector3", &GetMetaClassDescription<Vector3>, ObjectBytes(Vector3(0.5f, 1, 2)), LE({0.5f, 1, 2})},
        {"Color (its members, no blocks)", &GetMetaClassDescription<Color>, ObjectBytes(Color(1, 0.5f, 0, 1)),
         LE({1, 0.5f, 0, 1})},
        {"Rect: left, right, top, bottom",
         &GetMetaClassDescription<Rect>,
         {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0},
         {1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0}},
        {"Transform: its members, no blocks", &GetMetaClassDescription<Transform>,
         ObjectBytes(Transform(Quaternion(0, 0, 0, 1), Vector3(1, 2, 3))),
         // Quaternion and Vector3 carry flag 0x2: no blocks around them.
         LE({0, 0, 0, 1, 1, 2, 3})},
        {"int8", &GetMetaClassDescription<int8_t>, {0xFF}, {0xFF}},
        {"uint8", &GetMetaClassDescription<uint8_t>, {0x80}, {0x80}},
        {"int16", &GetMetaClassDescription<int16_t>, {0x34, 0x12}, {0x34, 0x12}},
        {"uint16", &GetMetaClassDescription<uint16_t>, {0xFE, 0xFF}, {0xFE, 0xFF}},
        {"int32", &GetMetaClassDescription<int32_t>, {0xFE, 0xFF, 0xFF, 0xFF}, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"uint32", &GetMetaClassDescription<uint32_t>, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"int64",
         &GetMetaClassDescription<int64_t>,
         {1, 2, 3, 4, 5, 6, 7, 0x80},
         {1, 2, 3, 4, 5, 6, 7, 0x80}},
        {"uint64", &GetMetaClassDescription<uint64_t>, {8, 7, 6, 5, 4, 3, 2, 1}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"float", &GetMetaClassDescription<float>, ObjectBytes(1.0f), {0x00, 0x00, 0x80, 0x3F}},
        {"double", &GetMetaClassDescription<double>, ObjectBytes(1.0), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"bool true", &GetMetaClassDescription<bool>, {1}, {'1'}},
        {"bool false", &GetMetaClassDescription<bool>, {0}, {'0'}},
        {"int (compiler type)", &GetMetaClassDescription<CompilerIntegerOf<int>>, {5, 0, 0, 0}, {5, 0, 0, 0}},
        {"unsigned short (compiler type)",
         &GetMetaClassDescription<CompilerIntegerOf<unsigned short>>,
         {5, 1},
         {5, 1}},
        {"__int64 (compiler type)",
         &GetMetaClassDescription<long long>,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {1, 2, 3, 4, 5, 6, 7, 8}},
    };
}

TEST_F(MetaMathOperationsTest, StreamFormsAreHandMadeBytesAndReadBack) {
    for (const StreamRow& row : StreamRows()) {
        SCOPED_TRACE(row.mpName);
        MetaClassDescription* description = row.mpGetter();
        ASSERT_EQ(description->mClassSize, row.mObject.size());
        alignas(16) uint8_t object[64] = {};
        std::memcpy(object, row.mObject.data(), row.mObject.size());
        const WriteResult written = Write(object, description);
        EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(Section1(written.mFile), row.mSection1);

        alignas(16) uint8_t readBack[64] = {};
        MetaClassDescription::Construct(description, readBack);
        const ReadResult read = Read(written.mFile, readBack, description);
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_EQ(ByteVector(readBack, readBack + row.mObject.size()), row.mObject);
        EXPECT_EQ(Write(readBack, description).mFile, written.mFile);
    }
}

// The float groups (Vector3, Vector4, Quaternion, Matrix4) read from a section that ends inside
// the value fail, as a single float does; the whole value succeeds.
TEST_F(MetaMathOperationsTest, FloatGroupsWhoseSectionRunsShortFail) {
    struct Row {
        const char* mpName;
        MetaClassDescription* mpDescription;
        uint32_t mFloatCount;
    };
    const Row rows[] = {
        {"Vector3", GetMetaClassDescription<Vector3>(), 3},
        {"Vector4", GetMetaClassDescription<Vector4>(), 4},
        {"Quaternion", GetMetaClassDescription<Quaternion>(), 4},
        {"Matrix4", GetMetaClassDescription<Matrix4>(), 16},
    };
    for (const Row& row : rows) {
        const ByteVector whole(row.mFloatCount * 4, 0);
        const ByteVector lastFloatCut(whole.begin(), whole.end() - 1);
        const ByteVector oneFloatShort(whole.begin(), whole.end() - 4);
        alignas(16) uint8_t value[64] = {};
        EXPECT_EQ(Read(MakeFile({}, whole), value, row.mpDescription).mResult, MetaOpResult_Succeed)
            << row.mpName;
        EXPECT_EQ(Read(MakeFile({}, lastFloatCut), value, row.mpDescription).mResult, MetaOpResult_Error)
            << row.mpName;
        EXPECT_EQ(Read(MakeFile({}, oneFloatShort), value, row.mpDescription).mResult, MetaOpResult_Error)
            << row.mpName;
        EXPECT_EQ(Read(MakeFile({}, {}), value, row.mpDescription).mResult, MetaOpResult_Error) << row.mpName;
    }
}

// The older four-byte bool: any nonzero byte among the four is true.
TEST_F(MetaMathOperationsTest, BoolReadsTheOlderFourByteForm) {
    MetaClassDescription* description = GetMetaClassDescription<bool>();
    const ByteVector cases[][2] = {{{0x02, 0, 0, 0}, {1}}, {{0, 0, 0, 0}, {0}}, {{0, 0, 0, 1}, {1}}};
    for (const auto& c : cases) {
        bool value = !c[1][0];
        const ReadResult read = Read(MakeFile({}, c[0]), &value, description);
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_EQ(value, c[1][0] != 0);
    }
}

TEST_F(MetaMathOperationsTest, StringAndSymbolStreamForms) {
    String text("ab");
    const WriteResult string = Write(&text, GetMetaClassDescription<String>());
    EXPECT_EQ(string.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(string.mFile, MakeFile({}, {2, 0, 0, 0, 'a', 'b'}));
    String readText("old");
    EXPECT_EQ(Read(string.mFile, &readText, GetMetaClassDescription<String>()).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(readText, "ab");

    // A Symbol: its hash in section 1, a zero text length in section 2, and the Symbol class in
    // the table. Reading at the top level (no section 2) still succeeds.
    Symbol symbol("Agent");
    MetaClassDescription* symbolDescription = GetMetaClassDescription<Symbol>();
    const WriteResult written = Write(&symbol, symbolDescription);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    ByteVector hash;
    PutU64(hash, Symbol("Agent").GetCRC());
    EXPECT_EQ(written.mFile, MakeFile({Current(symbolDescription)}, hash, {0, 0, 0, 0}));
    Symbol readSymbol;
    const ReadResult read = Read(written.mFile, &readSymbol, symbolDescription);
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(readSymbol, symbol);
}

} // namespace meta_math_operations_test
