// Every member of the animated-value templates, instantiated for each value family, so that
// rarely used members still compile.
#include "Animation/KeyframedValue.h"
#include "Animation/SingleValue.h"

#include <gtest/gtest.h>

template class KeyframedValue<float>;
template class KeyframedValue<int32_t>;
template class KeyframedValue<uint64_t>;
template class KeyframedValue<bool>;
template class KeyframedValue<Symbol>;
template class KeyframedValue<String>;
template class KeyframedValue<Vector2>;
template class KeyframedValue<Vector3>;
template class KeyframedValue<Vector4>;
template class KeyframedValue<Color>;
template class KeyframedValue<Polar>;
template class KeyframedValue<Quaternion>;
template class KeyframedValue<Transform>;
template class KeyframedValue<SoundEventName<0>>;
template class SingleValue<float>;
template class SingleValue<String>;
template class SingleValue<Transform>;

TEST(InstantiationTest, DescriptionsBuild) {
    EXPECT_STREQ(GetMetaClassDescription<KeyframedValue<float>>()->mpTypeName, "KeyframedValue<float>");
}
