/*
 * Registers the Chore resource class and gives it an open operation that refuses to load.
 */
#include "GameEngine/Localization/DeclaredResourceClasses.h"

#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"

void Chore::DescribeMeta(MetaClassBuilder<Chore>& meta) {
    meta.Extension("chore")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_OpenResource, &DeclaredResourceClasses::OpenDeclared>();
}

namespace DeclaredResourceClasses {

int32_t OpenDeclared(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                     void* userData) {
    auto* request = static_cast<ResourceOpenRequest*>(userData);
    // Only load requests fail. Other modes, and a call without a request, go on to the default
    // operation.
    if (request != nullptr && request->mMode == ResourceOpenRequest::kModeLoad) {
        return MetaOpResult_Error;
    }
    return Meta::DefaultOpenResource(object, description, member, userData);
}

} // namespace DeclaredResourceClasses
