// Resource classes that language records and dialog trees name by handle but whose owners are
// other subsystems: Animation ("anm", animation playback), Chore ("chore", chores and acting)
// and K4Texture ("d3dtx", graphics resources).
// They are declared here by name and extension only, so that handles to them can be made,
// compared and serialized by name. Loading any of them fails: their owners take the classes over,
// with their members and operations, when they are built.
//
// Threads: descriptions are built under the reflection build lock.
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"

class Animation {
public:
    static void DescribeMeta(MetaClassBuilder<Animation>& meta);
};
ENGINE_TYPE_NAME(Animation);

class Chore {
public:
    static void DescribeMeta(MetaClassBuilder<Chore>& meta);
};
ENGINE_TYPE_NAME(Chore);

class K4Texture {
public:
    static void DescribeMeta(MetaClassBuilder<K4Texture>& meta);
};
ENGINE_TYPE_NAME(K4Texture);

namespace DeclaredResourceClasses {
// MetaOperation_OpenResource of a declared class: locating and existence queries take the
// default; a load fails (there is no reader yet).
int32_t OpenDeclared(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                     void* userData);
} // namespace DeclaredResourceClasses
