/*
 * Exercises String's construction, growth, lifetime, comparison, search, concatenation and
 * editing, and the way it returns its buffers to the heaps. Small helpers turn a String into a
 * std::string, tell whether its text lies inside the object, and assert the invariants. Two forms
 * of expectation are used: tables with worked capacities, and std::string together with
 * ExpectedGrowth as a model that runs beside the String. Many tests compare c_str() pointers
 * before and after an operation, because an unchanged address shows that the buffer was handed
 * over or reused instead of copied. The last test mixes the operations at random and checks text,
 * capacity and invariants after each step.
 */
#include "Core/String.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/StringHeap.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Hands out mLength by reference so that a test can put a String into a state that breaks its
// invariant and see Validate report it. A test that writes through it must restore the true length
// before the String is used again.
template <>
struct InvariantTestAccess<String> {
    static uint64_t& Length(String& s) { return s.mLength; }
};

namespace string_test {

// Copies length() bytes instead of stopping at the first zero byte, so comparisons through this
// helper also cover embedded zeros and whatever follows them.
std::string Text(const String& s) {
    return std::string(s.c_str(), s.length());
}

// The text is inline when c_str() points into the String object's own bytes; a heap buffer lies
// outside that range.
bool IsInline(const String& s) {
    const char* object = reinterpret_cast<const char*>(&s);
    return s.c_str() >= object && s.c_str() < object + sizeof(String);
}

// The invariants every String keeps between operations.
void ExpectValid(const String& s) {
    EXPECT_LE(s.length(), s.capacity());
    EXPECT_LE(s.capacity(), String::kMaxLength);
    // The terminator sits at index length(), which may equal capacity(), so a buffer needs
    // capacity() + 1 bytes.
    EXPECT_EQ(s.c_str()[s.length()], '\0');
    // Capacity 15 and inline storage imply one another, so a heap buffer with capacity 15 fails
    // here just as an inline text with another capacity does.
    EXPECT_EQ(IsInline(s), s.capacity() == 15);
    if (s.capacity() != 15) {
        // Leaving the inline buffer takes at least 16 bytes of text, and 16 | 15 = 31 is thus the
        // smallest heap capacity.
        EXPECT_GE(s.capacity(), 31u);
    }
    s.Validate();
}

// Asks for more than a zero length: the String must be back on its inline buffer with capacity 15.
// A String that was merely shortened to nothing but still holds a heap buffer fails this check.
void ExpectEmpty(const String& s) {
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s.capacity(), 15u);
    EXPECT_EQ(s.c_str()[0], '\0');
    EXPECT_TRUE(IsInline(s));
}

// n bytes of a repeating pattern.
std::string Pattern(uint64_t n, char first = 'a') {
    // The letters depend on the index alone, so Pattern(10) is a prefix of Pattern(40). Tests rely
    // on this when they shorten a String with Erase and compare it with a shorter pattern.
    // Starting at 'A' gives a text that can't be confused with the default one.
    std::string text(n, ' ');
    for (uint64_t i = 0; i < n; ++i) {
        text[i] = static_cast<char>(first + i % 26);
    }
    return text;
}

// Passes the length explicitly, so zero bytes in the text reach the String.
String Make(const std::string& text) {
    return String(text.data(), text.size());
}

// The growth rule, restated independently for the model checks.
uint64_t ExpectedGrowth(uint64_t needed, uint64_t capacity) {
    // Text that fits leaves the capacity alone, even when it is much shorter than the buffer; the
    // model has no shrinking.
    if (needed <= capacity) {
        return capacity;
    }
    // The larger of two candidates wins: the needed length rounded up to 16k + 15, or one and a
    // half times the old capacity. From capacity 47, needing 48 gives max(63, 70) = 70, while
    // needing 87 gives max(95, 70) = 95. A capacity therefore need not have the form 16k + 15.
    return std::max(needed | 15, capacity + capacity / 2);
}

// Hides a pointer's origin from the optimiser, so reads after a destructor are real reads.
template <typename T>
T* Opaque(T* pointer) {
    // The empty asm statement claims to read and write the pointer and to touch memory. The
    // compiler must then keep the stores made by the destructor and can't reuse values it knew
    // from before.
    asm volatile("" : "+r"(pointer) : : "memory");
    return pointer;
}

// Checks type and message together. An exception of an unrelated type isn't caught here and leaves
// the helper, and a call that returns normally is recorded as a failure.
template <typename Exception, typename F>
void ExpectThrowWithText(F&& f, const char* text) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

