#include "Render/Materials/MaterialPreshader.h"

#include <cmath>
#include <cstring>

namespace {

using namespace MaterialPreshader;

struct Entry {
    float v[4];
};

// Reads the program with bounds: every read that would pass the end fails instead.
class ProgramReader {
public:
    ProgramReader(const uint8_t* program, size_t size) : mpProgram(program), mSize(size) {}

    bool Byte(uint8_t& out) {
        if (mPosition >= mSize) {
            return false;
        }
        out = mpProgram[mPosition++];
        return true;
    }

    bool Float(float& out) {
        if (mSize - mPosition < 4) { // mPosition never passes mSize
            return false;
        }
        const uint8_t* p = mpProgram + mPosition;
        const uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        std::memcpy(&out, &bits, sizeof(out));
        mPosition += 4;
        return true;
    }

private:
    const uint8_t* mpProgram;
    size_t mSize;
    size_t mPosition = 0;
};

bool IsEnd(uint8_t opcode) {
    return opcode == eOp_End || opcode == eOp_End53 || opcode > eOp_Keep;
}

// How many entries an opcode pops before it pushes one (0 for pushes and no-operations);
// unary operations rewrite the top entry and need one.
uint32_t EntriesNeeded(uint8_t opcode) {
    switch (opcode) {
    case eOp_Nop:
    case eOp_Keep:
    case eOp_PushConstant1:
    case eOp_PushConstant2:
    case eOp_PushConstant3:
    case eOp_PushConstant4:
    case eOp_PushScalarSplat:
    case eOp_PushScalar2:
    case eOp_PushScalar3:
    case eOp_PushScalar4:
    case eOp_PushInputWord:
        return 0;
    case eOp_Add:
    case eOp_Subtract:
    case eOp_Multiply:
    case eOp_Divide:
    case eOp_Power:
    case eOp_Dot:
    case eOp_Cross:
    case eOp_ScaleXYByX:
    case eOp_Reflect:
    case eOp_Min:
    case eOp_Max:
    case eOp_Atan2:
    case eOp_Combine2:
        return 2;
    case eOp_Lerp:
    case eOp_Combine3:
        return 3;
    case eOp_Combine4:
    case eOp_SelectIfDifferent:
    case eOp_SelectIfEqual:
    case eOp_SelectIfGreaterEqual:
    case eOp_SelectIfGreater:
    case eOp_SelectIfLessEqual:
    case eOp_SelectIfLess:
        return 4;
    default:
        return 1;
    }
}

bool IsPush(uint8_t opcode) {
    return (opcode >= eOp_PushConstant1 && opcode <= eOp_PushScalar4) || opcode == eOp_PushInputWord;
}

template <typename Function>
void EachComponent(Entry& t, Function function) {
    for (float& c : t.v) {
        c = function(c);
    }
}

float Dot4(const Entry& a, const Entry& b) {
    return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2] + a.v[3] * b.v[3];
}

// Floor or ceiling of values that fit a 32-bit signed integer; others (and NaN) stay.
float RoundInRange(float value, bool up) {
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) {
        return value;
    }
    return up ? std::ceil(value) : std::floor(value);
}

// One run of a preshader program: its stack of entries, its reader and the inputs it reads.
// Each step is one instruction, checked by the caller for the entries it pops and the room it
// pushes into.
class PreshaderRun {
public:
    PreshaderRun(const float* parameters, size_t parameterCount, uint32_t inputWord, const uint8_t* program,
                 size_t programSize)
        : mpParameters(parameters), mParameterCount(parameterCount), mInputWord(inputWord),
          mReader(program, programSize) {}

    Status Run(float result[4]) {
        for (;;) {
            uint8_t opcode = 0;
            if (!mReader.Byte(opcode)) {
                return eStatus_Stopped; // no end instruction
            }
            if (IsEnd(opcode)) {
                if (mCount != 0) {
                    std::memcpy(result, mStack[mCount - 1].v, sizeof(mStack[0].v));
                }
                return eStatus_Ended;
            }
            const uint32_t needed = EntriesNeeded(opcode);
            if (mCount < needed || (IsPush(opcode) && mCount == kStackDepth)) {
                return eStatus_Stopped;
            }
            if (opcode == eOp_Nop || opcode == eOp_Keep) {
                continue;
            }
            if (IsPush(opcode)) {
                if (!Push(opcode)) {
                    return eStatus_Stopped;
                }
            } else if (needed == 1) {
                if (!RewriteTop(opcode, mStack[mCount - 1])) {
                    return eStatus_Stopped;
                }
            } else {
                Combine(opcode, needed);
            }
        }
    }

private:
    // The scalars first .. first + n - 1 must lie within the input block.
    bool Scalars(uint8_t first, size_t n) const {
        return mpParameters != nullptr && first + n <= mParameterCount;
    }

