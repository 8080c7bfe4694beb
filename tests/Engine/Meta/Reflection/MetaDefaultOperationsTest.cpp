// The equivalence, object-state and conversion defaults: the conversion pairs (those with types
// of other subsystems through stand-ins registered under their names) and the pairs
// refused (destination untouched, no byte beyond the destination written), the member walk of
// equivalence (order, stopping at the first unequal member, byte comparison of classes without
// members) and of the checksum (skip flags on class, member and member type, failures not
// stopping the walk), and the enumeration and Symbol conversions falling back to the default.
#include "Meta/Reflection/MetaDefaultOperations.h"

#include "Core/Hash/Crc32.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace MetaDefaultOperationsTestTypes {

// The fixed underlying type makes the value exactly four bytes, which the conversion rows rely on
// when they lay it out as a raw int32.
enum Mode : int32_t { eMode_Off = 0, eMode_On = 1, eMode_Auto = 7 };

// The conversion rows treat this wrapper as an int32 at its first byte, so mVal must stay at the
// start. One row stores 12345, which is not among the listed values: the default conversion does
// not check a number against the table.
struct EnumDefaultTestMode : EnumBase {
    Mode mVal = eMode_Off;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eMode_Off", 0}, {"eMode_On", 1}, {"eMode_Auto", 7}};
};

// A member type whose equivalence counts its calls, to see where the walk stops.
struct Probe {
    int32_t mValue = 0;
    // Shared by all probes and never reset by the class itself, so a test has to set it to 0
    // before each comparison it wants to count.
    static inline int sEquivalenceCalls = 0;

    // The verdict goes into the record's mbEqual; the return value says merely that the operation
    // ran. Here object is the left side and mpOther the right side.
    static int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        ++sEquivalenceCalls;
        MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
        record->mbEqual =
            static_cast<Probe*>(object)->mValue == static_cast<const Probe*>(record->mpOther)->mValue;
        return MetaOpResult_Succeed;
    }
    // mValue has no member record, so equality of probes can come only from the function installed
    // here.
    static void DescribeMeta(MetaClassBuilder<Probe>& meta) {
        meta.DefaultObjectFunctions().Operation<MetaOperation_Equivalence, &Probe::Equivalence>();
    }
};

// Has no equivalence of its own, so comparing two pairs falls to the default walk, which visits
// mFirst before mSecond.
struct ProbePair {
    Probe mFirst;
    Probe mSecond;
    static void DescribeMeta(MetaClassBuilder<ProbePair>& meta) {
        meta.DefaultObjectFunctions().Member<&ProbePair::mFirst>("mFirst").Member<&ProbePair::mSecond>(
            "mSecond");
    }
};

// A member type left out of the checksum by its class flags.
struct Unchecked {
    // The value is described, so it would be folded into the checksum if the class flag did not
    // prevent it.
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<Unchecked>& meta) {
        meta.Flags(MetaFlag_SkipObjectState).DefaultObjectFunctions().Member<&Unchecked::mValue>("mValue");
    }
};

// A member type whose checksum fails after folding a marker byte.
struct Failing {
    int32_t mValue = 0;
    static int32_t Checksum(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        MetaObjectStateChecksum* crc = static_cast<MetaObjectStateChecksum*>(userData);
        // A single known byte leaves a trace in the checksum, so the test can tell that this
        // function was really called before it reported failure.
        const unsigned char marker = 0x5A;
        *crc = CRC32Update(*crc, &marker, 1);
        return MetaOpResult_Error;
    }
    static void DescribeMeta(MetaClassBuilder<Failing>& meta) {
        meta.DefaultObjectFunctions().Operation<MetaOperation_ObjectState, &Failing::Checksum>();
    }
};

// Four described members, of which two count towards the checksum: mCount and mName. mSkipped is
// left out by the flag on its member record, mUnchecked by the flag on its type.
struct Checked {
    int32_t mCount = 0;
    String mName;
    int32_t mSkipped = 0;
    Unchecked mUnchecked;
    static void DescribeMeta(MetaClassBuilder<Checked>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&Checked::mCount>("mCount")
            .Member<&Checked::mName>("mName")
            .Member<&Checked::mSkipped>("mSkipped", MetaMemberFlag_SkipObjectState)
            .Member<&Checked::mUnchecked>("mUnchecked");
    }
};

