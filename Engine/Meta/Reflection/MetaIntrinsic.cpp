// The intrinsic descriptions and their operations. Per-type code is only the width and the text
// format; the parsers are shared.
//
// Text parsing never trusts its input: numbers that do not fit saturate (atoi and strtoul as a
// 32-bit C library gives them) or wrap (the strict 64-bit parsers) instead of running into
// undefined conversions, and float narrowing saturates to infinity.
#include "Meta/Reflection/MetaIntrinsic.h"

#include "Core/Hash/Crc32.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/DebugString.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Stream/MetaStream.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// --- Text parsing ---

bool IsBlank(char c) {
    // These are the six characters that isspace accepts in the C locale. Comparing them directly
    // avoids the dependence on the current locale and the undefined result of isspace for a
    // negative char.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi as a C library with a 32-bit long gives it: leading blanks, a sign, decimal digits up to
// the first other character; a value out of range saturates.
int32_t ParseAtoi(const String& text) {
    // No length is checked in the loops below: the terminating zero is neither a blank, a sign nor
    // a digit, so it ends each of them. A zero byte inside the text ends the number in the same
    // way.
    const char* p = text.c_str();
    while (IsBlank(*p)) {
        ++p;
    }
    bool negative = false;
    // One sign at most is taken. In "--5" the second '-' is not a digit, so the result is 0.
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t magnitude = 0;
    // The limit is 2147483648, one more than the largest int32_t, because that is the magnitude of
    // the smallest one. It lets "-2147483648" through exactly.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Clamping after every digit keeps the next multiplication by ten far inside int64_t,
        // however long the text is. Once clamped, the magnitude stays at the limit, as any further
        // digit exceeds it again.
        if (magnitude > kLimit) {
            magnitude = kLimit;
        }
    }
    const int64_t value = negative ? -magnitude : magnitude;
    // Only the upper end needs a test: the negated magnitude is never below -2147483648, which
    // fits. So "2147483648" gives 2147483647 and "-9999999999" gives -2147483648.
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

// strtoul with base 10 as a C library with a 32-bit unsigned long gives it: a magnitude out of
// range gives 0xFFFFFFFF; a '-' negates the magnitude modulo 2^32 ("-1" is 0xFFFFFFFF).
uint32_t ParseStrtoul32(const String& text) {
    const char* p = text.c_str();
    while (IsBlank(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint64_t magnitude = 0;
    // The flag is needed because the clamped magnitude looks the same as a genuine 4294967295, and
    // the two differ under a minus sign: "-4294967295" is in range and gives 1, "-4294967296" is
    // not and gives 4294967295.
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
        if (magnitude > std::numeric_limits<uint32_t>::max()) {
            overflow = true;
            magnitude = std::numeric_limits<uint32_t>::max();
        }
    }
    // Overflow is answered before the sign is applied, so a number out of range gives the same
    // value with or without '-'.
    if (overflow) {
        return std::numeric_limits<uint32_t>::max();
    }
    const uint32_t value = static_cast<uint32_t>(magnitude);
    // Unsigned subtraction wraps by definition: "-5" gives 4294967291.
    return negative ? 0u - value : value;
}

// The strict 64-bit parser: an optional '-' (when allowed), then nothing but decimal digits
// over the whole text; the value wraps modulo 2^64. Empty text and a lone '-' give 0.
bool ParseStrict64(const String& text, bool allowSign, uint64_t& out) {
    // The parser goes by the String's length and not by a terminator, so a zero byte within the
    // text is refused like any other character that is not a digit.
    uint64_t i = 0;
    bool negative = false;
    // When no sign is allowed, a leading '-' stays in the text and fails in the loop. A '+' or a
    // leading blank fails there in both cases.
    if (allowSign && text.length() > 0 && text[0] == '-') {
        negative = true;
        i = 1;
    }
    uint64_t value = 0;
    for (; i < text.length(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            // The output is not written on failure, so callers must look at the result before
            // using it.
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // "-1" becomes 2^64 - 1, which the caller's cast to int64_t turns into -1. Too many digits
    // wrap without an error: "18446744073709551617" gives 1.
    out = negative ? 0 - value : value;
    return true;
}

// strtod reads the number at the start of the text and ignores what follows, and text without a
// number gives 0. FloatsFromText relies on the first point, since it passes the whole rest of a
// list.
double ParseAtof(const char* text) {
    return std::strtod(text, nullptr);
}

// A double narrowed to float, saturating to infinity instead of an out-of-range conversion.
float NarrowToFloat(double value) {
    // Text such as "1e39" ends up here as infinity. A NaN fails both comparisons and reaches the
    // cast, where it stays a NaN.
    if (value > FLT_MAX) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -FLT_MAX) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

// The match is exact. Everything outside this list counts as false, including "yes", "tRUE" and "
// true". The list must keep "True", which ToText writes for a bool.
bool IsTrueText(const String& text) {
    static const char* const kTrueTexts[] = {"true", "1", "True", "TRUE", "t", "T"};
    for (const char* candidate : kTrueTexts) {
        // Equal lengths are checked first, so memcmp stays inside both texts and a mere prefix
        // such as "tr" does not match.
        if (text.length() == std::strlen(candidate) &&
            std::memcmp(text.data(), candidate, text.length()) == 0) {
            return true;
        }
    }
    return false;
}

// Both text directions pass their String in userData: the ToString operations write to it, the
// FromString operations read from it.
String& TextOf(void* userData) {
    return *static_cast<String*>(userData);
}

// Formats into the String on the stack, not through String::Format: a conversion must not depend
// on the calling thread having a scratch area. 512 bytes hold every form here (the longest is a
// double's "%f", 317 characters).
template <typename... Args>
void AssignFormatted(String& text, const char* format, Args... args) {
    char buffer[512];
    const int written = std::snprintf(buffer, sizeof(buffer), format, args...);
    // snprintf returns the length the full text would have had, not what it stored. A result of
    // 600 must therefore be cut to 511, the characters that fit before the terminator, or Assign
    // would read past the buffer. An encoding error gives an empty text.
    const uint64_t length = written < 0                                       ? 0
                            : static_cast<uint64_t>(written) < sizeof(buffer) ? static_cast<uint64_t>(written)
                                                                              : sizeof(buffer) - 1;
    text.Assign(buffer, length);
}

// --- Operations by width ---

template <typename T>
int32_t EqualBits(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // The comparison is of bytes, not of values. For float and double this means that 0.0 and -0.0
    // differ, while a NaN equals another NaN with the same bits.
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    record->mbEqual = std::memcmp(object, record->mpOther, sizeof(T)) == 0;
    return MetaOpResult_Succeed;
}

int32_t EqualString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    const String& left = *static_cast<const String*>(object);
    const String& right = *static_cast<const String*>(record->mpOther);
    // The lengths have to be compared first, because memcmp reads the left length from both sides.
    // Bytes are compared over that whole length, so a zero byte inside does not end the test.
    record->mbEqual =
        left.length() == right.length() && std::memcmp(left.data(), right.data(), left.length()) == 0;
    return MetaOpResult_Succeed;
}

template <typename T>
int32_t ChecksumBits(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // The record holds a running checksum that is read, extended and stored back. Values visited
    // one after another thus share one result, and visiting them in another order changes it.
    MetaObjectStateChecksum* crc = static_cast<MetaObjectStateChecksum*>(userData);
    *crc = CRC32Update(*crc, object, sizeof(T));
    return MetaOpResult_Succeed;
}

int32_t ChecksumString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaObjectStateChecksum* crc = static_cast<MetaObjectStateChecksum*>(userData);
    // The characters go in without their count, so an empty String contributes no bytes.
    const String& text = *static_cast<const String*>(object);
    *crc = CRC32Update(*crc, text.data(), text.length());
    return MetaOpResult_Succeed;
}

// To text.
template <typename T>
int32_t ToText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const T value = *static_cast<const T*>(object);
    String& text = TextOf(userData);
    if constexpr (std::is_same_v<T, bool>) {
        // Both words must agree with IsTrueText: "True" is in its list, "False" is not.
        text = value ? "True" : "False";
    } else if constexpr (std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> ||
                         std::is_same_v<T, int32_t>) {
        // The cast makes the argument match the format, and it prints an int8_t of 65 as "65" and
        // not as a letter.
        AssignFormatted(text, "%d", static_cast<int32_t>(value));
    } else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> ||
                         std::is_same_v<T, uint32_t>) {
        AssignFormatted(text, "%u", static_cast<uint32_t>(value));
    } else if constexpr (std::is_same_v<T, int64_t>) {
        // int64_t may be long or long long, depending on the platform; the cast fits "%lld" in
        // both cases.
        AssignFormatted(text, "%lld", static_cast<long long>(value));
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        AssignFormatted(text, "%llu", static_cast<unsigned long long>(value));
    } else {
        static_assert(std::is_floating_point_v<T>);
        // "%f" keeps six decimals, so text does not preserve every value: 0.0000001 becomes
        // "0.000000" and reads back as 0.
        AssignFormatted(text, "%f", static_cast<double>(value));
    }
    return MetaOpResult_Succeed;
}

