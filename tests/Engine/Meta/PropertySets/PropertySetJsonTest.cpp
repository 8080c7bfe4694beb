// JSON import: the mapping of objects, arrays and scalars onto keys and embedded sets, the
// integer range and top-level scalars. Re-import and imports into sets with parents are in
// PropertySetJsonTargetsTest.cpp, failures in PropertySetJsonFailureTest.cpp.
#include "PropertySetJsonTestSupport.h"

#include <gtest/gtest.h>

namespace property_set_json_test {

TEST_F(PropertySetJsonTest, ObjectsArraysAndScalarsBecomeKeysAndEmbeddedSets) {
    PropertySet set;
    ASSERT_TRUE(Import(set, R"({"a": 1, "b": [true, "x"], "c": {"d": 2.5},
                               "n": null, "f": false, "s": "q\"\u00e9", "eo": {}, "ea": []})"));
    EXPECT_EQ(OwnKeyCount(set), 8);

    ASSERT_NE(set.GetKeyValue<int32_t>(Symbol("a"), false), nullptr);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("a"), false), 1);

    PropertySet* b = Embedded(set, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(OwnKeyCount(*b), 2);
    ASSERT_NE(b->GetKeyValue<bool>(Symbol("0"), false), nullptr);
    EXPECT_TRUE(*b->GetKeyValue<bool>(Symbol("0"), false));
    ASSERT_NE(b->GetKeyValue<String>(Symbol("1"), false), nullptr);
    EXPECT_EQ(*b->GetKeyValue<String>(Symbol("1"), false), "x");

    PropertySet* c = Embedded(set, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(OwnKeyCount(*c), 1);
    ASSERT_NE(c->GetKeyValue<double>(Symbol("d"), false), nullptr);
    EXPECT_EQ(*c->GetKeyValue<double>(Symbol("d"), false), 2.5);

    // null is the int32 0; false stays a bool; escapes are decoded into UTF-8 bytes.
    ASSERT_NE(set.GetKeyValue<int32_t>(Symbol("n"), false), nullptr);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("n"), false), 0);
    ASSERT_NE(set.GetKeyValue<bool>(Symbol("f"), false), nullptr);
    EXPECT_FALSE(*set.GetKeyValue<bool>(Symbol("f"), false));
    ASSERT_NE(set.GetKeyValue<String>(Symbol("s"), false), nullptr);
    EXPECT_EQ(*set.GetKeyValue<String>(Symbol("s"), false), "q\"\xC3\xA9");

    // Empty containers still make (empty) sets; the nested sets do not leak into the target.
    ASSERT_NE(Embedded(set, "eo"), nullptr);
    ASSERT_NE(Embedded(set, "ea"), nullptr);
    EXPECT_EQ(OwnKeyCount(*Embedded(set, "eo")), 0);
    EXPECT_EQ(OwnKeyCount(*Embedded(set, "ea")), 0);
    EXPECT_EQ(set.GetKeyValue<double>(Symbol("d"), false), nullptr);
}

TEST_F(PropertySetJsonTest, EmptyObjectKeyGetsItsFixedName) {
    PropertySet set;
    ASSERT_TRUE(Import(set, R"({"": null})"));
    EXPECT_EQ(OwnKeyCount(set), 1);
    const int32_t* value = set.GetKeyValue<int32_t>(Symbol("Zero length JSON Key String"), false);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 0);
}

// The outermost array fills the target itself; nested arrays and objects inside arrays are keyed
// by their index, and the index continues past them.
TEST_F(PropertySetJsonTest, ArraysAreKeyedByIndex) {
    PropertySet set;
    ASSERT_TRUE(Import(set, R"([1, 2, [3, [4]], {"k": 5}, "six"])"));
    EXPECT_EQ(OwnKeyCount(set), 5);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("0"), false), 1);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("1"), false), 2);
    PropertySet* two = Embedded(set, "2");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(*two->GetKeyValue<int32_t>(Symbol("0"), false), 3);
    PropertySet* inner = Embedded(*two, "1");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(*inner->GetKeyValue<int32_t>(Symbol("0"), false), 4);
    PropertySet* three = Embedded(set, "3");
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(*three->GetKeyValue<int32_t>(Symbol("k"), false), 5);
    EXPECT_EQ(*set.GetKeyValue<String>(Symbol("4"), false), "six");
}

// Integers that fit an int32 stay int32; larger ones become doubles; ones beyond 64 bits are a
// parse error.
TEST_F(PropertySetJsonTest, IntegerRange) {
    struct Case {
        const char* mText;
        bool mbInt32;
        double mValue;
    };
    const Case cases[] = {
        {"2147483647", true, 2147483647.0},
        {"-2147483648", true, -2147483648.0},
        {"0", true, 0.0},
        {"2147483648", false, 2147483648.0},
        {"-2147483649", false, -2147483649.0},
        {"9223372036854775807", false, 9223372036854775807.0},
        {"-9223372036854775807", false, -9223372036854775807.0},
        {"1.0", false, 1.0},
        {"-0.0", false, -0.0},
        {"1e3", false, 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mText);
        PropertySet set;
        ASSERT_TRUE(Import(set, std::string("{\"v\": ") + c.mText + "}"));
        if (c.mbInt32) {
            ASSERT_NE(set.GetKeyValue<int32_t>(Symbol("v"), false), nullptr);
            EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("v"), false), static_cast<int32_t>(c.mValue));
        } else {
            ASSERT_NE(set.GetKeyValue<double>(Symbol("v"), false), nullptr);
            EXPECT_EQ(*set.GetKeyValue<double>(Symbol("v"), false), c.mValue);
        }
    }
    PropertySet set;
    EXPECT_FALSE(Import(set, R"({"v": 99999999999999999999})"));
    EXPECT_EQ(set.GetKeyValue<int32_t>(Symbol("v"), false), nullptr);
    EXPECT_EQ(set.GetKeyValue<double>(Symbol("v"), false), nullptr);
}

// A scalar outside any object or array has no key: it is ignored, and the import succeeds.
TEST_F(PropertySetJsonTest, TopLevelScalarIsIgnored) {
    for (const char* text : {"42", "-1.5", "\"x\"", "true", "null", "4000000000"}) {
        SCOPED_TRACE(text);
        PropertySet set;
        EXPECT_TRUE(Import(set, text));
        EXPECT_EQ(OwnKeyCount(set), 0);
    }
}

} // namespace property_set_json_test
