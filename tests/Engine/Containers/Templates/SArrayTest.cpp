// SArray<T,N>: a fixed array of N values in place, zero by default, with checked access.
#include "Containers/Templates/SArray.h"

#include "Core/String.h"

#include <gtest/gtest.h>

#include <climits>

// Every member of the template, for each element family.
template class SArray<int, 3>;
template class SArray<float, 4>;
template class SArray<String, 2>;

namespace {

TEST(SArrayTest, HoldsExactlyNValuesInPlace) {
    static_assert(sizeof(SArray<int, 3>) == 3 * sizeof(int));
    static_assert(sizeof(SArray<double, 5>) == 5 * sizeof(double));
    static_assert(SArray<int, 3>::GetSize() == 3);
    SArray<int, 3> values;
    for (int value : values) {
        EXPECT_EQ(value, 0);
    }
    SArray<String, 2> texts;
    EXPECT_EQ(texts[1], "");
}

TEST(SArrayTest, CheckedAccessRefusesEveryIndexOutsideTheArray) {
    SArray<int, 3> values{{4, 5, 6}};
    for (int32_t index : {-1, 3, 4, INT_MIN, INT_MAX}) {
        EXPECT_EQ(values.At(index), nullptr) << index;
    }
    ASSERT_NE(values.At(2), nullptr);
    EXPECT_EQ(*values.At(2), 6);
    const SArray<int, 3>& constant = values;
    EXPECT_EQ(constant.At(0), &values[0]);
}

TEST(SArrayTest, CopiesAndCompares) {
    SArray<String, 2> texts;
    texts[0] = String("a text long enough to be kept on the string heap");
    SArray<String, 2> copy = texts;
    EXPECT_TRUE(copy == texts);
    copy[0] = String("changed");
    EXPECT_FALSE(copy == texts);
    EXPECT_EQ(texts[0], "a text long enough to be kept on the string heap");
}

TEST(SArrayTest, TypeNameCarriesTheCount) {
    EXPECT_STREQ((GetTypeName<SArray<int, 3>>()), "SArray<int,3>");
    EXPECT_STREQ((GetTypeName<SArray<unsigned int, 3>>()), "SArray<unsignedint,3>");
}

} // namespace
