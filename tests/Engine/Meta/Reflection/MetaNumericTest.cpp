// Comparison and arithmetic of the eight numeric intrinsics, performed through their
// descriptions as logic rules do: signedness and width per type, NaN counting as equal, results
// wrapping to the width, the float maximum and minimum by the sign of the difference, integer
// division by zero refused, unknown codes ignored, and the defaults for types without them.
#include "Meta/Reflection/MetaNumeric.h"

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

class MetaNumericTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        Meta::InstallNumericOperations();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

struct Verdict {
    int32_t mResult;
    bool mEqual;
    bool mGreater;
    bool mLess;
};

template <typename T>
Verdict Compare(T a, T b) {
    MetaComparisonData record{true, true, true, &b};
    const int32_t result =
        Meta::PerformOperation(&a, GetMetaClassDescription<T>(), nullptr, MetaOperation_Comparison, &record);
    return {result, record.mEqual, record.mGreater, record.mLess};
}

template <typename T>
struct Outcome {
    int32_t mResult;
    T mValue;
};

// The result location starts at sentinel so that an untouched result shows.
template <typename T>
Outcome<T> Apply(T a, int32_t operation, T b, T sentinel = T(99)) {
    T result = sentinel;
    MetaArithmeticData record{operation, &b, &result};
    const int32_t code =
        Meta::PerformOperation(&a, GetMetaClassDescription<T>(), nullptr, MetaOperation_Arithmetic, &record);
    return {code, result};
}

void ExpectVerdict(const Verdict& v, bool equal, bool greater, bool less) {
    EXPECT_EQ(v.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(v.mEqual, equal);
    EXPECT_EQ(v.mGreater, greater);
    EXPECT_EQ(v.mLess, less);
}

TEST_F(MetaNumericTest, InstalledOnTheEightNumericTypes) {
    MetaClassDescription* types[] = {
        GetMetaClassDescription<int8_t>(),  GetMetaClassDescription<uint8_t>(),
        GetMetaClassDescription<int16_t>(), GetMetaClassDescription<uint16_t>(),
        GetMetaClassDescription<int32_t>(), GetMetaClassDescription<uint32_t>(),
        GetMetaClassDescription<float>(),   GetMetaClassDescription<double>(),
    };
    for (MetaClassDescription* type : types) {
        EXPECT_NE(MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Comparison), nullptr);
        EXPECT_NE(MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Arithmetic), nullptr);
    }
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<int8_t>(),
                                                               MetaOperation_Comparison),
              &Meta::NumericComparison<int8_t>);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<double>(),
                                                               MetaOperation_Arithmetic),
              &Meta::NumericArithmetic<double>);
}

TEST_F(MetaNumericTest, ComparisonBySignednessAndWidth) {
    // The same byte compares differently by signedness: 200 as uint8, -56 as int8.
    ExpectVerdict(Compare<uint8_t>(200, 100), false, true, false);
    ExpectVerdict(Compare<int8_t>(-56, 100), false, false, true);
    ExpectVerdict(Compare<uint16_t>(65535, 1), false, true, false);
    ExpectVerdict(Compare<int16_t>(-1, 1), false, false, true);
    ExpectVerdict(Compare<uint32_t>(0xFFFFFFFFu, 1), false, true, false);
    ExpectVerdict(Compare<int32_t>(-1, 1), false, false, true);
    ExpectVerdict(Compare<int32_t>(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()),
                  true, false, false);
    ExpectVerdict(Compare<int8_t>(7, 7), true, false, false);
    ExpectVerdict(Compare<uint16_t>(3, 4), false, false, true);
    ExpectVerdict(Compare<float>(1.0f, 2.0f), false, false, true);
    ExpectVerdict(Compare<float>(-0.0f, 0.0f), true, false, false);
    ExpectVerdict(Compare<double>(2.0, 1.0), false, true, false);
    ExpectVerdict(Compare<double>(-std::numeric_limits<double>::infinity(), -1e308), false, false, true);

    // The other value is read in the object's own width and signedness.
    int8_t object = 100;
    const uint8_t otherBytes[4] = {200, 1, 1, 1};
    MetaComparisonData record{false, false, false, otherBytes};
    EXPECT_EQ(Meta::PerformOperation(&object, GetMetaClassDescription<int8_t>(), nullptr,
                                     MetaOperation_Comparison, &record),
              MetaOpResult_Succeed);
    EXPECT_TRUE(record.mGreater); // 100 > -56
}