int32_t StringToText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    TextOf(userData) = *static_cast<const String*>(object);
    return MetaOpResult_Succeed;
}

// From text.
template <typename T>
int32_t FromText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const String& text = TextOf(userData);
    T& value = *static_cast<T*>(object);
    if constexpr (std::is_same_v<T, bool>) {
        // Any text is accepted, so a bool never fails to parse; unknown words store false.
        value = IsTrueText(text);
    } else if constexpr (std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> ||
                         std::is_same_v<T, int32_t>) {
        // Saturation happens at 32 bits and not at the width of T. For int8_t the text "300"
        // therefore gives 44, which is 300 - 256, and not 127.
        value = static_cast<T>(ParseAtoi(text)); // truncated to the width
    } else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> ||
                         std::is_same_v<T, uint32_t>) {
        // Narrow types keep the low bits here as well: "-1" gives 255 for uint8_t and 65535 for
        // uint16_t.
        value = static_cast<T>(ParseStrtoul32(text));
    } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>) {
        uint64_t parsed = 0;
        // The 64-bit types are the ones whose text can be refused. "5x" gives 5 for an int32_t but
        // an error here, and the old value stays in place.
        if (!ParseStrict64(text, std::is_signed_v<T>, parsed)) {
            return MetaOpResult_Error;
        }
        value = static_cast<T>(parsed);
    } else if constexpr (std::is_same_v<T, float>) {
        // The number is read as a double and narrowed afterwards, so the range check sees the
        // value before it is reduced.
        value = NarrowToFloat(ParseAtof(text.c_str()));
    } else {
        static_assert(std::is_same_v<T, double>);
        value = ParseAtof(text.c_str());
    }
    return MetaOpResult_Succeed;
}

