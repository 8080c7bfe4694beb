// JSON import over existing keys (re-import), comments and unchecked UTF-8, and imports into
// sets with parents and key-creation targets.
#include "PropertySetJsonTestSupport.h"

#include <gtest/gtest.h>

namespace property_set_json_test {

// A second import overwrites the keys it names (a nested set is replaced as a whole by the new
// one) and keeps the others; a key may change its class.
TEST_F(PropertySetJsonTest, ReimportOverwritesNamedKeysAndKeepsOthers) {
    PropertySet set;
    set.SetKeyValue(Symbol("t"), int32_t{7});
    ASSERT_TRUE(Import(set, R"({"a": 1, "b": "x", "n": {"p": 1, "q": 2}, "t": "was int"})"));
    ASSERT_TRUE(Import(set, R"({"a": 2, "n": {"p": 3}, "t": [true]})"));
    EXPECT_EQ(OwnKeyCount(set), 4);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("a"), false), 2);
    EXPECT_EQ(*set.GetKeyValue<String>(Symbol("b"), false), "x");
    PropertySet* n = Embedded(set, "n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(OwnKeyCount(*n), 1);
    EXPECT_EQ(*n->GetKeyValue<int32_t>(Symbol("p"), false), 3);
    PropertySet* t = Embedded(set, "t");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(*t->GetKeyValue<bool>(Symbol("0"), false));
}

// Comments are allowed and strings are not checked for UTF-8: their bytes are kept as given.
TEST_F(PropertySetJsonTest, CommentsAndUncheckedStrings) {
    PropertySet set;
    ASSERT_TRUE(Import(set, "/* head */ {\"a\": 1, // line\n \"s\": \"\xFF\xFE"
                            "ok\"}"));
    EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("a"), false), 1);
    const String* s = set.GetKeyValue<String>(Symbol("s"), false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "\xFF\xFE"
                  "ok");
}

// An inherited key is overwritten by an own key of the set; the parent's embedded set of the
// same name is never the one filled.
TEST_F(PropertySetJsonTest, InheritedKeysAreOverriddenNotWrittenThrough) {
    PropertySet parent;
    ASSERT_TRUE(Import(parent, R"({"a": 1, "n": {"p": 1}})"));
    Handle<PropertySet> parentHandle;
    parent.GetHandle(parentHandle);
    PropertySet child;
    ASSERT_TRUE(child.AddParent(parentHandle, false, true, false, false));

    ASSERT_TRUE(Import(child, R"({"a": 2, "n": {"q": 2}})"));
    EXPECT_EQ(*child.GetKeyValue<int32_t>(Symbol("a"), false), 2);
    EXPECT_EQ(*parent.GetKeyValue<int32_t>(Symbol("a"), false), 1);
    PropertySet* own = Embedded(child, "n");
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, Embedded(parent, "n"));
    EXPECT_NE(own->GetKeyValue<int32_t>(Symbol("q"), false), nullptr);
    EXPECT_EQ(OwnKeyCount(*Embedded(parent, "n")), 1);
    EXPECT_EQ(Embedded(parent, "n")->GetKeyValue<int32_t>(Symbol("q"), false), nullptr);

    child.RemoveParent(parentHandle, 0, false);
}

// With a key-creation target, keys and nested sets are created in the final target, and the
// nested keys go into the set stored there.
TEST_F(PropertySetJsonTest, KeysGoToTheKeyCreationTarget) {
    PropertySet last;
    PropertySet middle;
    PropertySet first;
    Handle<PropertySet> lastHandle;
    Handle<PropertySet> middleHandle;
    last.GetHandle(lastHandle);
    middle.GetHandle(middleHandle);
    middle.SetKeyTarget(lastHandle);
    first.SetKeyTarget(middleHandle);

    ASSERT_TRUE(Import(first, R"({"a": 1, "c": {"d": 2, "e": [3]}})"));
    EXPECT_EQ(OwnKeyCount(first), 0);
    EXPECT_EQ(OwnKeyCount(middle), 0);
    EXPECT_EQ(*last.GetKeyValue<int32_t>(Symbol("a"), false), 1);
    PropertySet* c = Embedded(last, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(*c->GetKeyValue<int32_t>(Symbol("d"), false), 2);
    PropertySet* e = Embedded(*c, "e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*e->GetKeyValue<int32_t>(Symbol("0"), false), 3);

    first.SetKeyTarget(Handle<PropertySet>());
    middle.SetKeyTarget(Handle<PropertySet>());
}

} // namespace property_set_json_test
