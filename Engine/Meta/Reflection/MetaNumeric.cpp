// Comparison and arithmetic of the numeric intrinsics, and their defaults for other types.
#include "Meta/Reflection/MetaNumeric.h"

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaValueAccess.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

// Integer arithmetic done in 32-bit unsigned arithmetic, whose wrap-around is defined, and
// brought back to T's width (modular since C++20). This also keeps uint16 * uint16, which
// promotes to a signed int, from overflowing.
template <typename T>
T Wrap(uint32_t value) {
    // Keeps the low bits that fit T: for uint8, 200 + 100 arrives as 300 and leaves as 44.
    return static_cast<T>(value);
}

template <typename T>
int32_t IntegerArithmetic(T a, T b, int32_t operation, void* result) {
    // The casts sign-extend a negative operand, and the low bits of a sum, difference or product
    // do not depend on signedness. For int8, -3 * 5 becomes 0xFFFFFFFD * 5, whose low 32 bits are
    // 0xFFFFFFF1, and Wrap turns that back into -15.
    const uint32_t ua = static_cast<uint32_t>(a);
    const uint32_t ub = static_cast<uint32_t>(b);
    switch (operation) {
    case MetaArithmetic_Add:
        Meta::StoreValue(result, Wrap<T>(ua + ub));
        return MetaOpResult_Succeed;
    case MetaArithmetic_Subtract:
        Meta::StoreValue(result, Wrap<T>(ua - ub));
        return MetaOpResult_Succeed;
    case MetaArithmetic_Multiply:
        Meta::StoreValue(result, Wrap<T>(ua * ub));
        return MetaOpResult_Succeed;
    // Maximum and minimum compare a and b themselves, not ua and ub: as unsigned words -1 would
    // rank above 1.
    case MetaArithmetic_Maximum:
        Meta::StoreValue(result, a > b ? a : b);
        return MetaOpResult_Succeed;
    case MetaArithmetic_Minimum:
        Meta::StoreValue(result, a < b ? a : b);
        return MetaOpResult_Succeed;
    case MetaArithmetic_Divide:
        // Tested ahead of the quotient, since an integer division by zero is undefined behaviour;
        // returning here leaves the result unwritten.
        if (b == 0) {
            return MetaOpResult_Error;
        }
        // Unsigned types must not reach the -1 test. For uint32 the constant would convert to
        // 4294967295, and 5 / 4294967295 would give 4294967291 instead of 0.
        if constexpr (std::is_signed_v<T>) {
            // minimum / -1 does not fit; it wraps to the minimum like every other result.
            if (b == -1) {
                // Negates in unsigned arithmetic: 7 / -1 gives 0xFFFFFFF9, which is -7, and the
                // int32 minimum 0x80000000 maps to itself.
                Meta::StoreValue(result, Wrap<T>(0u - ua));
                return MetaOpResult_Succeed;
            }
        }
        // The quotient truncates toward zero, so -7 / 2 is -3.
        Meta::StoreValue(result, static_cast<T>(a / b));
        return MetaOpResult_Succeed;
    default:
        return MetaOpResult_Succeed;
    }
}

template <typename T>
int32_t FloatArithmetic(T a, T b, int32_t operation, void* result) {
    switch (operation) {
    case MetaArithmetic_Add:
        Meta::StoreValue(result, static_cast<T>(a + b));
        break;
    case MetaArithmetic_Subtract:
        Meta::StoreValue(result, static_cast<T>(a - b));
        break;
    case MetaArithmetic_Multiply:
        Meta::StoreValue(result, static_cast<T>(a * b));
        break;
    case MetaArithmetic_Maximum:
        // A NaN difference fails the >= test, so the maximum then yields the operand and the
        // minimum below yields the object, whichever of the two is the NaN. Swapping this for a
        // plain comparison would change those results.
        if constexpr (std::is_same_v<T, float>) {
            Meta::StoreValue(result, a - b >= 0.0f ? a : b);
        } else {
            // With a NaN on either side the comparison is false and the object is kept; the double
            // minimum does the same.
            Meta::StoreValue(result, a < b ? b : a);
        }
        break;
    case MetaArithmetic_Minimum:
        if constexpr (std::is_same_v<T, float>) {
            Meta::StoreValue(result, a - b >= 0.0f ? b : a);
        } else {
            Meta::StoreValue(result, b < a ? b : a);
        }
        break;
    case MetaArithmetic_Divide:
        // No zero test as in the integer version: under IEEE arithmetic 1 / 0 gives infinity and 0
        // / 0 gives NaN, and neither traps by default.
        Meta::StoreValue(result, static_cast<T>(a / b));
        break;
    default:
        break;
    }
    return MetaOpResult_Succeed;
}

