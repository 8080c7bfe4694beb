// JSON import: the mapping of objects, arrays and scalars onto keys and embedded sets, the
// integer range, top-level scalars, re-import over existing keys, comments and unchecked UTF-8,
// failures (empty, unreadable, malformed, cut-off, too deeply nested and too large text) that
// leave the target as it was, text read in pieces, and imports into sets with parents and
// key-creation targets.
#include "Meta/PropertySets/PropertySet.h"

#include "Engine/Meta/Handles/HandleTestSupport.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Resources/Streams/DataStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>

namespace {

using handle_test::CacheFixture;

Ptr<DataStream> StreamOfText(const std::string& text) {
    return handle_test::StreamOfBytes(handle_test::ByteVector(text.begin(), text.end()));
}

bool Import(PropertySet& set, const std::string& text) {
    return PropertySet::ImportJSON(&set, StreamOfText(text));
}

// The number of own keys.
int32_t OwnKeyCount(PropertySet& set) {
    return set.GetNumKeys(false);
}

PropertySet* Embedded(PropertySet& set, const char* key) {
    return set.GetKeyValue<PropertySet>(Symbol(key), false);
}

// A stream that reports a size but whose reads fail.
class UnreadableStream final : public DataStream {
public:
    UnreadableStream() : DataStream(ResourceAddress()) {}
    bool DoRead(DataStreamOp&) override { return false; }
    bool DoWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = 8; }
};

using PropertySetJsonTest = CacheFixture;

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

// A stream over text whose reads fail from failAt on (the import reads in pieces).
class FailingPartWayStream final : public DataStream {
public:
    FailingPartWayStream(std::string text, uint64_t failAt)
        : DataStream(ResourceAddress()), mText(std::move(text)), mFailAt(failAt) {}
    bool DoRead(DataStreamOp& op) override {
        if (op.mOffset >= mFailAt || op.mOffset + op.mLength > mText.size()) {
            return false;
        }
        std::memcpy(op.mpBuffer, mText.data() + op.mOffset, op.mLength);
        op.mDoneCount = op.mLength;
        return true;
    }
    bool DoWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mText.size(); }

private:
    std::string mText;
    uint64_t mFailAt;
};

// An array of count copies of element.
std::string ArrayOf(int64_t count, const char* element) {
    std::string text = "[";
    for (int64_t i = 0; i < count; ++i) {
        text += i == 0 ? "" : ",";
        text += element;
    }
    return text + "]";
}

// An import either completes or changes nothing: whatever makes it fail (bad text, too much
// text, a read failing part-way), the target, its nested sets and its key-creation target are
// left as they were.
TEST_F(PropertySetJsonTest, FailedImportsLeaveTheSetAsItWas) {
    std::string longText = R"({"a": 9, "big": ")" + std::string(200000, 'x') + R"("})";
    struct Case {
        const char* mName;
        std::string mText;
        uint64_t mFailReadAt = ~uint64_t{0};
    };
    const Case cases[] = {
        {"cut off after a value", R"({"a": 1)"},
        {"cut off inside a number", R"({"a": 1, "b": 2)"},
        {"cut off inside a string", R"({"a": 1, "b": "te)"},
        {"trailing comma", R"({"a": 1,})"},
        {"text after the value", R"({"a": 1} x)"},
        {"second top-level value", R"({"a": 1} {"b": 2})"},
        {"missing colon", R"({"a" 1})"},
        {"bare word", R"({"a": 1, "b": nope})"},
        {"unbalanced close", R"({"a": 1]})"},
        {"floating-point overflow", R"({"a": 1, "b": 1e999})"},
        {"only blanks", "   \n"},
        {"nested set replaced, then an error", R"({"c": {"new": 1}, "a": 2, "b": x})"},
        {"too deep", std::string(300, '[') + std::string(300, ']')},
        {"too many keys", ArrayOf(PropertySet::kMaxJsonImportValues + 1, "0")},
        {"too many sets", ArrayOf(PropertySet::kMaxJsonImportSets + 1, "{}")},
        {"read failing part-way", longText, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        PropertySet target;
        PropertySet set;
        Handle<PropertySet> targetHandle;
        target.GetHandle(targetHandle);
        set.SetKeyValue(Symbol("a"), int32_t{5});
        set.SetKeyValue(Symbol("keep"), String("x"));
        ASSERT_TRUE(Import(set, R"({"c": {"z": 1}})"));
        PropertySet* const nested = Embedded(set, "c");
        set.SetKeyTarget(targetHandle);
        target.SetKeyValue(Symbol("t"), int32_t{1});

        const Ptr<DataStream> stream =
            c.mFailReadAt == ~uint64_t{0} ? StreamOfText(c.mText)
                                          : Ptr<DataStream>(new FailingPartWayStream(c.mText, c.mFailReadAt));
        EXPECT_FALSE(PropertySet::ImportJSON(&set, stream));

        EXPECT_EQ(OwnKeyCount(set), 3);
        EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("a"), false), 5);
        EXPECT_EQ(*set.GetKeyValue<String>(Symbol("keep"), false), "x");
        ASSERT_EQ(Embedded(set, "c"), nested);
        EXPECT_EQ(OwnKeyCount(*nested), 1);
        EXPECT_EQ(*nested->GetKeyValue<int32_t>(Symbol("z"), false), 1);
        EXPECT_EQ(OwnKeyCount(target), 1);
        EXPECT_EQ(*target.GetKeyValue<int32_t>(Symbol("t"), false), 1);
        set.SetKeyTarget(Handle<PropertySet>());
    }
}