int32_t StringFromText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<String*>(object) = TextOf(userData);
    return MetaOpResult_Succeed;
}

// Conversions. A source that does not apply leaves the destination unchanged.
int32_t NoConversion(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    // Types that install no conversion get the default one. Installing this function instead makes
    // them refuse every source.
    return MetaOpResult_Error;
}

// Flags is recognised by the hash of its registered name, not by the address of its description.
// The argument is dereferenced at once, so it must not be null.
bool IsFlagsDescription(const MetaClassDescription* description) {
    // The hash is computed on the first call and kept; the language makes that initialisation
    // happen once, even with several threads.
    static const uint64_t kFlagsHash = Symbol("Flags").GetCRC();
    return description->mHash == kFlagsHash;
}

template <typename T>
int32_t CopyWidthOrBool(void* object, const MetaConvertFromInfo& info, bool copyWidth) {
    // The caller has already decided whether the source has the same width and meaning. If so, its
    // bits are taken over unchanged, and memcpy allows this although the two C++ types differ.
    if (copyWidth) {
        std::memcpy(object, info.mpFrom, sizeof(T));
        return MetaOpResult_Succeed;
    }
    // A bool cannot take the path above: it has one byte, and copying sizeof(T) bytes would read
    // beyond it. It is turned into 1 or 0 of the target type instead.
    if (info.mpFromDescription == GetMetaClassDescription<bool>()) {
        *static_cast<T*>(object) = *static_cast<const bool*>(info.mpFrom) ? T(1) : T(0);
        return MetaOpResult_Succeed;
    }
    return MetaOpResult_Error;
}