// One record per type and operation, because a description links the record itself through mpNext;
// sharing one between two types would tangle their lists. Static storage keeps it alive as long as
// the links, and constinit rules out a start-up initialiser that could clear it after
// installation.
template <typename T>
constinit MetaOperationDescription gComparisonRecord{};
template <typename T>
constinit MetaOperationDescription gArithmeticRecord{};

template <typename T>
void InstallOn() {
    MetaClassDescription* description = GetMetaClassDescription<T>();
    MetaOperationDescription& comparison = gComparisonRecord<T>;
    // Id and function are filled in before the record is linked, so the description never receives
    // a half-filled one. A repeated call writes the same values again.
    comparison.mId = MetaOperation_Comparison;
    comparison.mpFunction = &Meta::NumericComparison<T>;
    MetaClassDescription::InstallOperation(description, &comparison);
    MetaOperationDescription& arithmetic = gArithmeticRecord<T>;
    arithmetic.mId = MetaOperation_Arithmetic;
    arithmetic.mpFunction = &Meta::NumericArithmetic<T>;
    MetaClassDescription::InstallOperation(description, &arithmetic);
}

} // namespace

namespace Meta {

template <typename T>
int32_t NumericComparison(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaComparisonData* record = static_cast<MetaComparisonData*>(userData);
    if (object == nullptr || record == nullptr || record->mpOther == nullptr) {
        return MetaOpResult_Error;
    }
    const T a = Meta::LoadValue<T>(object);
    const T b = Meta::LoadValue<T>(record->mpOther);
    // All three verdicts are overwritten, and exactly one ends up true for any pair, NaN included.
    // The comparison follows T: the byte 0xFF is less than 1 as int8 and greater than 1 as uint8.
    record->mGreater = a > b;
    record->mLess = a < b;
    if constexpr (std::is_floating_point_v<T>) {
        // An unordered pair counts as equal.
        record->mEqual = a == b || std::isnan(a) || std::isnan(b);
    } else {
        record->mEqual = a == b;
    }
    return MetaOpResult_Succeed;
}

template <typename T>
int32_t NumericArithmetic(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaArithmeticData* record = static_cast<MetaArithmeticData*>(userData);
    if (object == nullptr || record == nullptr || record->mpOperand == nullptr ||
        record->mpResult == nullptr) {
        return MetaOpResult_Error;
    }
    // Both operands are copied out before anything is stored, so mpResult may point at the object
    // or the operand, as when a value is modified in place. The result buffer must have room for a
    // T.
    const T a = Meta::LoadValue<T>(object);
    const T b = Meta::LoadValue<T>(record->mpOperand);
    if constexpr (std::is_floating_point_v<T>) {
        return FloatArithmetic<T>(a, b, record->mOperation, record->mpResult);
    } else {
        return IntegerArithmetic<T>(a, b, record->mOperation, record->mpResult);
    }
}

#define ENGINE_NUMERIC_OPERATIONS(T)                                                                         \
    template int32_t NumericComparison<T>(void*, MetaClassDescription*, MetaMemberDescription*, void*);      \
    template int32_t NumericArithmetic<T>(void*, MetaClassDescription*, MetaMemberDescription*, void*);

// The header only declares the templates, so these instantiations are what other source files link
// against. Using another type there compiles but fails to link.
ENGINE_NUMERIC_OPERATIONS(int8_t)
ENGINE_NUMERIC_OPERATIONS(uint8_t)
ENGINE_NUMERIC_OPERATIONS(int16_t)
ENGINE_NUMERIC_OPERATIONS(uint16_t)
ENGINE_NUMERIC_OPERATIONS(int32_t)
ENGINE_NUMERIC_OPERATIONS(uint32_t)
ENGINE_NUMERIC_OPERATIONS(float)
ENGINE_NUMERIC_OPERATIONS(double)

#undef ENGINE_NUMERIC_OPERATIONS

// The type lacks the operation. Nothing shows a message for it, so none is formed; the caller
// (rule evaluation) treats the result as a failed comparison or action.
int32_t DefaultComparison(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Error;
}

int32_t DefaultArithmetic(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Error;
}

// A type left out of this list keeps no numeric function of its own, so both ids resolve to the
// defaults above and report an error.
void InstallNumericOperations() {
    InstallOn<int8_t>();
    InstallOn<uint8_t>();
    InstallOn<int16_t>();
    InstallOn<uint16_t>();
    InstallOn<int32_t>();
    InstallOn<uint32_t>();
    InstallOn<float>();
    InstallOn<double>();
}

} // namespace Meta
