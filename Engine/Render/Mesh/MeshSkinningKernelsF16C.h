// The entry point of the kernels built for processors with half-float conversion instructions;
// private to MeshSkinningKernels.cpp, which calls it only when the processor has them.
#pragma once

#include "Render/Mesh/MeshSkinningKernels.h"

// Fills table[0 .. kMeshSkinningKernelCount) in the selection order.
void FillMeshSkinningKernelsF16C(MeshSkinningKernel* table);
