// Resource classes that language records and dialog trees name by handle but whose owners are
// other subsystems: Chore ("chore", chores and acting) is declared here by name and extension
// only, so that handles to it can be made, compared and serialized by name. Loading it fails:
// its owner takes the class over, with its members and operations, when it is built. Animation
// ("anm") is its playback's own class, K4Texture ("d3dtx") the render library's and Dlg
// ("dlog") the dialog-tree model's.
//
// Threads: descriptions are built under the reflection build lock.
#pragma once

#include "GameEngine/Animation/Playback/Animation.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Render/Device/K4Texture.h"

class Chore {
public:
    static void DescribeMeta(MetaClassBuilder<Chore>& meta);
};
ENGINE_TYPE_NAME(Chore);

namespace DeclaredResourceClasses {
// MetaOperation_OpenResource of a declared class: locating and existence queries take the
// default; a load fails (there is no reader yet).
int32_t OpenDeclared(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                     void* userData);
} // namespace DeclaredResourceClasses