TEST(StringConstruction, NullEmptyAndRanges) {
    const char* null = nullptr;
    ExpectEmpty(String());
    ExpectEmpty(String(null));
    ExpectEmpty(String(""));
    // The zero is typed because a plain 0 is also a null pointer constant, and could then match
    // the constructor that takes two pointers as well as the one that takes a length.
    ExpectEmpty(String(null, uint64_t{0}));
    const char* text = "range text";
    ExpectEmpty(String(text, text));
    EXPECT_EQ(Text(String(text, text + 5)), "range");
    EXPECT_EQ(Text(String(text, uint64_t{3})), "ran");
    EXPECT_EQ(Text(String("abc")), "abc");

    String assigned("before");
    assigned = null;
    ExpectEmpty(assigned);
}

TEST(StringConstruction, ValidateFindsALengthPastTheCapacity) {
    String s("short");
    uint64_t& length = InvariantTestAccess<String>::Length(s);
    // The inline capacity is 15, so 16 is the smallest length that breaks the rule.
    length = 16;
    EXPECT_CHECK_FAILS(s.Validate(), "length <= capacity");
    // Five is the real length of "short"; the String must be consistent again before Validate runs
    // and before it is destroyed.
    length = 5;
    s.Validate();
}

TEST(StringConstruction, FreshBufferCapacity) {
    struct Case {
        uint64_t length;
        uint64_t capacity;
    };
    // Up to 15 bytes stay inline; beyond that the capacity is length | 15. For example 31 | 15 =
    // 31 fits exactly, 32 | 15 = 47, and 100 | 15 = 111.
    const Case cases[] = {{0, 15},  {1, 15},  {15, 15}, {16, 31},   {17, 31},    {31, 31},
                          {32, 47}, {47, 47}, {48, 63}, {100, 111}, {4096, 4111}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text = Pattern(c.length);
        const String built = Make(text);
        EXPECT_EQ(built.capacity(), c.capacity);
        EXPECT_EQ(Text(built), text);
        ExpectValid(built);

        // Copies and concatenation into a new buffer follow the same rule.
        const String copy(built);
        EXPECT_EQ(copy.capacity(), c.capacity);
        EXPECT_EQ(Text(copy), text);
        // The operands are const, so neither can lend its buffer, and the result is sized for the
        // joined length. At length 100 the halves have capacity 63 each and the result gets 111.
        const String half = Make(text.substr(0, c.length / 2));
        const String rest = Make(text.substr(c.length / 2));
        const String joined = half + rest;
        EXPECT_EQ(joined.capacity(), c.capacity);
        EXPECT_EQ(Text(joined), text);
    }
}

TEST(StringConstruction, CopyOfShortenedHeapStringIsInline) {
    String s = Make(Pattern(40));
    // Erase shortens the text but keeps the buffer of 40 | 15 = 47. The copy is sized from the 10
    // bytes of text, not from the capacity of its source, and so fits inline.
    s.Erase(10);
    EXPECT_EQ(s.capacity(), 47u);
    const String copy(s);
    EXPECT_EQ(copy.capacity(), 15u);
    EXPECT_EQ(Text(copy), Pattern(10));
}

TEST(StringGrowth, CapacityRule) {
    // Starting text length (its capacity is the fresh-buffer one unless grown), optional
    // growth before the step, and the bytes appended by the step.
    struct Case {
        uint64_t length;
        uint64_t appended;
        uint64_t capacity;
    };
    const Case cases[] = {
        {47, 1, 70},                 // 47 + 23, not 48 | 15
        {31, 1, 47},                 // 32 | 15, not 31 + 15
        {15, 1, 31},                 // leaving the inline buffer
        {15, 100, 127}, {14, 1, 15}, // still fits
        {40, 7, 47},                 // exactly fills
        {47, 40, 95},                // 87 | 15 above 70
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SCOPED_TRACE(c.appended);
        const std::string start = Pattern(c.length);
        const std::string extra = Pattern(c.appended, 'A');

        String appended = Make(start);
        appended.Append(extra.data(), extra.size());
        EXPECT_EQ(appended.capacity(), c.capacity);
        EXPECT_EQ(Text(appended), start + extra);

        String inserted = Make(start);
        inserted.Insert(c.length / 2, extra.data(), extra.size());
        EXPECT_EQ(inserted.capacity(), c.capacity);

        // Replacing zero bytes at position 0 is an insertion at the front, so the needed length is
        // again the old one plus the appended bytes.
        String replaced = Make(start);
        replaced.Replace(0, 0, extra.data(), extra.size());
        EXPECT_EQ(replaced.capacity(), c.capacity);

        // Copy assignment grows from the target's own capacity and doesn't adopt that of the
        // source. In the first case the source is built fresh with 48 | 15 = 63, yet the target
        // goes from 47 to 70.
        String assigned = Make(start);
        const String source = Make(start + extra);
        assigned = source;
        EXPECT_EQ(assigned.capacity(), c.capacity);
        EXPECT_EQ(Text(assigned), start + extra);
    }
}