int32_t ConvertToInt32(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const MetaConvertFromInfo& info = *static_cast<const MetaConvertFromInfo*>(userData);
    const MetaClassDescription* from = info.mpFromDescription;
    // These are the 32-bit sources whose bits may be copied as they are. A uint32 or an int64 is
    // not among them and is refused, so no value is reinterpreted or cut short.
    const bool same = IsFlagsDescription(from) || from == GetMetaClassDescription<CompilerIntegerOf<int>>() ||
                      from == GetMetaClassDescription<Long32>() || from == GetMetaClassDescription<int32_t>();
    return CopyWidthOrBool<int32_t>(object, info, same);
}

int32_t ConvertToUInt32(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const MetaConvertFromInfo& info = *static_cast<const MetaConvertFromInfo*>(userData);
    const MetaClassDescription* from = info.mpFromDescription;
    // The unsigned counterpart of the list in ConvertToInt32. The two do not overlap except for
    // Flags, so int32 and uint32 do not convert into each other.
    const bool same =
        IsFlagsDescription(from) || from == GetMetaClassDescription<CompilerIntegerOf<unsigned int>>() ||
        from == GetMetaClassDescription<ULong32>() || from == GetMetaClassDescription<uint32_t>();
    return CopyWidthOrBool<uint32_t>(object, info, same);
}

int32_t ConvertToUInt64(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const MetaConvertFromInfo& info = *static_cast<const MetaConvertFromInfo*>(userData);
    const MetaClassDescription* from = info.mpFromDescription;
    // Unlike the 32-bit conversions, this one has no path for bool, which ends in the error below.
    if (from == GetMetaClassDescription<unsigned long long>() ||
        from == GetMetaClassDescription<uint64_t>()) {
        std::memcpy(object, info.mpFrom, sizeof(uint64_t));
        return MetaOpResult_Succeed;
    }
    return MetaOpResult_Error;
}

// float from ColorHDR takes its intensity, the fourth of its floats r, g, b, intensity. ColorHDR
// is known by its registered name (its description belongs to the colour code).
int32_t ConvertToFloat(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const MetaConvertFromInfo& info = *static_cast<const MetaConvertFromInfo*>(userData);
    static const uint64_t kColorHDRHash = Symbol("ColorHDR").GetCRC();
    // Null pointers are ruled out before the hash is read. The size test then makes sure that a
    // class of this name has at least 16 bytes, since the intensity is taken from bytes 12 to 15.
    if (info.mpFrom != nullptr && info.mpFromDescription != nullptr &&
        info.mpFromDescription->mHash == kColorHDRHash &&
        info.mpFromDescription->mClassSize >= 4 * sizeof(float)) {
        std::memcpy(object, static_cast<const char*>(info.mpFrom) + 3 * sizeof(float), sizeof(float));
        return MetaOpResult_Succeed;
    }
    // Passing false switches off the copy of raw bits and leaves bool as the remaining source:
    // true gives 1.0f.
    return CopyWidthOrBool<float>(object, info, false);
}

// Serialization: the stream's primitive of the value's width. A primitive that moved fewer
// bytes than the value takes (a stream that ran short, or a write that could not be stored)
// fails the value: the stream's own error alone would let the owner go on as if it had read
// something.
int32_t ResultOf(uint32_t transferred, uint32_t expected) {
    return transferred == expected ? MetaOpResult_Succeed : MetaOpResult_Error;
}

