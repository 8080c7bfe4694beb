// The registered array instantiations.
#include "Containers/RegisteredArrays.h"

#include "Containers/DCArray.h"
#include "Core/Math/Color.h"
#include "Core/String.h"
#include "Meta/MetaFillers.h"

namespace RegisteredArrays {

// The returned descriptions are dropped, because the calls matter only for their side effect.
// Another array type needs its own line and its element's definition included above.
void RegisterArrayTypes() {
    GetMetaClassDescription<DCArray<unsigned char>>();
    GetMetaClassDescription<DCArray<DCArray<String>>>();
    GetMetaClassDescription<DCArray<Color>>();
    GetMetaClassDescription<DCArray<bool>>();
}

} // namespace RegisteredArrays