TEST(StringGrowth, AppendOneByteAtATimeFollowsTheRule) {
    String s;
    uint64_t expected = 15;
    for (int i = 0; i < 5000; ++i) {
        // The model feeds on its own previous value and is not refreshed from the String, so one
        // wrong step shows up at once. The capacities run 15, 31, 47, 70, 105: rounding wins at
        // first, and from 47 on the factor of one and a half does.
        expected = ExpectedGrowth(s.length() + 1, expected);
        s.Append(static_cast<char>('a' + i % 26));
        ASSERT_EQ(s.capacity(), expected);
    }
    EXPECT_EQ(Text(s), Pattern(5000));
}

TEST(StringGrowth, StorageNeverShrinks) {
    String s = Make(Pattern(100));
    const uint64_t capacity = s.capacity();
    const char* buffer = s.c_str();
    // The length falls from 100 to 50, then 11, 5 and 0. The later texts would fit inline, but the
    // String must stay on its heap buffer of capacity 111.
    s.Erase(10, 50);
    s.Replace(0, 40, "x", 1);
    s = "short";
    s.Assign("", 0);
    EXPECT_EQ(s.capacity(), capacity);
    EXPECT_EQ(s.c_str(), buffer);
    ExpectValid(s);
}

TEST(StringLifetime, DestroyedStringReadsAsEmptyAndCanBeDestroyedAgain) {
    for (const char* text : {"short", "a text well beyond the inline buffer"}) {
        // Raw storage leaves the destructor calls to the test; nothing destroys the String
        // automatically at the end of the scope. The two texts cover an inline and a heap buffer.
        alignas(String) unsigned char storage[sizeof(String)];
        String* s = new (storage) String(text);
        s->~String();
        s = Opaque(s);
        ExpectEmpty(*s);
        EXPECT_EQ(Text(*s), "");
        s->~String(); // gives nothing back a second time
        s = Opaque(s);
        ExpectEmpty(*s);
    }
}

// Default construction is a constant initialisation, so static Strings are valid before any
// static constructor runs.
constinit String gConstantInitialised;

TEST(StringLifetime, EmptyStringConstant) {
    ExpectEmpty(gConstantInitialised);
    const String& empty = String::EmptyString();
    ExpectEmpty(empty);
    // The same address on a second call shows that one shared object is returned rather than a new
    // empty String.
    EXPECT_EQ(&empty, &String::EmptyString());
    const String copy = String::EmptyString();
    ExpectEmpty(copy);
}

TEST(StringLifetime, MovesNeverCopyHeapText) {
    String source = Make(Pattern(100));
    const char* buffer = source.c_str();

    String moved(std::move(source));
    EXPECT_EQ(moved.c_str(), buffer);
    ExpectEmpty(source);

    String target = Make(Pattern(60, 'A')); // its own heap buffer goes back
    target = std::move(moved);
    EXPECT_EQ(target.c_str(), buffer);
    EXPECT_EQ(Text(target), Pattern(100));
    ExpectEmpty(moved);

    // Returning the by-value parameter moves it, so the text passes through two more moves and
    // must still be in the original buffer.
    auto passThrough = [](String s) { return s; };
    String returned = passThrough(std::move(target));
    EXPECT_EQ(returned.c_str(), buffer);

    String& self = returned;
    // A move between two objects empties the source. Here source and target are one object, so
    // doing the same would lose the text.
    returned = std::move(self);
    EXPECT_EQ(returned.c_str(), buffer);
    EXPECT_EQ(Text(returned), Pattern(100));

    // Inline text lies inside the object and can't be handed over by pointer, so its bytes are
    // copied; the source must still end up empty.
    String inlineSource("inline");
    String inlineTarget(std::move(inlineSource));
    EXPECT_EQ(Text(inlineTarget), "inline");
    ExpectEmpty(inlineSource);
}

TEST(StringLifetime, SelfAssignmentKeepsText) {
    String s = Make(Pattern(50));
    const String& alias = s;
    s = alias;
    EXPECT_EQ(Text(s), Pattern(50));
    // Bytes 10 to 29 move to the front of the same buffer, and the ranges overlap in bytes 10 to
    // 19. The text fits the capacity of 63, so no new buffer separates source and destination.
    s.Assign(s.c_str() + 10, 20); // a source inside the String
    EXPECT_EQ(Text(s), Pattern(50).substr(10, 20));
}