// Integers of one width share an instantiation: int8_t, uint8_t and char all use Size 1. Signed
// values pass through the unsigned primitive, which moves the same bits.
template <uint32_t Size>
int32_t SerializeWidth(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaStream* stream = static_cast<MetaStream*>(userData);
    uint32_t transferred = 0;
    if constexpr (Size == 1) {
        transferred = stream->SerializeUChar(static_cast<uint8_t*>(object));
    } else if constexpr (Size == 2) {
        transferred = stream->SerializeUShort(static_cast<uint16_t*>(object));
    } else if constexpr (Size == 4) {
        transferred = stream->SerializeUInt(static_cast<uint32_t*>(object));
    } else {
        // A type of any other width stops the build here instead of being streamed with a wrong
        // size.
        static_assert(Size == 8);
        transferred = stream->SerializeUInt64(static_cast<uint64_t*>(object));
    }
    return ResultOf(transferred, Size);
}

int32_t SerializeFloatValue(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ResultOf(static_cast<MetaStream*>(userData)->SerializeFloat(static_cast<float*>(object)), 4);
}

int32_t SerializeDoubleValue(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ResultOf(static_cast<MetaStream*>(userData)->SerializeDouble(static_cast<double*>(object)), 8);
}

// One byte, or the four of the older form.
int32_t SerializeBoolValue(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // ResultOf does not fit here, because two different byte counts are correct.
    const uint32_t transferred =
        static_cast<MetaStream*>(userData)->SerializeBool(static_cast<bool*>(object));
    return transferred == 1 || transferred == 4 ? MetaOpResult_Succeed : MetaOpResult_Error;
}

// The length, then every byte it claims.
int32_t SerializeStringValue(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    String* value = static_cast<String*>(object);
    const uint32_t transferred = static_cast<MetaStream*>(userData)->SerializeString(value);
    // The count includes the four bytes of the length: "abc" moves 7, and 7 - 4 matches its length
    // of 3. An empty String moves 4 and passes. Zero is tested first because 0 - 4 would wrap
    // around.
    return transferred != 0 && transferred - 4 == value->length() ? MetaOpResult_Succeed : MetaOpResult_Error;
}

// This is constexpr because FillSized uses the result as a template argument. The integers fall
// through to the last branch; bool, float and double have stream primitives of their own.
template <typename T>
constexpr MetaOperation SerializeFunctionOf() {
    if constexpr (std::is_same_v<T, bool>) {
        return &SerializeBoolValue;
    } else if constexpr (std::is_same_v<T, float>) {
        return &SerializeFloatValue;
    } else if constexpr (std::is_same_v<T, double>) {
        return &SerializeDoubleValue;
    } else {
        return &SerializeWidth<sizeof(T)>;
    }
}

// --- Fillers ---

// Name, flags, object functions and the serialize operation of a sized intrinsic.
template <typename T>
void FillSized(MetaClassBuilder<T>& meta, const char* name, uint32_t flags) {
    // The name is set explicitly, so the description is called "int32" and the like, whatever C++
    // type stands behind the alias. Other code finds types by such names or their hashes.
    meta.Name(name)
        .Flags(flags)
        .DefaultObjectFunctions()
        .template Operation<MetaOperation_Serialize, SerializeFunctionOf<T>()>();
}

// Equality, checksum, to text and from text of a sized intrinsic, in that order.
template <typename T, bool kEquality, bool kChecksum>
void InstallValueOperations(MetaClassBuilder<T>& meta) {
    // A type that passes false here gets no function for the operation and falls back to the
    // default one.
    if constexpr (kEquality) {
        meta.template Operation<MetaOperation_Equivalence, &EqualBits<T>>();
    }
    if constexpr (kChecksum) {
        meta.template Operation<MetaOperation_ObjectState, &ChecksumBits<T>>();
    }
    meta.template Operation<MetaOperation_ToString, &ToText<T>>()
        .template Operation<MetaOperation_FromString, &FromText<T>>();
}

