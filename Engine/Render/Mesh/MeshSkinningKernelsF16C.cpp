// The skinning kernels for processors with half-float conversion instructions. This file alone
// is compiled with those instructions enabled (see the render library's build file); it is
// reached only through FindMeshSkinningKernel, after the processor was checked.
#include "Render/Mesh/MeshSkinningKernelsF16C.h"

#include "Render/Mesh/MeshSkinningKernelBody.h"

namespace {

struct SkinningProcessorHalves {
    static __m128 LoadHalf4(const uint8_t* p) {
        return _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static void StoreHalf4(uint8_t* p, __m128 v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    }
};

} // namespace

void FillMeshSkinningKernelsF16C(MeshSkinningKernel* table) {
    FillSkinningKernels<SkinningProcessorHalves>(table, std::make_index_sequence<kMeshSkinningKernelCount>());
}
