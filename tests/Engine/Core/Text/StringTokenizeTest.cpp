#include "Core/Text/StringTokenize.h"

#include "TextTestArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

template void StringTokenize<TextTestArray<String>>(const String&, TextTestArray<String>&, const String*);

namespace {

std::vector<std::string> Words(const TextTestArray<String>& array) {
    std::vector<std::string> words;
    for (int32_t i = 0; i < array.mSize; ++i) {
        words.emplace_back(array.mpStorage[i].c_str(), array.mpStorage[i].length());
    }
    return words;
}

std::vector<std::string> Tokenize(const std::string& text, const String* separators = nullptr) {
    TextTestArray<String> words;
    StringTokenize(String(text.data(), text.size()), words, separators);
    return Words(words);
}

using List = std::vector<std::string>;

TEST(StringTokenizeTest, DefaultSeparatorsAndQuotes) {
    const struct {
        std::string text;
        List words;
    } cases[] = {
        {"a \"b c\" 'd'", {"a", "b c", "d"}},
        {"\"\" x", {"", "x"}},      // "" is an empty word
        {"'' x", {"x"}},            // '' is nothing
        {"a \"b", {"a", "\"b"}},    // unmatched mark: the rest is the last word
        {"\"ab\"cd", {"ab", "cd"}}, // no separator needed after the closing mark
        {"   ", {}},
        {"", {}},
        {" \t\r\n", {}},
        {"one", {"one"}},
        {"  lead  trail  ", {"lead", "trail"}},
        {"a\tb\nc\rd", {"a", "b", "c", "d"}},
        {"\" padded  \"", {"padded"}}, // quoted words are trimmed
        {"' '", {}},                   // and a single-quoted blank is dropped
        {"\"a 'b' c\"", {"a 'b' c"}},  // the other kind of mark is plain text
        {"x\"", {"x\""}},              // a mark inside a word is plain text
        {"\"", {"\""}},                // a lone mark at the end is a word
        {"'", {"'"}},
        {"a \"", {"a", "\""}},
        {"\"a\"\"b\"", {"a", "b"}},
        {"'a'b c", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tokenize(c.text), c.words) << c.text;
    }
}

TEST(StringTokenizeTest, GivenSeparators) {
    const String commas(",;");
    EXPECT_EQ(Tokenize("a, b;;c d,", &commas), (List{"a", "b", "c d"}));
    // Trimming always uses white space, whatever the separators.
    EXPECT_EQ(Tokenize(" a ,\"b,c\" ", &commas), (List{"a", "b,c"}));
    // A quotation mark opens a quoted word only right after the skipped separators.
    EXPECT_EQ(Tokenize(" a , \"b,c\" ", &commas), (List{"a", "\"b", "c\""}));
    const String none;
    EXPECT_EQ(Tokenize(" a b ", &none), (List{"a b"}));
}

TEST(StringTokenizeTest, ZeroBytes) {
    // A zero byte ends the last word; inside the text it is part of a word.
    EXPECT_EQ(Tokenize(std::string("ab\0cd", 5)), (List{"ab"}));
    EXPECT_EQ(Tokenize(std::string("a\0b c", 5)), (List{std::string("a\0b", 3), "c"}));
    // A zero byte in the separators ends words, but is not skipped before one.
    const String zero(" \0", 2);
    EXPECT_EQ(Tokenize(std::string("a\0b\0\0c", 6), &zero), (List{"a", "b", "c"}));
}

TEST(StringTokenizeTest, AppendsToWhatIsThere) {
    TextTestArray<String> words;
    StringTokenize(String("a b"), words);
    StringTokenize(String("c"), words);
    EXPECT_EQ(Words(words), (List{"a", "b", "c"}));
}

TEST(StringTokenizeTest, TextAndSeparatorsMayBeElementsOfTheOutput) {
    TextTestArray<String> words;
    *words.AppendDefault() = "x,y z,w";
    *words.AppendDefault() = ",";
    words.AdjustCapacity(-2); // full: the next append moves every element
    ASSERT_EQ(words.mSize, 2);
    StringTokenize(words.mpStorage[0], words, &words.mpStorage[1]);
    EXPECT_EQ(Words(words), (List{"x,y z,w", ",", "x", "y z", "w"}));
}

TEST(StringTokenizeTest, StopsWhenTheArrayCannotGrow) {
    TextTestArray<String> words;
    words.mFailAdjustCall = 2;
    StringTokenize(String("a b c d e f"), words);
    EXPECT_EQ(words.mSize, 0);
    EXPECT_EQ(words.mCapacity, 0);
}

} // namespace