// A compiler integer type is serialized as the sized intrinsic of its width.
template <typename T>
void FillCompilerInteger(MetaClassBuilder<T>& meta) {
    // These types get no text, comparison, checksum or conversion operations. Their width picks
    // the primitive, so a long long has the same bytes in a stream as an int64.
    meta.Flags(MetaFlag_NoBlock)
        .DefaultObjectFunctions()
        .template Operation<MetaOperation_Serialize, &SerializeWidth<sizeof(T)>>();
}

} // namespace

// FillSized comes first in the sized fillers, so that name, flags and object functions are in
// place before the operations are added. The other sized types follow the same three steps.
void MetaClassFiller<int8_t>::Fill(MetaClassBuilder<int8_t>& meta) {
    FillSized(meta, "int8", MetaFlag_NoBlock);
    InstallValueOperations<int8_t, true, true>(meta);
    meta.Operation<MetaOperation_ConvertFrom, &NoConversion>();
}

void MetaClassFiller<uint8_t>::Fill(MetaClassBuilder<uint8_t>& meta) {
    FillSized(meta, "uint8", MetaFlag_NoBlock);
    InstallValueOperations<uint8_t, true, true>(meta);
    meta.Operation<MetaOperation_ConvertFrom, &NoConversion>();
}

void MetaClassFiller<int16_t>::Fill(MetaClassBuilder<int16_t>& meta) {
    FillSized(meta, "int16", MetaFlag_NoBlock);
    InstallValueOperations<int16_t, true, true>(meta);
    meta.Operation<MetaOperation_ConvertFrom, &NoConversion>();
}

void MetaClassFiller<uint16_t>::Fill(MetaClassBuilder<uint16_t>& meta) {
    FillSized(meta, "uint16", MetaFlag_NoBlock);
    InstallValueOperations<uint16_t, true, true>(meta);
    meta.Operation<MetaOperation_ConvertFrom, &NoConversion>();
}

// int32 is the integer with the SimpleValue flag, and its conversion also accepts Flags, the
// compiler's own 32-bit types and bool.
void MetaClassFiller<int32_t>::Fill(MetaClassBuilder<int32_t>& meta) {
    FillSized(meta, "int32", MetaFlag_NoBlock | MetaFlag_SimpleValue);
    InstallValueOperations<int32_t, true, true>(meta);
    meta.Operation<MetaOperation_ConvertFrom, &ConvertToInt32>();
}

// uint32 has its own conversion like int32, but not the SimpleValue flag.
void MetaClassFiller<uint32_t>::Fill(MetaClassBuilder<uint32_t>& meta) {
    FillSized(meta, "uint32", MetaFlag_NoBlock);
    InstallValueOperations<uint32_t, true, true>(meta);
    meta.Operation<MetaOperation_ConvertFrom, &ConvertToUInt32>();
}

// int64 has no equality or checksum of its own (the defaults compare its bytes and skip it).
void MetaClassFiller<int64_t>::Fill(MetaClassBuilder<int64_t>& meta) {
    FillSized(meta, "int64", MetaFlag_NoBlock);
    InstallValueOperations<int64_t, false, false>(meta);
    meta.Operation<MetaOperation_ConvertFrom, &NoConversion>();
}

// There is a checksum but no equality of its own; the default comparison of bytes gives the same
// answer as EqualBits would.
void MetaClassFiller<uint64_t>::Fill(MetaClassBuilder<uint64_t>& meta) {
    FillSized(meta, "uint64", MetaFlag_NoBlock);
    InstallValueOperations<uint64_t, false, true>(meta);
    meta.Operation<MetaOperation_ConvertFrom, &ConvertToUInt64>();
}