// The failing member must come first; with the order reversed, a walk that stops at a failure
// would go unnoticed.
struct CheckedWithFailure {
    Failing mFailing;
    int32_t mAfter = 0;
    static void DescribeMeta(MetaClassBuilder<CheckedWithFailure>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&CheckedWithFailure::mFailing>("mFailing")
            .Member<&CheckedWithFailure::mAfter>("mAfter");
    }
};

// Carries the same class flag as Unchecked, but is used as the outermost object and not as a
// member.
struct SkippedClass {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<SkippedClass>& meta) {
        meta.Flags(MetaFlag_SkipObjectState).DefaultObjectFunctions().Member<&SkippedClass::mValue>("mValue");
    }
};

// Stand-ins for types of other subsystems that the conversion knows by their registered names.
struct StandInColorHDR {
    float r = 0, g = 0, b = 0, intensity = 1;
    static void DescribeMeta(MetaClassBuilder<StandInColorHDR>& meta) { meta.DefaultObjectFunctions(); }
};
// Holds one number that both alignment enumerations are converted from. The vertical one turns 8
// into 1 and 32 into 3; the horizontal one turns 4 into 3 and 8, which is not one of its own
// values, into 0. The combined 18 (2 + 16) also gives 0 horizontally, so the number is compared as
// a whole and not bit by bit.
struct StandInTextAlignment {
    int32_t mAlignmentType = 0;
    static void DescribeMeta(MetaClassBuilder<StandInTextAlignment>& meta) {
        meta.DefaultObjectFunctions().Member<&StandInTextAlignment::mAlignmentType>("mAlignmentType");
    }
};
// The lists of names here are shorter than the set of results: the conversion may store 3, which
// has no entry. It writes the number without consulting the list.
struct StandInHAlignment : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"None", 0}, {"Left Justified", 1}};
};
struct StandInVAlignment : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"None", 0}, {"Top", 1}};
};
// Converted from bool: true stores 1 and false stores 0.
struct StandInBakeOnStatic : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eLightEnvBakeOnStatic_Default", 0}};
};

} // namespace MetaDefaultOperationsTestTypes

ENGINE_TYPE_NAME_AS(MetaDefaultOperationsTestTypes::StandInColorHDR, "ColorHDR");
ENGINE_TYPE_NAME_AS(MetaDefaultOperationsTestTypes::StandInTextAlignment, "TextAlignmentType");
ENGINE_TYPE_NAME_AS(MetaDefaultOperationsTestTypes::StandInHAlignment, "EnumHTextAlignmentType");
ENGINE_TYPE_NAME_AS(MetaDefaultOperationsTestTypes::StandInVAlignment, "EnumVTextAlignmentType");
ENGINE_TYPE_NAME_AS(MetaDefaultOperationsTestTypes::StandInBakeOnStatic, "EnumK4LightEnvBakeOnStatic");

// Types are found by the hash of their name, so these names must differ from those of all other
// described types in the test program.
ENGINE_TYPE_NAME_AS(MetaDefaultOperationsTestTypes::EnumDefaultTestMode, "EnumDefaultTestMode");
ENGINE_TYPE_NAME_AS(MetaDefaultOperationsTestTypes::Probe, "DefaultTestProbe");
ENGINE_TYPE_NAME_AS(MetaDefaultOperationsTestTypes::ProbePair, "DefaultTestProbePair");
ENGINE_TYPE_NAME_AS(MetaDefaultOperationsTestTypes::Unchecked, "DefaultTestUnchecked");
ENGINE_TYPE_NAME_AS(MetaDefaultOperationsTestTypes::Failing, "DefaultTestFailing");
ENGINE_TYPE_NAME_AS(MetaDefaultOperationsTestTypes::Checked, "DefaultTestChecked");
ENGINE_TYPE_NAME_AS(MetaDefaultOperationsTestTypes::CheckedWithFailure, "DefaultTestCheckedWithFailure");
ENGINE_TYPE_NAME_AS(MetaDefaultOperationsTestTypes::SkippedClass, "DefaultTestSkippedClass");

