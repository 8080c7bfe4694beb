// JSON import failures (empty, unreadable, malformed, cut-off, too deeply nested and mutated
// text) with the keys stored before them kept.
#include "PropertySetJsonTestSupport.h"

#include <gtest/gtest.h>

namespace property_set_json_test {

// Failures return false; what was stored before the failure stays.
TEST_F(PropertySetJsonTest, MalformedTextFailsAndKeepsEarlierKeys) {
    struct Case {
        const char* mName;
        std::string mText;
        bool mbKeepsA;
        // The value b gets before the failure; 0 for none.
        int32_t mKeptB = 0;
    };
    const Case cases[] = {
        {"cut off after a value", R"({"a": 1)", true},
        {"cut off inside a number", R"({"a": 1, "b": 2)", true, 2},
        {"cut off inside a string", R"({"a": 1, "b": "te)", true},
        {"trailing comma", R"({"a": 1,})", true},
        {"text after the value", R"({"a": 1} x)", true},
        {"second top-level value", R"({"a": 1} {"b": 2})", true},
        {"missing colon", R"({"a" 1})", false},
        {"bare word", R"({"a": 1, "b": nope})", true},
        {"unbalanced close", R"({"a": 1]})", true},
        {"floating-point overflow", R"({"a": 1, "b": 1e999})", true},
        {"only blanks", "   \n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        PropertySet set;
        EXPECT_FALSE(Import(set, c.mText));
        const int32_t* a = set.GetKeyValue<int32_t>(Symbol("a"), false);
        if (c.mbKeepsA) {
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(*a, 1);
        } else {
            EXPECT_EQ(a, nullptr);
        }
        const int32_t* b = set.GetKeyValue<int32_t>(Symbol("b"), false);
        if (c.mKeptB != 0) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(*b, c.mKeptB);
        } else {
            EXPECT_EQ(b, nullptr);
        }
    }
}

TEST_F(PropertySetJsonTest, EmptyUnreadableOrMissingInputFails) {
    PropertySet set;
    set.SetKeyValue(Symbol("kept"), int32_t{3});
    EXPECT_FALSE(Import(set, ""));
    EXPECT_FALSE(PropertySet::ImportJSON(&set, Ptr<DataStream>(new UnreadableStream())));
    EXPECT_FALSE(PropertySet::ImportJSON(&set, Ptr<DataStream>()));
    EXPECT_FALSE(PropertySet::ImportJSON(nullptr, StreamOfText(R"({"a": 1})")));
    EXPECT_EQ(OwnKeyCount(set), 1);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("kept"), false), 3);
}

// Nesting is bounded (256 open containers, the outermost included), so hostile text cannot make
// the import or the destruction of the sets run deep.
TEST_F(PropertySetJsonTest, NestingIsBounded) {
    const auto nested = [](int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
    {
        PropertySet set;
        ASSERT_TRUE(Import(set, nested(256)));
        PropertySet* current = &set;
        for (int level = 1; level < 256; ++level) {
            current = Embedded(*current, "0");
            ASSERT_NE(current, nullptr) << level;
        }
        EXPECT_EQ(*current->GetKeyValue<int32_t>(Symbol("0"), false), 1);
    }
    {
        PropertySet set;
        EXPECT_FALSE(Import(set, nested(257)));
    }
    {
        PropertySet set;
        EXPECT_FALSE(Import(set, std::string(200000, '[')));
        std::string objects;
        for (int level = 0; level < 100000; ++level) {
            objects += "{\"k\":";
        }
        EXPECT_FALSE(Import(set, objects));
    }
}

// Mutated text (bytes replaced, dropped, duplicated and cut) must end with a result, never a
// fault; run under the sanitizers this checks the parser callbacks' stack discipline.
TEST_F(PropertySetJsonTest, MutatedTextNeverFaults) {
    const std::string seed =
        R"({"a": [1, {"b": [true, null, "s"]}, -2.5e3], "": {"c": [[], {}]}, "d": 4294967296})";
    const std::string alphabet = "{}[]:,\"0-.e1 tfn/*";
    std::mt19937 random(1313u);
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int edit = 0; edit < edits && !text.empty(); ++edit) {
            const size_t at = random() % text.size();
            switch (random() % 4) {
            case 0:
                text[at] = alphabet[random() % alphabet.size()];
                break;
            case 1:
                text.erase(at, 1);
                break;
            case 2:
                text.insert(at, 1, alphabet[random() % alphabet.size()]);
                break;
            default:
                text.resize(at);
                break;
            }
        }
        PropertySet set;
        Import(set, text);
        Import(set, text);
    }
}

} // namespace property_set_json_test
