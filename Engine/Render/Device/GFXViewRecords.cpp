/*
 * Gives a new record the default packed state's words, because mStateWords has no initialiser.
 */
#include "Render/Device/GFXViewRecords.h"

#include "Render/Effects/RenderStateFields.h"

GFXRenderStateRecord::GFXRenderStateRecord() {
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t i = 0; i < 3; ++i) {
        mStateWords[i] = defaults.mData[i];
    }
}