// The same texts cut at any point never change the set either.
TEST_F(PropertySetJsonTest, TextCutAnywhereChangesNothing) {
    const std::string text = R"({"a": [1, {"b": [true, null, "s"]}, -2.5e3], "": {"c": [[], {}]}, "d": 4})";
    for (size_t length = 0; length < text.size(); ++length) {
        SCOPED_TRACE(length);
        PropertySet set;
        set.SetKeyValue(Symbol("a"), int32_t{5});
        EXPECT_FALSE(Import(set, text.substr(0, length)));
        EXPECT_EQ(OwnKeyCount(set), 1);
        EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("a"), false), 5);
    }
}

// A stream over text that counts the bytes its reads deliver.
class CountingTextStream final : public DataStream {
public:
    explicit CountingTextStream(const std::string& text) : DataStream(ResourceAddress()), mText(text) {}
    bool DoRead(DataStreamOp& op) override {
        if (op.mOffset > mText.size() || op.mLength > mText.size() - op.mOffset) {
            return false;
        }
        std::memcpy(op.mpBuffer, mText.data() + op.mOffset, op.mLength);
        op.mDoneCount = op.mLength;
        mBytesRead += op.mLength;
        return true;
    }
    bool DoWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mText.size(); }
    uint64_t BytesRead() const { return mBytesRead; }

private:
    const std::string& mText;
    uint64_t mBytesRead = 0;
};

// The keys and sets one import may make are bounded: at the bound the import succeeds, past it
// (here 3 MB of text that would make a million sets or 1.5 million keys) it fails holding no
// more memory than a reader may, leaves the target as it was, and stops where the bound was
// reached: the rest of the text is neither read nor parsed, so no input makes an import do more
// than the bounded work plus reading the text once.
TEST_F(PropertySetJsonTest, KeysAndSetsOfOneImportAreBounded) {
    struct Case {
        const char* mName;
        std::string mText;
    };
    const Case cases[] = {
        {"a million sets", ArrayOf(1000000, "{}")},
        {"1.5 million keys", ArrayOf(1500000, "0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ASSERT_GE(c.mText.size(), 3000000u);
        PropertySet set;
        set.SetKeyValue(Symbol("kept"), int32_t{7});
        ASSERT_TRUE(Import(set, R"({"0": {"inner": 1}})"));
        PropertySet* const nested = Embedded(set, "0");
        ASSERT_NE(nested, nullptr);
        auto* counting = new CountingTextStream(c.mText);
        const Ptr<DataStream> stream(counting);
        EngineHeap::BeginPeakMeasure();
        EXPECT_FALSE(PropertySet::ImportJSON(&set, stream));
        const int64_t peak = EngineHeap::EndPeakMeasure();
        EXPECT_EQ(OwnKeyCount(set), 2);
        EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("kept"), false), 7);
        ASSERT_EQ(Embedded(set, "0"), nested);
        EXPECT_EQ(OwnKeyCount(*nested), 1);
        EXPECT_LT(peak, (int64_t{64} << 20)) << "a million sets took 1 GB";
        // The bound falls within the first 140 KB of either text.
        EXPECT_LT(counting->BytesRead(), uint64_t{256} << 10) << "the import went on past its bound";
        RecordProperty(std::string("heap peak, ") + c.mName, std::to_string(peak));
        RecordProperty(std::string("bytes read, ") + c.mName, std::to_string(counting->BytesRead()));
    }
    // At the bound the import works (measured after the failures, whose peaks then count the
    // pools' new pages).
    {
        PropertySet set;
        ASSERT_TRUE(Import(set, ArrayOf(PropertySet::kMaxJsonImportSets, "{}")));
        EXPECT_EQ(OwnKeyCount(set), PropertySet::kMaxJsonImportSets);
        ASSERT_NE(Embedded(set, "16383"), nullptr);
    }
    {
        PropertySet set;
        ASSERT_TRUE(Import(set, ArrayOf(PropertySet::kMaxJsonImportValues, "0")));
        EXPECT_EQ(OwnKeyCount(set), PropertySet::kMaxJsonImportValues);
    }
}

// Text longer than one read piece is parsed across the pieces.
TEST_F(PropertySetJsonTest, LongTextIsParsedAcrossReadPieces) {
    std::string text = "{";
    for (int i = 0; i < 5000; ++i) {
        text +=
            "\"key" + std::to_string(i) + "\": \"" + std::string(40, static_cast<char>('a' + i % 26)) + "\",";
    }
    text += R"("last": 1})";
    ASSERT_GT(text.size(), 200000u);
    PropertySet set;
    ASSERT_TRUE(Import(set, text));
    EXPECT_EQ(OwnKeyCount(set), 5001);
    EXPECT_EQ(*set.GetKeyValue<String>(Symbol("key4999"), false), std::string(40, 'a' + 4999 % 26).c_str());
    EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("last"), false), 1);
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

} // namespace