TEST(StringCompare, EqualityAndOrder) {
    struct Case {
        std::string left;
        std::string right;
        bool differ;
        bool less;
    };
    // Bytes order as unsigned values: 0x7f sorts before 0x80, which a signed char would reverse.
    // When one text is a prefix of the other, the shorter sorts first, and a zero byte counts
    // towards the length, so "a\0" comes after "a".
    const Case cases[] = {
        {"abc", "abc", false, false},
        {"abc", "ABC", true, false},
        {"ab", "abc", true, true},
        {"abc", "abd", true, true},
        {"Z", "a", true, true},
        {"\x7f", "\x80", true, true},
        {"", "", false, false},
        {"", "a", true, true},
        {std::string("a\0b", 3), std::string("a\0c", 3), true, true},
        {std::string("a\0", 2), "a", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left + " / " + c.right);
        const String left = Make(c.left);
        const String right = Make(c.right);
        EXPECT_EQ(left != right, c.differ);
        EXPECT_EQ(left == right, !c.differ);
        EXPECT_EQ(String::Less()(left, right), c.less);
        if (c.differ) {
            // Of two different texts exactly one is less than the other, so the swapped comparison
            // must give the opposite answer. Equal texts are skipped, since neither direction is
            // less.
            EXPECT_EQ(String::Less()(right, left), !c.less);
        }
    }
}

TEST(StringCompare, AgainstCText) {
    const char* null = nullptr;
    EXPECT_TRUE(String("abc") == "abc");
    EXPECT_TRUE("abc" == String("abc"));
    EXPECT_TRUE(String("abc") != "ab");
    EXPECT_TRUE(String("abc") != "ABC");
    EXPECT_TRUE(String() == null);
    EXPECT_TRUE(String() == "");
    // The C text ends at its zero byte; the String's does not.
    EXPECT_TRUE(String("a\0b", 3) != "a");
}

TEST(StringFind, Cases) {
    struct Case {
        const char* haystack;
        const char* needle;
        uint64_t start;
        uint64_t found;
    };
    // An empty or null needle matches at the start position as long as that is at most the length,
    // so start 3 in "abc" finds 3 and start 4 finds nothing. In "aaab" the needle "aab" fails at 0
    // after two matching bytes, and the search must resume at 1, not after the bytes already
    // matched.
    const Case cases[] = {
        {"abc", "", 0, 0},
        {"abc", "", 3, 3},
        {"abc", "", 4, String::npos},
        {"abc", "c", 3, String::npos},
        {"abc", "c", 0, 2},
        {"abcabc", "bc", 2, 4},
        {"abcabc", "abcd", 0, String::npos},
        {"aaab", "aab", 0, 1},
        {"abc", "abc", 0, 0},
        {"abc", "abc", 1, String::npos},
        {"", "a", 0, String::npos},
        {"abc", nullptr, 1, 1},
        {"abc", "x", 100, String::npos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.haystack) + " / " + (c.needle ? c.needle : "(null)"));
        EXPECT_EQ(String(c.haystack).Find(c.needle, c.start), c.found);
    }
    EXPECT_EQ(static_cast<int64_t>(String::npos), -1);

    // A zero byte inside the text is an ordinary byte to search through.
    const String withZero("ab\0cd", 5);
    EXPECT_EQ(withZero.Find("cd"), 3u);
}

TEST(StringConcat, LeftTemporaryLendsItsBuffer) {
    String left = Make(Pattern(40));
    left.Erase(20); // 20 bytes, capacity 47
    const char* buffer = left.c_str();
    String right = Make(Pattern(10, 'A'));

    // The joined 30 bytes fit left's capacity of 47, while right is inline with 15, so right's
    // text is appended in left's buffer.
    String result = StringConcat(std::move(left), std::move(right));
    EXPECT_EQ(result.c_str(), buffer);
    EXPECT_EQ(result.capacity(), 47u);
    EXPECT_EQ(Text(result), Pattern(20) + Pattern(10, 'A'));
    ExpectEmpty(left);
}

