// Meta::AgentResourceContext: the record a walk over an agent's resources hands to each value's
// collect-dependent-resources operation (MetaOperation_CollectDependentResources): the set the
// values add the resources they draw on to, and the settings the additions take (the
// visibility given to resources recorded now, the walk's options).
//
// Its description (built at start-up) lists no members: the record is never stored, and data
// names the class only.
//
// Invariant: mResources is ordered by resource name and holds each resource once.
// Threads: a plain value, owned by the caller of the walk.
#pragma once

#include "Containers/Templates/Set.h"
#include "Meta/Types/PreloadDescriptions.h"

#include <cstdint>

class HandleBase;
class PropertySet;
template <typename T>
class Handle;

namespace Meta {

struct AgentResourceContext {
    // Option bits: check the mesh visibility keys; meshes add their materials and textures;
    // record property sets and parent sets.
    enum : uint8_t {
        eOption_MeshVisibility = 0x1,
        eOption_MeshDependencies = 0x2,
        eOption_PropertySets = 0x4,
    };

    bool mbDebug = true;
    bool mbVisible = true; // the visibility of the resources recorded now
    int32_t mDepth = 0;
    Set<DependentResource> mResources;
    uint8_t mOptions = eOption_MeshVisibility | eOption_MeshDependencies | eOption_PropertySets;
    const Handle<PropertySet>* mpAgentProperties = nullptr; // may be null
    // The property sets and handle objects a walk has entered: each is walked once per
    // context, so a set naming itself, or a cycle of handles, ends.
    Set<const void*> mWalkedObjects;
    // How many values the walk is inside now, and whether it met values nested deeper than it
    // follows (a long chain of files each naming the next): those are left out, so the list is
    // incomplete, and the walk's stack stays bounded.
    int32_t mWalkNesting = 0;
    bool mbTooDeep = false;

    // Records the resource of handle's cache record (its name and class) at every render quality
    // with the visibility of this walk; an empty handle adds nothing. A resource already listed
    // keeps its first record.
    void AddResource(const HandleBase& handle);
    // Records a resource by name and class (type may be null) with the visibility of this walk;
    // cacheRecord may be empty. Without allQualities the record is at no render quality.
    void AddResource(const HandleBase& cacheRecord, const Symbol& name, const MetaClassDescription* type,
                     bool allQualities);

    // Validating builds: the resources ordered by name, each once, and the walked objects each
    // once (both sets keep their order's invariants); the nesting counts never negative.
    void Validate() const {
        mResources.Validate();
        mWalkedObjects.Validate();
        ENGINE_VALIDATE_CHECK(mDepth >= 0 && mWalkNesting >= 0,
                              "the walk's nesting counts are never negative");
    }

    static void DescribeMeta(MetaClassBuilder<AgentResourceContext>& meta);
};

} // namespace Meta

ENGINE_TYPE_NAME(Meta::AgentResourceContext);
