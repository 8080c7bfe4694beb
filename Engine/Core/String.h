// String: the engine's one text type, a mutable byte string with value semantics. Texts of
// up to 15 bytes live inside the object; longer ones live in a buffer from the string heap.
// String holds bytes, not characters: zero bytes inside the text are allowed and counted by
// the length, but every function that takes C text stops at its first zero byte.
//
// Invariants:
// - The storage is inline exactly when the capacity is 15 (code tests "capacity below 16").
//   A heap buffer is capacity + 1 bytes from StringHeap, and its capacity is at least 31.
// - The byte at index length is always zero, so c_str() can go straight to C functions.
// - length <= capacity <= kMaxLength (2^63 - 1).
// - A default-constructed, moved-from or destroyed String is empty: length 0, capacity 15,
//   first inline byte zero. A static String read (or destroyed again) after its destructor
//   ran at process exit is therefore still a valid empty String.
//
// Capacity: a fresh buffer for n bytes (construction, copy, concatenation into a new buffer)
// stays inline for n <= 15, else has capacity n | 15. Growth of an existing String to n bytes
// takes max(n | 15, capacity + capacity / 2), at most kMaxLength, so repeated appends are
// amortised linear. Storage never shrinks; only destruction gives a heap buffer back.
//
// Errors: a length beyond kMaxLength throws std::length_error("string too long"); a position
// beyond the length throws std::out_of_range("invalid string position"). There is no
// allocation failure path: the string heap passes requests it cannot serve on to the engine
// heap, and String uses the buffer it gets back.
//
// Text utilities (trimming, case, substrings, paths, numbers, formatting) live in their own
// files under Core/Text/, as free functions or as members declared below, built on this
// interface; they raise position errors through String::ThrowOutOfRange so that every String
// operation fails the same way.
//
// Threads: a String is unsynchronised; one thread uses it at a time. Strings may be created
// and destroyed on any thread: the string heap serialises its own allocation and release.
#pragma once

#include <cstdint>

class String {
public:
    // The result of a failed search: all bits set (-1 as a signed 64-bit value).
    static constexpr uint64_t npos = ~uint64_t{0};
    // The largest length and capacity: 2^63 - 1.
    static constexpr uint64_t kMaxLength = 0x7FFFFFFFFFFFFFFFull;
    // The capacity of the inline buffer (16 bytes with the terminator).
    static constexpr uint64_t kInlineCapacity = 15;

    // The ordering of ordered maps and sets of String: the common prefix compared byte by
    // byte as unsigned values; on an equal prefix the shorter String comes first.
    struct Less {
        bool operator()(const String& left, const String& right) const noexcept;
    };

