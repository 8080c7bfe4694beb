// The material preshader evaluator: a stack machine over four-component float vectors that
// computes one shader constant from a material's parameter scalars on the CPU, so that
// expressions which do not vary per pixel (a colour times an intensity, a sine of a time, a
// texture-coordinate rotation) run once when their inputs change rather than per pixel.
//
// A program is a byte string: an opcode byte, then its operands (constants as 32-bit
// little-endian floats, indices and selectors as single bytes), instructions packed without
// alignment. The evaluation ends at an end instruction (opcodes 1, 53 and every value above
// 60); the top of the stack, when there is one, is the result.
//
// Invariant: programs come from material files, so nothing about them is trusted. The stack
// holds at most kStackDepth entries; an instruction that would pop an empty stack, push a
// 65th entry, read a parameter scalar past the input block, or read past the program's end
// stops the evaluation and leaves the caller's result untouched.
//
// Threads: a pure function; the stack lives with the call and nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MaterialPreshader {

constexpr uint32_t kStackDepth = 64;

enum Opcode : uint8_t {
    eOp_Nop = 0,
    eOp_End = 1,
    eOp_PushConstant1 = 2,
    eOp_PushConstant2 = 3,
    eOp_PushConstant3 = 4,
    eOp_PushConstant4 = 5,
    eOp_PushScalarSplat = 6,
    eOp_PushScalar2 = 7,
    eOp_PushScalar3 = 8,
    eOp_PushScalar4 = 9,
    eOp_Negate = 10,
    eOp_OneMinus = 11,
    eOp_Double = 12,
    eOp_SqrtAbs = 13,
    eOp_Saturate = 14,
    eOp_Luminance = 15,
    eOp_Length = 16,
    eOp_Sin = 17,
    eOp_Cos = 18,
    eOp_Tan = 19,
    eOp_Add = 20,
    eOp_Subtract = 21,
    eOp_Multiply = 22,
    eOp_Divide = 23,
    eOp_Power = 24,
    eOp_Dot = 25,
    eOp_Cross = 26,
    eOp_Lerp = 27,
    eOp_ScaleXYByX = 28,
    eOp_Swizzle = 29,
    eOp_SplatX = 30,
    eOp_SplatY = 31,
    eOp_SplatZ = 32,
    eOp_SplatW = 33,
    eOp_Transform2D = 34,
    eOp_PushInputWord = 35,
    eOp_Asin = 36,
    eOp_Acos = 37,
    eOp_Atan = 38,
    eOp_Abs = 39,
    eOp_Floor = 40,
    eOp_Ceil = 41,
    eOp_Fraction = 42,
    eOp_Normalize = 43,
    eOp_Reciprocal = 44,
    eOp_ReciprocalSqrt = 45,
    eOp_Reflect = 46,
    eOp_Min = 47,
    eOp_Max = 48,
    eOp_Atan2 = 49,
    eOp_Combine2 = 50,
    eOp_Combine3 = 51,
    eOp_Combine4 = 52,
    eOp_End53 = 53,
    eOp_SelectIfDifferent = 54,
    eOp_SelectIfEqual = 55,
    eOp_SelectIfGreaterEqual = 56,
    eOp_SelectIfGreater = 57,
    eOp_SelectIfLessEqual = 58,
    eOp_SelectIfLess = 59,
    eOp_Keep = 60,
};

// How an evaluation ended.
enum Status : int32_t {
    // An end instruction was reached; result holds the top entry, or is untouched when the
    // stack was empty.
    eStatus_Ended = 0,
    // The program was malformed (stack underflow or overflow, a scalar index past the input
    // block, an instruction or operand cut off by the program's end, or no end instruction);
    // result is untouched.
    eStatus_Stopped = 1,
};

} // namespace MaterialPreshader

// Runs program (programSize bytes) over the parameterCount scalars at parameters; inputWord is
// pushed bit for bit by opcode 35. result (four floats, set by the caller, normally to zero)
// receives the top of the stack at the end instruction.
MaterialPreshader::Status MaterialPreshaderEvaluate(float result[4], const float* parameters,
                                                    size_t parameterCount, uint32_t inputWord,
                                                    const uint8_t* program, size_t programSize);