TEST_F(MetaNumericTest, NaNComparesEqualAndUnordered) {
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const double dnan = std::numeric_limits<double>::quiet_NaN();
    ExpectVerdict(Compare<float>(fnan, 1.0f), true, false, false);
    ExpectVerdict(Compare<float>(1.0f, fnan), true, false, false);
    ExpectVerdict(Compare<float>(fnan, fnan), true, false, false);
    ExpectVerdict(Compare<double>(dnan, 1.0), true, false, false);
    ExpectVerdict(Compare<double>(1.0, dnan), true, false, false);
}

template <typename T>
void ExpectResult(const Outcome<T>& outcome, T expected) {
    EXPECT_EQ(outcome.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(outcome.mValue, expected);
}

TEST_F(MetaNumericTest, IntegerArithmeticWrapsToTheWidth) {
    constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

    ExpectResult<int8_t>(Apply<int8_t>(100, MetaArithmetic_Add, 100), -56);
    ExpectResult<int8_t>(Apply<int8_t>(-128, MetaArithmetic_Subtract, 1), 127);
    ExpectResult<int8_t>(Apply<int8_t>(16, MetaArithmetic_Multiply, 16), 0);
    ExpectResult<int8_t>(Apply<int8_t>(-128, MetaArithmetic_Divide, -1), -128);
    ExpectResult<int8_t>(Apply<int8_t>(-7, MetaArithmetic_Divide, 2), -3); // truncates toward zero
    ExpectResult<int8_t>(Apply<int8_t>(-5, MetaArithmetic_Maximum, 3), 3);
    ExpectResult<int8_t>(Apply<int8_t>(-5, MetaArithmetic_Minimum, 3), -5);

    ExpectResult<uint8_t>(Apply<uint8_t>(200, MetaArithmetic_Add, 100), 44);
    ExpectResult<uint8_t>(Apply<uint8_t>(0, MetaArithmetic_Subtract, 1), 255);
    ExpectResult<uint8_t>(Apply<uint8_t>(200, MetaArithmetic_Maximum, 100), 200); // unsigned order
    ExpectResult<uint8_t>(Apply<uint8_t>(255, MetaArithmetic_Divide, 2), 127);

    ExpectResult<int16_t>(Apply<int16_t>(32767, MetaArithmetic_Add, 1), -32768);
    ExpectResult<int16_t>(Apply<int16_t>(300, MetaArithmetic_Multiply, 300), 24464); // 90000 mod 65536
    ExpectResult<int16_t>(Apply<int16_t>(-32768, MetaArithmetic_Divide, -1), -32768);

    ExpectResult<uint16_t>(Apply<uint16_t>(65535, MetaArithmetic_Multiply, 65535), 1);
    ExpectResult<uint16_t>(Apply<uint16_t>(1, MetaArithmetic_Subtract, 2), 65535);
    ExpectResult<uint16_t>(Apply<uint16_t>(40000, MetaArithmetic_Minimum, 30000), 30000);

    ExpectResult<int32_t>(Apply<int32_t>(7, MetaArithmetic_Divide, 2), 3);
    ExpectResult<int32_t>(Apply<int32_t>(kMax32, MetaArithmetic_Add, 1), kMin32);
    ExpectResult<int32_t>(Apply<int32_t>(kMin32, MetaArithmetic_Subtract, 1), kMax32);
    ExpectResult<int32_t>(Apply<int32_t>(65536, MetaArithmetic_Multiply, 65536), 0);
    ExpectResult<int32_t>(Apply<int32_t>(kMin32, MetaArithmetic_Multiply, -1), kMin32);
    ExpectResult<int32_t>(Apply<int32_t>(kMin32, MetaArithmetic_Divide, -1), kMin32);
    ExpectResult<int32_t>(Apply<int32_t>(kMin32, MetaArithmetic_Minimum, kMax32), kMin32);

    ExpectResult<uint32_t>(Apply<uint32_t>(0, MetaArithmetic_Subtract, 1), 0xFFFFFFFFu);
    ExpectResult<uint32_t>(Apply<uint32_t>(0xFFFFFFFFu, MetaArithmetic_Maximum, 1), 0xFFFFFFFFu);
    ExpectResult<uint32_t>(Apply<uint32_t>(0x80000000u, MetaArithmetic_Multiply, 2), 0u);
    ExpectResult<uint32_t>(Apply<uint32_t>(0xFFFFFFFFu, MetaArithmetic_Divide, 0x10u), 0x0FFFFFFFu);
}

TEST_F(MetaNumericTest, IntegerDivisionByZeroIsRefused) {
    auto expectRefused = [](auto outcome) {
        EXPECT_EQ(outcome.mResult, MetaOpResult_Error);
        EXPECT_EQ(outcome.mValue, 99); // the result is left as it was
    };
    expectRefused(Apply<int8_t>(5, MetaArithmetic_Divide, 0));
    expectRefused(Apply<uint8_t>(5, MetaArithmetic_Divide, 0));
    expectRefused(Apply<int16_t>(-5, MetaArithmetic_Divide, 0));
    expectRefused(Apply<uint16_t>(5, MetaArithmetic_Divide, 0));
    expectRefused(Apply<int32_t>(std::numeric_limits<int32_t>::min(), MetaArithmetic_Divide, 0));
    expectRefused(Apply<uint32_t>(0, MetaArithmetic_Divide, 0));
    // A zero operand is fine for the other codes.
    ExpectResult<int32_t>(Apply<int32_t>(5, MetaArithmetic_Multiply, 0), 0);
}

TEST_F(MetaNumericTest, FloatingArithmetic) {
    const float inf = std::numeric_limits<float>::infinity();
    const float fnan = std::numeric_limits<float>::quiet_NaN();

    ExpectResult<float>(Apply<float>(1.5f, MetaArithmetic_Add, 2.25f), 3.75f);
    ExpectResult<float>(Apply<float>(16777216.0f, MetaArithmetic_Add, 1.0f), 16777216.0f); // float width
    ExpectResult<float>(Apply<float>(1.0f, MetaArithmetic_Subtract, 3.0f), -2.0f);
    ExpectResult<float>(Apply<float>(1.5f, MetaArithmetic_Multiply, -2.0f), -3.0f);
    ExpectResult<float>(Apply<float>(7.0f, MetaArithmetic_Divide, 2.0f), 3.5f);
    ExpectResult<float>(Apply<float>(1.0f, MetaArithmetic_Divide, 0.0f), inf); // IEEE, no refusal
    ExpectResult<float>(Apply<float>(1.0f, MetaArithmetic_Maximum, 2.0f), 2.0f);
    ExpectResult<float>(Apply<float>(1.0f, MetaArithmetic_Minimum, 2.0f), 1.0f);
    ExpectResult<float>(Apply<float>(-3.0f, MetaArithmetic_Maximum, -4.0f), -3.0f);
    // Maximum and minimum follow the sign of object - operand: a NaN difference picks the
    // operand for the maximum and the object for the minimum.
    ExpectResult<float>(Apply<float>(fnan, MetaArithmetic_Maximum, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(Apply<float>(fnan, MetaArithmetic_Minimum, 1.0f).mValue));
    EXPECT_TRUE(std::isnan(Apply<float>(1.0f, MetaArithmetic_Maximum, fnan).mValue));
    ExpectResult<float>(Apply<float>(1.0f, MetaArithmetic_Minimum, fnan), 1.0f);
    // inf - inf is NaN: the maximum of two infinities is the operand, still infinity.
    ExpectResult<float>(Apply<float>(inf, MetaArithmetic_Maximum, inf), inf);

    ExpectResult<double>(Apply<double>(0.1, MetaArithmetic_Add, 0.2), 0.1 + 0.2); // double width
    ExpectResult<double>(Apply<double>(1.0, MetaArithmetic_Divide, 4.0), 0.25);
    ExpectResult<double>(Apply<double>(-1.0, MetaArithmetic_Maximum, -2.0), -1.0);
    ExpectResult<double>(Apply<double>(-1.0, MetaArithmetic_Minimum, -2.0), -2.0);
    ExpectResult<double>(Apply<double>(3.0, MetaArithmetic_Multiply, 1e300), 3e300);
    const Outcome<double> zero = Apply<double>(0.0, MetaArithmetic_Divide, 0.0);
    EXPECT_EQ(zero.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(std::isnan(zero.mValue));
}

TEST_F(MetaNumericTest, UnknownCodesWriteNothing) {
    for (int32_t code : {6, -1, 1000}) {
        SCOPED_TRACE(code);
        const Outcome<int32_t> i = Apply<int32_t>(7, code, 0);
        EXPECT_EQ(i.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(i.mValue, 99);
        const Outcome<uint8_t> u = Apply<uint8_t>(7, code, 2);
        EXPECT_EQ(u.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(u.mValue, 99);
        const Outcome<float> f = Apply<float>(7.0f, code, 2.0f);
        EXPECT_EQ(f.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(f.mValue, 99.0f);
    }
}

// Types without the operations fall to the defaults, which answer 0 and touch nothing.
TEST_F(MetaNumericTest, OtherTypesGetTheDefaults) {
    int64_t a = 5;
    int64_t b = 7;
    MetaClassDescription* int64Type = GetMetaClassDescription<int64_t>();
    MetaComparisonData comparison{false, true, false, &b};
    EXPECT_EQ(Meta::PerformOperation(&a, int64Type, nullptr, MetaOperation_Comparison, &comparison),
              MetaOpResult_Error);
    EXPECT_FALSE(comparison.mEqual);
    EXPECT_TRUE(comparison.mGreater);
    EXPECT_FALSE(comparison.mLess);

    int64_t result = 99;
    MetaArithmeticData arithmetic{MetaArithmetic_Add, &b, &result};
    EXPECT_EQ(Meta::PerformOperation(&a, int64Type, nullptr, MetaOperation_Arithmetic, &arithmetic),
              MetaOpResult_Error);
    EXPECT_EQ(result, 99);
}

int32_t AlwaysGreater(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaComparisonData* record = static_cast<MetaComparisonData*>(userData);
    record->mEqual = false;
    record->mGreater = true;
    record->mLess = false;
    return MetaOpResult_Succeed;
}

// An operation installed before start-up registration keeps its place; installing again
// changes nothing.
TEST_F(MetaNumericTest, EarlierInstallationWins) {
    MetaClassDescription::ShutdownRegistry();
    static MetaOperationDescription own;
    own = {MetaOperation_Comparison, &AlwaysGreater, nullptr};
    MetaClassDescription* floatType = GetMetaClassDescription<float>();
    ASSERT_EQ(MetaClassDescription::InstallOperation(floatType, &own), nullptr);
    Meta::InstallNumericOperations();
    Meta::InstallNumericOperations();
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(floatType, MetaOperation_Comparison),
              &AlwaysGreater);
    ExpectVerdict(Compare<float>(1.0f, 2.0f), false, true, false);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(floatType, MetaOperation_Arithmetic),
              &Meta::NumericArithmetic<float>);
    ExpectVerdict(Compare<double>(1.0, 2.0), false, false, true);
}

} // namespace