TEST(StringConcat, RightTemporaryLendsItsBuffer) {
    // Left has room but a smaller capacity than right: right's storage is taken.
    String left = Make(Pattern(40));
    left.Erase(20); // capacity 47
    String right = Make(Pattern(60, 'A'));
    right.Erase(10); // capacity 63
    const char* buffer = right.c_str();

    // The 30 bytes would fit either buffer, and the larger capacity decides. Right's text has to
    // move up by 20 bytes to make room for left's in front of it.
    String result = StringConcat(std::move(left), std::move(right));
    EXPECT_EQ(result.c_str(), buffer);
    EXPECT_EQ(result.capacity(), 63u);
    EXPECT_EQ(Text(result), Pattern(20) + Pattern(10, 'A'));
    ExpectEmpty(right);

    // Left has no room at all.
    String shortLeft("0123456789");
    String roomyRight = Make(Pattern(20));
    buffer = roomyRight.c_str();
    // Left is inline and can't hold 30 bytes, whereas right's 20 | 15 = 31 can.
    result = std::move(shortLeft) + std::move(roomyRight);
    EXPECT_EQ(result.c_str(), buffer);
    EXPECT_EQ(Text(result), "0123456789" + Pattern(20));
}

TEST(StringConcat, FullOperandsGiveAFreshBuffer) {
    String left = Make(Pattern(31));
    String right = Make(Pattern(31, 'A'));
    const char* leftBuffer = left.c_str();
    const char* rightBuffer = right.c_str();

    // The result needs 62 bytes and neither capacity of 31 suffices, so a new buffer of 62 | 15 =
    // 63 is made. Passing an operand as an rvalue doesn't empty it when its buffer isn't taken.
    String result = StringConcat(std::move(left), std::move(right));
    EXPECT_EQ(result.capacity(), 63u);
    EXPECT_NE(result.c_str(), leftBuffer);
    EXPECT_NE(result.c_str(), rightBuffer);
    EXPECT_EQ(Text(result), Pattern(31) + Pattern(31, 'A'));
    EXPECT_EQ(Text(left), Pattern(31)); // the operands keep their texts
    EXPECT_EQ(Text(right), Pattern(31, 'A'));
}

TEST(StringConcat, SameObjectOnBothSides) {
    // A buffer lent by one side also holds the text of the other here. Twice 5 bytes still fits
    // the inline 15, twice 8 just exceeds it, and 20 and 31 outgrow a heap buffer of 31.
    for (uint64_t length : {5u, 8u, 20u, 31u}) {
        String s = Make(Pattern(length));
        String result = StringConcat(std::move(s), std::move(s));
        EXPECT_EQ(Text(result), Pattern(length) + Pattern(length));
        ExpectValid(result);
        // What the operand holds afterwards depends on whether its buffer was taken, so its
        // invariants are checked but not its text.
        ExpectValid(s);
    }
}

TEST(StringConcat, OperatorPlusForms) {
    const String a("abc");
    const String b = Make(Pattern(20));
    const std::string sa = "abc";
    const std::string sb = Pattern(20);
    EXPECT_EQ(Text(a + b), sa + sb);
    EXPECT_EQ(Text(a + "xyz"), "abcxyz");
    EXPECT_EQ(Text("xyz" + a), "xyzabc");
    EXPECT_EQ(Text(a + 'x'), "abcx");
    EXPECT_EQ(Text('x' + a), "xabc");
    EXPECT_EQ(Text(String(a) + b), sa + sb);
    EXPECT_EQ(Text(a + String(b)), sa + sb);
    EXPECT_EQ(Text(String(a) + String(b)), sa + sb);
    EXPECT_EQ(Text(String(a) + "xyz"), "abcxyz");
    EXPECT_EQ(Text("xyz" + String(a)), "xyzabc");
    EXPECT_EQ(Text(String(a) + 'x'), "abcx");
    EXPECT_EQ(Text('x' + String(a)), "xabc");
    const char* null = nullptr;
    EXPECT_EQ(Text(a + null), "abc");
    EXPECT_EQ(Text(null + a), "abc");

    // A temporary with room keeps its buffer.
    String roomy = Make(Pattern(40));
    roomy.Erase(5);
    const char* buffer = roomy.c_str();
    String appended = std::move(roomy) + "tail";
    EXPECT_EQ(appended.c_str(), buffer);
    EXPECT_EQ(Text(appended), Pattern(5) + "tail");
}

TEST(StringEdit, SelfInsert) {
    String s("abcdef");
    // The source straddles the insertion point: "a" stays put while "bc" moves up by three with
    // the tail. Reading the source at its old address after the shift would pick up wrong bytes.
    // The result has 9 bytes, so this happens in place.
    s.Insert(1, s.c_str(), 3);
    EXPECT_EQ(Text(s), "aabcbcdef");

    String whole("abcdef");
    whole.Insert(3, whole);
    EXPECT_EQ(Text(whole), "abcabcdefdef");

    // Doubling to 62 bytes exceeds the capacity of 31, so the old buffer must stay alive until its
    // text has been copied twice.
    String appended = Make(Pattern(31));
    appended.Append(appended); // reallocates while reading itself
    EXPECT_EQ(Text(appended), Pattern(31) + Pattern(31));
}