namespace meta_default_operations_test {

using namespace MetaDefaultOperationsTestTypes;

class MetaDefaultOperationsTest : public ::testing::Test {
protected:
    // Descriptions are dropped around each test, so the getters in a test build them afresh.
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

using Bytes = std::array<unsigned char, 16>;

// value's bytes followed by fill.
template <typename T>
Bytes B(T value, unsigned char fill = 0xCD) {
    // Stops a type larger than the 16-byte buffer at compile time, before memcpy could run past
    // the end. For a small type the rest stays at the fill value: B(false) is one 00 byte followed
    // by fifteen CD bytes.
    static_assert(sizeof(T) <= sizeof(Bytes));
    Bytes bytes;
    bytes.fill(fill);
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

using Getter = MetaClassDescription* (*)();

// The two types are given as getters, which are called when the row runs. mResult is 1 for a
// conversion that was carried out and 0 for one that was refused.
struct ConvertCase {
    const char* mpName;
    Getter mpTo;
    Getter mpFrom;
    Bytes mSource;
    Bytes mBefore;
    int32_t mResult;
    Bytes mAfter; // the whole buffer: bytes past the destination must stay as they were
};

TEST_F(MetaDefaultOperationsTest, ConvertFromPairs) {
    using Wrapper = EnumDefaultTestMode;
    // Narrowing keeps the low bits: 0x12345 becomes 0x2345 as int16, and 0x123456789ABCDEF0
    // becomes 0x9ABCDEF0 as uint32. The source type decides what counts as true: any int32 other
    // than 0 does, but of the compiler's int just the value 1, so 2 gives false. The starting
    // value of the destination differs from the expected one in the accepted rows, so a conversion
    // that wrote nothing cannot pass. In the refused rows the source differs from the destination,
    // so a stray write would show.
    const std::vector<ConvertCase> cases = {
        {"bool <- int32 5", &GetMetaClassDescription<bool>, &GetMetaClassDescription<int32_t>, B(int32_t{5}),
         B(false), 1, B(true)},
        {"bool <- int32 0", &GetMetaClassDescription<bool>, &GetMetaClassDescription<int32_t>, B(int32_t{0}),
         B(true), 1, B(false)},
        {"bool <- int32 -1", &GetMetaClassDescription<bool>, &GetMetaClassDescription<int32_t>,
         B(int32_t{-1}), B(false), 1, B(true)},
        {"int32 <- enumeration wrapper", &GetMetaClassDescription<int32_t>, &GetMetaClassDescription<Wrapper>,
         B(int32_t{7}), B(int32_t{0}), 1, B(int32_t{7})},
        {"uint32 <- uint64 low bits", &GetMetaClassDescription<uint32_t>, &GetMetaClassDescription<uint64_t>,
         B(uint64_t{0x123456789ABCDEF0}), B(uint32_t{0}), 1, B(uint32_t{0x9ABCDEF0})},
        {"int16 <- int32 low bits", &GetMetaClassDescription<int16_t>, &GetMetaClassDescription<int32_t>,
         B(int32_t{0x12345}), B(int16_t{0}), 1, B(int16_t{0x2345})},
        {"int16 <- int32 -2", &GetMetaClassDescription<int16_t>, &GetMetaClassDescription<int32_t>,
         B(int32_t{-2}), B(int16_t{0}), 1, B(int16_t{-2})},
        {"int32 <- int32", &GetMetaClassDescription<int32_t>, &GetMetaClassDescription<int32_t>,
         B(int32_t{-9}), B(int32_t{1}), 1, B(int32_t{-9})},
        {"Vector2 <- float", &GetMetaClassDescription<Vector2>, &GetMetaClassDescription<float>, B(2.5f),
         B(Vector2(1, 2)), 1, B(Vector2(2.5f, 2.5f))},
        {"Vector3 <- float", &GetMetaClassDescription<Vector3>, &GetMetaClassDescription<float>, B(2.5f),
         B(Vector3(1, 2, 3)), 1, B(Vector3(2.5f, 2.5f, 2.5f))},
        {"Vector4 <- float", &GetMetaClassDescription<Vector4>, &GetMetaClassDescription<float>, B(-1.0f),
         B(Vector4(1, 2, 3, 4)), 1, B(Vector4(-1, -1, -1, -1))},
        {"enumeration <- int", &GetMetaClassDescription<Wrapper>,
         &GetMetaClassDescription<CompilerIntegerOf<int>>, B(int32_t{12345}), B(int32_t{0}), 1,
         B(int32_t{12345})},
        {"bool <- int 1", &GetMetaClassDescription<bool>, &GetMetaClassDescription<CompilerIntegerOf<int>>,
         B(int32_t{1}), B(false), 1, B(true)},
        {"bool <- int 2 (only 1 is true)", &GetMetaClassDescription<bool>,
         &GetMetaClassDescription<CompilerIntegerOf<int>>, B(int32_t{2}), B(true), 1, B(false)},
        {"EnumVTextAlignmentType <- TextAlignmentType 8", &GetMetaClassDescription<StandInVAlignment>,
         &GetMetaClassDescription<StandInTextAlignment>, B(int32_t{8}), B(int32_t{5}), 1, B(int32_t{1})},
        {"EnumVTextAlignmentType <- TextAlignmentType 32", &GetMetaClassDescription<StandInVAlignment>,
         &GetMetaClassDescription<StandInTextAlignment>, B(int32_t{32}), B(int32_t{5}), 1, B(int32_t{3})},
        {"EnumHTextAlignmentType <- TextAlignmentType 8", &GetMetaClassDescription<StandInHAlignment>,
         &GetMetaClassDescription<StandInTextAlignment>, B(int32_t{8}), B(int32_t{5}), 1, B(int32_t{0})},
        {"EnumHTextAlignmentType <- TextAlignmentType 4", &GetMetaClassDescription<StandInHAlignment>,
         &GetMetaClassDescription<StandInTextAlignment>, B(int32_t{4}), B(int32_t{5}), 1, B(int32_t{3})},
        {"EnumHTextAlignmentType <- combined 2 + 16", &GetMetaClassDescription<StandInHAlignment>,
         &GetMetaClassDescription<StandInTextAlignment>, B(int32_t{18}), B(int32_t{5}), 1, B(int32_t{0})},
        {"Color <- ColorHDR", &GetMetaClassDescription<Color>, &GetMetaClassDescription<StandInColorHDR>,
         B(StandInColorHDR{1, 0.5f, 0, 2}), B(Color(9, 9, 9, 9)), 1, B(Color(2, 1, 0, 1))},
        {"ColorHDR <- Color", &GetMetaClassDescription<StandInColorHDR>, &GetMetaClassDescription<Color>,
         B(Color(0.25f, 0.5f, 0.75f, 0.125f)), B(StandInColorHDR{9, 9, 9, 9}), 1,
         B(StandInColorHDR{0.25f, 0.5f, 0.75f, 1})},
        {"EnumK4LightEnvBakeOnStatic <- bool true", &GetMetaClassDescription<StandInBakeOnStatic>,
         &GetMetaClassDescription<bool>, B(true), B(int32_t{7}), 1, B(int32_t{1})},
        {"EnumK4LightEnvBakeOnStatic <- bool false", &GetMetaClassDescription<StandInBakeOnStatic>,
         &GetMetaClassDescription<bool>, B(false), B(int32_t{7}), 1, B(int32_t{0})},
        // Refused: the destination keeps its bytes.
        {"int32 <- TextAlignmentType", &GetMetaClassDescription<int32_t>,
         &GetMetaClassDescription<StandInTextAlignment>, B(int32_t{8}), B(int32_t{5}), 0, B(int32_t{5})},
        {"ColorHDR <- float", &GetMetaClassDescription<StandInColorHDR>, &GetMetaClassDescription<float>,
         B(0.5f), B(StandInColorHDR{9, 9, 9, 9}), 0, B(StandInColorHDR{9, 9, 9, 9})},
        {"int32 <- EnumBase itself", &GetMetaClassDescription<int32_t>, &GetMetaClassDescription<EnumBase>,
         B(int32_t{7}), B(int32_t{3}), 0, B(int32_t{3})},
        {"enumeration <- int32 (the wrapper's own rule)", &GetMetaClassDescription<Wrapper>,
         &GetMetaClassDescription<int32_t>, B(int32_t{7}), B(int32_t{3}), 0, B(int32_t{3})},
        {"enumeration <- float", &GetMetaClassDescription<Wrapper>, &GetMetaClassDescription<float>, B(1.0f),
         B(int32_t{3}), 0, B(int32_t{3})},
        {"uint32 <- int64", &GetMetaClassDescription<uint32_t>, &GetMetaClassDescription<int64_t>,
         B(int64_t{5}), B(uint32_t{3}), 0, B(uint32_t{3})},
        {"int16 <- float", &GetMetaClassDescription<int16_t>, &GetMetaClassDescription<float>, B(2.0f),
         B(int16_t{3}), 0, B(int16_t{3})},
        {"int32 <- int", &GetMetaClassDescription<int32_t>, &GetMetaClassDescription<CompilerIntegerOf<int>>,
         B(int32_t{5}), B(int32_t{3}), 0, B(int32_t{3})},
        {"bool <- bool", &GetMetaClassDescription<bool>, &GetMetaClassDescription<bool>, B(true), B(false), 0,
         B(false)},
        {"Color <- float", &GetMetaClassDescription<Color>, &GetMetaClassDescription<float>, B(0.5f),
         B(int32_t{3}), 0, B(int32_t{3})},
        {"Vector3 <- double", &GetMetaClassDescription<Vector3>, &GetMetaClassDescription<double>, B(2.5),
         B(Vector3(1, 2, 3)), 0, B(Vector3(1, 2, 3))},
        {"Symbol <- int32", &GetMetaClassDescription<Symbol>, &GetMetaClassDescription<int32_t>,
         B(int32_t{5}), B(uint64_t{3}), 0, B(uint64_t{3})},
    };
    for (const ConvertCase& c : cases) {
        // All rows share the two expectations below, so the row's name has to be added to a
        // failure message.
        SCOPED_TRACE(c.mpName);
        // Working copies, since the table is const, aligned so that a conversion may access them
        // as any of the row types.
        alignas(16) Bytes destination = c.mBefore;
        alignas(16) Bytes source = c.mSource;
        MetaConvertFromInfo info{source.data(), c.mpFrom()};
        // Calls the default directly. PerformOperation would first use a conversion installed by
        // the destination type, and the refusals of the default could not be seen.
        EXPECT_EQ(Meta::DefaultConvertFrom(destination.data(), c.mpTo(), nullptr, &info), c.mResult);
        // Compares all 16 bytes. For a bool destination, a four-byte write would also overwrite
        // three CD bytes and fail here, even if the first byte were right.
        EXPECT_EQ(destination, c.mAfter);
    }
}

// float's own conversion takes a ColorHDR's intensity.
TEST_F(MetaDefaultOperationsTest, FloatFromColorHDRTakesTheIntensity) {
    // The four values all differ, so the result shows which field was taken.
    StandInColorHDR color{0.25f, 0.5f, 0.75f, 8.0f};
    MetaConvertFromInfo info{&color, GetMetaClassDescription<StandInColorHDR>()};
    float value = 1.0f;
    // Goes through the description of float, whose installed conversion handles this source, not
    // straight to the default.
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<float>(), nullptr,
                                     MetaOperation_ConvertFrom, &info),
              MetaOpResult_Succeed);
    EXPECT_EQ(value, 8.0f);
}

TEST_F(MetaDefaultOperationsTest, ConvertFromWithoutSourceChangesNothing) {
    int32_t value = 3;
    MetaConvertFromInfo noObject{nullptr, GetMetaClassDescription<int32_t>()};
    int32_t five = 5;
    MetaConvertFromInfo noDescription{&five, nullptr};
    // The cast gives the null entry the same type as the other two; with a bare nullptr the
    // element type of the list could not be deduced.
    for (MetaConvertFromInfo* info :
         {&noObject, &noDescription, static_cast<MetaConvertFromInfo*>(nullptr)}) {
        EXPECT_EQ(Meta::DefaultConvertFrom(&value, GetMetaClassDescription<int32_t>(), nullptr, info),
                  MetaOpResult_Error);
    }
    // Checked once after all three calls; a conversion that had used the valid half of either
    // record would have had to get past the error result as well.
    EXPECT_EQ(value, 3);
}

// The conversions that handle only some sources reach the default for the rest; types without a
// conversion of their own get the default from the table.
TEST_F(MetaDefaultOperationsTest, ConversionsFallBackToTheDefault) {
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_ConvertFrom), &Meta::DefaultConvertFrom);

    EnumDefaultTestMode mode;
    MetaClassDescription* modeDescription = GetMetaClassDescription<EnumDefaultTestMode>();
    int32_t seven = 7;
    // This is the description of the compiler's int, which is not the one of int32_t. The
    // enumeration accepts this source, while the table above has it refuse int32_t.
    MetaConvertFromInfo fromInt{&seven, GetMetaClassDescription<CompilerIntegerOf<int>>()};
    EXPECT_EQ(Meta::PerformOperation(&mode, modeDescription, nullptr, MetaOperation_ConvertFrom, &fromInt),
              MetaOpResult_Succeed);
    EXPECT_EQ(mode.mVal, eMode_Auto);
    float one = 1.0f;
    MetaConvertFromInfo fromFloat{&one, GetMetaClassDescription<float>()};
    EXPECT_EQ(Meta::PerformOperation(&mode, modeDescription, nullptr, MetaOperation_ConvertFrom, &fromFloat),
              MetaOpResult_Error);
    // Still the value from the successful conversion, so the refused float wrote nothing.
    EXPECT_EQ(mode.mVal, eMode_Auto);

    bool flag = false;
    // Reused below for double and Symbol, which both refuse an int32 source. For bool the
    // conversion succeeds, since 7 is not 0.
    MetaConvertFromInfo fromInt32{&seven, GetMetaClassDescription<int32_t>()};
    EXPECT_EQ(Meta::PerformOperation(&flag, GetMetaClassDescription<bool>(), nullptr,
                                     MetaOperation_ConvertFrom, &fromInt32),
              MetaOpResult_Succeed);
    EXPECT_TRUE(flag);

    double number = 4.0;
    EXPECT_EQ(Meta::PerformOperation(&number, GetMetaClassDescription<double>(), nullptr,
                                     MetaOperation_ConvertFrom, &fromInt32),
              MetaOpResult_Error);
    EXPECT_EQ(number, 4.0);

    // Starts with a recognisable value, so that a refusal can be told from a Symbol that was
    // cleared.
    Symbol symbol("kept");
    EXPECT_EQ(Meta::PerformOperation(&symbol, GetMetaClassDescription<Symbol>(), nullptr,
                                     MetaOperation_ConvertFrom, &fromInt32),
              MetaOpResult_Error);
    EXPECT_EQ(symbol, Symbol("kept"));
}

