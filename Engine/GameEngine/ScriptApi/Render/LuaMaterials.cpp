// The material script functions: the CRCs of a material's compiled passes, for tools that match
// materials against their compiled shaders.
//
// Bad arguments raise no error: a material that is missing or does not load answers an empty
// table.
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Materials/MaterialLookups.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace {

// Every pass's CRC of every compiled variant, variant by variant and pass by pass, as lower-case
// hexadecimal text without leading zeros: Lua numbers cannot hold 64-bit values. The second
// argument is accepted and ignored.
ENGINE_SCRIPT_API(Materials, MaterialGetCrcs, "Ob") {
    std::vector<String> texts;
    if (const K4MaterialData* data = MaterialGetDataLocal(args.SetHandle(1))) {
        for (const K4MaterialCompiledData& variant : data->mCompiledData2) {
            for (const K4MaterialPassData& pass : variant.mPasses) {
                char text[17];
                std::snprintf(text, sizeof(text), "%" PRIx64, pass.mMaterialCrc);
                texts.emplace_back(text);
            }
        }
    }
    args.Clear();
    return args.PushTextTable(texts);
}

} // namespace