    // A push: constants read from the program, scalars of the input block (one of them splat to
    // every component), or the input word's bits in every component. False when the program or
    // the block ends first.
    bool Push(uint8_t opcode) {
        Entry e{{0.0f, 0.0f, 0.0f, 0.0f}};
        if (opcode == eOp_PushInputWord) {
            for (float& c : e.v) {
                std::memcpy(&c, &mInputWord, sizeof(c));
            }
        } else if (opcode <= eOp_PushConstant4) {
            const int n = opcode - eOp_PushConstant1 + 1;
            for (int k = 0; k < n; ++k) {
                if (!mReader.Float(e.v[k])) {
                    return false;
                }
            }
            if (n == 1) {
                e.v[1] = e.v[2] = e.v[3] = e.v[0];
            }
        } else {
            uint8_t i = 0;
            const size_t n =
                opcode == eOp_PushScalarSplat ? 1 : static_cast<size_t>(opcode - eOp_PushScalar2 + 2);
            if (!mReader.Byte(i) || !Scalars(i, n)) {
                return false;
            }
            for (size_t k = 0; k < n; ++k) {
                e.v[k] = mpParameters[i + k];
            }
            if (n == 1) {
                e.v[1] = e.v[2] = e.v[3] = e.v[0];
            }
        }
        mStack[mCount++] = e;
        return true;
    }

    // An operation on the top entry alone, which it rewrites. False when the operands it reads
    // from the program (a swizzle's selectors, a transform's scalars) are not there.
    bool RewriteTop(uint8_t opcode, Entry& top) {
        switch (opcode) {
        case eOp_Negate:
            EachComponent(top, [](float c) { return -c; });
            break;
        case eOp_OneMinus:
            EachComponent(top, [](float c) { return 1.0f - c; });
            break;
        case eOp_Double:
            EachComponent(top, [](float c) { return 2.0f * c; });
            break;
        case eOp_SqrtAbs:
            EachComponent(top, [](float c) { return std::sqrt(std::fabs(c)); });
            break;
        case eOp_Saturate:
            // Written so that NaN fails the first test and becomes 0.
            EachComponent(top, [](float c) { return c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f; });
            break;
        case eOp_Luminance: {
            const float l = 0.3f * top.v[0] + 0.59f * top.v[1] + 0.11f * top.v[2];
            top = Entry{{l, l, l, l}};
            break;
        }
        case eOp_Length: {
            const float l = std::sqrt(Dot4(top, top));
            top = Entry{{l, l, l, l}};
            break;
        }
        case eOp_Sin:
            EachComponent(top, [](float c) { return std::sin(c); });
            break;
        case eOp_Cos:
            EachComponent(top, [](float c) { return std::cos(c); });
            break;
        case eOp_Tan:
            EachComponent(top, [](float c) { return std::tan(c); });
            break;
        case eOp_Asin:
            EachComponent(top, [](float c) { return std::asin(c); });
            break;
        case eOp_Acos:
            EachComponent(top, [](float c) { return std::acos(c); });
            break;
        case eOp_Atan:
            EachComponent(top, [](float c) { return std::atan(c); });
            break;
        case eOp_Abs:
            EachComponent(top, [](float c) { return std::fabs(c); });
            break;
        case eOp_Floor:
            EachComponent(top, [](float c) { return RoundInRange(c, false); });
            break;
        case eOp_Ceil:
            EachComponent(top, [](float c) { return RoundInRange(c, true); });
            break;
        case eOp_Fraction:
            // Keeps the sign of the value: -1.25 gives -0.25.
            EachComponent(top, [](float c) { return std::fmod(c, 1.0f); });
            break;
        case eOp_Normalize: {
            const float l = std::sqrt(Dot4(top, top));
            EachComponent(top, [l](float c) { return c / l; });
            break;
        }
        case eOp_Reciprocal:
            EachComponent(top, [](float c) { return 1.0f / c; });
            break;
        case eOp_ReciprocalSqrt:
            EachComponent(top, [](float c) { return 1.0f / std::sqrt(c > 0.000001f ? c : 0.000001f); });
            break;
        case eOp_SplatX:
        case eOp_SplatY:
        case eOp_SplatZ:
        case eOp_SplatW: {
            const float c = top.v[opcode - eOp_SplatX];
            top = Entry{{c, c, c, c}};
            break;
        }
        case eOp_Swizzle:
            return Swizzle(top);
        case eOp_Transform2D:
            return Transform2D(top);
        }
        return true;
    }

    // Up to four selectors from the program, each component in turn (a selector of 0 ends
    // them): 1 to 4 take that component of the entry as it was, 5 gives 0, 6 gives 1.
    bool Swizzle(Entry& top) {
        uint8_t selectors[4];
        for (uint8_t& s : selectors) {
            if (!mReader.Byte(s)) {
                return false;
            }
        }
        const Entry before = top;
        for (int k = 0; k < 4 && selectors[k] != 0; ++k) {
            const uint8_t s = selectors[k];
            if (s >= 1 && s <= 4) {
                top.v[k] = before.v[s - 1];
            } else if (s == 5) {
                top.v[k] = 0.0f;
            } else if (s == 6) {
                top.v[k] = 1.0f;
            }
        }
        return true;
    }

