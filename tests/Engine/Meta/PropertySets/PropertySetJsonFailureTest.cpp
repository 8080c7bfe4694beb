// JSON import failures (empty, unreadable, malformed, cut-off, too deeply nested, too large and
// mutated text) that leave the target as it was, and text read in pieces.
#include "PropertySetJsonTestSupport.h"

#include "Core/Memory/EngineHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace property_set_json_test {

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

// A stream over text that counts the bytes its reads deliver and keeps each read's place.
class CountingTextStream final : public DataStream {
public:
    struct Piece {
        uint64_t mOffset;
        uint64_t mLength;
    };
    explicit CountingTextStream(const std::string& text) : DataStream(ResourceAddress()), mText(text) {}
    bool DoRead(DataStreamOp& op) override {
        if (op.mOffset > mText.size() || op.mLength > mText.size() - op.mOffset) {
            return false;
        }
        std::memcpy(op.mpBuffer, mText.data() + op.mOffset, op.mLength);
        op.mDoneCount = op.mLength;
        mBytesRead += op.mLength;
        mPieces.push_back({op.mOffset, op.mLength});
        return true;
    }
    bool DoWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mText.size(); }
    uint64_t BytesRead() const { return mBytesRead; }
    const std::vector<Piece>& Pieces() const { return mPieces; }

private:
    const std::string& mText;
    uint64_t mBytesRead = 0;
    std::vector<Piece> mPieces;
};

// The keys and sets one import may make are bounded: at the bound the import succeeds, past it
// (here 3 MB of text that would make a million sets or 1.5 million keys) it fails holding no
// more memory than a reader may, leaves the target as it was, and stops where the bound was
// reached: the text is read ahead at most by as much as was read before (the pieces double) and
// the rest is neither read nor parsed, so no input makes an import do more than the bounded
// work plus reading the text once.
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
        // The bound falls within the first 140 KB of either text, in the piece that ends at 256 KB.
        EXPECT_LE(counting->BytesRead(), uint64_t{256} << 10) << "the import went on past its bound";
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

// One string that runs across many pieces. The parser scans a token that a piece cuts off
// again from its start with every later piece, so the pieces double: the first is 64 KB and
// each next one as large as the text before it, which bounds the rescans by twice the text
// (pieces of one size would make the work grow with the square of the string). Escapes that
// straddle the pieces' ends decode as anywhere else.
TEST_F(PropertySetJsonTest, LongStringIsReadInPiecesThatDouble) {
    constexpr uint64_t kFirstPiece = 64 << 10;
    for (const uint64_t length : {uint64_t{10}, kFirstPiece - 12, kFirstPiece + 1, uint64_t{5} << 20}) {
        SCOPED_TRACE(length);
        // {"s":"..."}: plain letters, with an escape that starts a byte before each power of two
        // from 64 KB on.
        std::string text = "{\"s\":\"";
        std::string expected;
        uint64_t nextBoundary = kFirstPiece;
        while (expected.size() < length) {
            if (text.size() + 1 == nextBoundary) {
                text += (nextBoundary / kFirstPiece) % 2 == 0 ? "\\u00e9" : "\\n";
                expected += (nextBoundary / kFirstPiece) % 2 == 0 ? "\xC3\xA9" : "\n";
                nextBoundary *= 2;
                continue;
            }
            const char letter = static_cast<char>('a' + expected.size() % 26);
            text += letter;
            expected += letter;
        }
        text += "\"}";
        auto* counting = new CountingTextStream(text);
        const Ptr<DataStream> stream(counting);
        PropertySet set;
        ASSERT_TRUE(PropertySet::ImportJSON(&set, stream));
        const String* value = set.GetKeyValue<String>(Symbol("s"), false);
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(std::string(value->c_str(), value->length()) == expected);
        // Whole, in order, each piece at most as large as the text before it (the first 64 KB).
        const std::vector<CountingTextStream::Piece>& pieces = counting->Pieces();
        uint64_t offset = 0;
        for (const CountingTextStream::Piece& piece : pieces) {
            EXPECT_EQ(piece.mOffset, offset);
            EXPECT_LE(piece.mLength, std::max(offset, kFirstPiece));
            offset += piece.mLength;
        }
        EXPECT_EQ(offset, text.size());
        uint64_t most = 1;
        for (uint64_t covered = kFirstPiece; covered < text.size(); covered *= 2) {
            ++most;
        }
        EXPECT_LE(pieces.size(), most);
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
