// Resource classes that language records and dialog trees name by handle but whose owners are
// other subsystems: Chore ("chore", chores and acting) and K4Texture ("d3dtx", graphics
// resources). They are declared here by name and extension only, so that handles to them can be
// made, compared and serialized by name. Loading either fails: their owners take the classes
// over, with their members and operations, when they are built. Animation ("anm") is its
// playback's own class and Dlg ("dlog") the dialog-tree model's.
//
// Threads: descriptions are built under the reflection build lock.
#pragma once

#include "GameEngine/Animation/Playback/Animation.h"
#include "Meta/Reflection/MetaClassBuilder.h"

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