    // The top's x and y through the 2 x 2 matrix and offset at the two scalar indexes the
    // program gives.
    bool Transform2D(Entry& top) {
        uint8_t i = 0;
        uint8_t j = 0;
        if (!mReader.Byte(i) || !mReader.Byte(j) || !Scalars(i, 4) || !Scalars(j, 2)) {
            return false;
        }
        const float* m = mpParameters + i;
        const float* o = mpParameters + j;
        const float x = top.v[0];
        const float y = top.v[1];
        top = Entry{{m[0] * x + m[2] * y + o[0], m[1] * x + m[3] * y + o[1], 0.0f, 0.0f}};
        return true;
    }

    // An operation that pops two or more entries: T is the top, S below it, U and V below that;
    // the result takes the lowest popped slot.
    void Combine(uint8_t opcode, uint32_t popped) {
        const Entry& t = mStack[mCount - 1];
        const Entry& s = mStack[mCount - 2];
        const Entry* u = popped >= 3 ? &mStack[mCount - 3] : nullptr;
        const Entry* v = popped >= 4 ? &mStack[mCount - 4] : nullptr;
        Entry out{{0.0f, 0.0f, 0.0f, 0.0f}};
        switch (opcode) {
        case eOp_Add:
        case eOp_Subtract:
        case eOp_Multiply:
        case eOp_Divide:
        case eOp_Power:
        case eOp_Min:
        case eOp_Max:
        case eOp_Atan2:
            for (int k = 0; k < 4; ++k) {
                out.v[k] = ComponentWise(opcode, t.v[k], s.v[k]);
            }
            break;
        case eOp_Dot: {
            const float d = Dot4(t, s);
            out = Entry{{d, d, d, d}};
            break;
        }
        case eOp_Cross:
            out = Entry{{t.v[1] * s.v[2] - t.v[2] * s.v[1], t.v[2] * s.v[0] - t.v[0] * s.v[2],
                         t.v[0] * s.v[1] - t.v[1] * s.v[0], 0.0f}};
            break;
        case eOp_ScaleXYByX:
            out = Entry{{t.v[0] * s.v[0], t.v[1] * s.v[0], t.v[2], 0.0f}};
            break;
        case eOp_Reflect: {
            const float d = 2.0f * Dot4(t, s);
            for (int k = 0; k < 4; ++k) {
                out.v[k] = t.v[k] - d * s.v[k];
            }
            break;
        }
        case eOp_Combine2:
            out = Entry{{s.v[0], t.v[0], 0.0f, 0.0f}};
            break;
        case eOp_Lerp:
            for (int k = 0; k < 4; ++k) {
                out.v[k] = t.v[k] + (s.v[k] - t.v[k]) * u->v[k];
            }
            break;
        case eOp_Combine3:
            out = Entry{{u->v[0], s.v[0], t.v[0], 0.0f}};
            break;
        case eOp_Combine4:
            out = Entry{{v->v[0], u->v[0], s.v[0], t.v[0]}};
            break;
        default:
            out = Selects(opcode, t.v[0], s.v[0]) ? *v : *u;
            break;
        }
        mCount -= popped - 1;
        mStack[mCount - 1] = out;
    }

    // One component of a component-wise operation of T's component a and S's component b.
    static float ComponentWise(uint8_t opcode, float a, float b) {
        switch (opcode) {
        case eOp_Add:
            return a + b;
        case eOp_Subtract:
            return a - b;
        case eOp_Multiply:
            return a * b;
        case eOp_Divide:
            return a / b;
        case eOp_Power:
            return a > 0.0f ? std::pow(a, b) : 0.0f;
        case eOp_Min:
            return a - b >= 0.0f ? b : a;
        case eOp_Max:
            return a - b >= 0.0f ? a : b;
        default:
            return std::atan2(a, b);
        }
    }

    // 54-59: whether V is chosen over U, by comparing T.x (a) with S.x (b); comparisons with a
    // NaN are false.
    static bool Selects(uint8_t opcode, float a, float b) {
        const bool orderedDifferent = a < b || a > b;
        switch (opcode) {
        case eOp_SelectIfDifferent:
            return orderedDifferent;
        case eOp_SelectIfEqual:
            return !orderedDifferent;
        case eOp_SelectIfGreaterEqual:
            return a >= b;
        case eOp_SelectIfGreater:
            return a > b;
        case eOp_SelectIfLessEqual:
            return a <= b;
        default:
            return a < b;
        }
    }

    const float* mpParameters;
    size_t mParameterCount;
    uint32_t mInputWord;
    ProgramReader mReader;
    Entry mStack[kStackDepth];
    uint32_t mCount = 0;
};

} // namespace

MaterialPreshader::Status MaterialPreshaderEvaluate(float result[4], const float* parameters,
                                                    size_t parameterCount, uint32_t inputWord,
                                                    const uint8_t* program, size_t programSize) {
    return PreshaderRun(parameters, parameterCount, inputWord, program, programSize).Run(result);
}
