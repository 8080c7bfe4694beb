/*
 * Chooses a skinning kernel for a set of vertex formats. The formats are first turned into an
 * index from 0 to 36 by arithmetic that has to agree with the order of kSkinningKernelConfigs.
 * That index then picks from one of two tables, which hold the same kernel configurations built
 * with different half conversions. Both tables belong to one object made at first use, and a
 * processor check decides whether the second is filled. Formats with no kernel are turned away
 * before the tables are touched.
 */
#include "Render/Mesh/MeshSkinningKernels.h"

#include "Core/Math/HalfFloat.h"
#include "Render/Mesh/MeshSkinningKernelBody.h"
#include "Render/Mesh/MeshSkinningKernelsF16C.h"

#include <cpuid.h>

#include <bit>

namespace {

// Float to half, rounded to nearest even as the processor's instruction rounds: magnitudes from
// 65520 up become infinity, subnormal results are rounded once from the exact value, and a
// not-a-number stays one (quiet, keeping the top of its payload).
uint16_t FloatToHalfNearestEven(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u) {
        return static_cast<uint16_t>(sign | 0x7C00u |
                                     (magnitude > 0x7F800000u ? 0x200u | ((magnitude >> 13) & 0x3FFu) : 0u));
    }
    if (magnitude >= 0x477FF000u) {
        return static_cast<uint16_t>(sign | 0x7C00u);
    }
    if (magnitude >= 0x38800000u) {
        uint32_t m = magnitude - 0x38000000u; // exponent rebiased from 127 to 15
        // Adding 0xFFF plus the lowest kept bit carries into bit 13 when the dropped bits exceed
        // half, or equal half with an odd result: a remainder of 0x1000 becomes 0x1FFF after an
        // even bit and 0x2000 after an odd one. A carry out of the mantissa raises the exponent,
        // which gives the correct next half.
        m += 0xFFFu + ((m >> 13) & 1u);
        return static_cast<uint16_t>(sign | (m >> 13));
    }
    // A half subnormal (or zero): the value in units of 2^-24 is mantissa >> shift.
    const uint32_t shift = 126u - (magnitude >> 23);
    // Magnitudes below 2^-25 round to zero. Leaving here also keeps the shifts that follow below
    // 32, since a zero input gives a shift of 126.
    if (shift > 24u) {
        return static_cast<uint16_t>(sign);
    }
    const uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
    uint32_t q = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1u);
    const uint32_t halfway = 1u << (shift - 1u);
    // For 2^-25 itself, shift is 24, q is 0 and rest equals halfway, so the tie stays at zero. A q
    // raised to 0x400 is already the bit pattern of the smallest normal half.
    if (rest > halfway || (rest == halfway && (q & 1u) != 0u)) {
        ++q;
    }
    return static_cast<uint16_t>(sign | q);
}

struct SkinningSoftwareHalves {
    static __m128 LoadHalf4(const uint8_t* p) {
        uint16_t h[4];
        __builtin_memcpy(h, p, sizeof(h));
        return _mm_setr_ps(HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]), HalfToFloat(h[3]));
    }
    static void StoreHalf4(uint8_t* p, __m128 v) {
        // _mm_store_ps requires this 16-byte alignment; p need not have it, so the result goes out
        // through a byte copy.
        alignas(16) float f[4];
        _mm_store_ps(f, v);
        const uint16_t h[4] = {FloatToHalfNearestEven(f[0]), FloatToHalfNearestEven(f[1]),
                               FloatToHalfNearestEven(f[2]), FloatToHalfNearestEven(f[3])};
        __builtin_memcpy(p, h, sizeof(h));
    }
};

// True when the processor has the half-float conversion instructions and the vector registers
// they use (the system saves the SSE and AVX state). Asked through cpuid directly: one of our
// two compilers does not know "f16c" as a feature name of __builtin_cpu_supports.
bool ProcessorConvertsHalves() {
    unsigned int a = 0;
    unsigned int b = 0;
    unsigned int c = 0;
    unsigned int d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return false;
    }
    constexpr unsigned int kOSXSave = 1u << 27;
    constexpr unsigned int kAVX = 1u << 28;
    constexpr unsigned int kF16C = 1u << 29;
    constexpr unsigned int kNeeded = kOSXSave | kAVX | kF16C;
    // xgetbv faults unless the system has enabled it, which the kOSXSave bit reports, so this test
    // must come before it.
    if ((c & kNeeded) != kNeeded) {
        return false;
    }
    uint32_t low = 0;
    uint32_t high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 6u) == 6u;
}

struct SkinningKernelTables {
    MeshSkinningKernel mSoftware[kMeshSkinningKernelCount] = {};
    // Stays null when mbProcessorHalves is false, so the flag has to be tested before an entry is
    // used.
    MeshSkinningKernel mProcessor[kMeshSkinningKernelCount] = {};
    bool mbProcessorHalves = false;

