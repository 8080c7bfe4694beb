// The interpolation operation of the basic value types, through their descriptions: numbers
// move linearly (integers by a truncated step, unsigned ones by a signed difference), texts and
// booleans switch at one half, rotations slerp, transforms do both; other types have none.
#include "Animation/ValueInterpolation.h"

#include "Core/Math/Transform.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

template <class T>
T Interpolated(T value, const T& other, float t) {
    MetaInterpolateRequest request{t, &other};
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<T>(), nullptr, MetaOperation_Interpolate,
                                     &request),
              MetaOpResult_Succeed);
    return value;
}

class ValueInterpolationTest : public ::testing::Test {
protected:
    void SetUp() override { ValueInterpolation::RegisterInterpolationOperations(); }
};

TEST_F(ValueInterpolationTest, EachTypeMovesByItsRule) {
    EXPECT_FLOAT_EQ(Interpolated(1.0f, 3.0f, 0.25f), 1.5f);
    EXPECT_EQ(Interpolated<int32_t>(0, 10, 0.25f), 2);    // 2.5 truncated
    EXPECT_EQ(Interpolated<int32_t>(0, -10, 0.25f), -2);  // toward zero
    EXPECT_EQ(Interpolated<uint32_t>(10u, 2u, 0.5f), 6u); // the difference -8 is signed
    EXPECT_EQ(Interpolated(false, true, 0.49f), false);
    EXPECT_EQ(Interpolated(false, true, 0.5f), true);
    EXPECT_EQ(Interpolated(String("a"), String("b"), 0.49f), String("a"));
    EXPECT_EQ(Interpolated(String("a"), String("b"), 0.5f), String("b"));
    const Vector3 v = Interpolated(Vector3(0.0f, 2.0f, 4.0f), Vector3(4.0f, 2.0f, 0.0f), 0.25f);
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    EXPECT_FLOAT_EQ(v.z, 3.0f);
    // A half turn about +Y, halfway: a quarter turn.
    const float h = std::sqrt(0.5f);
    const Quaternion q = Interpolated(Quaternion::Identity, Quaternion(0.0f, 1.0f, 0.0f, 0.0f), 0.5f);
    EXPECT_NEAR(q.y, h, 1e-5f);
    EXPECT_NEAR(q.w, h, 1e-5f);
    const Transform t =
        Interpolated(Transform(Quaternion::Identity, Vector3(0.0f, 0.0f, 0.0f)),
                     Transform(Quaternion(0.0f, 1.0f, 0.0f, 0.0f), Vector3(2.0f, 0.0f, 0.0f)), 0.5f);
    EXPECT_NEAR(t.mRot.y, h, 1e-5f);
    EXPECT_FLOAT_EQ(t.mTrans.x, 1.0f);
    // Types without the operation report it missing.
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<Vector2>(),
                                                               MetaOperation_Interpolate),
              nullptr);
}

TEST_F(ValueInterpolationTest, Vector2HasItsTextForm) {
    Vector2 value(1.5f, -2.0f);
    String text;
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<Vector2>(), nullptr,
                                     MetaOperation_ToString, &text),
              MetaOpResult_Succeed);
    EXPECT_EQ(text, String("1.500000,-2.000000"));
    struct Case {
        const char* mpText;
        float mX;
        float mY;
    } cases[] = {{"3,4", 3.0f, 4.0f}, {"7", 7.0f, 7.0f}, {"0.5, 2.5", 0.5f, 2.5f}};
    for (const Case& c : cases) {
        String source(c.mpText);
        EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<Vector2>(), nullptr,
                                         MetaOperation_FromString, &source),
                  MetaOpResult_Succeed);
        EXPECT_FLOAT_EQ(value.x, c.mX) << c.mpText;
        EXPECT_FLOAT_EQ(value.y, c.mY) << c.mpText;
    }
}

} // namespace
