// The reflected debug draw mode of a mesh render object: a wrapper holding one 32-bit mVal
// with its value names (description built from the table, see MetaEnum.h). The stencil marks
// it writes and tests are the material descriptions' EnumRenderMaskWrite and EnumRenderMaskTest.
//
// Threads: descriptions as any description.
#pragma once

#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Types/MaterialDescriptions.h"

#include <cstdint>

struct EnumMeshDebugRenderType : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eMeshRender_Solid", 1},
                                                        {"eMeshRender_Wirefame", 2}};
};

ENGINE_TYPE_NAME(EnumMeshDebugRenderType);