// A lone float compares bit by bit, whereas ThreeFloatsEquivalence allows a small distance.
void MetaClassFiller<float>::Fill(MetaClassBuilder<float>& meta) {
    FillSized(meta, "float", MetaFlag_NoBlock | MetaFlag_SimpleValue);
    InstallValueOperations<float, true, true>(meta);
    meta.Operation<MetaOperation_ConvertFrom, &ConvertToFloat>();
}

// double and bool convert through the default conversion.
void MetaClassFiller<double>::Fill(MetaClassBuilder<double>& meta) {
    // A double keeps the full range when read from text, as no narrowing takes place.
    FillSized(meta, "double", MetaFlag_NoBlock);
    InstallValueOperations<double, true, true>(meta);
}

void MetaClassFiller<bool>::Fill(MetaClassBuilder<bool>& meta) {
    FillSized(meta, "bool", MetaFlag_NoBlock | MetaFlag_SimpleValue);
    InstallValueOperations<bool, true, true>(meta);
}

// NoBlock is missing here, so a String is written with a block. Conversion into a String is
// refused for every source; the way from String to Symbol is handled by Symbol's filler.
void MetaClassFiller<String>::Fill(MetaClassBuilder<String>& meta) {
    meta.Flags(MetaFlag_SimpleValue)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &SerializeStringValue>()
        .Operation<MetaOperation_Equivalence, &EqualString>()
        .Operation<MetaOperation_ObjectState, &ChecksumString>()
        .Operation<MetaOperation_ToString, &StringToText>()
        .Operation<MetaOperation_FromString, &StringFromText>()
        .Operation<MetaOperation_ConvertFrom, &NoConversion>();
}

// In C++ char is a type distinct from both signed char and unsigned char, so it needs a
// description apart from int8 and uint8.
void MetaClassFiller<char>::Fill(MetaClassBuilder<char>& meta) {
    FillCompilerInteger(meta);
}
// This can stand beside the filler of int64_t only where int64_t is a different type, such as long
// on 64-bit Linux; otherwise it would be a second definition.
void MetaClassFiller<long long>::Fill(MetaClassBuilder<long long>& meta) {
    FillCompilerInteger(meta);
}
void MetaClassFiller<unsigned long long>::Fill(MetaClassBuilder<unsigned long long>& meta) {
    FillCompilerInteger(meta);
}
// ConvertToInt32 accepts this type as a source of equal width, and ConvertToUInt32 does the same
// for ULong32.
void MetaClassFiller<Long32>::Fill(MetaClassBuilder<Long32>& meta) {
    FillCompilerInteger(meta);
}
void MetaClassFiller<ULong32>::Fill(MetaClassBuilder<ULong32>& meta) {
    FillCompilerInteger(meta);
}
// Where int32_t is int, a filler for plain int would define the one of int32_t twice. The wrapper
// is a type of its own and so gets a separate description, which the conversions test for
// separately.
void MetaClassFiller<CompilerIntegerOf<int>>::Fill(MetaClassBuilder<CompilerIntegerOf<int>>& meta) {
    FillCompilerInteger(meta);
}
void MetaClassFiller<CompilerIntegerOf<unsigned int>>::Fill(
    MetaClassBuilder<CompilerIntegerOf<unsigned int>>& meta) {
    FillCompilerInteger(meta);
}
void MetaClassFiller<CompilerIntegerOf<short>>::Fill(MetaClassBuilder<CompilerIntegerOf<short>>& meta) {
    FillCompilerInteger(meta);
}
void MetaClassFiller<CompilerIntegerOf<unsigned short>>::Fill(
    MetaClassBuilder<CompilerIntegerOf<unsigned short>>& meta) {
    FillCompilerInteger(meta);
}
void MetaClassFiller<CompilerIntegerOf<unsigned char>>::Fill(
    MetaClassBuilder<CompilerIntegerOf<unsigned char>>& meta) {
    FillCompilerInteger(meta);
}

