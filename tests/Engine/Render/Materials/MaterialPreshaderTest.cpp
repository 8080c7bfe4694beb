/*
 * Runs small bytecode programs through the material preshader evaluator, a stack machine working
 * on four-component entries, and checks the status and the four floats it returns. A builder class
 * assembles each program from opcodes and constants, and a helper runs it with a block of scalars
 * and one input word. The tables cover the results of the operations, the exact bits of the input
 * word, and broken programs that must stop without touching the caller's result. The last test
 * feeds fuzz corpus inputs to a shared check function.
 */
#include "Render/Materials/MaterialPreshader.h"

#include "Render/MaterialPreshaderFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

namespace material_preshader_test {

using namespace MaterialPreshader;

// Assembles a program: opcodes and byte operands as given, constants as little-endian floats.
class Program {
public:
    // Appends the bytes as they are, without checking that an opcode has its operands. The
    // malformed cases depend on this to cut programs short. Returning the builder itself lets
    // calls be chained in execution order.
    Program& Op(std::initializer_list<uint8_t> bytes) {
        mBytes.insert(mBytes.end(), bytes);
        return *this;
    }
    // The opcode is found by counting up from eOp_PushConstant1, so the four constant opcodes must
    // be consecutive: two values give eOp_PushConstant1 + 1. The list must hold one to four
    // values, since any other size would yield a different opcode.
    Program& Push(std::initializer_list<float> values) {
        mBytes.push_back(static_cast<uint8_t>(eOp_PushConstant1 + values.size() - 1));
        for (float v : values) {
            // Copying the bits with memcpy keeps a NaN intact and avoids reading a float through
            // an integer pointer.
            uint32_t bits = 0;
            std::memcpy(&bits, &v, 4);
            // Shifting makes the byte order the same on every host. For example 1.0f has the bits
            // 0x3F800000 and is written as 00 00 80 3F.
            for (int k = 0; k < 4; ++k) {
                mBytes.push_back(static_cast<uint8_t>(bits >> (8 * k)));
            }
        }
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
};

struct Outcome {
    Status mStatus;
    float mResult[4];
};

// The outcome starts as stopped with four zeros, and those zeros are what remains if the program
// writes no result. A test that cares about an untouched result therefore passes its own array to
// the evaluator instead.
Outcome Evaluate(const Program& program, const std::vector<float>& scalars = {}, uint32_t inputWord = 0) {
    Outcome out{eStatus_Stopped, {0.0f, 0.0f, 0.0f, 0.0f}};
    out.mStatus = MaterialPreshaderEvaluate(out.mResult, scalars.data(), scalars.size(), inputWord,
                                            program.Bytes().data(), program.Bytes().size());
    return out;
}

// Checks the status as well as the values, because a stopped program would otherwise pass wherever
// zeros are expected. The tolerance is absolute: near 3e9 neighbouring floats are 256 apart, so
// the large floor and ceiling cases must match exactly. A NaN component fails the comparison.
void ExpectResult(const Outcome& out, float x, float y, float z, float w, const char* what) {
    EXPECT_EQ(eStatus_Ended, out.mStatus) << what;
    const float expected[4] = {x, y, z, w};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(expected[k], out.mResult[k], 1e-4f) << what << " component " << k;
    }
}

// The select cases push V, U, S and T in that order and compare T with S: V is the answer when the
// comparison holds, otherwise U. With S = 3 and T = 2, "<=" holds and gives V = 10. With S = 1 and
// T = 2, "<" fails and gives U = 20. When T is NaN even the "different" test counts as not met,
// unlike != in C++, so U is the answer there too.
TEST(MaterialPreshaderTest, Operations) {
    // Scalar operands are indices into this block, counted in floats. Four scalars from index 2
    // are 3, 4, 0.5 and 0.25, which reaches exactly to the end of the block.
    const std::vector<float> p = {1.0f, 2.0f, 3.0f, 4.0f, 0.5f, 0.25f};
    struct Case {
        const char* mWhat;
        // Held by value: the builder chains return a reference to a temporary that is gone once
        // the table is built, so a reference member would dangle.
        Program mProgram;
        // A single constant or scalar fills all four components. Pushing two or three leaves the
        // remaining ones 0.
        float mExpected[4];
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Operands are named from the top of the stack, so the value pushed last is the left one:
    // pushing 1 and then 3 makes subtract give 3 - 1 = 2. For lerp T = 2, S = 10 and U = 0.25, so
    // the result is 2 + 8 * 0.25 = 4. The combine operations go the other way round, with the
    // value pushed first becoming x. Swizzle selectors 1 to 4 pick x to w, 5 gives 0 and 6 gives
    // 1. After a selector 0, or for an unknown one, a component keeps its own value.
    const Case cases[] = {
        {"push one constant", Program().Push({1.5f}).Op({eOp_End}), {1.5f, 1.5f, 1.5f, 1.5f}},
        {"push two", Program().Push({1.0f, 2.0f}).Op({eOp_End}), {1, 2, 0, 0}},
        {"push three", Program().Push({1.0f, 2.0f, 3.0f}).Op({eOp_End}), {1, 2, 3, 0}},
        {"scalar splat", Program().Op({eOp_PushScalarSplat, 1, eOp_End}), {2, 2, 2, 2}},
        {"scalars 2", Program().Op({eOp_PushScalar2, 2, eOp_End}), {3, 4, 0, 0}},
        {"scalars 3", Program().Op({eOp_PushScalar3, 1, eOp_End}), {2, 3, 4, 0}},
        {"scalars 4", Program().Op({eOp_PushScalar4, 2, eOp_End}), {3, 4, 0.5f, 0.25f}},
        {"negate", Program().Push({1, -2, 3, 0}).Op({eOp_Negate, eOp_End}), {-1, 2, -3, 0}},
        {"one minus", Program().Push({1, 0.25f, 3, 0}).Op({eOp_OneMinus, eOp_End}), {0, 0.75f, -2, 1}},
        {"double", Program().Push({1, 2, 3, 4}).Op({eOp_Double, eOp_End}), {2, 4, 6, 8}},
        {"sqrt of abs", Program().Push({-4, 9, 0, 1}).Op({eOp_SqrtAbs, eOp_End}), {2, 3, 0, 1}},
        {"saturate, NaN to 0",
         Program().Push({-1, 0.5f, 2, nan}).Op({eOp_Saturate, eOp_End}),
         {0, 0.5f, 1, 0}},
        {"luminance", Program().Push({1, 1, 1, 9}).Op({eOp_Luminance, eOp_End}), {1, 1, 1, 1}},
        {"length of four", Program().Push({1, 1, 1, 1}).Op({eOp_Length, eOp_End}), {2, 2, 2, 2}},
        {"sine", Program().Push({0.0f}).Op({eOp_Sin, eOp_End}), {0, 0, 0, 0}},
        {"cosine", Program().Push({0.0f}).Op({eOp_Cos, eOp_End}), {1, 1, 1, 1}},
        {"add", Program().Push({1.0f}).Push({2, 3, 4, 5}).Op({eOp_Add, eOp_End}), {3, 4, 5, 6}},
        // The top entry is the left operand.
        {"subtract", Program().Push({1.0f}).Push({3.0f}).Op({eOp_Subtract, eOp_End}), {2, 2, 2, 2}},
        {"divide", Program().Push({2.0f}).Push({3.0f}).Op({eOp_Divide, eOp_End}), {1.5f, 1.5f, 1.5f, 1.5f}},
        {"multiply", Program().Push({2.0f}).Push({1, 2, 3, 4}).Op({eOp_Multiply, eOp_End}), {2, 4, 6, 8}},
        {"power, base 0 or negative gives 0",
         Program().Push({3, 0, -3, 0.5f}).Push({2, 0, -2, 4}).Op({eOp_Power, eOp_End}),
         {8, 0, 0, 2}},
        {"dot", Program().Push({1, 2, 3, 4}).Push({1, 1, 1, 1}).Op({eOp_Dot, eOp_End}), {10, 10, 10, 10}},
        {"cross", Program().Push({0, 1, 0, 7}).Push({1, 0, 0, 7}).Op({eOp_Cross, eOp_End}), {0, 0, 1, 0}},
        // Pops T, S and U: T + (S - T) U.
        {"lerp", Program().Push({0.25f}).Push({10.0f}).Push({2.0f}).Op({eOp_Lerp, eOp_End}), {4, 4, 4, 4}},
        {"scale xy by x",
         Program().Push({3, 9, 9, 9}).Push({1, 2, 5, 6}).Op({eOp_ScaleXYByX, eOp_End}),
         {3, 6, 5, 0}},
        {"swizzle stops at selector 0",
         Program().Push({1, 2, 3, 4}).Op({eOp_Swizzle, 4, 3, 0, 0, eOp_End}),
         {4, 3, 3, 4}},
        {"swizzle constants and unknown selector",
         Program().Push({1, 2, 3, 4}).Op({eOp_Swizzle, 5, 6, 9, 1, eOp_End}),
         {0, 1, 3, 1}},
        {"splat y", Program().Push({1, 2, 3, 4}).Op({eOp_SplatY, eOp_End}), {2, 2, 2, 2}},
        {"splat w", Program().Push({1, 2, 3, 4}).Op({eOp_SplatW, eOp_End}), {4, 4, 4, 4}},
        // M = (1, 2, 3, 4), O = (0.5, 0.25): (1 x + 3 y + 0.5, 2 x + 4 y + 0.25).
        {"transform 2D",
         Program().Push({1, 1, 7, 7}).Op({eOp_Transform2D, 0, 4, eOp_End}),
         {4.5f, 6.25f, 0, 0}},
        {"arctangent",
         Program().Push({1.0f}).Op({eOp_Atan, eOp_End}),
         {0.785398f, 0.785398f, 0.785398f, 0.785398f}},
        {"abs", Program().Push({-1, 2, -3, 0}).Op({eOp_Abs, eOp_End}), {1, 2, 3, 0}},
        {"floor", Program().Push({-1.5f, 1.5f, 3e9f, 2}).Op({eOp_Floor, eOp_End}), {-2, 1, 3e9f, 2}},
        {"ceiling", Program().Push({-1.5f, 1.5f, -3e9f, 2}).Op({eOp_Ceil, eOp_End}), {-1, 2, -3e9f, 2}},
        {"fraction keeps the sign",
         Program().Push({-1.25f, 2.75f, 0, 1}).Op({eOp_Fraction, eOp_End}),
         {-0.25f, 0.75f, 0, 0}},
        {"normalize", Program().Push({3, 0, 4, 0}).Op({eOp_Normalize, eOp_End}), {0.6f, 0, 0.8f, 0}},
        {"reciprocal", Program().Push({2, 4, -0.5f, 1}).Op({eOp_Reciprocal, eOp_End}), {0.5f, 0.25f, -2, 1}},
        {"reciprocal sqrt clamps at 0.000001",
         Program().Push({0, 4, -1, 1}).Op({eOp_ReciprocalSqrt, eOp_End}),
         {1000, 0.5f, 1000, 1}},
        // T - 2 dot(T, S) S with T = (1, 1, 0, 0), S = (0, 1, 0, 0).
        {"reflect",
         Program().Push({0, 1, 0, 0}).Push({1, 1, 0, 0}).Op({eOp_Reflect, eOp_End}),
         {1, -1, 0, 0}},
        {"min", Program().Push({1, 5, 3, 0}).Push({2, 4, 3, 0}).Op({eOp_Min, eOp_End}), {1, 4, 3, 0}},
        {"max", Program().Push({1, 5, 3, 0}).Push({2, 4, 3, 0}).Op({eOp_Max, eOp_End}), {2, 5, 3, 0}},
        {"atan2, top is y", Program().Push({1.0f}).Push({0.0f}).Op({eOp_Atan2, eOp_End}), {0, 0, 0, 0}},
        {"combine 2", Program().Push({1.0f}).Push({2.0f}).Op({eOp_Combine2, eOp_End}), {1, 2, 0, 0}},
        {"combine 3",
         Program().Push({1.0f}).Push({2.0f}).Push({3.0f}).Op({eOp_Combine3, eOp_End}),
         {1, 2, 3, 0}},
        {"combine 4",
         Program().Push({1.0f}).Push({2.0f}).Push({3.0f}).Push({4.0f}).Op({eOp_Combine4, eOp_End}),
         {1, 2, 3, 4}},
        // V = 10, U = 20, S = 1, T = 2.
        {"select differs",
         Program().Push({10.0f}).Push({20.0f}).Push({1.0f}).Push({2.0f}).Op({eOp_SelectIfDifferent, eOp_End}),
         {10, 10, 10, 10}},
        {"select equal",
         Program().Push({10.0f}).Push({20.0f}).Push({1.0f}).Push({2.0f}).Op({eOp_SelectIfEqual, eOp_End}),
         {20, 20, 20, 20}},
        {"select >=",
         Program().Push({10.0f}).Push({20.0f}).Push({2.0f}).Push({2.0f}).Op(
             {eOp_SelectIfGreaterEqual, eOp_End}),
         {10, 10, 10, 10}},
        {"select >",
         Program().Push({10.0f}).Push({20.0f}).Push({2.0f}).Push({2.0f}).Op({eOp_SelectIfGreater, eOp_End}),
         {20, 20, 20, 20}},
        {"select <=",
         Program().Push({10.0f}).Push({20.0f}).Push({3.0f}).Push({2.0f}).Op({eOp_SelectIfLessEqual, eOp_End}),
         {10, 10, 10, 10}},
        {"select <",
         Program().Push({10.0f}).Push({20.0f}).Push({1.0f}).Push({2.0f}).Op({eOp_SelectIfLess, eOp_End}),
         {20, 20, 20, 20}},
        {"select NaN is unordered",
         Program().Push({10.0f}).Push({20.0f}).Push({1.0f}).Push({nan}).Op({eOp_SelectIfDifferent, eOp_End}),
         {20, 20, 20, 20}},
        {"select NaN compares false",
         Program().Push({10.0f}).Push({20.0f}).Push({1.0f}).Push({nan}).Op({eOp_SelectIfLessEqual, eOp_End}),
         {20, 20, 20, 20}},
        {"nop and keep", Program().Op({eOp_Nop}).Push({5.0f}).Op({eOp_Keep, eOp_End}), {5, 5, 5, 5}},
        {"end 53", Program().Push({5.0f}).Op({53}).Push({6.0f}).Op({eOp_End}), {5, 5, 5, 5}},
        {"end above 60", Program().Push({5.0f}).Op({61}).Push({6.0f}).Op({eOp_End}), {5, 5, 5, 5}},
    };
    // All cases share the block p, and the label of the case is passed along so that a failure
    // names the operation.
    for (const Case& c : cases) {
        const Outcome out = Evaluate(c.mProgram, p);
        ExpectResult(out, c.mExpected[0], c.mExpected[1], c.mExpected[2], c.mExpected[3], c.mWhat);
    }
}

TEST(MaterialPreshaderTest, InputWordIsPushedBitForBit) {
    const uint32_t word = 0x7FC01234u; // a NaN with a payload survives unchanged
    const Outcome out = Evaluate(Program().Op({eOp_PushInputWord, eOp_End}), {}, word);
    ASSERT_EQ(eStatus_Ended, out.mStatus);
    // The one input word fills all four components, so each must carry the same bits.
    for (float c : out.mResult) {
        uint32_t bits = 0;
        // The bits are compared, not the floats, because a NaN is unequal even to itself.
        std::memcpy(&bits, &c, 4);
        EXPECT_EQ(word, bits);
    }
}

// Malformed programs stop and leave the caller's result as it was.
TEST(MaterialPreshaderTest, MalformedProgramsLeaveTheResult) {
    // Fills the stack to exactly kStackDepth entries. The two programs copied from it differ only
    // in whether one more push follows.
    Program full;
    for (uint32_t i = 0; i < kStackDepth; ++i) {
        full.Push({1.0f});
    }
    Program overflow = full;
    overflow.Push({2.0f}).Op({eOp_End});
    Program atDepth = full;
    atDepth.Op({eOp_End});
    struct Case {
        const char* mWhat;
        Program mProgram;
        Status mStatus;
    };
    // The scalar block has two floats, so index 2 is already outside, a pair starting at index 1
    // runs over the end, and a transform needs four floats for its matrix alone. The cut constant
    // has six of the eight bytes that two floats take, and the cut swizzle has two of its four
    // selectors. The first case is the exception: it ends normally, but with no entry on the stack
    // there is nothing to write.
    const Case cases[] = {
        {"ends with an empty stack", Program().Op({eOp_Nop, eOp_End}), eStatus_Ended},
        {"empty program", Program(), eStatus_Stopped},
        {"no end instruction", Program().Push({1.0f}), eStatus_Stopped},
        {"unary on an empty stack", Program().Op({eOp_Negate, eOp_End}), eStatus_Stopped},
        {"binary on one entry", Program().Push({1.0f}).Op({eOp_Add, eOp_End}), eStatus_Stopped},
        {"lerp on two entries", Program().Push({1.0f}).Push({1.0f}).Op({eOp_Lerp, eOp_End}), eStatus_Stopped},
        {"select on three entries",
         Program().Push({1.0f}).Push({1.0f}).Push({1.0f}).Op({eOp_SelectIfLess, eOp_End}), eStatus_Stopped},
        {"65th entry", overflow, eStatus_Stopped},
        {"scalar past the block", Program().Op({eOp_PushScalarSplat, 2, eOp_End}), eStatus_Stopped},
        {"scalars running past the block", Program().Op({eOp_PushScalar2, 1, eOp_End}), eStatus_Stopped},
        {"transform matrix past the block", Program().Push({1.0f}).Op({eOp_Transform2D, 0, 0, eOp_End}),
         eStatus_Stopped},
        {"constant cut off", Program().Op({eOp_PushConstant2, 0, 0, 0x80, 0x3F, 0, 0}), eStatus_Stopped},
        {"swizzle cut off", Program().Push({1.0f}).Op({eOp_Swizzle, 1, 2}), eStatus_Stopped},
        {"scalar index cut off", Program().Op({eOp_PushScalarSplat}), eStatus_Stopped},
    };
    const std::vector<float> twoScalars = {1.0f, 2.0f};
    for (const Case& c : cases) {
        // The 7s are set anew for each case and appear in none of the programs, so any write to
        // the result shows up.
        float result[4] = {7.0f, 7.0f, 7.0f, 7.0f};
        const Status status = MaterialPreshaderEvaluate(result, twoScalars.data(), twoScalars.size(), 0,
                                                        c.mProgram.Bytes().data(), c.mProgram.Bytes().size());
        EXPECT_EQ(c.mStatus, status) << c.mWhat;
        // This holds for the program that ends on an empty stack too, so a status of ended does
        // not by itself mean that a result was written.
        for (float v : result) {
            EXPECT_EQ(7.0f, v) << c.mWhat;
        }
    }
    // Exactly 64 entries are allowed.
    const Outcome out = Evaluate(atDepth);
    // The same pushes plus one more make the stopped "65th entry" case above, so the limit is
    // checked from both sides.
    ExpectResult(out, 1, 1, 1, 1, "64 entries");
}

// Both replays use the same check function, first on the corpus inputs as they are and then on
// mutated ones. What counts as a failure is decided in that function, not here.
TEST(MaterialPreshaderTest, CorpusReplays) {
    test::ReplayFuzzCorpus("MaterialPreshader", MaterialPreshaderFuzzCheck);
    test::ReplayMutatedFuzzCorpus("MaterialPreshader", 2416, 3000, MaterialPreshaderFuzzCheck);
}

} // namespace material_preshader_test
