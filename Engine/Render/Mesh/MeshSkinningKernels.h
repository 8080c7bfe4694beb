// MeshSkinningKernels: the processor skinning kernels. A kernel blends up to four bone matrices
// per vertex by the vertex's weights, transforms the position (then scales and biases it into
// the object's box) and rotates up to three normal-type values, reading the packed source
// vertices of K4MeshCPUSkinningData and writing straight into mapped vertex buffers.
//
// One kernel exists per supported combination of source and output formats (37 in all);
// FindMeshSkinningKernel answers null for any other. Every kernel does the same arithmetic
// (see MeshSkinningKernelBody.h); only decoding and encoding differ. Half-float conversions use
// the processor's conversion instructions where it has them (checked once, at first use), else
// an exact software conversion with the same results.
//
// Invariants a caller keeps: the source holds count vertices of MeshSkinningSourceStride bytes
// and the weights count 8-byte records; the outputs hold count vertices of their per-vertex
// sizes; the matrices are boneCount row-major 4x4 float matrices. A bone index at or past
// boneCount (other than 255, which ends a vertex's list) reads as the identity matrix.
//
// Threads: kernels are pure functions of their arguments; any thread.
#pragma once

#include <cstdint>

// Vertex formats the kernels read and write (the graphics layer's format codes).
enum MeshSkinningFormat : int32_t {
    eMeshSkinningFormat_Float3 = 3,   // three 32-bit floats
    eMeshSkinningFormat_Half4 = 6,    // four 16-bit floats
    eMeshSkinningFormat_SNorm16 = 25, // four 16-bit signed normalised integers
    eMeshSkinningFormat_UNorm16 = 26, // four 16-bit unsigned normalised integers
    eMeshSkinningFormat_SNorm8 = 37,  // four 8-bit signed normalised integers
    eMeshSkinningFormat_UNorm8 = 38,  // four 8-bit unsigned normalised integers
};

// positionOut, normalOut: where vertex 0 of the range goes (normalOut unused without normals);
// source, weights: the range's first source vertex and weight record; scale and bias: four
// floats each, the fourth 0; boneMatrices: boneCount matrices of 16 floats.
using MeshSkinningKernel = void (*)(void* positionOut, void* normalOut, const uint8_t* source,
                                    const uint8_t* weights, uint32_t count, const float* scale,
                                    const float* bias, const float* boneMatrices, uint32_t boneCount);

// The formats that choose a kernel.
struct MeshSkinningFormats {
    uint32_t mNormalCount = 0;
    int32_t mPositionFormat = 0;
    int32_t mWeightFormat = 0;
    int32_t mNormalFormat = 0;
    int32_t mPositionOutFormat = 0;
    int32_t mNormalOutFormat = 0;
};

enum class MeshSkinningHalves {
    Detect,    // the processor's instructions when it has them
    Software,  // always the software conversion
    Processor, // the processor's instructions (null kernels when it has none)
};

// The kernel for formats, or null when no kernel handles them.
MeshSkinningKernel FindMeshSkinningKernel(const MeshSkinningFormats& formats,
                                          MeshSkinningHalves halves = MeshSkinningHalves::Detect);
// Position in the selection order of the kernel for formats (0-36), or -1 when none.
int32_t FindMeshSkinningKernelIndex(const MeshSkinningFormats& formats);
constexpr int32_t kMeshSkinningKernelCount = 37;

// True when the processor converts halves itself (and the system keeps its vector state).
bool MeshSkinningHasHalfInstructions();

// Bytes of one source vertex as the kernels step: the position (12 bytes as floats, 8 as
// halves), four bone indices and normalCount four-byte normal-type values.
constexpr uint32_t MeshSkinningSourceStride(int32_t positionFormat, uint32_t normalCount) {
    return (positionFormat == eMeshSkinningFormat_Half4 ? 8u : 12u) + 4u + 4u * normalCount;
}
// Bytes a kernel writes per vertex: positions (12 as floats, 8 otherwise); the normal-type
// values (8 each as 16-bit values, 4 each as 8-bit ones).
constexpr uint32_t MeshSkinningPositionOutSize(int32_t format) {
    return format == eMeshSkinningFormat_Float3 ? 12u : 8u;
}
constexpr uint32_t MeshSkinningNormalOutSize(int32_t format, uint32_t normalCount) {
    return (format == eMeshSkinningFormat_SNorm16 ? 8u : 4u) * normalCount;
}
// Bytes of one weight record as the kernels step.
constexpr uint32_t kMeshSkinningWeightStride = 8;