namespace MetaIntrinsic {

// Asking for a description builds and registers it, so these types are known even before other
// code uses them.
void RegisterIntrinsicTypes() {
    GetMetaClassDescription<int8_t>();
    GetMetaClassDescription<uint8_t>();
    GetMetaClassDescription<int16_t>();
    GetMetaClassDescription<uint16_t>();
    GetMetaClassDescription<int32_t>();
    GetMetaClassDescription<uint32_t>();
    GetMetaClassDescription<int64_t>();
    GetMetaClassDescription<uint64_t>();
    GetMetaClassDescription<float>();
    GetMetaClassDescription<double>();
    GetMetaClassDescription<bool>();
    GetMetaClassDescription<String>();
    GetMetaClassDescription<DebugString>();
    GetMetaClassDescription<CompilerIntegerOf<int>>();
    GetMetaClassDescription<CompilerIntegerOf<unsigned int>>();
    GetMetaClassDescription<Long32>();
    GetMetaClassDescription<ULong32>();
    GetMetaClassDescription<CompilerIntegerOf<short>>();
    GetMetaClassDescription<CompilerIntegerOf<unsigned short>>();
    GetMetaClassDescription<char>();
    GetMetaClassDescription<CompilerIntegerOf<unsigned char>>();
    GetMetaClassDescription<long long>();
    GetMetaClassDescription<unsigned long long>();
}

// Each count has a fixed format, because the number of arguments to snprintf must be known when
// compiling. FloatsFromText reads the resulting commas back.
void FloatsToText(String& text, const float* values, int count) {
    switch (count) {
    case 1:
        AssignFormatted(text, "%f", static_cast<double>(values[0]));
        break;
    case 2:
        AssignFormatted(text, "%f,%f", static_cast<double>(values[0]), static_cast<double>(values[1]));
        break;
    case 3:
        AssignFormatted(text, "%f,%f,%f", static_cast<double>(values[0]), static_cast<double>(values[1]),
                        static_cast<double>(values[2]));
        break;
    // Every other count ends here and reads four floats, so values must hold at least four unless
    // count is 1, 2 or 3.
    default:
        AssignFormatted(text, "%f,%f,%f,%f", static_cast<double>(values[0]), static_cast<double>(values[1]),
                        static_cast<double>(values[2]), static_cast<double>(values[3]));
        break;
    }
}

void FloatsFromText(const String& source, float* values, int count) {
    const char* text = source.c_str();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // Without another comma the position stays, and the last number is read again: "5"
            // fills three floats with 5, and "1,2" gives 1, 2, 2. An empty place is different:
            // "1,,3" gives 1, 0, 3.
            if (const char* comma = std::strchr(text, ','); comma != nullptr) {
                text = comma + 1;
            }
        }
        values[i] = NarrowToFloat(ParseAtof(text));
    }
}

// The object is read as three consecutive floats, whatever its type. A type that installs this
// must have that layout, as Vector3 and Polar do.
int32_t ThreeFloatsToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    FloatsToText(TextOf(userData), static_cast<const float*>(object), 3);
    return MetaOpResult_Succeed;
}

// Parsing cannot fail: text without numbers stores zeros, so success does not mean that the text
// was well formed.
int32_t ThreeFloatsFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    FloatsFromText(TextOf(userData), static_cast<float*>(object), 3);
    return MetaOpResult_Succeed;
}

int32_t ThreeFloatsEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    const float* left = static_cast<const float*>(object);
    const float* right = static_cast<const float*>(record->mpOther);
    // The squared distance is compared, which saves the square root; the limit of 1e-8 stands for
    // a distance of 0.0001. A difference of 0.00005 in one float gives 2.5e-9 and counts as equal,
    // while 0.0002 gives 4e-8 and does not.
    float squared = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float difference = left[i] - right[i];
        squared += difference * difference;
    }
    // The negated form matters for NaN: a NaN makes the comparison false, so the two objects count
    // as equal. Writing it as squared below the limit would turn that answer around.
    record->mbEqual = !(squared >= 1e-8f);
    return MetaOpResult_Succeed;
}

} // namespace MetaIntrinsic