TEST(StringEdit, PositionsBeyondTheLength) {
    String s("abc");
    ExpectThrowWithText<std::out_of_range>([&] { s.Insert(4, "x", 1); }, "invalid string position");
    ExpectThrowWithText<std::out_of_range>([&] { s.Erase(4, 1); }, "invalid string position");
    ExpectThrowWithText<std::out_of_range>([&] { s.Replace(4, 0, "x", 1); }, "invalid string position");
    EXPECT_EQ(Text(s), "abc");

    // A position equal to the length is valid: Insert appends there and Erase removes nothing.
    // Counts reaching past the end are clipped, so Replace(4, 10, ...) on "abcd" removes nothing
    // and adds "e".
    s.Insert(3, "d", 1);
    s.Erase(4);
    s.Replace(4, 10, "e", 1);
    EXPECT_EQ(Text(s), "abcde");
    s.Erase(1, String::npos);
    EXPECT_EQ(Text(s), "a");
}

TEST(StringEdit, LengthsBeyondTheLimit) {
    String s("abc");
    const char* text = "x";
    // The lengths are refused before the source is read. They are read through a volatile
    // so that the compiler does not warn about a 1-byte source paired with a huge constant.
    static volatile uint64_t opaqueMax = String::kMaxLength;
    const uint64_t max = opaqueMax;
    // The existing 3 bytes plus max - 2 make max + 1, one over the limit. The Replace below
    // reaches the same total, 3 - 1 + max - 1.
    ExpectThrowWithText<std::length_error>([&] { s.Append(text, max - 2); }, "string too long");
    ExpectThrowWithText<std::length_error>([&] { s.Insert(0, text, max); }, "string too long");
    ExpectThrowWithText<std::length_error>([&] { s.Replace(0, 1, text, max - 1); }, "string too long");
    ExpectThrowWithText<std::length_error>([&] { s.Assign(text, max + 1); }, "string too long");
    ExpectThrowWithText<std::length_error>([&] { (void)String(text, max + 1); }, "string too long");
    // A range whose end lies before its start is refused with the same error; its difference is
    // -1, the largest value when taken as a uint64_t.
    ExpectThrowWithText<std::length_error>([&] { (void)String(text + 1, text); }, "string too long");
    EXPECT_EQ(Text(s), "abc");
    EXPECT_EQ(s.capacity(), 15u);
}

// Every replacement of a span of "0123456789" by a span of the String itself, with the
// storage full (growth reallocates) and roomy (everything happens in place), against
// std::string working on a copy of the source.
TEST(StringEdit, SelfAliasingReplaceEveryShape) {
    const std::string base = "0123456789";
    for (const bool roomy : {false, true}) {
        for (uint64_t pos = 0; pos <= base.size(); ++pos) {
            // The count runs one past the bytes that remain after pos, which covers clipping at
            // the end of the text.
            for (uint64_t count = 0; count <= base.size() - pos + 1; ++count) {
                for (uint64_t from = 0; from <= base.size(); ++from) {
                    for (uint64_t n = 0; from + n <= base.size(); ++n) {
                        String s = Make(base);
                        // The append raises the capacity to 50 | 15 = 63, and Erase restores the
                        // text but not the buffer. The longest result has 20 bytes, so it fits.
                        // Without this step the capacity is 15, and results of 16 to 20 bytes move
                        // to a buffer of 31.
                        if (roomy) {
                            s.Append(Pattern(40).c_str());
                            s.Erase(base.size());
                        }
                        const uint64_t capacity = s.capacity();
                        s.Replace(pos, count, s.c_str() + from, n);

                        std::string expected = base;
                        expected.replace(pos, count, base.substr(from, n));
                        ASSERT_EQ(Text(s), expected) << "roomy " << roomy << " pos " << pos << " count "
                                                     << count << " from " << from << " n " << n;
                        ASSERT_EQ(s.capacity(), ExpectedGrowth(expected.size(), capacity));
                        ASSERT_EQ(s.c_str()[s.length()], '\0');
                    }
                }
            }
        }
    }
}

