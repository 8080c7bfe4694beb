// The registered list instantiations.
#include "Containers/RegisteredLists.h"

#include "Containers/DCArray.h"
#include "Containers/List.h"
#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/MetaFillers.h"

namespace RegisteredLists {

// The getters are called for their side effect and their results are dropped. The template is
// instantiated here for each type, so a further list type also needs its element's header among
// the includes of this file.
void RegisterListTypes() {
    GetMetaClassDescription<List<bool>>();
    GetMetaClassDescription<List<Color>>();
    GetMetaClassDescription<List<DCArray<String>>>();
    GetMetaClassDescription<List<List<Symbol>>>();
    GetMetaClassDescription<List<float>>();
    GetMetaClassDescription<List<int>>();
    GetMetaClassDescription<List<String>>();
    GetMetaClassDescription<List<unsigned int>>();
    GetMetaClassDescription<List<Vector3>>();
}

} // namespace RegisteredLists
