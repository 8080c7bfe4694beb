/*
 * Doubling the shared range for each dedicated bit given up finds the split: seven sets go through
 * 6, 5 and 4 bits, and index 4 then packs as 16.
 */
#include "GameEngine/Lighting/LightGroupMasks.h"

namespace LightGroupMasks {

int32_t DedicatedBits(int32_t setCount) {
    if (setCount >= 63) {
        return 0;
    }
    int32_t bits = 6;
    int32_t shared = 1;
    while (shared + bits <= setCount) {
        shared *= 2;
        --bits;
    }
    return bits;
}

int32_t MaskFor(int32_t index, int32_t dedicatedBits) {
    if (index < 0) {
        return 0;
    }
    if (index < dedicatedBits) {
        return 1 << index;
    }
    return (index - dedicatedBits + 1) << dedicatedBits;
}

} // namespace LightGroupMasks
