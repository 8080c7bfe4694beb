// The start-up registration of the containers that engine objects of this layer and below hold
// (the handles a scene switch keeps, version records, pending load batches, script callbacks,
// counted property sets, the walk search's maps, the footstep counts) and of the descriptions
// they need that no other registration builds: the resource address, a value of a few maps and
// the key of the address set. Most of them are run-time state that no file names, registered
// so that reflection can name every container type the engine holds by its Symbol.
//
// Descriptions:
//   ResourceAddress  size of the address; its own object functions (default: the empty
//                    address; copy: scheme, name and parent pointer); no members and no
//                    meta-operations, so every operation is the default.
//   CVArchive2::ResourceEntry
//                    one entry of an archive's directory, a plain value (all zero by
//                    default): the members mNameCRC, mOffset, mSize, mNamePageIndex and
//                    mNamePageOffset in that order, no meta-operations. The archive reads its
//                    directory itself; the array of entries is never in a stream.
//   ContainerCacheEntry*
//                    an entry of the decoded-chunk cache, named only: a pointer element has
//                    its name and size and nothing else.
//
// Threads: called on the main thread during engine start-up, after the member containers
// (RegisterMemberContainerTypes); each getter guards its own description.
#pragma once

#include "Meta/Reflection/TypeName.h"
#include "Resources/Locations/CVArchive2.h"

class ResourceAddress;
struct ContainerCacheEntry;
template <typename T>
struct MetaClassFiller;
template <typename T>
class MetaClassBuilder;

ENGINE_TYPE_NAME_AS(CVArchive2::ResourceEntry, "CVArchive2::ResourceEntry");
ENGINE_TYPE_NAME(ContainerCacheEntry);
ENGINE_TYPE_NAME(ResourceAddress);

template <>
struct MetaClassFiller<ResourceAddress> {
    static void Fill(MetaClassBuilder<ResourceAddress>& meta);
};
template <>
struct MetaClassFiller<CVArchive2::ResourceEntry> {
    static void Fill(MetaClassBuilder<CVArchive2::ResourceEntry>& meta);
};

namespace RegisteredHolderContainers {

void RegisterHolderContainerTypes();

} // namespace RegisteredHolderContainers
