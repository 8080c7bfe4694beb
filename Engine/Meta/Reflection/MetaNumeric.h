// Comparison and arithmetic on values of any numeric type, for logic rules that compare and
// modify property values without knowing their type: MetaOperation_Comparison (41) and
// MetaOperation_Arithmetic (42). InstallNumericOperations puts both on the eight numeric
// intrinsics (int8, uint8, int16, uint16, int32, uint32, float, double); every other type gets
// the defaults, which report the operation missing.
//
// Both operands of an operation are of the object's own type: the other value, operand and
// result are read and written in the object's width and signedness. Integer results wrap to
// the width (int8 100 + 100 is -56). Operands come from data and scripts, so an integer division
// by zero is refused with MetaOpResult_Error (the result is left as it was) instead of trapping,
// and the one signed quotient that does not fit (minimum / -1) wraps like the other results.
//
// Threads: the operations touch only their records; any thread.
#pragma once

#include "Meta/Reflection/MetaOperation.h"

#include <cstdint>

// User data of MetaOperation_Comparison: the verdicts for the object compared with *mpOther.
struct MetaComparisonData {
    bool mEqual = false;
    bool mGreater = false; // the object is greater than the other value
    bool mLess = false;    // the object is less than the other value
    const void* mpOther = nullptr;
};

enum MetaArithmeticOperation : int32_t {
    MetaArithmetic_Add = 0,      // object + operand
    MetaArithmetic_Subtract = 1, // object - operand
    MetaArithmetic_Multiply = 2, // object * operand
    MetaArithmetic_Maximum = 3,  // the larger of object and operand
    MetaArithmetic_Minimum = 4,  // the smaller of object and operand
    MetaArithmetic_Divide = 5,   // object / operand
};

// User data of MetaOperation_Arithmetic: *mpResult = object (mOperation) *mpOperand. Any other
// operation code writes nothing (and still succeeds).
struct MetaArithmeticData {
    int32_t mOperation = MetaArithmetic_Add;
    const void* mpOperand = nullptr;
    void* mpResult = nullptr;
};

namespace Meta {

// The operations of T, one of the eight numeric intrinsics (instantiated in MetaNumeric.cpp).
// Comparison: signed or unsigned by T; for float and double a NaN on either side compares
// equal and neither greater nor less. Returns MetaOpResult_Succeed.
template <typename T>
int32_t NumericComparison(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);
// Arithmetic: returns MetaOpResult_Succeed, or MetaOpResult_Error for an integer division by
// zero. The maximum and minimum of float are chosen by the sign of object - operand (the object
// is the maximum when the difference is >= 0, else the operand); of double by comparison.
template <typename T>
int32_t NumericArithmetic(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);

// Defaults of ids 41 and 42: the type has no such operation; MetaOpResult_Error, records untouched.
int32_t DefaultComparison(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);
int32_t DefaultArithmetic(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);

// Installs both operations on the descriptions of the eight numeric intrinsics (building them
// when needed). Start-up registration; installing again changes nothing.
void InstallNumericOperations();

} // namespace Meta