TEST(StringEdit, EmbeddedZeroBytes) {
    // The explicit length is needed because a std::string built from the literal alone would end
    // at its first zero byte.
    const std::string withZeros("a\0b\0\0c", 6);
    String s = Make(withZeros);
    EXPECT_EQ(s.length(), 6u);
    s.Append("\0ignored"); // C text: ends at its first byte
    EXPECT_EQ(s.length(), 6u);
    s.Append('\0');
    s.Append("x\0y", 3);
    s.Insert(1, "\0\0", 2);
    EXPECT_EQ(Text(s), std::string("a\0\0\0b\0\0c\0x\0y", 12));
    const String copy(s);
    EXPECT_TRUE(copy == s);
    EXPECT_EQ(Text(copy), Text(s));
    EXPECT_EQ(s.Find("c"), 7u);
}

// A heap buffer is given back exactly once, with nothing left behind: the engine heap's
// byte count returns to where it was after buffers served by the engine heap (beyond the
// string heap's block) and after enough churn through the block to overflow it if any
// buffer leaked.
TEST(StringHeapUse, BuffersAreGivenBackExactlyOnce) {
    {
        String warmUp = Make(Pattern(100)); // the string heap takes its block on first use
        EXPECT_TRUE(StringHeap::OwnsBlock(warmUp.c_str()));
    }
    // Read after the warm-up, so that the string heap's block is already part of the baseline and
    // doesn't look like a leak.
    const int64_t before = EngineHeap::GetBytesInUse();
    int64_t whileAlive = 0;
    uint64_t bigCapacity = 0;
    {
        // Twice the block size can't fit into the string heap's block, so these buffers come from
        // the engine heap and show in its byte count.
        const std::string big = Pattern(2 * StringHeap::kBlockSize);
        String s = Make(big);
        bigCapacity = s.capacity();
        String copy(s);
        String moved(std::move(s));
        moved.Append("grow");
        copy = moved;
        // At this point s has been moved from and holds no heap buffer, while copy and moved hold
        // one each. That gives the lower bound below of two buffers of bigCapacity + 1 bytes, the
        // extra byte being the terminator.
        whileAlive = EngineHeap::GetBytesInUse();
        String concatenated = StringConcat(std::move(moved), std::move(copy));
    }
    const int64_t afterBig = EngineHeap::GetBytesInUse();

    std::vector<String> live;
    for (int round = 0; round < 20000; ++round) {
        String s = Make(Pattern(200));
        String copy(s);
        copy.Append(s);
        live.push_back(std::move(copy));
        // Up to eight Strings survive a round and the oldest goes first, so buffers are returned
        // while younger ones are still in use.
        if (live.size() > 8) {
            live.erase(live.begin());
        }
    }
    live.clear();
    // Clearing the vector keeps its array allocated; this asks for the array to go too before the
    // count is read.
    live.shrink_to_fit();
    const int64_t afterChurn = EngineHeap::GetBytesInUse();

    EXPECT_GE(whileAlive - before, static_cast<int64_t>(2 * (bigCapacity + 1)));
    EXPECT_EQ(afterBig, before);
    EXPECT_EQ(afterChurn, before);
}

