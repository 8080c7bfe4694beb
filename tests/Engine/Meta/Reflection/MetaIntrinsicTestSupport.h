// Helpers of the intrinsic description tests: the fixture with an empty registry, and the
// operations reached through a type's description as generic code reaches them.
#pragma once

#include "Meta/Reflection/MetaIntrinsic.h"

#include "Core/BitSet.h"
#include "Core/Hash/Crc32.h"
#include "Core/Math/Polar.h"
#include "Core/Math/Vector3.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/BitSetDescriptions.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace meta_intrinsic_test {

class MetaIntrinsicTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

inline int32_t Perform(MetaClassDescription* description, int32_t id, void* object, void* userData) {
    MetaOperation operation = MetaClassDescription::GetOperationSpecialization(description, id);
    EXPECT_NE(operation, nullptr) << description->mpTypeName << " id " << id;
    return operation != nullptr ? operation(object, description, nullptr, userData) : -1;
}

template <typename T>
String ToText(T value) {
    String text("untouched");
    EXPECT_EQ(Perform(GetMetaClassDescription<T>(), MetaOperation_ToString, &value, &text),
              MetaOpResult_Succeed);
    return text;
}

template <typename T>
int32_t FromText(const char* text, T& value) {
    String source(text);
    return Perform(GetMetaClassDescription<T>(), MetaOperation_FromString, &value, &source);
}

} // namespace meta_intrinsic_test