    SkinningKernelTables() {
        FillSkinningKernels<SkinningSoftwareHalves>(mSoftware,
                                                    std::make_index_sequence<kMeshSkinningKernelCount>());
        mbProcessorHalves = ProcessorConvertsHalves();
        if (mbProcessorHalves) {
            FillMeshSkinningKernelsF16C(mProcessor);
        }
    }
};

// Built at first use (thread-safe static initialisation); constant afterwards.
const SkinningKernelTables& GetSkinningKernelTables() {
    static const SkinningKernelTables tables;
    return tables;
}

bool IsSkinningNormalOutFormat(int32_t format) {
    return format == eMeshSkinningFormat_SNorm16 || format == eMeshSkinningFormat_SNorm8 ||
           format == eMeshSkinningFormat_UNorm8;
}

// Index of ON (25, 37, 38) among the three normal output formats.
int32_t SkinningNormalOutIndex(int32_t format) {
    // Anything other than 25 or 37 gives 2, so callers check IsSkinningNormalOutFormat first.
    return format == eMeshSkinningFormat_SNorm16 ? 0 : (format == eMeshSkinningFormat_SNorm8 ? 1 : 2);
}

} // namespace

bool MeshSkinningHasHalfInstructions() {
    return GetSkinningKernelTables().mbProcessorHalves;
}

int32_t FindMeshSkinningKernelIndex(const MeshSkinningFormats& f) {
    if (f.mWeightFormat != eMeshSkinningFormat_UNorm16) {
        return -1;
    }
    const int32_t n = static_cast<int32_t>(f.mNormalCount);
    const int32_t P = f.mPositionFormat;
    const int32_t OP = f.mPositionOutFormat;
    // Without normals the two normal formats are ignored, and whatever they hold does not affect
    // the match.
    if (f.mNormalCount == 0) {
        if (P == eMeshSkinningFormat_Float3) {
            return OP == eMeshSkinningFormat_Float3 ? 0 : (OP == eMeshSkinningFormat_UNorm16 ? 1 : -1);
        }
        if (P == eMeshSkinningFormat_Half4) {
            return OP == eMeshSkinningFormat_Half4 ? 2 : (OP == eMeshSkinningFormat_UNorm16 ? 3 : -1);
        }
        return -1;
    }
    // The formulas below hold for counts 1 to 3; a larger one would run into the next block of
    // indices.
    if (f.mNormalCount > 3) {
        return -1;
    }
    const int32_t N = f.mNormalFormat;
    const int32_t ON = f.mNormalOutFormat;
    if (P == eMeshSkinningFormat_Float3 && N == eMeshSkinningFormat_UNorm8 && IsSkinningNormalOutFormat(ON)) {
        if (OP == eMeshSkinningFormat_Float3) {
            return 4 + 3 * (n - 1) + SkinningNormalOutIndex(ON);
        }
        if (OP == eMeshSkinningFormat_UNorm16) {
            // Each normal count takes three consecutive slots, one per output format. Two normals
            // written as SNorm8 give 13 + 3 * 1 + 1 = 17, the entry {3, 26, 38, 37, 2}.
            return 13 + 3 * (n - 1) + SkinningNormalOutIndex(ON);
        }
        return -1;
    }
    // Signed source normals have a single output format, so these blocks advance by one per normal
    // count instead of three.
    if (P == eMeshSkinningFormat_Half4 && N == eMeshSkinningFormat_SNorm8 &&
        ON == eMeshSkinningFormat_SNorm8) {
        if (OP == eMeshSkinningFormat_Half4) {
            return 22 + (n - 1);
        }
        if (OP == eMeshSkinningFormat_UNorm16) {
            return 25 + (n - 1);
        }
        return -1;
    }
    if (P == eMeshSkinningFormat_Half4 && N == eMeshSkinningFormat_UNorm8 &&
        OP == eMeshSkinningFormat_UNorm16 && IsSkinningNormalOutFormat(ON)) {
        return 28 + 3 * (n - 1) + SkinningNormalOutIndex(ON);
    }
    return -1;
}

MeshSkinningKernel FindMeshSkinningKernel(const MeshSkinningFormats& formats, MeshSkinningHalves halves) {
    const int32_t index = FindMeshSkinningKernelIndex(formats);
    if (index < 0) {
        return nullptr;
    }
    const SkinningKernelTables& tables = GetSkinningKernelTables();
    switch (halves) {
    case MeshSkinningHalves::Software:
        return tables.mSoftware[index];
    case MeshSkinningHalves::Processor:
        // An explicit request for the processor's conversions gets null when they are absent; only
        // Detect falls back to software.
        return tables.mbProcessorHalves ? tables.mProcessor[index] : nullptr;
    case MeshSkinningHalves::Detect:
        break;
    }
    return tables.mbProcessorHalves ? tables.mProcessor[index] : tables.mSoftware[index];
}