// Random operations on a few Strings beside std::string doing the same, with the capacity
// model and the invariants checked after every step.
TEST(StringDifferential, RandomOperationsMatchStdString) {
    constexpr int kSlots = 4;
    String strings[kSlots];
    std::string models[kSlots];
    uint64_t capacities[kSlots] = {15, 15, 15, 15};
    // The fixed seed makes a failing step repeatable, and the traces in the loop name the step and
    // the operation.
    std::mt19937_64 random(20240611);

    // Yields 0 to n - 1, and 0 for n = 0, which would otherwise be a division by zero.
    auto below = [&](uint64_t n) { return n == 0 ? 0 : random() % n; };
    auto randomText = [&](uint64_t maxLength, bool zeros) {
        std::string text(below(maxLength + 1), ' ');
        for (char& c : text) {
            // Four letters are enough to make common prefixes, repeated bytes and successful
            // searches frequent. With zeros requested, about one byte in eight is zero.
            c = static_cast<char>(zeros && below(8) == 0 ? 0 : 'a' + below(4));
        }
        return text;
    };

    for (int step = 0; step < 40000; ++step) {
        const int i = static_cast<int>(below(kSlots));
        // The two slots may coincide, which brings in self-append, self-assignment and
        // self-comparison.
        const int j = static_cast<int>(below(kSlots));
        String& s = strings[i];
        std::string& m = models[i];
        uint64_t& capacity = capacities[i];
        const int op = static_cast<int>(below(14));
        SCOPED_TRACE(step);
        SCOPED_TRACE(op);

        switch (op) {
        case 0: {
            const std::string text = randomText(40, true);
            s.Append(text.data(), text.size());
            m += text;
            break;
        }
        case 1: {
            const std::string text = randomText(20, false);
            s.Append(text.c_str());
            m += text;
            break;
        }
        case 2: {
            const char c = static_cast<char>(below(256));
            s.Append(c);
            m += c;
            break;
        }
        case 3:
            s.Append(strings[j]);
            m += models[j];
            break;
        case 4:
        case 5: {
            // Insert (op 4) or replace (op 5), from a random text or from the String itself.
            const uint64_t pos = below(m.size() + 2);
            const uint64_t count = op == 5 ? below(m.size() + 2) : 0;
            const bool self = below(2) == 0 && !m.empty();
            const std::string external = randomText(30, true);
            const uint64_t from = self ? below(m.size()) : 0;
            const uint64_t n = self ? below(m.size() - from + 1) : external.size();
            const char* text = self ? s.c_str() + from : external.data();
            // The model's source is copied out before either side changes, because the pointer
            // given to the String refers to the very text being edited.
            const std::string source = self ? m.substr(from, n) : external;
            if (pos > m.size()) {
                EXPECT_THROW(s.Replace(pos, count, text, n), std::out_of_range);
            } else {
                s.Replace(pos, count, text, n);
                m.replace(pos, count, source);
            }
            break;
        }
        case 6: {
            const uint64_t pos = below(m.size() + 2);
            const uint64_t count = below(4) == 0 ? String::npos : below(m.size() + 1);
            if (pos > m.size()) {
                EXPECT_THROW(s.Erase(pos, count), std::out_of_range);
            } else {
                s.Erase(pos, count);
                m.erase(pos, count);
            }
            break;
        }
        case 7: {
            if (below(2) == 0 && !m.empty()) {
                const uint64_t from = below(m.size());
                const uint64_t n = below(m.size() - from + 1);
                s.Assign(s.c_str() + from, n);
                m = m.substr(from, n);
            } else {
                const std::string text = randomText(60, true);
                s.Assign(text.data(), text.size());
                m = text;
            }
            break;
        }
        case 8:
            s = strings[j];
            m = models[j];
            break;
        case 9: {
            // A self-move would keep the text, so the bookkeeping for an emptied source below
            // wouldn't apply.
            if (i != j) {
                s = std::move(strings[j]);
                m = std::move(models[j]);
                // A moved-from std::string has an unspecified value, whereas the String is
                // expected to be empty, so the model is cleared by hand.
                models[j].clear();
                // The growth rule doesn't predict the capacity after a move, so the model takes it
                // from the String here.
                capacity = s.capacity();
                capacities[j] = 15;
                ExpectEmpty(strings[j]);
            }
            break;
        }
        case 10: {
            // Taking c_str() of the substring cuts it at its first zero byte, as Find does with C
            // text. The result becomes a std::string of its own before the temporary substring is
            // destroyed.
            const std::string needle = below(2) == 0 && !m.empty()
                                           ? m.substr(below(m.size()), below(4)).c_str()
                                           : randomText(3, false);
            const uint64_t start = below(m.size() + 3);
            EXPECT_EQ(s.Find(needle.c_str(), start), static_cast<uint64_t>(m.find(needle.c_str(), start)));
            break;
        }
        case 11: {
            // Concatenation of temporaries and the other operator forms; the slots keep
            // their values when the operands are copies.
            String left(s);
            String right(strings[j]);
            const String joined =
                below(2) == 0 ? StringConcat(std::move(left), std::move(right)) : s + strings[j];
            EXPECT_EQ(Text(joined), m + models[j]);
            ExpectValid(joined);
            ExpectValid(left);
            ExpectValid(right);
            break;
        }
        case 12:
            EXPECT_EQ(s == strings[j], m == models[j]);
            EXPECT_EQ(String::Less()(s, strings[j]), m < models[j]);
            break;
        case 13: {
            const String copy(s);
            EXPECT_EQ(Text(copy), m);
            // A copy is sized from its text alone, even if the slot has kept a much larger buffer.
            EXPECT_EQ(copy.capacity(), m.size() <= 15 ? 15u : (m.size() | 15));
            ExpectValid(copy);
            break;
        }
        }

        // Every mutating operation but a move follows the growth rule.
        if (op != 9) {
            // For operations that change nothing, and for calls that threw, the text still fits
            // and the model returns the same capacity.
            capacity = ExpectedGrowth(m.size(), capacity);
        }
        // Stops at the first difference, since later steps would build on a String and a model
        // that no longer agree.
        ASSERT_EQ(Text(s), m);
        ASSERT_EQ(s.capacity(), capacity);
        ExpectValid(s);
    }
}

} // namespace string_test
