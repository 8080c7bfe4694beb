// The argument descriptions of free-function delegates: the same descriptions that containers
// of those types use, and null for argument types nobody installed.
#include "Meta/Reflection/DelegateDescriptions.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Delegate/FunctionImpl.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/Quaternion.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaFillers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void TakeVector(const Vector2&) {}
void TakeInt(int) {}
void TakeFloat(float) {}
void TakeBool(bool) {}
void TakeDouble(double) {}
struct Undescribed {
    int32_t mValue = 0;
};
void TakeUndescribed(Undescribed) {}

// Key setters of the kinds the engine binds: on the object itself, and in a second base that
// needs a this-adjustment (the complex member delegate).
struct SetterBase {
    virtual ~SetterBase() = default;
    int32_t mPadding = 0;
};
struct Setters {
    void SetRotation(const Quaternion&) {}
    void SetUndescribed(Undescribed) {}
    void SetScale(float) {}
    float mScale = 1.0f;
};
struct AdjustedSetters : SetterBase, Setters {};

class DelegateDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        MetaFillers::RegisterValueTypes();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

TEST_F(DelegateDescriptionsTest, FreeFunctionDelegatesReportTheirArgumentsDescription) {
    const FunctionImpl<void(const Vector2&)> vector(&TakeVector);
    const FunctionImpl<void(int)> integer(&TakeInt);
    const FunctionImpl<void(float)> real(&TakeFloat);
    const FunctionImpl<void(bool)> flag(&TakeBool);
    struct Row {
        const FunctionBase& mDelegate;
        MetaClassDescription* mExpected;
        const char* mName;
    };
    const Row rows[] = {
        {vector, GetMetaClassDescription<Vector2>(), "Vector2"},
        {integer, GetMetaClassDescription<int32_t>(), "int32"},
        {real, GetMetaClassDescription<float>(), "float"},
        {flag, GetMetaClassDescription<bool>(), "bool"},
    };
    for (const Row& row : rows) {
        const MetaClassDescription* reported = row.mDelegate.GetArgumentClassDescription();
        ASSERT_EQ(reported, row.mExpected) << row.mName;
        EXPECT_EQ(std::string(reported->mpTypeName), row.mName);
    }

    // The very descriptions that keys, values and elements of these types report.
    Map<int, bool> flags;
    EXPECT_EQ(flags.GetContainerKeyClassDescription(), integer.GetArgumentClassDescription());
    EXPECT_EQ(flags.GetContainerDataClassDescription(), flag.GetArgumentClassDescription());
    DCArray<Vector2> points;
    EXPECT_EQ(points.GetContainerDataClassDescription(), vector.GetArgumentClassDescription());

    // Every type whose description was built reports it; a type never described reports none.
    const MetaClassDescription* real64 = GetMetaClassDescription<double>();
    EXPECT_EQ(FunctionImpl<void(double)>(&TakeDouble).GetArgumentClassDescription(), real64);
    EXPECT_EQ(FunctionImpl<void(Undescribed)>(&TakeUndescribed).GetArgumentClassDescription(), nullptr);
}

// The installed getters build on demand, so a registry shut down and not rebuilt still gives
// complete descriptions.
TEST_F(DelegateDescriptionsTest, DescriptionsSurviveARegistryRestart) {
    MetaClassDescription::ShutdownRegistry();
    const FunctionImpl<void(float)> real(&TakeFloat);
    const MetaClassDescription* reported = real.GetArgumentClassDescription();
    ASSERT_NE(reported, nullptr);
    EXPECT_TRUE(reported->IsRegistered());
    EXPECT_EQ(reported, GetMetaClassDescription<float>());
}

// Member delegates answer as free-function delegates do, in both storage forms, so a caller
// that asks a key callback what it takes learns the setter's argument type.
TEST_F(DelegateDescriptionsTest, MemberDelegatesReportTheirArgumentsDescription) {
    Setters setters;
    AdjustedSetters adjusted;
    const std::unique_ptr<FunctionBase> rotation = MakeMethodDelegate(&setters, &Setters::SetRotation);
    const std::unique_ptr<FunctionBase> scale = MakeMethodDelegate(&adjusted, &Setters::SetScale);
    const std::unique_ptr<FunctionBase> undescribed = MakeMethodDelegate(&setters, &Setters::SetUndescribed);
    ASSERT_NE(rotation, nullptr);
    ASSERT_NE(scale, nullptr);
    ASSERT_NE(undescribed, nullptr);
    using AdjustedScale = MethodComplexImpl<AdjustedSetters, void(float)>;
    ASSERT_NE(dynamic_cast<AdjustedScale*>(scale.get()), nullptr);

    EXPECT_EQ(rotation->GetArgumentClassDescription(), GetMetaClassDescription<Quaternion>());
    EXPECT_EQ(scale->GetArgumentClassDescription(), GetMetaClassDescription<float>());
    EXPECT_EQ(undescribed->GetArgumentClassDescription(), nullptr);
}

} // namespace