    constexpr String() noexcept : mStorage{}, mLength(0), mCapacity(kInlineCapacity) {}
    // A null pointer gives the empty String; otherwise the bytes up to the first zero byte.
    String(const char* text);
    // length bytes of text (which may contain zero bytes); text may be null when length is 0.
    String(const char* text, uint64_t length);
    // The bytes of [first, last); an empty range gives the empty String.
    String(const char* first, const char* last);
    String(const String& other);
    // Takes over other's storage (a heap buffer is never copied); other becomes empty.
    String(String&& other) noexcept
        : mStorage(other.mStorage), mLength(other.mLength), mCapacity(other.mCapacity) {
        other.SetEmpty();
    }
    // Gives a heap buffer back and leaves the object empty (see the invariants above).
    ~String() {
        if (mCapacity > kInlineCapacity) {
            FreeHeapBuffer();
        }
        ResetAfterDestruction();
    }

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text);
    // Sets the String to a copy of length bytes of text; text may lie inside this String.
    String& Assign(const char* text, uint64_t length);

    // A shared empty String, usable at any time, static initialisation and exit included.
    static const String& EmptyString() noexcept;

    const char* c_str() const noexcept { return Data(); }
    const char* data() const noexcept { return Data(); }
    // Writable bytes [0, length); the terminator at length must stay zero.
    char* data() noexcept { return Data(); }
    uint64_t length() const noexcept { return mLength; }
    uint64_t size() const noexcept { return mLength; }
    uint64_t capacity() const noexcept { return mCapacity; }
    bool empty() const noexcept { return mLength == 0; }
    // Unchecked: index must be at most length (index length reads the terminator).
    char& operator[](uint64_t index) noexcept { return Data()[index]; }
    const char& operator[](uint64_t index) const noexcept { return Data()[index]; }

    // Each Append may take its text from this String itself.
    String& Append(const String& other);
    // A null pointer appends nothing.
    String& Append(const char* text) { return Append(text, text ? __builtin_strlen(text) : 0); }
    // The in-place path is inline so that appends of known small lengths compile to a few
    // moves; the builtins spare this header <cstring>.
    String& Append(const char* text, uint64_t length) {
        const uint64_t oldLength = mLength;
        if (length > mCapacity - oldLength) {
            return AppendGrow(text, length);
        }
        // Everything is stored before the copy so that nothing is reloaded after it. A source
        // inside this String lies before the end of its text, so the regions never overlap.
        char* data = Data();
        mLength = oldLength + length;
        data[oldLength + length] = 0;
        if (length != 0) {
            __builtin_memcpy(data + oldLength, text, length);
        }
        return *this;
    }
    String& Append(char c) {
        if (mLength < mCapacity) {
            char* data = Data();
            data[mLength] = c;
            data[++mLength] = 0;
            return *this;
        }
        return AppendGrow(&c, 1);
    }
    String& operator+=(const String& other) { return Append(other); }
    String& operator+=(const char* text) { return Append(text); }
    String& operator+=(char c) { return Append(c); }

    // Inserts count bytes of text before position (at most length). The text may lie inside
    // this String; its bytes are taken as they were before the insertion.
    String& Insert(uint64_t position, const char* text, uint64_t count);
    String& Insert(uint64_t position, const String& text);
    // Replaces min(count, length - position) bytes at position by length bytes of text
    // (which may lie inside this String). An empty text erases.
    String& Replace(uint64_t position, uint64_t count, const char* text, uint64_t length);
    // Removes min(count, length - position) bytes at position; the capacity is kept.
    String& Erase(uint64_t position = 0, uint64_t count = npos);

    // The position of the first occurrence of text at or after start, or npos. An empty (or
    // null) text is found at start when start is at most the length.
    uint64_t Find(const char* text, uint64_t start = 0) const noexcept;

    // Byte comparisons: "abc" and "ABC" differ. A null C text compares as empty.
    friend bool operator!=(const String& left, const String& right) noexcept;
    friend bool operator!=(const String& left, const char* right) noexcept;
    friend bool operator==(const String& left, const String& right) noexcept { return !(left != right); }
    friend bool operator==(const String& left, const char* right) noexcept { return !(left != right); }
    friend bool operator==(const char* left, const String& right) noexcept { return !(right != left); }
    friend bool operator!=(const char* left, const String& right) noexcept { return right != left; }

    // Left's text followed by right's. A temporary operand lends its storage to the result
    // when it has room; otherwise the result gets a fresh buffer.
    friend String StringConcat(String&& left, String&& right);
    friend String operator+(String&& left, String&& right);
    friend String operator+(String&& left, const String& right);
    friend String operator+(const String& left, String&& right);
    friend String operator+(const String& left, const String& right);
    friend String operator+(String&& left, const char* right);
    friend String operator+(const String& left, const char* right);
    friend String operator+(const char* left, String&& right);
    friend String operator+(const char* left, const String& right);
    friend String operator+(String&& left, char right);
    friend String operator+(const String& left, char right);
    friend String operator+(char left, String&& right);
    friend String operator+(char left, const String& right);

    // ---- Text utilities. Declared here so that they are called as members; each family is
    // defined, with its free-function companions, in its own file under Core/Text/. Members
    // that change the String do so in place and return it; the others return a new String.

    // Numbers to text (Text/StringConvert): decimal, a "-" before negative values; a float is
    // widened to double and printed with "%f" (six decimals, no exponent). Explicit, so that
    // a number never turns into text by accident.
    explicit String(int32_t value);
    explicit String(uint32_t value);
    explicit String(uint64_t value);
    explicit String(float value);

    // printf-style formatting through the calling thread's scratch area (Text/StringFormat).
    // Output longer than the free space is cut; a thread without a usable scratch area
    // formats through the heap instead. A format the C library cannot print raises the
    // length error.
    static String Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Case and comparison, ASCII letters only (Text/StringCase).
    String& ToLower();
    String& ToUpper();
    bool IsEqualNoCase(const String& other) const;
    bool StartsWith(const String& other) const;
    // False for an empty String, even with an empty other.
    bool EndsWith(const String& other) const;
    bool StartsWithNoCase(const String& other) const;
    bool EndsWithNoCase(const String& other) const;
    bool Contains(const String& other) const;
    bool ContainsNoCase(const String& other) const;

    // Trimming, removal, escapes and words (Text/StringEdit).
    String& Trim();
    String& TrimTrailingNewlines();
    String& RemoveSpaces();
    String& RemoveChars(const String& set);
    String& SpacesToUnderscores();
    String& SanitizeFileName();
    String& ToForwardSlashes();
    String& ToBackslashes();
    String& EscapeBackslashes();
    String& EscapeQuotes();
    String& EscapeSpacesForUrl();
    String& StripQualifiers();
    String DropLast(uint64_t count) const;
    uint64_t CountWords() const;

    // Paths and file names; separators "/" and "\\" (Text/StringPath).
    String FileName() const;
    String FileNameNoExtension() const;
    String Extension() const;
    String& RemoveExtension();
    String& SetExtension(const char* extension);
    String& TruncateAtSecondDot();
    String Directory() const;
    String FolderName() const;
    bool HasPathSeparator() const;

    // The CRC-32 from 0 of all the bytes (zero bytes included; Hash/Crc32). When caseSensitive
    // is false every byte first goes through SymbolFoldTable (only A to Z fold), so texts that
    // differ only in the case of ASCII letters give the same value. Empty gives 0.
    uint32_t Crc32(bool caseSensitive) const;

    // Replacement and marked spans (Text/StringReplace).
    String& ReplaceAll(const String& from, const String& to);
    String& RemoveDelimitedSpans(const char* open, const char* close, bool collapseSpaces);
    String& StripSquareBracketed();
    String& StripCurlyBracketed();
    String& StripBracketedText();

    // The text between the markers of each marked span of text, markers excluded and not
    // trimmed (Text/EnclosedRanges.h defines them; include it to call them). output, an array
    // of String shaped as DCArray<String>, is cleared first and grows by max(10, capacity)
    // when full; text may be one of its elements. The second form also gives the spans to
    // ranges (shaped as DCArray<Range>) when it is not null.
    template <class StringArray>
    static void FindEnclosedTexts(const String& text, StringArray& output, const char* open,
                                  const char* close);
    template <class StringArray, class RangeArray>
    static void FindEnclosedTexts(const String& text, StringArray& output, const char* open,
                                  const char* close, RangeArray* ranges);

    // Wildcard matching with this String as the pattern or as the text (Text/Wildcard).
    bool MatchesWildcard(const char* text) const;
    bool MatchesWildcard(const String& text) const;
    bool MatchesWildcardList(const char* list, int32_t mode, bool* excluded = nullptr) const;

    // The engine's two String errors, out of line so that this header needs no <stdexcept>.
    [[noreturn]] static void ThrowLengthError();
    [[noreturn]] static void ThrowOutOfRange();

    // --- Character stepping (defined in Text/TextStepping.cpp) ---
    // The number of characters: UTF-8 characters when utf8 is set (the lenient rule of
    // UTF8DecodeNext, zero bytes counted), else the length.
    uint64_t CharCount(bool utf8) const;
    // Appends the UTF-8 characters of this String to output in reverse order, the bytes of
    // each character kept in order (right-to-left display). Every byte is copied once, so
    // malformed text keeps its length. output may be this String.
    void ReverseChars(String& output) const;
    // --- End of character stepping ---