// Vector3's own equivalence tolerates tiny differences; the default walks x, y, z with the
// float's bitwise comparison.
TEST_F(MetaDefaultOperationsTest, EquivalenceWalksMembers) {
    struct Row {
        Vector3 mLeft;
        Vector3 mRight;
        bool mEqual;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each component differs once, so the walk must reach x, y and z. Comparing bits makes 0 and
    // -0 unequal, as the sign bit differs, and makes a NaN equal to itself. 3.000001f is four
    // representable steps above 3, since floats near 3 are about 0.00000024 apart, and that is
    // enough to be unequal.
    const Row rows[] = {
        {{1, 2, 3}, {1, 2, 3}, true},          {{1, 2, 3}, {9, 2, 3}, false},
        {{1, 2, 3}, {1, 9, 3}, false},         {{1, 2, 3}, {1, 2, 9}, false},
        {{0, 0, 0}, {-0.0f, 0, 0}, false},     {{nan, 0, 0}, {nan, 0, 0}, true},
        {{1, 2, 3}, {1, 2, 3.000001f}, false},
    };
    MetaClassDescription* description = GetMetaClassDescription<Vector3>();
    for (const Row& row : rows) {
        Vector3 left = row.mLeft;
        // The record starts with the opposite of the expected answer, so an operation that leaves
        // it alone fails the test.
        MetaEquivalence record{!row.mEqual, &row.mRight};
        EXPECT_EQ(Meta::DefaultEquivalence(&left, description, nullptr, &record), MetaOpResult_Succeed);
        EXPECT_EQ(record.mbEqual, row.mEqual) << row.mLeft.x << " " << row.mRight.x;
    }
    // The class's own function, through the description, treats -0 and 0 as equal.
    Vector3 zero(0, 0, 0);
    const Vector3 negativeZero(-0.0f, 0, 0);
    MetaEquivalence record{false, &negativeZero};
    // Uses the installed function instead of the default; the same pair of values was unequal in
    // the table above.
    EXPECT_EQ(Meta::PerformOperation(&zero, description, nullptr, MetaOperation_Equivalence, &record),
              MetaOpResult_Succeed);
    EXPECT_TRUE(record.mbEqual);
}

TEST_F(MetaDefaultOperationsTest, EquivalenceStopsAtFirstUnequalMember) {
    struct Row {
        int32_t mFirst;
        int32_t mSecond;
        bool mEqual;
        int mCalls;
    };
    // The left side is fixed at 1 and 2. With 9 in front the walk ends after one call, while 9 at
    // the back needs both calls to be found, as does full equality.
    const Row rows[] = {{1, 2, true, 2}, {9, 2, false, 1}, {1, 9, false, 2}};
    MetaClassDescription* description = GetMetaClassDescription<ProbePair>();
    for (const Row& row : rows) {
        ProbePair left;
        left.mFirst.mValue = 1;
        left.mSecond.mValue = 2;
        ProbePair right;
        right.mFirst.mValue = row.mFirst;
        right.mSecond.mValue = row.mSecond;
        // The counter is static and would otherwise carry over from the previous row.
        Probe::sEquivalenceCalls = 0;
        MetaEquivalence record{!row.mEqual, &right};
        EXPECT_EQ(Meta::PerformOperation(&left, description, nullptr, MetaOperation_Equivalence, &record),
                  MetaOpResult_Succeed);
        EXPECT_EQ(record.mbEqual, row.mEqual);
        EXPECT_EQ(Probe::sEquivalenceCalls, row.mCalls);
    }
}

// Classes without members (int64 and Matrix4 install no equivalence) compare their bytes.
TEST_F(MetaDefaultOperationsTest, EquivalenceOfClassWithoutMembersComparesBytes) {
    int64_t left = 0x1122334455667788;
    int64_t same = left;
    // Flips one bit in the upper half, turning the top byte 0x11 into 0x01. A comparison of the
    // low four bytes alone would call the two equal.
    int64_t other = left ^ (int64_t{1} << 60);
    MetaClassDescription* int64Description = GetMetaClassDescription<int64_t>();
    MetaEquivalence equal{false, &same};
    Meta::PerformOperation(&left, int64Description, nullptr, MetaOperation_Equivalence, &equal);
    EXPECT_TRUE(equal.mbEqual);
    MetaEquivalence unequal{true, &other};
    Meta::PerformOperation(&left, int64Description, nullptr, MetaOperation_Equivalence, &unequal);
    EXPECT_FALSE(unequal.mbEqual);

    Matrix4 a; // the identity
    Matrix4 b = a;
    MetaEquivalence matrices{false, &b};
    Meta::PerformOperation(&a, GetMetaClassDescription<Matrix4>(), nullptr, MetaOperation_Equivalence,
                           &matrices);
    EXPECT_TRUE(matrices.mbEqual);
    // Changes the last of the sixteen elements, which is last in row order and in column order, so
    // the comparison has to cover the full size of the class.
    b(3, 3) = 2.0f;
    // The record still holds true from the comparison before, so the operation has to set it to
    // false itself.
    Meta::PerformOperation(&a, GetMetaClassDescription<Matrix4>(), nullptr, MetaOperation_Equivalence,
                           &matrices);
    EXPECT_FALSE(matrices.mbEqual);

    // A missing right side counts as unequal and not as an error: the operation succeeds and
    // writes false over the initial true.
    MetaEquivalence noOther{true, nullptr};
    EXPECT_EQ(Meta::DefaultEquivalence(&left, int64Description, nullptr, &noOther), MetaOpResult_Succeed);
    EXPECT_FALSE(noOther.mbEqual);
}

TEST_F(MetaDefaultOperationsTest, ObjectStateFoldsCheckedMembersOnly) {
    Checked object;
    object.mCount = 0x01020304;
    object.mName = "abc";
    object.mSkipped = 77;
    object.mUnchecked.mValue = 88;
    // A starting value other than 0 shows that the checksum is continued from what the caller
    // passes in and is not restarted.
    const MetaObjectStateChecksum seed = 0x12345678;
    // The expected value is built by hand in member order: the four bytes of mCount as they lie in
    // memory, then the three characters of the string without terminator or length.
    MetaObjectStateChecksum expected = CRC32Update(seed, &object.mCount, sizeof(object.mCount));
    expected = CRC32Update(expected, "abc", 3);

    MetaClassDescription* description = GetMetaClassDescription<Checked>();
    MetaObjectStateChecksum crc = seed;
    EXPECT_EQ(Meta::PerformOperation(&object, description, nullptr, MetaOperation_ObjectState, &crc),
              MetaOpResult_Succeed);
    EXPECT_EQ(crc, expected);

    // Changing what is skipped changes nothing; changing a checked member does.
    object.mSkipped = 1;
    object.mUnchecked.mValue = 2;
    // Each run continues from crc, so it has to be set back to the seed before the next
    // comparison.
    crc = seed;
    Meta::PerformOperation(&object, description, nullptr, MetaOperation_ObjectState, &crc);
    EXPECT_EQ(crc, expected);
    object.mName = "abd";
    crc = seed;
    Meta::PerformOperation(&object, description, nullptr, MetaOperation_ObjectState, &crc);
    EXPECT_NE(crc, expected);

    // The member it is reached through, flagged 0x2000, skips the whole object.
    MetaMemberDescription skippedMember{};
    skippedMember.mFlags = MetaMemberFlag_SkipObjectState;
    crc = seed;
    // Calls the default directly with the member record, standing in for an outer object that
    // holds this one. An untouched checksum still counts as success.
    EXPECT_EQ(Meta::DefaultObjectStateChecksum(&object, description, &skippedMember, &crc),
              MetaOpResult_Succeed);
    EXPECT_EQ(crc, seed);
    // So does the class flag.
    SkippedClass skipped;
    skipped.mValue = 5;
    // crc still equals the seed from the check above, so it is not reset here or for the int64
    // below.
    EXPECT_EQ(Meta::PerformOperation(&skipped, GetMetaClassDescription<SkippedClass>(), nullptr,
                                     MetaOperation_ObjectState, &crc),
              MetaOpResult_Succeed);
    EXPECT_EQ(crc, seed);
    // A class without members (int64 installs no checksum) folds nothing.
    int64_t wide = 5;
    // Differs from equivalence, which falls back to comparing the raw bytes of a class without
    // members.
    EXPECT_EQ(Meta::PerformOperation(&wide, GetMetaClassDescription<int64_t>(), nullptr,
                                     MetaOperation_ObjectState, &crc),
              MetaOpResult_Succeed);
    EXPECT_EQ(crc, seed);
}

// A failing member makes the result 0 but the later members are still folded.
TEST_F(MetaDefaultOperationsTest, ObjectStateFailureDoesNotStopTheWalk) {
    CheckedWithFailure object;
    object.mAfter = 42;
    const unsigned char marker = 0x5A;
    // Repeats the expected walk by hand: first the marker byte that the failing member folds
    // before it returns, then the four bytes of mAfter.
    MetaObjectStateChecksum expected = CRC32Update(0, &marker, 1);
    expected = CRC32Update(expected, &object.mAfter, sizeof(object.mAfter));
    MetaObjectStateChecksum crc = 0;
    // mAfter succeeds after the failure, and the result is still an error, so an early failure
    // must be remembered and not replaced by the result of the last member.
    EXPECT_EQ(Meta::PerformOperation(&object, GetMetaClassDescription<CheckedWithFailure>(), nullptr,
                                     MetaOperation_ObjectState, &crc),
              MetaOpResult_Error);
    EXPECT_EQ(crc, expected);
}

} // namespace meta_default_operations_test