private:
    // The allocator is stateless and has no member: heap buffers come from and go back to
    // StringHeap directly, with the size capacity + 1.
    union Storage {
        char mInline[kInlineCapacity + 1];
        char* mHeap;
    };

    char* Data() noexcept { return mCapacity > kInlineCapacity ? mStorage.mHeap : mStorage.mInline; }
    const char* Data() const noexcept {
        return mCapacity > kInlineCapacity ? mStorage.mHeap : mStorage.mInline;
    }
    void SetEmpty() noexcept {
        mStorage.mInline[0] = 0;
        mLength = 0;
        mCapacity = kInlineCapacity;
    }
    // Volatile stores: the compiler may drop plain stores to an object whose lifetime ends in
    // the destructor, and then a static String read after exit-time destruction would show a
    // freed buffer instead of the empty text.
    void ResetAfterDestruction() noexcept {
        *static_cast<volatile char*>(mStorage.mInline) = 0;
        *static_cast<volatile uint64_t*>(&mLength) = 0;
        *static_cast<volatile uint64_t*>(&mCapacity) = kInlineCapacity;
    }
    void FreeHeapBuffer() noexcept;
    // Append's reallocating path, apart so that the in-place path stays a short leaf.
    [[gnu::noinline]] String& AppendGrow(const char* text, uint64_t length);
    // Sets an empty String to left's bytes followed by right's, in a fresh buffer.
    void InitConcat(const char* left, uint64_t leftLength, const char* right, uint64_t rightLength);
    // Replaces the heap or inline storage by a new heap buffer of the given capacity.
    void AdoptBuffer(char* buffer, uint64_t capacity) noexcept;

    Storage mStorage;
    uint64_t mLength;
    uint64_t mCapacity;
};

static_assert(sizeof(String) == 32, "String is a 16-byte buffer, a length and a capacity");

String StringConcat(String&& left, String&& right);
